/*
 * Draws the group toggles from colours kept in the panel and passes clicks on to the DebugMenu
 * rules. The panel callback is added once for the process and reaches the component through
 * current, so it outlives any one scene's panel. Start fills the colours from the flags, and Draw
 * then reads and changes them each frame while shown.
 */
#include "ui/DebugMenuPanel.h"

#include "flow/DebugMenu.h"
#include "flow/GroupSetupController.h"
#include "platform/joystick.h"
#include "platform/registration.h"

namespace endzone {

Ref<DebugMenuPanel> DebugMenuPanel::current;

namespace {
// One panel for the process; it draws whichever menu is live.
void DrawCurrentMenu() {
  if (DebugMenuPanel* p = DebugMenuPanel::current) p->Draw();
}
// The comma expression turns the call into an initializer, so the panel is added during static
// initialization.
[[maybe_unused]] const bool kPanelAdded = (UI::AddPanel("debug-menu", &DrawCurrentMenu), true);
}  // namespace

void DebugMenuPanel::Awake() {
  current = this;
}

void DebugMenuPanel::Start() {
  SetUpColours();
}

void DebugMenuPanel::Update() {
  if (Input::GetKeyDown("F1")) shown = !shown;
}

void DebugMenuPanel::SetUpColours() {
  for (size_t i = 0; i < kGroups.size(); ++i) {
    // White is what remains if the call leaves the colour as it is.
    Color c = Color::white();
    DebugMenu::ButtonColourFor(GroupSetupController::inst, kGroups[i], c);
    colours_[i] = c;
  }
}

Color DebugMenuPanel::Toggle(int index) {
  if (!ENDZONE_ASSERT(index >= 0 && index < int(kGroups.size()), "group toggle index out of range"))
    return Color::white();
  Color& c = colours_[size_t(index)];
  // The old colour goes in and the new one comes back, so the click depends on what the button
  // showed.
  c = DebugMenu::ToggleColour(GroupSetupController::inst, kGroups[size_t(index)], c);
  return c;
}

void DebugMenuPanel::TogglePunchPractice() {
  SceneManager::LoadScene(SceneManager::GetActiveScene().name == "PunchScene" ? "LevelRouter" : "PunchScene");
}

void DebugMenuPanel::Draw() {
  if (!shown || !isActiveAndEnabled()) return;
  // Takes shown by pointer, so the window can clear it as F1 does. End pairs with the begin call
  // even when there is nothing to draw, as ImGui requires.
  if (!Panel::BeginFloating("Debug menu (F1)", &shown, {20, 120}, 0.85f)) {
    Panel::End();
    return;
  }
  Panel::Text("Groups: green on, red off");
  for (size_t i = 0; i < kGroups.size(); ++i) {
    if (i) Panel::SameLine();
    const bool green = DebugMenu::IsGreen(colours_[i]);
    const Panel::ButtonColours colours{colours_[i], green ? Color{0, 0, 0, 1} : Color{1, 1, 1, 1}, true};
    if (Panel::Button(kGroups[i], {44, 44}, colours)) Toggle(int(i));
  }
  if (Panel::Button("Apply (reload the level)", {0, 0})) {
    // Apply acts through the DebugMenu on this same object; without one the click does nothing.
    if (DebugMenu* menu = GetComponent<DebugMenu>()) menu->ApplyChanges();
  }
  if (Panel::Button(SceneManager::GetActiveScene().name == "PunchScene" ? "Back to the game" : "Punch practice",
                    {0, 0}))
    TogglePunchPractice();
  if (!GroupSetupController::inst) Panel::Text("No groups in this run (start from the loader)");
  Panel::End();
}

ENDZONE_REGISTER(DebugMenuPanel, t) {
  t.Field("shown", &DebugMenuPanel::shown);
  t.Op("SetUpColours", &DebugMenuPanel::SetUpColours);
  t.Op("TogglePunchPractice", &DebugMenuPanel::TogglePunchPractice);
}

}  // namespace endzone
