// PlayClock: every attempt ends. A play that has run `pursuitTime` seconds
// sends every chaser on the field after the runner, wherever he is; one that
// has run `playTime` seconds ends as a fall: the runner goes down and stays
// down, and the loss comes by the usual way (the knock-out or revive popup
// a second later). A revive gives the play `reviveTime` seconds more.
//
// The clock runs in game time while the runner is in play: not once he has
// reached the end zone or his loss is called, not while a popup hides the
// stick and not while the game is paused. It lives in the stadium, so every
// level has one.
#pragma once

#include "platform/engine.h"

namespace endzone {

class PlayClock : public Component {
 public:
  float pursuitTime = 45.0f;
  float playTime = 75.0f;
  float reviveTime = 15.0f;

  // Seconds the play has run; past playTime once the whistle has gone.
  float elapsed() const { return elapsed_; }
  bool expired() const { return expired_; }

 protected:
  void FixedUpdate() override;

 private:
  void Pursue();
  void Whistle();

  float elapsed_ = 0.0f;
  float sinceFell_ = 0.0f;
  bool pursued_ = false;
  bool expired_ = false;
  bool wasLost_ = false;
};

}  // namespace endzone
