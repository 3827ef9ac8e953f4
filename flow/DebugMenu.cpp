/*
 * Reloads the active level and links button colours to the group flags: a flag gives a button its
 * first colour, and after a click the new colour gives the flag its value.
 */
#include "flow/DebugMenu.h"

#include "flow/GroupSetupController.h"
#include "platform/registration.h"

namespace endzone {

void DebugMenu::ApplyChanges() {
  SceneManager::LoadScene(SceneManager::GetActiveScene().buildIndex);
}

bool DebugMenu::IsGreen(Color c) {
  // The engine's colour equality: the squared distance, with a tolerance.
  const float dr = c.r, dg = c.g - 1.0f, db = c.b, da = c.a - 1.0f;
  return dr * dr + dg * dg + db * db + da * da < 1e-10f;
}

bool DebugMenu::ButtonColourFor(const GroupSetupController* groups, std::string_view buttonName, Color& out) {
  if (!groups) return false;
  // The cast only serves to reach the non-const lookup; the flag is read, not written.
  const bool* flag = const_cast<GroupSetupController*>(groups)->FlagByName(buttonName);
  if (!flag) return false;
  out = FlagColour(*flag);
  return true;
}

Color DebugMenu::ToggleColour(GroupSetupController* groups, std::string_view _group, Color current) {
  const Color next = IsGreen(current) ? Color::red() : Color::green();
  // A green button whose flag is already off turns red and the flag stays off.
  if (groups)
    if (bool* flag = groups->FlagByName(_group)) *flag = IsGreen(next);
  return next;
}

ENDZONE_REGISTER(DebugMenu, t) {
  t.Op("ApplyChanges", &DebugMenu::ApplyChanges);
}

}  // namespace endzone
