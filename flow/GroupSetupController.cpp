#include "flow/GroupSetupController.h"

#include "platform/registration.h"
#include "platform/rendering.h"

namespace endzone {

Ref<GroupSetupController> GroupSetupController::inst;

void GroupSetupController::Awake() {
  inst = this;
  SetStadium(false);
  ApplyGroups();
}

void GroupSetupController::OnDisable() {
  // The material is shared: leave it as it ships.
  SetStadium(false);
}

void GroupSetupController::ApplyGroups() {
  if (B) return;
  SetStadium(true);
}

void GroupSetupController::SetStadium(bool oldTexture) {
  stadiumOldTexture_ = oldTexture;
  // The stands carry the stadium's shared material; the old look is the
  // plain grid, the new one the crowd.
  if (MaterialPtr stands = Material::Find("Stands"))
    stands->SetTexture("_MainTex", Texture::Find(oldTexture ? "grid" : "crowd"));
}

bool* GroupSetupController::FlagByName(std::string_view name) {
  if (name == "B") return &B;
  if (name == "C") return &C;
  if (name == "D") return &D;
  if (name == "E") return &E;
  if (name == "F") return &F;
  if (name == "G") return &G;
  return nullptr;
}

template <>
struct FieldCodec<MaterialSettings> {
  static std::string Name() { return "MaterialSettings"; }
  static void Read(const Json& j, MaterialSettings& v, FieldReader& r) {
    if (!j.is_object()) r.Fail(j, "expected {\"diffuse\": number, \"color\": colour}");
    for (const auto& [key, value] : j.items()) {
      if (key == "diffuse")
        FieldCodec<float>::Read(value, v.diffuse, r);
      else if (key == "color")
        FieldCodec<Color>::Read(value, v.color, r);
      else
        r.Fail(value, "unknown key \"" + key + "\" (expected diffuse, color)");
    }
  }
  static Json Write(const MaterialSettings& v) {
    return Json{{"diffuse", v.diffuse}, {"color", FieldCodec<Color>::Write(v.color)}};
  }
};

ENDZONE_REGISTER(GroupSetupController, t) {
  t.Field("B", &GroupSetupController::B);
  t.Field("C", &GroupSetupController::C);
  t.Field("D", &GroupSetupController::D);
  t.Field("E", &GroupSetupController::E);
  t.Field("F", &GroupSetupController::F);
  t.Field("G", &GroupSetupController::G);
  t.Field("delayRevivePopup", &GroupSetupController::delayRevivePopup);
  t.Field("setSandboxLevel", &GroupSetupController::setSandboxLevel);
  t.Field("rawAutoKick", &GroupSetupController::rawAutoKick);
  t.Field("independentAI", &GroupSetupController::independentAI);
  t.Field("kinematicAllies", &GroupSetupController::kinematicAllies);
  t.Field("offerDefenseLevel", &GroupSetupController::offerDefenseLevel);
  t.Field("isTexturedMaterials", &GroupSetupController::isTexturedMaterials);
  t.Field("matSettings", &GroupSetupController::matSettings);
  t.Op("ApplyGroups", &GroupSetupController::ApplyGroups);
}

}  // namespace endzone
