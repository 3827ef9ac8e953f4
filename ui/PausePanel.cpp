/*
 * Builds the pause menu in code, then runs it from Update. Buttons and the volume bar call back by
 * registered operation name. Two separate reasons can stop the clock, the player's pause and a
 * cover over the game; both go through Hold, the one place besides OnDestroy that sets the time
 * scale. Volume is read from the store each time it is needed, so the labels follow the saved
 * value and the panel keeps only what it last drew.
 */
#include "ui/PausePanel.h"

#include <cmath>
#include <cstdio>

#include "platform/ads.h"
#include "platform/audio.h"
#include "platform/joystick.h"
#include "platform/registration.h"
#include "platform/store.h"
#include "ui/PrivacySettings.h"

namespace endzone {

Ref<PausePanel> PausePanel::inst;

namespace {

constexpr const char* kVolumeKey = "Volume";

// The saved volume as a whole percent. Without a store or a saved value it is 100, and a value out
// of range is pulled in, so 140 reads as 100.
int StoredPercent() {
  KeyValueStore* store = KeyValueStore::Current();
  if (!store || !store->HasKey(kVolumeKey)) return 100;
  return std::clamp(store->GetInt(kVolumeKey), 0, 100);
}

GameObject* AddRect(GameObject* parent, const char* name, Vector2 anchorMin, Vector2 anchorMax, Vector2 position,
                    Vector2 size) {
  GameObject* go = GameObject::Create(name);
  go->transform()->SetParent(parent->transform(), false);
  RectTransform* r = go->AddComponent<RectTransform>();
  r->anchorMin = anchorMin;
  r->anchorMax = anchorMax;
  r->anchoredPosition = position;
  r->sizeDelta = size;
  return go;
}

Image* AddImage(GameObject* go, Color c, ImageShape shape = ImageShape::Rectangle) {
  Image* i = go->AddComponent<Image>();
  i->color = c;
  i->shape = shape;
  return i;
}

Text* AddText(GameObject* go, const char* text, float size) {
  Text* t = go->AddComponent<Text>();
  t->text = text;
  t->fontSize = size;
  return t;
}

// `op` must match a name registered at the end of this file, as the button finds its method by
// that string. The label is stretched over the whole button, so it follows any size given.
void AddButton(GameObject* parent, GameObject* target, const char* name, const char* label, const char* op,
               Vector2 position, Vector2 size = {360, 78}) {
  GameObject* go = AddRect(parent, name, {0.5f, 0.5f}, {0.5f, 0.5f}, position, size);
  AddImage(go, {0.96f, 0.78f, 0.12f, 1}, ImageShape::Rounded);
  Button* b = go->AddComponent<Button>();
  b->target = target;
  b->component = "PausePanel";
  b->operation = op;
  GameObject* text = AddRect(go, "Label", {0, 0}, {1, 1}, {}, {});
  AddText(text, label, 40)->color = {0.1f, 0.1f, 0.12f, 1};
}

}  // namespace

float PausePanel::Volume() {
  return float(StoredPercent()) / 100.0f;
}

PausePanel* PausePanel::Create() {
  if (!Engine::Current()) return nullptr;
  GameObject* go = GameObject::Create("PauseMenu");
  // The panel has to outlive scene loads, since RestartLevel reloads the scene from within it.
  Object::DontDestroyOnLoad(go);
  return go->AddComponent<PausePanel>();
}

void PausePanel::Awake() {
  inst = this;
  Build();
}

void PausePanel::OnDestroy() {
  // The time scale is global and would stay at 0 after the panel has gone.
  if (holding_) Time::SetTimeScale(resumeScale_);
}

void PausePanel::Build() {
  GameObject* self = gameObject();
  Canvas* canvas = self->AddComponent<Canvas>();
  canvas->sortingOrder = 1000;  // over the HUD and its popups
  self->AddComponent<RectTransform>();
  GameObject* root = AddRect(self, "PauseShade", {0, 0}, {1, 1}, {}, {});
  AddImage(root, {0.02f, 0.03f, 0.06f, 0.62f});
  root_ = root;

  GameObject* main = AddRect(root, "PauseButtons", {0.5f, 0.5f}, {0.5f, 0.5f}, {}, {480, 560});
  AddImage(main, {0.1f, 0.12f, 0.18f, 0.94f}, ImageShape::Rounded);
  main_ = main;
  AddText(AddRect(main, "PauseTitle", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 215}, {440, 70}), "PAUSED", 60);
  time_ = AddText(AddRect(main, "PauseGameTime", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 160}, {440, 40}), "", 28);
  AddButton(main, self, "PauseResume", "RESUME", "Resume", {0, 80});
  AddButton(main, self, "PauseRestart", "RESTART LEVEL", "RestartLevel", {0, -15});
  AddButton(main, self, "PauseSettings", "SETTINGS", "ShowSettings", {0, -110});
  AddButton(main, self, "PauseQuit", "QUIT", "Quit", {0, -205});

  GameObject* settings = AddRect(root, "PauseSettingsPanel", {0.5f, 0.5f}, {0.5f, 0.5f}, {}, {560, 420});
  AddImage(settings, {0.1f, 0.12f, 0.18f, 0.94f}, ImageShape::Rounded);
  settings_ = settings;
  AddText(AddRect(settings, "PauseSettingsTitle", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 150}, {500, 70}), "SETTINGS", 56);
  volumeLabel_ = AddText(AddRect(settings, "PauseVolumeLabel", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 70}, {500, 50}), "", 36);
  AddButton(settings, self, "PauseVolumeDown", "-", "VolumeDown", {-225, -10}, {70, 70});
  AddButton(settings, self, "PauseVolumeUp", "+", "VolumeUp", {225, -10}, {70, 70});
  GameObject* bar = AddRect(settings, "PauseVolume", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -10}, {340, 36});
  AddImage(bar, {0.25f, 0.27f, 0.33f, 1}, ImageShape::Rounded);
  PointerTarget* drag = bar->AddComponent<PointerTarget>();
  drag->target = self;
  drag->component = "PausePanel";
  // Down as well as drag, so a single tap on the bar sets the volume too.
  drag->onDown = drag->onDrag = "DragVolume";
  volumeBar_ = bar->GetComponent<RectTransform>();
  GameObject* fill = AddRect(bar, "Fill", {0, 0}, {1, 1}, {}, {});
  volumeFill_ = AddImage(fill, {0.96f, 0.78f, 0.12f, 1});
  volumeFill_->fillMethod = FillMethod::Horizontal;
  // The fill lies over the bar; it must let presses through to the bar's PointerTarget.
  volumeFill_->raycastTarget = false;
  AddButton(settings, self, "PauseBack", "BACK", "HideSettings", {0, -130});

  settings->SetActive(false);
  root->SetActive(false);
}

