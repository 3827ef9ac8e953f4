// The page's test hook: the game's state as JSON, for the browser test and
// the page's own loader (endzone_web_probe from JavaScript).
#include <emscripten.h>

#include <string>
#include <vector>

#include "flow/DataContainer.h"
#include "platform/ads.h"
#include "platform/engine.h"
#include "platform/joystick.h"
#include "platform/json.h"
#include "platform/rendering.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "player/PlayerTrigger.h"
#include "player/PuppetLocomotion.h"
#include "ui/GameplayUI.h"

namespace {

// Gives [x, y, width, height], or null when the rect is missing or inactive in the hierarchy.
endzone::Json RectJson(const endzone::Ref<endzone::RectTransform>& r) {
  if (!r || !r->gameObject()->activeInHierarchy()) return nullptr;
  endzone::ScreenRect s = r->screenRect();
  return {s.x, s.y, s.width, s.height};
}

}  // namespace

// Takes a fresh snapshot on each call. Level, storedLevel, runner and the HUD entries are left out
// when their source object is absent, so a reader must check that those keys exist.
extern "C" EMSCRIPTEN_KEEPALIVE const char* endzone_web_probe() {
  using namespace endzone;
  // Static so that the returned pointer outlives the call. The next call overwrites the text, so
  // the caller must copy it first.
  static std::string text;
  Json j = Json::object();
  j["frame"] = Time::frameCount();
  j["time"] = Time::time();
  j["scene"] = SceneManager::GetActiveScene().name;
  j["screen"] = {Screen::width(), Screen::height()};
  if (const DataContainer* live = DataContainer::inst.get()) j["level"] = live->GetLevel();
  if (const KeyValueStore* store = KeyValueStore::Current()) j["storedLevel"] = store->GetInt("Level");
  if (PlayerTrigger* p = PlayerTrigger::instance.get()) {
    // The position comes from the motion object when there is one, otherwise from the trigger
    // itself.
    Vector3 at = p->motion ? p->motion->transform()->position() : p->transform()->position();
    j["runner"] = {at.x, at.y, at.z};
  }
  if (GameplayUI* hud = GameplayUI::inst.get()) {
    auto shown = [](const Ref<GameObject>& go) { return go && go->activeInHierarchy(); };
    j["win"] = shown(hud->winPopup);
    // An open revive popup counts as a loss too.
    j["lose"] = shown(hud->losePopup) || shown(hud->revivePopup);
    if (hud->score) j["scoreRect"] = RectJson(hud->score->GetComponent<RectTransform>());
    if (hud->level) j["levelRect"] = RectJson(hud->level->GetComponent<RectTransform>());
    if (hud->joystick)
      if (VirtualJoystick* stick = hud->joystick->GetComponentInChildren<VirtualJoystick>())
        j["stickRect"] = RectJson(stick->GetComponent<RectTransform>());
  }
  // The buttons a tap can press now, by object name, and the advert
  // stand-in's open screen.
  static std::vector<Button*> buttons;
  // Drops the last call's pointers but keeps the vector's capacity for repeated polling.
  buttons.clear();
  Object::FindObjectsOfType(buttons);
  Json shownButtons = Json::object();
  // Only interactable, enabled buttons with a visible rect get in. Names are the keys, so of two
  // buttons sharing a name the one visited later replaces the other.
  for (Button* b : buttons)
    if (b->interactable && b->isActiveAndEnabled())
      if (Json r = RectJson(b->GetComponent<RectTransform>()); !r.is_null()) shownButtons[b->gameObject()->name] = r;
  j["buttons"] = std::move(shownButtons);
  const Overlay* overlay = AdsOverlay::Current();
  // The key is written even with no overlay open, as null.
  j["overlay"] = overlay ? Json(std::string(OverlayKindName(overlay->kind))) : Json(nullptr);
  text = j.dump();
  return text.c_str();
}
