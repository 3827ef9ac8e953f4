// The autopilot's pass: it lifts the finger only when a chaser is about to
// dive (or every way is shut) and the offered team-mate is down the field,
// and it steers so a waiting team-mate comes ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/autopilot.h"
#include "app/autopilot_pass.h"
#include "tests/characters/team_world.h"

namespace endzone {
namespace {

TEST(AutopilotPassTest, LiftsOnlyForAnOfferedReceiverAheadWhenADiveIsNear) {
  struct Case {
    const char* name;
    Vector3 mate;
    bool offered;
    float threat, closing;
    bool blocked, passing, canThrow;
    bool lift;
    bool grabbed = false, down = false;
  } cases[] = {
      {"chaser about to dive, receiver ahead", {-5, 0, 3.5f}, true, 4.5f, 4.0f, false, false, true, true},
      {"no chaser near", {-5, 0, 3.5f}, true, 8.0f, 4.0f, false, false, true, false},
      {"chaser near but running away", {-5, 0, 3.5f}, true, 4.0f, -1.0f, false, false, true, false},
      {"every way shut", {-5, 0, 3.5f}, true, 1e9f, 0.0f, true, false, true, true},
      {"team-mate not offered", {-5, 0, 3.5f}, false, 4.0f, 4.0f, false, false, true, false},
      {"receiver behind", {-5, 0, -12}, true, 4.0f, 4.0f, false, false, true, false},
      {"receiver too far to be worth it", {-5, 0, 16}, true, 4.0f, 4.0f, false, false, true, false},
      {"a pass already under way", {-5, 0, 3.5f}, true, 4.0f, 4.0f, false, true, true, false},
      {"passes disabled on the level", {-5, 0, 3.5f}, true, 4.0f, 4.0f, false, false, false, false},
      {"held by a grab", {-5, 0, 3.5f}, true, 1e9f, 0.0f, false, false, true, true, true, false},
      {"held, the receiver behind", {-5, 0, -12}, true, 1e9f, 0.0f, false, false, true, false, true, false},
      {"down: any receiver saves him", {-5, 0, -12}, true, 1e9f, 0.0f, false, false, true, true, false, true},
      {"down, the receiver on top of him", {0, 0, -6}, true, 1e9f, 0.0f, false, false, true, false, false, true},
      {"down, no receiver offered", {-5, 0, 3.5f}, false, 1e9f, 0.0f, false, false, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mate mates[] = {{c.mate, c.offered}};
    PassView v;
    v.carrier = {0, 0, -8};
    v.threat = c.threat;
    v.threatClosing = c.closing;
    v.blocked = c.blocked;
    v.passing = c.passing;
    v.canThrow = c.canThrow;
    v.grabbed = c.grabbed;
    v.down = c.down;
    v.mates = mates;
    EXPECT_EQ(ShouldLiftForPass(v), c.lift);
  }
}

// The weaker players' habits: one throws only to a team-mate plainly open
// (well down the field, nobody by him or on the ball's way), one never does.
TEST(AutopilotPassTest, WeakerPlayersThrowOnlyWhenItIsPlainOrNever) {
  struct Case {
    const char* name;
    PassHabit habit;
    Vector3 mate;
    std::vector<Vector3> chasers;
    bool lift;
  } cases[] = {
      {"planner: a receiver just ahead will do", PassHabit::Plans, {-4, 0, -5}, {{0, 0, -4}}, true},
      {"when open: just ahead is not open", PassHabit::WhenOpen, {-4, 0, -5}, {{0, 0, -4}}, false},
      {"when open: well ahead, nobody about", PassHabit::WhenOpen, {-4, 0, 2}, {{3, 0, -6}}, true},
      {"when open: a chaser by the receiver", PassHabit::WhenOpen, {-4, 0, 2}, {{3, 0, -6}, {-2, 0, 4}}, false},
      {"when open: a row across the ball's way", PassHabit::WhenOpen, {0, 0, 4}, {{3, 0, -6}, {1.5f, 0, -2}}, false},
      {"when open: well ahead but past the throw's reach", PassHabit::WhenOpen, {0, 0, 16}, {{4, 0, -6}}, false},
      {"never: whatever comes", PassHabit::Never, {-4, 0, 2}, {{3, 0, -6}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mate mates[] = {{c.mate, true}};
    PassView v;
    v.carrier = {0, 0, -8};
    v.threat = 4.0f;  // a chaser about to dive
    v.threatClosing = 4.0f;
    v.mates = mates;
    v.chasers = c.chasers;
    v.habit = c.habit;
    EXPECT_EQ(ShouldLiftForPass(v), c.lift);
  }
  // Only the planner leans towards a team-mate to have one ahead.
  const Mate ahead[] = {{{-8, 0, 10}, false}};
  PassView v;
  v.carrier = {0, 0, 0};
  v.mates = ahead;
  for (PassHabit h : {PassHabit::WhenOpen, PassHabit::Never}) {
    v.habit = h;
    EXPECT_FLOAT_EQ(GoalWithReceiverAhead(v, {0, 0, 53}).x, 0.0f);
  }
  v.habit = PassHabit::Plans;
  EXPECT_FLOAT_EQ(GoalWithReceiverAhead(v, {0, 0, 53}).x, -3.0f);
}

TEST(AutopilotPassTest, SteersTowardsTheSideOfTheNearestTeamMateAhead) {
  const Vector3 goal{0, 0, 53};
  PassView v;
  v.carrier = {0, 0, 0};
  // Nearest ahead within reach wins; one just in front or far off does not count.
  const Mate mates[] = {{{6, 0, 20}, false}, {{-8, 0, 10}, false}, {{4, 0, 3}, false}, {{4, 0, 40}, false}};
  v.mates = mates;
  const Vector3 g = GoalWithReceiverAhead(v, goal);
  EXPECT_FLOAT_EQ(g.x, -3.0f);  // half of -8, clamped to 3 either way
  EXPECT_FLOAT_EQ(g.z, goal.z);

  const Mate offeredAhead[] = {{{6, 0, 20}, true}, {{-8, 0, 10}, false}};
  v.mates = offeredAhead;
  EXPECT_FLOAT_EQ(GoalWithReceiverAhead(v, goal).x, goal.x);  // one is offered already

  v.mates = {};
  EXPECT_FLOAT_EQ(GoalWithReceiverAhead(v, goal).x, goal.x);

  // One just ahead and close to his lane: a lane's width off it, on his side.
  const Mate inTheWay[] = {{{1, 0, 5}, true}};
  v.mates = inTheWay;
  EXPECT_FLOAT_EQ(GoalWithReceiverAhead(v, goal).x, -3.0f);
  const Mate wide[] = {{{5, 0, 5}, true}};
  v.mates = wide;
  EXPECT_FLOAT_EQ(GoalWithReceiverAhead(v, goal).x, goal.x);
}

// In a level: the carrier held (what the autopilot reads of a grab is his
// list of joints) and a team-mate offered down the field. He has not run, so
// a lift throws nothing; the next lift waits 0.7 s instead of coming every
// few frames, so the runner gets to run between tries.
class AutopilotInLevel : public test::TeamWorld {
 protected:
  void SetUp() override {
    TeamWorld::SetUp();
    Autopilot::Enable(true);
  }
  void TearDown() override { Autopilot::Enable(false); }
};

TEST_F(AutopilotInLevel, ALiftThatThrewNothingWaitsBeforeTheNext) {
  NavMeshPuppetAlly* ally = Spawn({-5, 0, 11});
  ASSERT_NE(ally, nullptr);
  world.ctx.Frames(3);
  ASSERT_EQ(player().nextPlayer.get(), ally);
  player().configurableJoints.emplace_back();
  std::vector<float> lifts;
  for (int f = 0; f < 60 * 3; ++f) {
    world.ctx.Frames(1);
    if (world.ctx.log().Count("Autopilot: lift for a pass to") > int(lifts.size())) lifts.push_back(Time::time());
  }
  EXPECT_FALSE(player().isThrowing);
  EXPECT_GE(lifts.size(), 3u);  // it does try again
  float closest = 1e9f;
  for (size_t i = 1; i < lifts.size(); ++i) closest = std::min(closest, lifts[i] - lifts[i - 1]);
  EXPECT_GE(closest, 0.7f - 1e-3f);
  player().configurableJoints.clear();
}

}  // namespace
}  // namespace endzone
