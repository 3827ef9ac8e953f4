// The pause panel: Esc stops game time (and with it physics, scheduled calls
// and timed sequences) and shows Resume, Restart level, Settings and Quit.
// Settings holds the master volume, 0..100, saved under "Volume".
//
// Whatever covers the game holds it the same way, without the panel: the
// settings popup (the privacy panel) and the publisher's screens (a rewarded
// video, an interstitial, the rate-us prompt, a privacy screen). The game
// waits behind them, its sounds too, and goes on where it was once they are
// gone; their own timers (an advert's countdown, input scripts) run on.
//
// The run loop makes one in the persistent scene ("PauseMenu"); it builds its
// own canvas, its objects named "Pause..." ("PauseResume", "PauseQuit",
// "PauseVolumeDown", ...) for scripts to click, and stays hidden until paused. A full-screen shade under the panel
// takes every press, so nothing of the HUD beneath can be clicked.
#pragma once

#include "platform/engine.h"
#include "platform/ui.h"

namespace endzone {

class PausePanel final : public Component {
 public:
  static Ref<PausePanel> inst;

  // The master volume the player chose, 0..1 (no saved value: 1). Moving the
  // slider saves it and sets the audio's master volume at once.
  static float Volume();

  enum class Cover { None, Settings, Overlay };

  bool paused() const { return paused_; }
  // What holds the game now, besides the pause.
  Cover cover() const { return cover_; }
  // Game time stands still: paused, or held behind a cover.
  bool holding() const { return holding_; }
  void Pause();
  void Resume();
  void TogglePause();
  void RestartLevel();
  void ShowSettings();
  void HideSettings();
  void Quit();
  void VolumeUp();
  void VolumeDown();
  void SetVolumePercent(int percent);
  void DragVolume();  // the slider under the pointer

  // Makes the panel's object with its canvas; null without an engine.
  static PausePanel* Create();

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void Build();
  void Show();
  void Refresh();
  void WatchCovers();
  void Hold();

  bool paused_ = false, holding_ = false;
  Cover cover_ = Cover::None;
  float resumeScale_ = 1.0f;
  int shownTimeTenths_ = -1, shownVolume_ = -1;
  Ref<GameObject> root_, main_, settings_;
  Ref<Text> time_, volumeLabel_;
  Ref<Image> volumeFill_;
  Ref<RectTransform> volumeBar_;
};

}  // namespace endzone
