// The autopilot's kick: it picks the gauge band it aims for (a seeded
// choice, so runs differ), waits for the arrow to be well inside it and
// taps. The video that may follow is answered by the ads stand-in
// (--ads-answer), so the autopilot only waits for it.
#pragma once

#include "platform/math.h"

namespace endzone {

enum class KickMove {
  NotShown,  // no kick popup: the rest of the autopilot plays
  Wait,      // the popup is up: hands off
  Tap,       // tap now, at the point given
};

struct KickAim {
  int multiplier = 0;  // 0 until the popup shows and a band is picked
};

// Whether the arrow at `y` sits in the band of `multiplier` with `margin` UI
// units to spare on both sides (the arrow moves on before the tap lands).
bool ArrowWellInside(float y, int multiplier, float margin);

KickMove PlanKick(KickAim& aim, Vector2* tapAt);

// The kick's count-up is still running: the way on waits for it.
bool KickCountUpRunning();

}  // namespace endzone
