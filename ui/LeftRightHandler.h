// LeftRightHandler: counts the hands whose recording has ended and, once
// both have, replays them in turn, the right hand first, for as long as the
// scene runs.
#pragma once

#include "platform/engine.h"

namespace endzone {

class RecordPositionOverTime;

class LeftRightHandler : public Component {
 public:
  Ref<RecordPositionOverTime> left;
  Ref<RecordPositionOverTime> right;
  Ref<GameObject> hint;  // the drawing hint, hidden once both punches are drawn

  void HandReady();
  // Starts the replay of the hand other than `_hand`.
  void SwitchHand(RecordPositionOverTime* _hand);

  int readyHands() const { return handsReady; }

 private:
  int handsReady = 0;
};

}  // namespace endzone
