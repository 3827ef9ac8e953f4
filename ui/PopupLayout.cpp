#include "ui/PopupLayout.h"

#include <algorithm>
#include <cmath>

#include "flow/BackgroundController.h"
#include "platform/registration.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "ui/GameplayUI.h"

namespace endzone {

namespace {
bool Centred(const RectTransform& r) {
  return r.anchorMin.x == r.anchorMax.x && r.anchorMin.y == r.anchorMax.y && r.anchorMin.x == 0.5f &&
         r.anchorMin.y == 0.5f;
}
// The top of the advert banner's backdrop in pixels; 0 when none shows.
float BannerTop() {
  BackgroundController* bg = BackgroundController::Instance;
  GameObject* backdrop = bg ? bg->backdrop() : nullptr;
  RectTransform* r = bg ? bg->rect() : nullptr;
  if (!backdrop || !r || !backdrop->activeInHierarchy()) return 0;
  const ScreenRect s = r->screenRect();
  return std::max(0.0f, s.y + s.height);
}
}  // namespace

void PopupLayout::Awake() {
  // The scene's layout is the design: kept once, every fit starts from it.
  for (int i = 0; i < transform()->childCount(); ++i) Collect(transform()->GetChild(i), true);
  for (const Placed& p : placed_) {
    if (!p.direct) continue;
    const RectTransform& r = *p.rect;
    const float left = p.position.x - r.pivot.x * p.size.x, bottom = p.position.y - r.pivot.y * p.size.y;
    half_.x = std::max({half_.x, std::fabs(left), std::fabs(left + p.size.x)});
    half_.y = std::max({half_.y, std::fabs(bottom), std::fabs(bottom + p.size.y)});
  }
}

void PopupLayout::Collect(Transform* t, bool direct) {
  GameObject* go = t->gameObject();
  if (RectTransform* r = go->GetComponent<RectTransform>()) {
    // A child stretched over the popup follows the screen by itself.
    if (!direct || Centred(*r)) placed_.push_back({r, r->anchoredPosition, r->sizeDelta, direct});
  }
  if (Text* x = go->GetComponent<Text>()) texts_.push_back({x, x->fontSize});
  if (Image* im = go->GetComponent<Image>()) images_.push_back({im, im->rounding});
  for (int i = 0; i < t->childCount(); ++i) Collect(t->GetChild(i), false);
}

void PopupLayout::OnEnable() {
  ShowHint(false);
  screenW_ = 0;  // lay out afresh: the screen may have changed while hidden
  Fit();
  FitTexts();
}

void PopupLayout::OnDisable() {
  // Asked of the scene, not counted: a count would outlive a scene torn down
  // in an odd order. A popup's change is rare, so the search costs nothing.
  std::vector<PopupLayout*> all;
  Object::FindObjectsOfType(all);
  for (const PopupLayout* p : all)
    if (p != this && p->isActiveAndEnabled()) return;
  ShowHint(true);
}

void PopupLayout::LateUpdate() {
  Fit();
  FitTexts();  // every frame: a score counting up changes its text
}

void PopupLayout::ShowHint(bool on) {
  // The hint's own object is the locomotion's to hide for good at the first
  // run; only its text is switched here.
  GameplayUI* ui = GameplayUI::inst;
  GameObject* hint = ui ? ui->tutorialPop.get() : nullptr;
  if (Text* t = hint ? hint->GetComponent<Text>() : nullptr) t->SetEnabled(on);
}

void PopupLayout::Fit() {
  RectTransform* own = GetComponent<RectTransform>();
  Canvas* canvas = own ? own->canvas() : nullptr;
  if (!canvas) return;
  const float banner = BannerTop();
  if (Screen::width() == screenW_ && Screen::height() == screenH_ && banner == bannerTop_) return;
  screenW_ = Screen::width();
  screenH_ = Screen::height();
  bannerTop_ = banner;
  const float px = std::max(1e-3f, canvas->scaleFactor());
  const float freeW = float(screenW_) / px - 2 * margin, freeH = (float(screenH_) - banner) / px - 2 * margin;
  scale_ = 1;
  if (half_.x > 0) scale_ = std::min(scale_, 0.5f * freeW / half_.x);
  if (half_.y > 0) scale_ = std::min(scale_, 0.5f * freeH / half_.y);
  scale_ = std::max(scale_, 0.05f);
  lift_ = 0.5f * banner / px;  // the middle of what the banner leaves
  for (const Placed& p : placed_) {
    RectTransform* r = p.rect.get();
    if (!r) continue;
    r->anchoredPosition = p.position * scale_ + Vector2{0, p.direct ? lift_ : 0.0f};
    r->sizeDelta = p.size * scale_;
  }
  for (const Rounded& im : images_)
    if (Image* i = im.image.get()) i->rounding = im.rounding * scale_;
}

void PopupLayout::FitTexts() {
  RectTransform* own = GetComponent<RectTransform>();
  Canvas* canvas = own ? own->canvas() : nullptr;
  if (!canvas) return;
  const float px = canvas->scaleFactor();
  // Centred texts: the panel's sides less the margin bound them as well.
  const float panelRoom = 2 * (half_.x - margin) * scale_;
  for (const Sized& s : texts_) {
    Text* t = s.text.get();
    if (!t) continue;
    const RectTransform* r = t->GetComponent<RectTransform>();
    const float full = s.fontSize * scale_;
    float room = r ? r->screenRect().width / px : panelRoom;
    if (half_.x > 0) room = std::min(room, panelRoom);
    const float wide = UI::TextWidth(t->text, full * px) / px;
    // A shade under the room: the size drawn comes from the nearest baked font.
    t->fontSize = wide > room * 0.98f && wide > 0 ? full * room * 0.98f / wide : full;
  }
}

}  // namespace endzone

using endzone::PopupLayout;
ENDZONE_REGISTER(PopupLayout, t) {
  t.Field("margin", &PopupLayout::margin,
          "canvas units the popup keeps from the screen's edges, the banner and (for its texts) the panel's sides");
}
