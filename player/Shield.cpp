/*
 * Plays the animator state for each switch, keeps on_ in step with it and starts or stops the
 * trail.
 */
#include "player/Shield.h"

#include "platform/animation.h"
#include "platform/registration.h"
#include "platform/rendering.h"
#include "player/PlayerTrigger.h"

namespace endzone {

void Shield::EnableShield() {
  if (Animator* a = anim.get()) a->Play("ShieldTurnOn");
  on_ = true;
  // on_ is already true here, so code reached through Explode that asks isOn sees the shield up.
  if (PlayerTrigger* player = PlayerTrigger::instance) player->Explode(false, true);
  if (Trail* t = trail.get()) t->emitting = true;
}

void Shield::DisableShield() {
  if (Animator* a = anim.get()) a->Play("ShieldTurnOff");
  on_ = false;
  if (Trail* t = trail.get()) t->emitting = false;
}

}  // namespace endzone

using endzone::Shield;
ENDZONE_REGISTER(Shield, t) {
  t.Field("anim", &Shield::anim);
  t.Field("trail", &Shield::trail);
  t.Op("EnableShield", &Shield::EnableShield);
  t.Op("DisableShield", &Shield::DisableShield);
}
