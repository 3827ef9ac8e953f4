// The autopilot's pass: when to lift the finger so the carrier throws to the
// offered team-mate, and which team-mate to run towards so one is ahead to
// throw to. Pure: the autopilot gathers the field, this decides.
#pragma once

#include <span>

#include "app/autopilot_skill.h"
#include "platform/math.h"

namespace endzone {

// A team-mate still waiting on the field (not yet joined, not yet used).
struct Mate {
  Vector3 position;
  bool offered = false;  // the carrier's next receiver
};

struct PassView {
  Vector3 carrier;
  bool passing = false;     // a pass is already under way
  bool canThrow = true;     // the level allows passes
  float threat = 1e9f;      // ground distance to the nearest chaser on its feet and not yet diving
  float threatClosing = 0;  // how fast that distance shrinks, units a second
  bool blocked = false;     // the path choice found no free way
  bool grabbed = false;     // a chaser's hand holds the carrier
  bool down = false;        // the carrier has lost his balance (a loss follows in 1 s)
  std::span<const Mate> mates;
  std::span<const Vector3> chasers;  // every chaser on its feet, on the ground
  PassHabit habit = PassHabit::Plans;
};

inline constexpr float kLiftThreat = 4.6f;  // a chaser dives at 3; the throw leaves 0.5 s after the lift
inline constexpr float kMinAhead = 2.0f;    // a receiver must be at least this far down the field
// An offered receiver stays offered when the carrier leaves its window, and
// the ball reaches it wherever it is; past this the throw gives away too much.
inline constexpr float kMaxPass = 22.0f;
inline constexpr float kKeepOff = 4.0f;  // sideways from a waiting team-mate being passed by
// A team-mate plainly open: this far down the field, nobody this near him
// and nobody this near the ball's way to him.
inline constexpr float kOpenAhead = 5.0f;
inline constexpr float kOpenSpace = 5.0f;
inline constexpr float kOpenLane = 3.0f;

// Whether to lift the finger now: a chaser is about to dive, holds the
// carrier or every way is shut, and the offered team-mate is down the field;
// or the carrier is down, when the hand-over saves him whatever the way.
// A player who throws only when it is plain waits for a receiver plainly
// open; one who never throws never lifts.
bool ShouldLiftForPass(const PassView& v);

// Where to steer instead of `goal` so a team-mate comes ahead: the nearest
// waiting one that lies ahead within reach, aimed at its side of the field.
// Returns `goal` when none fits or a receiver is already offered ahead. A
// team-mate just ahead is given a wide berth first, so it keeps waiting.
// Only a player who plans his passes leans towards a receiver; one who
// never throws runs his own line.
Vector3 GoalWithReceiverAhead(const PassView& v, Vector3 goal);

}  // namespace endzone
