// A moving obstacle as those who plan round it see it (the autopilot, the
// run report's count of a level's hazards): what kind it is and where its
// striking part will sweep. A component that moves a dangerous part
// implements it beside its own logic, so a new kind of obstacle is seen
// without anyone naming its type.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "platform/math.h"

namespace endzone {

// Where a hazard's striking part is at one moment: a capsule from a to b.
struct HazardSweep {
  Vector3 a, b;
  bool reaches = true;  // false: out of a runner's reach then (a hammer high in its swing)
};

class MovingHazard {
 public:
  MovingHazard(const MovingHazard&) = delete;
  MovingHazard& operator=(const MovingHazard&) = delete;

  // Its kind, for tables and logs: "hammer", "shuttle", "spinner", ...
  virtual std::string_view hazardKind() const = 0;
  // Fills out[k] with where it sweeps k x `step` seconds from now; returns
  // the striking part's radius in metres, 0 when it is no hazard at all
  // (a spinner without a bar, a shuttle without its ends).
  virtual float PredictSweeps(float step, std::span<HazardSweep> out) const = 0;

  // The enabled hazards of the running scenes, in the order they were enabled.
  static const std::vector<MovingHazard*>& All();

 protected:
  MovingHazard() = default;
  ~MovingHazard();
  // A component lists itself while it is enabled.
  void ListHazard(bool listed);

 private:
  bool listed_ = false;
};

}  // namespace endzone
