// How well the autopilot plays. One planner, three players: the flaws are
// numbers, so a weaker player is the expert seeing less far, deciding less
// often, turning in coarser steps with a hand that wobbles, and passing
// less. The wobble is drawn from the run's seed, so a skill and a seed
// always play the same run.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/math.h"

namespace endzone {

enum class PassHabit {
  Plans,     // steers so a team-mate comes ahead, throws when pressed
  WhenOpen,  // throws only to a team-mate well ahead with nobody near him
  Never,     // keeps the ball whatever comes
};

struct Skill {
  const char* name = "expert";
  float reactionSeconds = 0.0f;   // a decision stands this long before the next look
  float lookAheadSeconds = 1.6f;  // how far ahead he sees where things will be
  float turnStepDegrees = 15.0f;  // the finest detour he tries
  float wobbleDegrees = 0.0f;     // the hand's error on each decision, either way
  float clearance = 0.9f;         // what he leaves between himself and a hazard
  float boostReach = 14.0f;       // how far ahead a boost is worth a detour (0: never)
  PassHabit pass = PassHabit::Plans;
};

// "expert", "casual" or "novice"; nothing for any other name.
std::optional<Skill> SkillNamed(std::string_view name);

// The skills' names, for help texts and errors: "expert|casual|novice".
const char* SkillNames();

// A small generator of its own, so the wobble draws nothing from the game's
// random stream and the level plays out as it would for the expert.
class Wobble {
 public:
  void Seed(uint64_t seed) { state_ = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull; }
  // Degrees in [-limit, limit].
  float Next(float limit);

 private:
  uint64_t state_ = 1;
};

}  // namespace endzone
