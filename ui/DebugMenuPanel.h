// DebugMenuPanel: opens and closes the debug menu's canvas panel (F1, or its
// close button), and takes the game to the punch practice scene and back.
// The toggles and the apply button are the panel's own scene buttons
// (DebugMenu), so a click from an input script reaches them as any other.
#pragma once

#include "platform/engine.h"

namespace endzone {

class DebugMenuPanel final : public Component {
 public:
  Ref<GameObject> menu;         // the panel of toggles
  Ref<GameObject> punchButton;  // its label says where it goes

  // The live one (the last woken).
  static Ref<DebugMenuPanel> current;

  bool shown() const { return menu && menu->activeSelf(); }
  void ShowMenu();
  void HideMenu();
  void ToggleMenu();
  // Opens the punch practice scene, or from there the game's level again.
  void TogglePunchPractice();

 protected:
  void Awake() override;
  void Update() override;
};

}  // namespace endzone
