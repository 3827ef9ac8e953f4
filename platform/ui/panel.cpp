// Panel windows, a thin layer over ImGui so the game never calls it itself.
#include <imgui.h>

#include "platform/rendering.h"
#include "platform/ui.h"

namespace endzone::Panel {
namespace {
ImVec4 ToImVec(Color c) {
  return {c.r, c.g, c.b, c.a};
}
}  // namespace

// False means the window is collapsed or hidden and its contents can be skipped, but End() must
// still follow.
bool BeginFloating(const char* title, bool* open, Vector2 firstPos, float backgroundAlpha) {
  // Applies only the first time the window is seen, so a panel the player has dragged stays where
  // it was put.
  ImGui::SetNextWindowPos(ImVec2(firstPos.x, firstPos.y), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowBgAlpha(backgroundAlpha);
  return ImGui::Begin(title, open, ImGuiWindowFlags_AlwaysAutoResize);
}

void BeginFullScreen(const char* id, Color background) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(float(Screen::width()), float(Screen::height())));
  ImGui::SetNextWindowBgAlpha(background.a);
  // The colour is needed only while Begin draws the background; popping it right after keeps it
  // off windows opened later.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ToImVec(background));
  ImGui::Begin(id, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PopStyleColor();
}

void End() {
  ImGui::End();
}

float WindowWidth() {
  return ImGui::GetWindowWidth();
}
void SetCursor(Vector2 p) {
  ImGui::SetCursorPos(ImVec2(p.x, p.y));
}
void SetCursorX(float x) {
  ImGui::SetCursorPosX(x);
}
void SetCursorY(float y) {
  ImGui::SetCursorPosY(y);
}
void SameLine() {
  ImGui::SameLine();
}
float ItemSpacing() {
  return ImGui::GetStyle().ItemSpacing.x;
}

// Picks the smallest loaded font of at least px, or the largest one when all are smaller, then
// scales it to fit. With 16, 24 and 36 loaded, 30 settles on 36 at a scale of 0.83, while 72 uses
// 36 at 2.0. With no fonts loaded, best stays null, which pushes ImGui's default font at scale 1.
void PushTextSize(float px) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ImFont* best = nullptr;
  for (ImFont* f : atlas->Fonts)
    if (!best || (best->FontSize < px && f->FontSize > best->FontSize) ||
        (f->FontSize >= px && f->FontSize < best->FontSize))
      best = f;
  ImGui::PushFont(best);
  ImGui::SetWindowFontScale(best && best->FontSize > 0 ? px / best->FontSize : 1.0f);
}
// The scale belongs to the current window and is reset to 1, not to an earlier value, so pairs
// must not nest and must open and close in the same window.
void PopTextSize() {
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
}

// Measures with the font and scale in force now, so call it inside the same PushTextSize as the
// text. Passing the end pointer means the view needs no terminating zero.
float TextWidth(std::string_view text) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}
void Text(std::string_view text) {
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}
void Text(std::string_view text, Color colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, ToImVec(colour));
  Text(text);
  ImGui::PopStyleColor();
}
void WrappedText(std::string_view text, float wrapX) {
  ImGui::PushTextWrapPos(wrapX);
  Text(text);
  ImGui::PopTextWrapPos();
}

bool Button(const char* label, Vector2 size) {
  return ImGui::Button(label, ImVec2(size.x, size.y));
}
bool Button(const char* label, Vector2 size, const ButtonColours& colours) {
  ImGui::PushStyleColor(ImGuiCol_Button, ToImVec(colours.face));
  // Counts the colours pushed, two or three, so the single pop below matches on both paths.
  int pushed = 1;
  if (colours.hoverKeepsFace) {
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ToImVec(colours.face));
    ++pushed;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, ToImVec(colours.text));
  ++pushed;
  const bool clicked = Button(label, size);
  ImGui::PopStyleColor(pushed);
  return clicked;
}
void PushId(int id) {
  ImGui::PushID(id);
}
void PopId() {
  ImGui::PopID();
}

}  // namespace endzone::Panel
