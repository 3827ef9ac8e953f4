/*
 * Holds the experiment switches in one shared instance and turns B into the texture of the
 * stadium's shared material. Waking publishes the instance, puts the new texture on and then lets
 * ApplyGroups replace it if B is off; disabling puts the new one back. B therefore has to be set
 * before the component wakes, which is why the controller made in code is built on an inactive
 * object. Other code reads the flags directly or reaches the lettered ones by name, and the
 * registration at the end exposes them as named fields.
 */
#include "flow/GroupSetupController.h"

#include "platform/json.h"
#include "platform/registration.h"
#include "platform/rendering.h"

namespace endzone {

Ref<GroupSetupController> GroupSetupController::inst;

void GroupSetupController::Awake() {
  inst = this;
  // Has to come before ApplyGroups, which does nothing when B is on and so relies on the new
  // texture being there already.
  SetStadium(false);
  ApplyGroups();
}

// Once activation has run Awake, `inst` points at the new controller, so later calls return it
// instead of building another.
GroupSetupController& GroupSetupController::InstOrLaunchDefaults() {
  if (GroupSetupController* g = inst) return *g;
  GameObject* go = GameObject::Create("GroupSetup");
  Object::DontDestroyOnLoad(go);
  go->SetActive(false);  // the flags before it wakes, so the stands follow B
  // Added while the object is inactive, so Awake waits for SetActive(true). On an active object it
  // would run at once with B still false and put the old texture on the stands.
  auto* g = go->AddComponent<GroupSetupController>();
  g->B = g->C = g->D = g->E = true;  // what the level loader sets at start-up
  go->SetActive(true);
  return *g;
}

void GroupSetupController::OnDisable() {
  // The material is shared: leave it as it ships.
  SetStadium(false);
}

// Only ever switches towards the old texture; with B on it leaves the material as it is.
void GroupSetupController::ApplyGroups() {
  if (B) return;
  SetStadium(true);
}

void GroupSetupController::SetStadium(bool oldTexture) {
  // Recorded before the material check, so stadiumOldTexture() gives the last requested state even
  // when there is no material to show it on.
  stadiumOldTexture_ = oldTexture;
  if (!stadiumMaterial) {
    // Only a request for the old stands is reported; the resets to the new texture in Awake and
    // OnDisable stay quiet without a material.
    if (oldTexture) Debug::LogError("GroupSetupController: no stadiumMaterial to show the old stands on");
    return;
  }
  // The parameter hides the member of the same name, so the texture needs `this->`.
  stadiumMaterial->SetTexture("_MainTex", oldTexture ? this->oldTexture : newTexture);
}

// Returns a pointer into this controller, so a write through it changes the switch itself, as
// DebugMenu's toggle does. The match is exact and case-sensitive: "b" or an empty name gives null.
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
    // Only the keys present are read, so {"diffuse": 0.5} leaves the colour at the value it had.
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
    // Assigning the object replaces whatever `out` held, so it comes before the colour is added
    // under its own key.
    out = Json{{"diffuse", v.diffuse}};
    FieldCodec<Color>::Write(v.color, out["color"]);
  }
};

ENDZONE_REGISTER(GroupSetupController, t) {
  t.Field("allyMaterialNew", &GroupSetupController::allyMaterialNew,
          "the allies' new-look material; kept for scene files, unused by the logic");
  t.Field("enemyMaterialNew", &GroupSetupController::enemyMaterialNew,
          "the enemies' new-look material; kept for scene files, unused by the logic");
  t.Field("allyMaterialOld", &GroupSetupController::allyMaterialOld, "the material put on ally bodies when `B` is off");
  t.Field("enemyMaterialOld", &GroupSetupController::enemyMaterialOld,
          "the material put on enemy bodies when `B` is off");
  t.Field("oldTexture", &GroupSetupController::oldTexture, "the stadium's main texture when the scene's `B` is off");
  t.Field("newTexture", &GroupSetupController::newTexture, "the stadium's main texture otherwise");
  t.Field("stadiumMaterial", &GroupSetupController::stadiumMaterial,
          "the stadium's shared material, whose `_MainTex` is switched");
  // The six lettered switches are registered under the same names FlagByName accepts; the
  // longer-named ones below cannot be reached through it.
  t.Field("B", &GroupSetupController::B,
          "experiment B, the new look: new stadium, kits and ball, the leading pass, waving and idling allies (forced "
          "on at start-up)");
  t.Field("C", &GroupSetupController::C,
          "experiment C: the release indicator; off shows the cone indicator instead (forced on at start-up)");
  t.Field("D", &GroupSetupController::D,
          "experiment D: the kick camera looks at the player; off resets the follow camera to its old offset (forced "
          "on at start-up)");
  t.Field("E", &GroupSetupController::E,
          "experiment E: the run speeds of enemies and player and their animation speed (forced on at start-up)");
  t.Field("F", &GroupSetupController::F,
          "experiment F: a grab knocks the carrier over by chance (one in three), not only when set to kill");
  t.Field("G", &GroupSetupController::G, "experiment G: the player's knock-out distance and related ragdoll settings");
  t.Field("delayRevivePopup", &GroupSetupController::delayRevivePopup, "kept for scene files, unused by the logic");
  t.Field("setSandboxLevel", &GroupSetupController::setSandboxLevel,
          "the game starts in the defence level (build index 16)");
  t.Field("rawAutoKick", &GroupSetupController::rawAutoKick,
          "the kick's raw physics variant, and enemies start as active ragdolls");
  t.Field("independentAI", &GroupSetupController::independentAI,
          "allies and chasers follow their independent behaviour");
  t.Field("kinematicAllies", &GroupSetupController::kinematicAllies, "kept for scene files, unused by the logic");
  t.Field("offerDefenseLevel", &GroupSetupController::offerDefenseLevel, "kept for scene files, unused by the logic");
  t.Field("isTexturedMaterials", &GroupSetupController::isTexturedMaterials,
          "textured team materials instead of a random skin colour");
  t.Field("matSettings", &GroupSetupController::matSettings,
          "{diffuse, color}; kept for scene files, unused by the logic");
  // Run by name after start-up, this puts the old stands on if B is off by then; it does not bring
  // the new ones back.
  t.Op("ApplyGroups", &GroupSetupController::ApplyGroups);
}

}  // namespace endzone
