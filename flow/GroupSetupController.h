// GroupSetupController: the experiment-group switches, read by the parts of
// the game that have an old and a new variant. Lives for the whole run; the
// instance created last wins. It applies one switch itself: the stadium
// texture, decided once from the scene's `B`.
#pragma once

#include <string_view>

#include "platform/engine.h"
#include "platform/rendering.h"

namespace endzone {

struct MaterialSettings {
  float diffuse = 0.0f;
  Color color;
};

class GroupSetupController : public Component {
 public:
  // Defaults are the main scene's values, so a controller made in code looks
  // as the game does.
  MaterialPtr allyMaterialNew = Material::Find("KitBlue");
  MaterialPtr enemyMaterialNew = Material::Find("KitRed");
  MaterialPtr allyMaterialOld = Material::Find("KitOldAlly");
  MaterialPtr enemyMaterialOld = Material::Find("KitOldEnemy");
  std::shared_ptr<Texture> oldTexture = Texture::Find("grid");
  std::shared_ptr<Texture> newTexture = Texture::Find("crowd");
  MaterialPtr stadiumMaterial = Material::Find("Stands");
  bool B = false, C = false, D = false, E = false, F = false, G = false;
  bool delayRevivePopup = false;
  bool setSandboxLevel = false;
  bool rawAutoKick = false;
  bool independentAI = false;
  bool kinematicAllies = false;
  bool offerDefenseLevel = false;
  bool isTexturedMaterials = false;
  MaterialSettings matSettings;

  static Ref<GroupSetupController> inst;
  // `inst`, or, for a level opened without the main scene, a controller made
  // as a player's launch leaves it (the loader's groups on), kept across loads.
  static GroupSetupController& InstOrLaunchDefaults();

  void ApplyGroups();

  // The lettered flag "B".."G"; null for any other name.
  bool* FlagByName(std::string_view name);
  // Whether the stadium shows the old texture now.
  bool stadiumOldTexture() const { return stadiumOldTexture_; }

 protected:
  void Awake() override;
  void OnDisable() override;

 private:
  void SetStadium(bool oldTexture);
  bool stadiumOldTexture_ = false;
};

}  // namespace endzone
