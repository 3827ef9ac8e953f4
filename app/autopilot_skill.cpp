#include "app/autopilot_skill.h"

namespace endzone {

namespace {

Skill ExpertSkill() {
  return {};
}

// Looks a second ahead, decides five times a second, turns in 30-degree
// steps with a few degrees of slack, and throws only when it is plain.
Skill CasualSkill() {
  Skill s;
  s.name = "casual";
  s.reactionSeconds = 0.25f;
  s.lookAheadSeconds = 1.0f;
  s.turnStepDegrees = 30.0f;
  s.wobbleDegrees = 15.0f;
  s.clearance = 0.7f;
  s.boostReach = 8.0f;
  s.pass = PassHabit::WhenOpen;
  return s;
}

// Sees what is just in front of him, late, and steers in broad strokes.
Skill NoviceSkill() {
  Skill s;
  s.name = "novice";
  s.reactionSeconds = 0.3f;
  s.lookAheadSeconds = 0.9f;
  s.turnStepDegrees = 45.0f;
  s.wobbleDegrees = 20.0f;
  s.clearance = 0.5f;
  s.boostReach = 4.0f;
  s.pass = PassHabit::Never;
  return s;
}

}  // namespace

std::optional<Skill> SkillNamed(std::string_view name) {
  if (name == "expert") return ExpertSkill();
  if (name == "casual") return CasualSkill();
  if (name == "novice") return NoviceSkill();
  return std::nullopt;
}

const char* SkillNames() {
  return "expert|casual|novice";
}

float Wobble::Next(float limit) {
  // xorshift64*: plenty for a hand's error.
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  const uint64_t r = state_ * 0x2545F4914F6CDD1Dull;
  const float unit = float(r >> 40) / float(1 << 24);  // [0, 1)
  return (unit * 2.0f - 1.0f) * limit;
}

}  // namespace endzone
