#include "ui/LeftRightHandler.h"

#include "platform/registration.h"
#include "ui/RecordPositionOverTime.h"

namespace endzone {

void LeftRightHandler::HandReady() {
  if (++handsReady == 2) SwitchHand(left.get());
}

void LeftRightHandler::SwitchHand(RecordPositionOverTime* _hand) {
  if (GameObject* h = hint.get()) h->SetActive(false);
  RecordPositionOverTime* other = _hand == left.get() ? right.get() : left.get();
  if (other) other->InvokeRepeating("PlayBack", 0.0f, Time::fixedDeltaTime());
}

}  // namespace endzone

using endzone::LeftRightHandler;
ENDZONE_REGISTER(LeftRightHandler, t) {
  t.Field("left", &LeftRightHandler::left);
  t.Field("right", &LeftRightHandler::right);
  t.Field("hint", &LeftRightHandler::hint);
}
