// GroupSetupController: the experiment-group switches, read by the parts of
// the game that have an old and a new variant. Lives for the whole run; the
// instance created last wins. It applies one switch itself: the stadium
// texture, decided once from the scene's `B`.
#pragma once

#include <string_view>

#include "platform/engine.h"

namespace endzone {

struct MaterialSettings {
  float diffuse = 0.0f;
  Color color;
};

class GroupSetupController : public Component {
 public:
  // The team materials and the stadium's material and textures join these
  // once the renderer is in.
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
