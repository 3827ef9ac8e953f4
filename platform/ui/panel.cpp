// Panel windows, a thin layer over ImGui so the game never calls it itself.
#include <imgui.h>

#include "platform/joystick.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "platform/window.h"

namespace endzone::Panel {
namespace {
ImVec4 ToImVec(Color c) {
  return {c.r, c.g, c.b, c.a};
}

// The keys and the pad move through the panels' buttons as they do through a
// popup's, counted in the order they are drawn; only in a window: headless
// runs press the publisher's screens by script, so replays stay the same.
struct Navigation {
  int frame = -1;
  int drawn = 0, drawnBefore = 0;  // buttons drawn this frame and the frame before
  int selected = 0;
  bool press = false;
};
Navigation g_nav;

bool PadDown(GamepadButton b) {
  return Input::GetGamepadButtonDown(b);
}

// Called by each button: the first of a frame reads this frame's keys.
bool NavigationOn() {
  const GraphicsContext* ctx = GraphicsContext::Current();
  if (!ctx || !ctx->window()) return false;
  const int frame = Time::frameCount();
  if (frame == g_nav.frame) return true;
  const bool continued = frame == g_nav.frame + 1;
  g_nav.drawnBefore = continued ? g_nav.drawn : 0;
  g_nav.drawn = 0;
  g_nav.frame = frame;
  if (!continued) g_nav.selected = 0;  // a panel newly up starts at its first button
  int step = 0;
  if (Input::GetKeyDown("Tab")) step = Input::GetKey("Left Shift") || Input::GetKey("Right Shift") ? -1 : 1;
  if (Input::GetKeyDown("Down") || Input::GetKeyDown("Right") || PadDown(GamepadButton::DpadDown) ||
      PadDown(GamepadButton::DpadRight))
    step = 1;
  if (Input::GetKeyDown("Up") || Input::GetKeyDown("Left") || PadDown(GamepadButton::DpadUp) ||
      PadDown(GamepadButton::DpadLeft))
    step = -1;
  if (const int n = g_nav.drawnBefore; n > 0) g_nav.selected = (((g_nav.selected + step) % n) + n) % n;
  g_nav.press = continued && (Input::GetKeyDown("Return") || PadDown(GamepadButton::A));
  return true;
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
  bool clicked = ImGui::Button(label, ImVec2(size.x, size.y));
  if (!NavigationOn()) return clicked;
  if (g_nav.drawn++ != g_nav.selected) return clicked;
  // The selection's ring, as the canvas draws it round a popup's button.
  const float gap = 4.0f, width = 5.0f, o = gap + width * 0.5f;
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddRect(ImVec2(a.x - o, a.y - o), ImVec2(b.x + o, b.y + o), IM_COL32(255, 255, 255, 242),
                                      ImGui::GetStyle().FrameRounding + o, 0, width);
  return clicked || g_nav.press;
}
bool Button(const char* label, Vector2 size, const ButtonColours& colours) {
  ImGui::PushStyleColor(ImGuiCol_Button, ToImVec(colours.face));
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
