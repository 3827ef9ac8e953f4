/*
 * Keeps a panel of buttons and the group flags in step through colour. At start each button takes
 * the colour of the flag its object is named after. A click flips the colour first and then writes
 * the flag from the result, and ApplyChanges reloads the active scene.
 */
#include "flow/DebugMenu.h"

#include "flow/GroupSetupController.h"
#include "platform/registration.h"
#include "platform/ui.h"

namespace endzone {

void DebugMenu::Start() {
  Transform* t = transform();
  // The sum is signed, so a panel with two or fewer children skips the loop; with 8 children it
  // visits 0 to 5.
  for (int i = 0; i + 2 < t->childCount(); ++i)
    if (Button* b = t->GetChild(i)->gameObject()->GetComponent<Button>()) ButtonSetup(b);
}

void DebugMenu::ButtonSetup(Button* button) {
  Image* image = button ? button->GetComponent<Image>() : nullptr;
  Color c;
  if (image && ButtonColourFor(GroupSetupController::inst, button->gameObject()->name, c)) image->color = c;
}

void DebugMenu::ButtonToggle(std::string _group) {
  GameObject* selected = UI::selectedObject();
  Button* button = selected ? selected->GetComponent<Button>() : nullptr;
  Image* image = button ? button->GetComponent<Image>() : nullptr;
  if (!image) return;
  GroupSetupController* groups = GroupSetupController::inst;
  // The colour flips even without a controller or a matching group; then no flag is written and
  // nothing is logged.
  image->color = ToggleColour(groups, _group, image->color);
  if (const bool* flag = groups ? groups->FlagByName(_group) : nullptr)
    Debug::Log("DebugMenu: group ", _group, *flag ? " on" : " off");
}

void DebugMenu::ApplyChanges() {
  SceneManager::LoadScene(SceneManager::GetActiveScene().buildIndex);
}

bool DebugMenu::IsGreen(Color c) {
  // The engine's colour equality: the squared distance, with a tolerance.
  const float dr = c.r, dg = c.g - 1.0f, db = c.b, da = c.a - 1.0f;
  // 1e-10 is the square of 1e-5, the distance from pure green at which a colour stops counting as
  // green.
  return dr * dr + dg * dg + db * db + da * da < 1e-10f;
}

bool DebugMenu::ButtonColourFor(const GroupSetupController* groups, std::string_view buttonName, Color& out) {
  if (!groups) return false;
  // The cast is needed only because FlagByName is non-const; the flag is just read here.
  const bool* flag = const_cast<GroupSetupController*>(groups)->FlagByName(buttonName);
  if (!flag) return false;
  out = FlagColour(*flag);
  return true;
}

Color DebugMenu::ToggleColour(GroupSetupController* groups, std::string_view _group, Color current) {
  const Color next = IsGreen(current) ? Color::red() : Color::green();
  if (groups)
    if (bool* flag = groups->FlagByName(_group)) *flag = IsGreen(next);
  return next;
}

ENDZONE_REGISTER(DebugMenu, t) {
  t.Op("ButtonToggle", &DebugMenu::ButtonToggle);
  t.Op("ApplyChanges", &DebugMenu::ApplyChanges);
}

}  // namespace endzone
