// DebugMenuPanel: the group toggles as a plain ImGui panel over the game,
// shown and hidden with F1. Each toggle keeps its own colour, green for on
// and red for off, and a click follows the debug menu's rules: the flag
// takes the new colour, not the inverse of the old flag. "Apply" reloads
// the level so its components read the new flags. A button opens the punch
// practice scene and, from there, goes back to the game.
#pragma once

#include <array>

#include "platform/engine.h"

namespace endzone {

class DebugMenuPanel final : public Component {
 public:
  static constexpr std::array<const char*, 6> kGroups{"B", "C", "D", "E", "F", "G"};

  bool shown = false;

  // The live panel (the last one woken), drawn by the one ImGui panel.
  static Ref<DebugMenuPanel> current;

  // Set-up: each toggle coloured from its flag (white when no groups exist).
  void SetUpColours();
  // A click on toggle `index`; returns its new colour.
  Color Toggle(int index);
  Color colour(int index) const { return colours_[size_t(index)]; }
  // Opens the punch practice scene, or from there the game's level again.
  void TogglePunchPractice();
  void Draw();

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;

 private:
  std::array<Color, kGroups.size()> colours_{};
};

}  // namespace endzone
