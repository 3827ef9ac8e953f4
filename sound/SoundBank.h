// SoundBank: every sound the game makes, synthesised once per process and
// handed to the engine's audio, and the cue table that says how each is
// played (where, how loud, how it carries). Game code fires a named cue and
// never touches the audio kind itself: StadiumSound fires the cues of what
// already happens.
#pragma once

#include "platform/audio.h"
#include "platform/math.h"

namespace endzone {

enum class Cue {
  Whistle,      // short blast: the play is on
  WhistleLong,  // the play is dead
  Crowd,        // stereo loop, on the listener
  Cheer,        // touchdown
  Step,         // four variants, picked in turn
  Tackle,       // light hit; the heavy one above kHeavyHit
  TackleHeavy,
  Grab,
  PassWhoosh,
  Catch,
  Kick,
  BallFlight,  // loop, follows the ball
  Boost,       // pickup chime
  ShieldHum,   // loop, follows the runner
  Click,       // the UI's own: plays on while the game waits
  Tick,        // score count-up
  LoaderBed,   // stereo loop: the stands heard from the tunnel, before a level
  Count
};

namespace SoundBank {

// Relative speed (m/s) above which a hit sounds heavy.
inline constexpr float kHeavyHit = 4.5f;

// Makes the sounds into the running engine's audio, once per engine. Cheap
// after the first engine of the process: the samples are kept.
void Load();
// A one-shot (or, for the loops, a looping voice) at `at`; cues heard on the
// listener ignore it. `strength` 0..1 scales a hit's volume and lowers its pitch.
Voice Fire(Cue cue, Vector3 at = Vector3::zero(), float strength = 1.0f);
// The tackle for two bodies meeting at `speed` m/s; nothing below about 1 m/s.
Voice FireHit(Vector3 at, float speed);

}  // namespace SoundBank

}  // namespace endzone
