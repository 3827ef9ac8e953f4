// Says at load, one line each, what a player would only find by playing a
// level: a finish that cannot be reached (no trigger, no or absurd size,
// outside the field, closed off by walls), a level that cannot be lost (no
// chaser, or none near enough to the runner's start to wake), a character
// placed lying down. The level still plays; the line names the fault.
#pragma once

#include <string>
#include <vector>

#include "platform/engine.h"

namespace endzone {

class LevelPlayCheck final : public System {
 public:
  void SceneLoaded(const Scene& scene) override;

  // The faults of the level now loaded, one line each ("Warning"-worthy).
  static std::vector<std::string> Faults(const Scene& scene);

  // A finish box's side past this is no finish (the field is 32 x 120).
  static constexpr float kMaxFinishSide = 1000.0f;
  // A finish box's side below this cannot be touched reliably.
  static constexpr float kMinFinishSide = 0.05f;
  // The grid the way to the finish is looked for on, in units.
  static constexpr float kReachCell = 1.0f;
};

}  // namespace endzone
