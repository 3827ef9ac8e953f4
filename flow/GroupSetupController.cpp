/*
 * Keeps the group flags and their related settings, and matches the stadium texture to B. Awake
 * publishes the instance and shows the new texture, then ApplyGroups puts the old one in if B is
 * off; OnDisable restores the new one. InstOrLaunchDefaults builds an instance when none exists,
 * and FlagByName and the registered fields give access to the flags.
 */
#include "flow/GroupSetupController.h"

#include "platform/json.h"
#include "platform/registration.h"
#include "platform/rendering.h"

namespace endzone {

Ref<GroupSetupController> GroupSetupController::inst;

void GroupSetupController::Awake() {
  inst = this;
  SetStadium(false);
  ApplyGroups();
}

GroupSetupController& GroupSetupController::InstOrLaunchDefaults() {
  if (GroupSetupController* g = inst) return *g;
  GameObject* go = GameObject::Create("GroupSetup");
  Object::DontDestroyOnLoad(go);
  go->SetActive(false);  // the flags before it wakes, so the stands follow B
  auto* g = go->AddComponent<GroupSetupController>();
  g->B = g->C = g->D = g->E = true;  // what the level loader sets at start-up
  // Waking runs Awake, which sets inst, so the next call returns this instance.
  go->SetActive(true);
  return *g;
}

void GroupSetupController::OnDisable() {
  // The material is shared: leave it as it ships.
  SetStadium(false);
}

// Works in one direction only: it can bring in the old texture, while the new one returns through
// SetStadium(false) in Awake or OnDisable.
void GroupSetupController::ApplyGroups() {
  if (B) return;
  SetStadium(true);
}

void GroupSetupController::SetStadium(bool oldTexture) {
  // Recorded before the material is checked, so the choice is known even when there is nothing to
  // show it on.
  stadiumOldTexture_ = oldTexture;
  if (!stadiumMaterial) {
    if (oldTexture) Debug::LogError("GroupSetupController: no stadiumMaterial to show the old stands on");
    return;
  }
  // The bool parameter hides the texture member of the same name, so this-> is needed to reach the
  // texture.
  stadiumMaterial->SetTexture("_MainTex", oldTexture ? this->oldTexture : newTexture);
}

// Matches one exact capital letter. The pointer leads into this object, so a write through it
// changes the live flag and it must not outlive the component.
bool* GroupSetupController::FlagByName(std::string_view name) {
  if (name == "B") return &B;
  if (name == "C") return &C;
  if (name == "D") return &D;
  if (name == "E") return &E;
  if (name == "F") return &F;
  if (name == "G") return &G;
  return nullptr;
}

// Reads and writes the settings as an object with two optional keys. A key that is absent leaves
// its value in v as it was, and an unknown key is reported as a failure.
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
  static void Write(const MaterialSettings& v, Json& out) {
    // This assignment replaces the whole of out, so the colour has to be added after it.
    out = Json{{"diffuse", v.diffuse}};
    FieldCodec<Color>::Write(v.color, out["color"]);
  }
};

ENDZONE_REGISTER(GroupSetupController, t) {
  t.Field("allyMaterialNew", &GroupSetupController::allyMaterialNew);
  t.Field("enemyMaterialNew", &GroupSetupController::enemyMaterialNew);
  t.Field("allyMaterialOld", &GroupSetupController::allyMaterialOld);
  t.Field("enemyMaterialOld", &GroupSetupController::enemyMaterialOld);
  t.Field("oldTexture", &GroupSetupController::oldTexture);
  t.Field("newTexture", &GroupSetupController::newTexture);
  t.Field("stadiumMaterial", &GroupSetupController::stadiumMaterial);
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
