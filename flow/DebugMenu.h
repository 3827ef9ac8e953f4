// DebugMenu: the panel of group toggles. A toggle is green while its group
// is on and red while it is off; the flag after a click follows the colour,
// not the old flag. The panel's buttons call these rules once the canvas is
// in: Start runs ButtonColourFor over every child but the last two, a click
// runs ToggleColour on the selected button's image.
#pragma once

#include <string_view>

#include "platform/engine.h"

namespace endzone {

class GroupSetupController;

class DebugMenu : public Component {
 public:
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
};

}  // namespace endzone
