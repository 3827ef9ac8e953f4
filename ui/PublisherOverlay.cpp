#include "ui/PublisherOverlay.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "platform/rendering.h"
#include "platform/services/local_ads.h"
#include "platform/ui.h"

namespace endzone {

void OverlayCountdown(const Overlay& o, char* out, int size) {
  if (size <= 0) return;
  out[0] = '\0';
  if (o.kind != OverlayKind::RewardedVideo) return;
  if (o.secondsLeft > 0)
    std::snprintf(out, size_t(size), "Reward in %d s", int(std::ceil(o.secondsLeft)));
  else if (o.rewardEarned)
    std::snprintf(out, size_t(size), "Reward earned");
}

namespace {

ImVec4 AccentOf(OverlayKind k) {
  switch (k) {
    case OverlayKind::RewardedVideo:
      return {0.95f, 0.75f, 0.1f, 1};
    case OverlayKind::Interstitial:
      return {0.3f, 0.6f, 1.0f, 1};
    case OverlayKind::RateUs:
      return {1.0f, 0.55f, 0.15f, 1};
    default:
      return {0.55f, 0.8f, 0.55f, 1};
  }
}

// The UI layer bakes its font at several sizes: draw from the nearest one
// at or above `px` so big text stays crisp.
void PushFontPx(float px) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ImFont* best = nullptr;
  for (ImFont* f : atlas->Fonts)
    if (!best || (best->FontSize < px && f->FontSize > best->FontSize) ||
        (f->FontSize >= px && f->FontSize < best->FontSize))
      best = f;
  ImGui::PushFont(best);
  ImGui::SetWindowFontScale(best && best->FontSize > 0 ? px / best->FontSize : 1.0f);
}
void PopFontPx() {
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
}

void CentredText(std::string_view text, ImVec4 colour, float px) {
  PushFontPx(px);
  const char* b = text.data();
  const char* e = b + text.size();
  const float w = ImGui::CalcTextSize(b, e).x;
  ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetWindowWidth() - w) * 0.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(b, e);
  ImGui::PopStyleColor();
  PopFontPx();
}

void DrawOverlay() {
  ServicesSystem* services = ServicesSystem::Current();
  if (!services) return;
  LocalAdsService& ads = services->ads();
  const Overlay* o = ads.overlay();
  if (!o) return;

  const float w = float(Screen::width()), h = float(Screen::height());
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(w, h));
  ImGui::SetNextWindowBgAlpha(1.0f);  // a full-screen advert hides the game
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.06f, 0.07f, 0.1f, 1));
  ImGui::Begin("##publisher-overlay", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  const float scale = h / 720.0f;
  const ImVec4 accent = AccentOf(o->kind);

  ImGui::SetCursorPosY(h * 0.16f);
  CentredText(OverlayKindName(o->kind), ImVec4(0.6f, 0.6f, 0.65f, 1), 22 * scale);
  ImGui::SetCursorPosY(h * 0.24f);
  CentredText(o->title, accent, 54 * scale);
  ImGui::SetCursorPosY(h * 0.38f);
  PushFontPx(26 * scale);
  const float bodyW = w * 0.6f;
  ImGui::SetCursorPosX((w - bodyW) * 0.5f);
  ImGui::PushTextWrapPos((w + bodyW) * 0.5f);
  ImGui::TextUnformatted(o->body.c_str());
  ImGui::PopTextWrapPos();
  PopFontPx();

  char countdown[48];
  OverlayCountdown(*o, countdown, int(sizeof countdown));
  if (countdown[0]) {
    ImGui::SetCursorPosY(h * 0.55f);
    CentredText(countdown, ImVec4(1, 1, 1, 1), 44 * scale);
  }

  // Buttons in one centred row: the stars gold, the rest plain.
  PushFontPx(28 * scale);
  const ImVec2 size(std::max(60.0f, 150.0f * scale), std::max(36.0f, 64.0f * scale));
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float row = float(o->buttons.size()) * (size.x + spacing) - spacing;
  ImGui::SetCursorPos(ImVec2(std::max(0.0f, (w - row) * 0.5f), h * 0.7f));
  char pressed[32] = "";
  for (size_t i = 0; i < o->buttons.size(); ++i) {
    const OverlayButton& b = o->buttons[i];
    if (i) ImGui::SameLine();
    const bool star = b.id.rfind("star", 0) == 0;
    ImGui::PushStyleColor(ImGuiCol_Button, star ? ImVec4(0.95f, 0.75f, 0.1f, 1) : ImVec4(0.25f, 0.28f, 0.36f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, star ? ImVec4(0.1f, 0.08f, 0, 1) : ImVec4(1, 1, 1, 1));
    ImGui::PushID(int(i));
    if (ImGui::Button(b.label.c_str(), size)) std::snprintf(pressed, sizeof pressed, "%s", b.id.c_str());
    ImGui::PopID();
    ImGui::PopStyleColor(2);
  }
  PopFontPx();
  ImGui::End();
  ImGui::PopStyleColor();
  if (pressed[0]) ads.Press(pressed);
}

[[maybe_unused]] const bool kOverlayAdded = (UI::AddPanel("publisher-overlay", &DrawOverlay), true);

}  // namespace

}  // namespace endzone
