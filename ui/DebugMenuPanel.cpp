/*
 * Shows and hides the debug panel, on F1 or through the registered operations, and switches
 * between the punch practice scene and the game. One test of the active scene picks both the
 * button's label and its destination, so the two agree.
 */
#include "ui/DebugMenuPanel.h"

#include "platform/joystick.h"
#include "platform/registration.h"
#include "platform/ui.h"

namespace endzone {

Ref<DebugMenuPanel> DebugMenuPanel::current;

namespace {
bool InPunchPractice() {
  return SceneManager::GetActiveScene().name == "PunchScene";
}
}  // namespace

void DebugMenuPanel::Awake() {
  current = this;
}

void DebugMenuPanel::Update() {
  if (Input::GetKeyDown("F1")) ToggleMenu();
}

// The label is rewritten at each opening, before the panel appears, so it matches the scene now
// active.
void DebugMenuPanel::ShowMenu() {
  GameObject* m = menu.get();
  if (!m) return;
  if (GameObject* b = punchButton.get())
    if (Text* label = b->GetComponent<Text>())
      label->SetText(InPunchPractice() ? "BACK TO THE GAME" : "PUNCH PRACTICE");
  m->SetActive(true);
}

void DebugMenuPanel::HideMenu() {
  if (GameObject* m = menu.get()) m->SetActive(false);
}

// Without a panel shown() is false, so this ends in ShowMenu, which returns at once.
void DebugMenuPanel::ToggleMenu() {
  if (shown())
    HideMenu();
  else
    ShowMenu();
}

void DebugMenuPanel::TogglePunchPractice() {
  // The way back goes through the router scene, not straight to a level.
  SceneManager::LoadScene(InPunchPractice() ? "LevelRouter" : "PunchScene");
}

ENDZONE_REGISTER(DebugMenuPanel, t) {
  t.Field("menu", &DebugMenuPanel::menu, "the panel of toggles that F1 and the close button show and hide");
  t.Field("punchButton", &DebugMenuPanel::punchButton,
          "the button to the punch practice and back; its label says where it goes");
  t.Op("ShowMenu", &DebugMenuPanel::ShowMenu);
  t.Op("HideMenu", &DebugMenuPanel::HideMenu);
  t.Op("ToggleMenu", &DebugMenuPanel::ToggleMenu);
  t.Op("TogglePunchPractice", &DebugMenuPanel::TogglePunchPractice);
}

}  // namespace endzone
