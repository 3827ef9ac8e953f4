// DebugMenu: the canvas panel of group toggles, one button per lettered
// group, named by its letter. A toggle is green while its group is on and red
// while it is off; the flag after a click follows the colour, not the old
// flag. Its first frame colours every child's button but the last two (the
// apply button and a label); each toggle's click calls ButtonToggle with its
// letter (the button's `argument`) and acts on the button just clicked.
#pragma once

#include <string>
#include <string_view>

#include "platform/engine.h"

namespace endzone {

class Button;
class GroupSetupController;

class DebugMenu : public Component {
 public:
  // Colours `button` from the group its object is named after; any other
  // name leaves it as it is.
  void ButtonSetup(Button* button);
  // Flips the selected control's colour and sets group `_group` to whether
  // it is now green; nothing without a selected button.
  void ButtonToggle(std::string _group);
  // Reloads the active scene so the level picks up the new flags.
  void ApplyChanges();

  static bool IsGreen(Color c);
  static Color FlagColour(bool on) { return on ? Color::green() : Color::red(); }
  // The set-up colour of the button named `buttonName`: false (and `out`
  // untouched) when the name is not a group letter.
  static bool ButtonColourFor(const GroupSetupController* groups, std::string_view buttonName, Color& out);
  // A click: green turns red, any other colour green; a `_group` of "B".."G"
  // then takes whether the new colour is green. Returns the new colour.
  static Color ToggleColour(GroupSetupController* groups, std::string_view _group, Color current);

 protected:
  void Start() override;
};

}  // namespace endzone
