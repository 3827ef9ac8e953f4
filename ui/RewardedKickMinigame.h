// RewardedKickMinigame: the kick popup's controller. An arrow sweeps along a
// power gauge; the tap freezes it and its height picks the kick's
// multiplier. With adverts available the kick waits for a rewarded video,
// and a declined video moves on without it. The instance created last wins.
#pragma once

#include "platform/engine.h"

namespace endzone {

class Animator;

class RewardedKickMinigame : public Component {
 public:
  Ref<Animator> sliderArrowAnim;  // sweeps the arrow; speed 0 freezes it
  Ref<Animator> arrow;            // on the arrow marker, whose rectangle is read
  Ref<GameObject> giveUp;
  Ref<GameObject> tapPrompt;  // optional: "TAP TO KICK!", hidden once the tap is taken
  // Once set, a later win popup of this scene skips the level bookkeeping.
  bool complete = false;

  static Ref<RewardedKickMinigame> inst;

  // Scheduled by the HUD when the popup opens: the player's kick set-up.
  void SetUpKick();
  // The tap control: freezes the arrow, then kicks or asks for the video.
  void PlayerTap();
  void EnableGiveUp();
  void SetComplete() { complete = true; }

  // The gauge's bands, tested inside out with strict bounds (they are not
  // symmetric about 0): the multiplier for an arrow height in UI units.
  static int MultiplierAt(float y);
  // The arrow marker's height in the gauge's units as laid out (its
  // anchored position's y, undoing the popup's fit); 0 without one.
  float arrowY() const;
  bool tapped() const { return tapped_; }

 protected:
  void Awake() override;

 private:
  void OnKickVideo(bool earned);
  void Kick();

  bool tapped_ = false;
};

}  // namespace endzone