// Covers are checked every frame, paused or not, because nothing notifies the panel when one opens
// or closes.
void PausePanel::Update() {
  if (Input::GetKeyDown("Escape")) TogglePause();
  WatchCovers();
  if (paused_) Refresh();
}

void PausePanel::WatchCovers() {
  const Overlay* overlay = AdsOverlay::Current();
  // An overlay outranks the settings popup when both are up.
  const Cover cover = overlay                                       ? Cover::Overlay
                      : Object::FindObjectOfType<PrivacySettings>() ? Cover::Settings
                                                                    : Cover::None;
  if (cover == cover_) return;
  if (cover == Cover::None)
    Debug::Log("Going on at ", Time::time(), " s");
  else
    Debug::Log("Held behind the ", overlay ? OverlayKindName(overlay->kind) : "settings", " at ", Time::time(), " s");
  cover_ = cover;
  // Going from one cover straight to another changes cover_ but not the hold, so the clock stays
  // stopped throughout.
  Hold();
}

void PausePanel::Hold() {
  const bool hold = paused_ || cover_ != Cover::None;
  // Only a real change passes. Say the game runs at 0.5, a cover opens and the player then pauses:
  // the second call returns here, so resumeScale_ stays 0.5 and is not overwritten with 0. The
  // clock restarts once both reasons have gone.
  if (hold == holding_) return;
  holding_ = hold;
  if (hold) {
    resumeScale_ = Time::timeScale();
    Time::SetTimeScale(0);
  } else {
    Time::SetTimeScale(resumeScale_);
  }
}

void PausePanel::Refresh() {
  // Compared in tenths so the text is rebuilt only when it would read differently: 12.34 s gives
  // 123, shown as 12.3.
  int tenths = int(std::floor(Time::time() * 10.0f));
  if (tenths != shownTimeTenths_ && time_) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "game time %.1f s", tenths / 10.0);
    time_->SetText(buf);
    shownTimeTenths_ = tenths;
  }
  int volume = StoredPercent();
  if (volume != shownVolume_ && volumeLabel_) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "VOLUME %d", volume);
    volumeLabel_->SetText(buf);
    if (volumeFill_) volumeFill_->SetFillAmount(float(volume) / 100.0f);
    shownVolume_ = volume;
  }
}

