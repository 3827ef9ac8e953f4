/*
 * Draws the ads service's current overlay, when there is one, as a full-screen panel with its
 * kind, title, body, countdown and a row of buttons. A static initialiser adds DrawOverlay to the
 * UI, and each run asks AdsOverlay for the overlay again, so no state is kept here. Text sizes and
 * heights come from one scale, which lets the same layout serve wide and tall windows.
 */
#include "ui/PublisherOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "platform/ads.h"
#include "platform/rendering.h"
#include "platform/ui.h"

namespace endzone {

// Leaves `out` empty when there is no line to show, which is what DrawOverlay tests. Seconds are
// rounded up, so 3.2 s left reads "Reward in 4 s" and 0 does not appear while time remains.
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

Color AccentOf(OverlayKind k) {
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

// Shrunk to `maxWidth` when it would be wider.
void CentredText(std::string_view text, Color colour, float px, float maxWidth) {
  Panel::PushTextSize(px);
  if (const float wide = Panel::TextWidth(text); wide > maxWidth && wide > 0) {
    Panel::PopTextSize();
    Panel::PushTextSize(px * maxWidth / wide);
  }
  Panel::SetCursorX(std::max(0.0f, (Panel::WindowWidth() - Panel::TextWidth(text)) * 0.5f));
  Panel::Text(text, colour);
  Panel::PopTextSize();
}

void DrawOverlay() {
  const Overlay* o = AdsOverlay::Current();
  if (!o) return;

  const float w = float(Screen::width()), h = float(Screen::height());
  Panel::BeginFullScreen("##publisher-overlay", {0.06f, 0.07f, 0.1f, 1});  // a full-screen advert hides the game
  // Laid out for 1280x720: a narrower window (portrait) scales by its width.
  const float scale = std::min(h / 720.0f, w / 1280.0f);
  const float textW = w * 0.9f;
  // Heights down a 1280x720 band at that scale, centred in a taller window.
  const float bandH = 720.0f * scale, top = (h - bandH) * 0.5f;
  // Turns a fraction of the band into a window height. In a 720x1280 window the scale is 0.5625,
  // the band is 405 high and starts at 437.5, so down(0.7) is 721.
  auto down = [&](float f) { return top + f * bandH; };
  const Color accent = AccentOf(o->kind);

  Panel::SetCursorY(down(0.16f));
  CentredText(OverlayKindName(o->kind), {0.6f, 0.6f, 0.65f, 1}, 22 * scale, textW);
  Panel::SetCursorY(down(0.24f));
  CentredText(o->title, accent, 54 * scale, textW);
  Panel::SetCursorY(down(0.38f));
  Panel::PushTextSize(26 * scale);
  const float bodyW = w * (w < h ? 0.8f : 0.6f);
  Panel::SetCursorX((w - bodyW) * 0.5f);
  // The wrap limit is the right edge measured from the window's left, not a width: at w = 1280 the
  // body runs from 256 to 1024.
  Panel::WrappedText(o->body, (w + bodyW) * 0.5f);
  Panel::PopTextSize();

  char countdown[48];
  OverlayCountdown(*o, countdown, int(sizeof countdown));
  if (countdown[0]) {
    Panel::SetCursorY(down(0.55f));
    CentredText(countdown, {1, 1, 1, 1}, 44 * scale, textW);
  }

  // Buttons in one centred row: the stars gold, the rest plain.
  Panel::PushTextSize(28 * scale);
  const Vector2 size(std::max(60.0f, 150.0f * scale), std::max(36.0f, 64.0f * scale));
  const float spacing = Panel::ItemSpacing();
  // n buttons have n - 1 gaps between them, hence one spacing taken off.
  const float row = float(o->buttons.size()) * (size.x + spacing) - spacing;
  Panel::SetCursor({std::max(0.0f, (w - row) * 0.5f), down(0.7f)});
  // The pressed id is copied out and acted on after the panel is closed, so whatever Press does to
  // the overlay, the loop is no longer reading its buttons.
  char pressed[32] = "";
  for (size_t i = 0; i < o->buttons.size(); ++i) {
    const OverlayButton& b = o->buttons[i];
    if (i) Panel::SameLine();
    const bool star = b.id.rfind("star", 0) == 0;
    const Panel::ButtonColours colours{star ? Color{0.95f, 0.75f, 0.1f, 1} : Color{0.25f, 0.28f, 0.36f, 1},
                                       star ? Color{0.1f, 0.08f, 0, 1} : Color{1, 1, 1, 1}};
    // The index as id keeps two buttons with the same label apart.
    Panel::PushId(int(i));
    if (Panel::Button(b.label.c_str(), size, colours)) std::snprintf(pressed, sizeof pressed, "%s", b.id.c_str());
    Panel::PopId();
  }
  Panel::PopTextSize();
  Panel::End();
  if (pressed[0]) AdsOverlay::Press(pressed);
}

// Exists for its side effect: the comma expression adds the panel, then yields true as the value.
[[maybe_unused]] const bool kOverlayAdded = (UI::AddPanel("publisher-overlay", &DrawOverlay), true);

}  // namespace

}  // namespace endzone
