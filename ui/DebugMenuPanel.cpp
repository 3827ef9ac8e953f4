#include "ui/DebugMenuPanel.h"

#include <imgui.h>

#include "flow/DebugMenu.h"
#include "flow/GroupSetupController.h"
#include "platform/engine/type_builder.h"
#include "platform/joystick.h"

namespace endzone {

Ref<DebugMenuPanel> DebugMenuPanel::current;

namespace {
// One panel for the process; it draws whichever menu is live.
void DrawCurrentMenu() {
  if (DebugMenuPanel* p = DebugMenuPanel::current) p->Draw();
}
[[maybe_unused]] const bool kPanelAdded = (UI::AddPanel("debug-menu", &DrawCurrentMenu), true);

ImVec4 ToImVec(Color c) {
  return {c.r, c.g, c.b, c.a};
}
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
    Color c = Color::white();
    DebugMenu::ButtonColourFor(GroupSetupController::inst, kGroups[i], c);
    colours_[i] = c;
  }
}

Color DebugMenuPanel::Toggle(int index) {
  Color& c = colours_[size_t(index)];
  c = DebugMenu::ToggleColour(GroupSetupController::inst, kGroups[size_t(index)], c);
  return c;
}

void DebugMenuPanel::TogglePunchPractice() {
  SceneManager::LoadScene(SceneManager::GetActiveScene().name == "PunchScene" ? "LevelRouter" : "PunchScene");
}

void DebugMenuPanel::Draw() {
  if (!shown || !isActiveAndEnabled()) return;
  ImGui::SetNextWindowPos(ImVec2(20, 120), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowBgAlpha(0.85f);
  if (!ImGui::Begin("Debug menu (F1)", &shown, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::End();
    return;
  }
  ImGui::TextUnformatted("Groups: green on, red off");
  for (size_t i = 0; i < kGroups.size(); ++i) {
    if (i) ImGui::SameLine();
    const bool green = DebugMenu::IsGreen(colours_[i]);
    ImGui::PushStyleColor(ImGuiCol_Button, ToImVec(colours_[i]));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ToImVec(colours_[i]));
    ImGui::PushStyleColor(ImGuiCol_Text, green ? ImVec4(0, 0, 0, 1) : ImVec4(1, 1, 1, 1));
    if (ImGui::Button(kGroups[i], ImVec2(44, 44))) Toggle(int(i));
    ImGui::PopStyleColor(3);
  }
  if (ImGui::Button("Apply (reload the level)")) {
    if (DebugMenu* menu = GetComponent<DebugMenu>()) menu->ApplyChanges();
  }
  if (ImGui::Button(SceneManager::GetActiveScene().name == "PunchScene" ? "Back to the game" : "Punch practice"))
    TogglePunchPractice();
  if (!GroupSetupController::inst) ImGui::TextUnformatted("No groups in this run (start from the loader)");
  ImGui::End();
}

ENDZONE_REGISTER(DebugMenuPanel, t) {
  t.Field("shown", &DebugMenuPanel::shown);
  t.Op("SetUpColours", &DebugMenuPanel::SetUpColours);
  t.Op("TogglePunchPractice", &DebugMenuPanel::TogglePunchPractice);
}

}  // namespace endzone
