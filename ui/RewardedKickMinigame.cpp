/*
 * Turns a single tap into a kick whose multiplier depends on where the arrow was stopped.
 * PlayerTap freezes the arrow, then either kicks at once or plays a rewarded video that reports to
 * OnKickVideo, which kicks if the reward was earned and otherwise goes on to the next level.
 * `tapped_` is not cleared here, so an instance takes one tap.
 */
#include "ui/RewardedKickMinigame.h"

#include "flow/ContainerData.h"
#include "flow/DataContainer.h"
#include "flow/UASetAds.h"
#include "platform/ads.h"
#include "platform/animation.h"
#include "platform/joystick.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "platform/ui.h"
#include "player/PlayerTrigger.h"
#include "player/PuppetLocomotion.h"

namespace endzone {

Ref<RewardedKickMinigame> RewardedKickMinigame::inst;

namespace {
constexpr const char* kLocation = "KickPopup";

// The kick's events belong to the level just won: the win already advanced
// the stored level.
void SendEvent(std::string_view name) {
  // After winning level 7 the store already holds 8, so 7 is sent. Without a store the event is
  // dropped.
  if (DataContainer* store = DataContainer::inst) store->SendAnalyticsEvent(name, kLocation, store->GetLevel() - 1);
}
}  // namespace

void RewardedKickMinigame::Awake() {
  inst = this;
  Invoke("EnableGiveUp", 3.0f);
}

void RewardedKickMinigame::EnableGiveUp() {
  if (GameObject* g = giveUp.get()) g->SetActive(true);
}

// Steering is taken away before SetForKick: the rig goes kinematic, then the locomotion is
// disabled and its stick hidden. With no player nothing happens.
void RewardedKickMinigame::SetUpKick() {
  PlayerTrigger* player = PlayerTrigger::instance;
  if (!player) return;
  if (RagdollRig* rig = player->ownPupMaster.get()) rig->SwitchToKinematicMode();
  if (PuppetLocomotion* m = player->motion.get()) {
    m->SetEnabled(false);
    if (VirtualJoystick* s = m->stick.get()) s->gameObject()->SetActive(false);
  }
  player->SetForKick();
}

int RewardedKickMinigame::MultiplierAt(float y) {
  // A height of 100 fails the first band and gives 4, and 250 falls outside all three and gives 2.
  // The bounds are strict, so exactly 84 also gives 4.
  if (-86.0f < y && y < 84.0f) return 5;
  if (-163.0f < y && y < 157.0f) return 4;
  if (-245.0f < y && y < 242.0f) return 3;
  return 2;
}

float RewardedKickMinigame::arrowY() const {
  const Animator* a = arrow.get();
  const RectTransform* r = a ? a->GetComponent<RectTransform>() : nullptr;
  // The fallback of 0 lies in the innermost band, so a missing marker kicks with a multiplier of
  // 5.
  return r ? r->anchoredPosition.y : 0.0f;
}

void RewardedKickMinigame::PlayerTap() {
  // The whole popup takes the tap; a second one would kick or ask twice.
  if (tapped_) return;
  tapped_ = true;
  // A tap within the first 3 s leaves the timer pending, and it would show the button again after
  // the next line hides it.
  CancelInvoke("EnableGiveUp");
  if (GameObject* g = giveUp.get()) g->SetActive(false);
  if (Animator* a = sliderArrowAnim.get()) a->speed = 0.0f;
  if (Animator* a = arrow.get()) a->SetEnabled(true);

  AdsService& ads = AdsServiceHost::Ads();
  // Without a connection, or with adverts off, the kick is made straight away and no video event
  // is sent.
  if (ads.HasInternetConnection() && UASetAds::_adsEnabled) {
    SendEvent("rvClicked");
    // The callback holds a Ref instead of `this`, so if the popup is gone when the video ends the
    // result is ignored.
    Ref<RewardedKickMinigame> self(this);
    ads.PlayRewardedVideo(kLocation, [self](bool earned) {
      if (RewardedKickMinigame* kick = self.get()) kick->OnKickVideo(earned);
    });
    return;
  }
  Kick();
}

void RewardedKickMinigame::OnKickVideo(bool earned) {
  DataContainer* store = DataContainer::inst;
  if (!earned) {
    if (ContainerData* ctx = ContainerData::inst) ctx->condition = ContainerData::Condition::RewardedVideoCancel;
    if (store) {
      // The score is put back to m_initScore before the level changes, and no kick is made.
      store->SetScore(store->m_initScore);
      store->NextLevel();
    }
    return;
  }
  // Set before the kick, so it already holds for whatever the kick sets off.
  if (ContainerData* ctx = ContainerData::inst) ctx->watchedKickRewardedAd = true;
  SendEvent("rvWatched");
  Kick();
}

void RewardedKickMinigame::Kick() {
  // The height is read here and not at the tap, so the arrow has to stay frozen while a video
  // plays.
  if (PlayerTrigger* player = PlayerTrigger::instance) player->KickBall(MultiplierAt(arrowY()));
}

ENDZONE_REGISTER(RewardedKickMinigame, t) {
  t.Field("sliderArrowAnim", &RewardedKickMinigame::sliderArrowAnim,
          "the animator that sweeps the arrow; the tap sets its speed to 0");
  t.Field("arrow", &RewardedKickMinigame::arrow, "the animator on the arrow marker, whose height picks the multiplier");
  t.Field("giveUp", &RewardedKickMinigame::giveUp,
          "the give-up button, shown 3 s after the popup wakes unless tapped first");
  t.Field("complete", &RewardedKickMinigame::complete,
          "the kick is done: a later win popup of this scene skips the level bookkeeping");
  t.Op("SetUpKick", &RewardedKickMinigame::SetUpKick);
  t.Op("PlayerTap", &RewardedKickMinigame::PlayerTap);
  t.Op("EnableGiveUp", &RewardedKickMinigame::EnableGiveUp);
  t.Op("SetComplete", &RewardedKickMinigame::SetComplete);
}

}  // namespace endzone
