/*
 * Counts finished recordings and, at the second, starts the replay with the right hand.
 */
#include "ui/LeftRightHandler.h"

#include "platform/registration.h"
#include "ui/RecordPositionOverTime.h"

namespace endzone {

void LeftRightHandler::HandReady() {
  // Equality, not "at least": a third call must not start another repeating replay.
  if (++handsReady == 2) SwitchHand(left.get());
}

void LeftRightHandler::SwitchHand(RecordPositionOverTime* _hand) {
  if (GameObject* h = hint.get()) h->SetActive(false);
  // Passing `left` picks `right`; passing anything else, null included, picks `left`.
  RecordPositionOverTime* other = _hand == left.get() ? right.get() : left.get();
  if (other) other->InvokeRepeating("PlayBack", 0.0f, Time::fixedDeltaTime());
}

}  // namespace endzone

using endzone::LeftRightHandler;
ENDZONE_REGISTER(LeftRightHandler, t) {
  t.Field("left", &LeftRightHandler::left, "the left hand's recorder");
  t.Field("right", &LeftRightHandler::right, "the right hand's recorder, replayed first");
  t.Field("hint", &LeftRightHandler::hint, "the drawing hint, hidden once both punches are drawn");
}
