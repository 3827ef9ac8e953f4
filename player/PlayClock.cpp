#include "player/PlayClock.h"

#include <algorithm>
#include <vector>

#include "characters/NavMeshPuppet.h"
#include "platform/joystick.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "player/PlayerTrigger.h"
#include "player/PuppetLocomotion.h"
#include "ui/GameplayUI.h"

namespace endzone {

// How long a felled runner waits for his loss to be called before he is
// asked again (a pass or a popup may have stood in its way).
constexpr float kRecallTime = 1.5f;

void PlayClock::FixedUpdate() {
  PlayerTrigger* player = PlayerTrigger::instance.get();
  if (!player || player->finished()) return;
  // A popup over the play (a win in the defence level, the kick, the
  // settings) hides the stick: no play, no clock.
  const PuppetLocomotion* motion = player->motion.get();
  const VirtualJoystick* stick = motion ? motion->stick.get() : nullptr;
  if (stick && !stick->gameObject()->activeInHierarchy() && !player->lost()) return;
  const float dt = Time::fixedDeltaTime();
  if (player->lost()) {
    wasLost_ = true;
    return;
  }
  // Revived (the revive lets him get up again, which the whistle forbade):
  // a little more time, not a fresh play.
  const BalanceBehaviour* balance = player->puppet.get();
  if (wasLost_ || (expired_ && balance && balance->canGetUp)) {
    wasLost_ = false;
    expired_ = false;
    elapsed_ = std::min(elapsed_, playTime - reviveTime);
  }
  elapsed_ += dt;
  if (!pursued_ && elapsed_ >= pursuitTime) Pursue();
  if (elapsed_ < playTime) return;
  if (!expired_) {
    Whistle();
    return;
  }
  // Down but not yet called lost: ask again now and then.
  sinceFell_ += dt;
  if (sinceFell_ >= kRecallTime) {
    sinceFell_ = 0.0f;
    Whistle();
  }
}

void PlayClock::Pursue() {
  pursued_ = true;
  std::vector<NavMeshPuppet*> chasers;
  Object::FindObjectsOfType(chasers);
  for (NavMeshPuppet* c : chasers) c->Pursue();
}

// Time is up: the runner falls where he is and does not get up.
void PlayClock::Whistle() {
  PlayerTrigger* player = PlayerTrigger::instance.get();
  if (!player || player->isThrowing) return;  // the pass lands first
  BalanceBehaviour* balance = player->puppet.get();
  RagdollRig* rig = player->ownPupMaster.get();
  if (!balance || !rig) return;
  if (!expired_) {
    expired_ = true;
    sinceFell_ = 0.0f;
    if (GameplayUI* ui = GameplayUI::inst) ui->ShowWorldText("TIME!", player->transform(), true);
  }
  balance->canGetUp = false;
  rig->SwitchToActiveMode();
  if (balance->state() != BalanceState::Unpinned)
    balance->SetState(BalanceState::Unpinned);  // the rig's lose-balance event calls the loss
  else
    player->OnLoseBalance();
}

}  // namespace endzone

using endzone::PlayClock;
ENDZONE_REGISTER(PlayClock, t) {
  t.Field("pursuitTime", &PlayClock::pursuitTime,
          "seconds of play after which every chaser goes after the runner, wherever he is");
  t.Field("playTime", &PlayClock::playTime,
          "seconds of play after which the attempt ends as a fall: the runner goes down and stays down");
  t.Field("reviveTime", &PlayClock::reviveTime, "seconds of play a revive leaves at least before `playTime`");
}
