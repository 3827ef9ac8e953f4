// StadiumSound: the game's one listener for sound. It watches what already
// happens (the runner starting, running, reaching the end zone or going down,
// the shield, the score, button clicks, bodies hitting each other) and fires
// the matching SoundBank cues, so no other component carries audio code.
// The ball is heard while its flight time runs: the whoosh of a pass (the
// thump of the kick once the end zone is reached), the air over it as it
// flies, and the catch (the crowd's cheer for a kick) when it lands.
// A level sounds from its first frame: the crowd's bed and the whistle that
// opens it; before a level (the loader, the main scene) the stands murmur
// through the walls. Everything but the clicks waits with the game behind
// a pause or a cover (the audio's pausesWithGame), so its timers count game
// time. Lives for the whole run (Install); reads the player's "Volume"
// (0-100, absent = 100) from the store when it wakes.
#pragma once

#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/physics.h"

namespace endzone {

class PlayerTrigger;

class StadiumSound : public Component {
 public:
  // Makes the object that survives scene loads; once per engine.
  static StadiumSound* Install();

  // Impacts below this relative speed (m/s) make no sound.
  float hitThreshold = 2.0f;

  bool levelStarted() const { return started_; }

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  // Hears contacts from inside the physics step; the frame plays them.
  struct Ear final : PhysicsStepListener {
    StadiumSound* owner = nullptr;
    void ContactEntered(Collider* self, const Collision& c) override;
  };

  void BeginLevel(PlayerTrigger* p);
  void Footsteps(PlayerTrigger& p, float dt);
  void Crowd(float dt);
  void Bed(float dt, bool on);
  void Ball();

  Ear ear_;
  Ref<PlayerTrigger> player_;
  Voice crowd_, hum_, flight_, bed_;
  float crowdGain_ = 0.0f, crowdTarget_ = 0.0f, bedGain_ = 0.0f;
  float stepTimer_ = 0.0f;
  float tickTimer_ = 0.0f;
  int ticksOwed_ = 0;
  int clicks_ = 0;
  int knocks_ = -1;  // the punch dummy's, as last heard (-1: not yet)
  int score_ = 0;
  size_t grabs_ = 0;       // hands holding the carrier, as he last counted them
  float hitSpeed_ = 0.0f;  // strongest impact since the last frame
  Vector3 hitAt_;
  float lastHitTime_ = -1.0f, lastHitSpeed_ = 0.0f;
  bool started_ = false, finished_ = false, lost_ = false, shield_ = false, flying_ = false;
  bool kickFlight_ = false;
};

}  // namespace endzone