void PausePanel::Pause() {
  if (paused_) return;
  paused_ = true;
  Hold();
  Show();
  Debug::Log("Paused at ", Time::time(), " s");
}

void PausePanel::Resume() {
  if (!paused_) return;
  paused_ = false;
  // A cover that is still up keeps the clock stopped even though the panel closes.
  Hold();
  if (GameObject* r = root_.get()) r->SetActive(false);
  Debug::Log("Resumed at ", Time::time(), " s");
}

void PausePanel::TogglePause() {
  paused_ ? Resume() : Pause();
}

void PausePanel::Show() {
  if (GameObject* r = root_.get()) r->SetActive(true);
  // The panel opens on its main buttons, even if it was last closed from the settings.
  HideSettings();
  // No real reading is -1, so Refresh writes both labels afresh.
  shownTimeTenths_ = shownVolume_ = -1;
  Refresh();
}

void PausePanel::RestartLevel() {
  // Resume comes first: this object survives the load, and a pause left on would hold the
  // restarted level at time scale 0.
  Resume();
  SceneManager::LoadScene(SceneManager::GetActiveScene().buildIndex);
}

void PausePanel::ShowSettings() {
  if (GameObject* m = main_.get()) m->SetActive(false);
  if (GameObject* s = settings_.get()) s->SetActive(true);
}

void PausePanel::HideSettings() {
  if (GameObject* s = settings_.get()) s->SetActive(false);
  if (GameObject* m = main_.get()) m->SetActive(true);
}

void PausePanel::Quit() {
  Debug::Log("Quit from the pause panel");
  Application::Quit();
}

void PausePanel::SetVolumePercent(int percent) {
  percent = std::clamp(percent, 0, 100);
  KeyValueStore* store = KeyValueStore::Current();
  // A drag can report the same percent many times; the store is written only when the value
  // differs or none is saved yet.
  if (store && (!store->HasKey(kVolumeKey) || store->GetInt(kVolumeKey) != percent)) store->SetInt(kVolumeKey, percent);
  Audio::SetMasterVolume(float(percent) / 100.0f);
  Refresh();
}

void PausePanel::VolumeUp() {
  // Steps up to the next multiple of ten: 47 gives 50, 50 gives 60. 100 gives 110, which
  // SetVolumePercent clamps back.
  SetVolumePercent((StoredPercent() / 10 + 1) * 10);
}

void PausePanel::VolumeDown() {
  // Rounds up to a ten, then takes ten off: 47 becomes 50 and then 40, and 50 also gives 40. 0
  // gives -10, clamped to 0.
  SetVolumePercent((StoredPercent() + 9) / 10 * 10 - 10);
}

void PausePanel::DragVolume() {
  RectTransform* bar = volumeBar_.get();
  if (!bar) return;
  ScreenRect r = bar->screenRect();
  // The pointer's share of the bar's width: 85 pixels into a 340 pixel bar gives 0.25, so 25
  // percent. The floor of 1 avoids dividing by zero on a bar with no width, and a pointer dragged
  // past either end is clamped to 0 or 100.
  float x = (Input::mousePosition().x - r.x) / std::max(1.0f, r.width);
  SetVolumePercent(int(std::lround(Mathf::Clamp01(x) * 100.0f)));
}

// Build refers to these operations by string, so renaming one here means changing it there as
// well.
ENDZONE_REGISTER(PausePanel, t) {
  t.Op("Pause", &PausePanel::Pause);
  t.Op("Resume", &PausePanel::Resume);
  t.Op("TogglePause", &PausePanel::TogglePause);
  t.Op("RestartLevel", &PausePanel::RestartLevel);
  t.Op("ShowSettings", &PausePanel::ShowSettings);
  t.Op("HideSettings", &PausePanel::HideSettings);
  t.Op("Quit", &PausePanel::Quit);
  t.Op("VolumeUp", &PausePanel::VolumeUp);
  t.Op("VolumeDown", &PausePanel::VolumeDown);
  t.Op("SetVolumePercent", &PausePanel::SetVolumePercent);
  t.Op("DragVolume", &PausePanel::DragVolume);
}

}  // namespace endzone
