// The autopilot on the defence level: it runs at the nearest opponent who
// still threatens the end zone, to where it meets him.
#include <gtest/gtest.h>

#include <vector>

#include "app/autopilot_defense.h"

namespace endzone {
namespace {

// The defender at the origin runs at 5; the end zone is behind him (-z).
TEST(AutopilotDefenseTest, RunsAtTheNearestThreatToWhereHeMeetsHim) {
  struct Case {
    const char* name;
    std::vector<Runner> runners;
    int target;
    Vector3 goal;
  } cases[] = {
      {"nobody on the field", {}, -1, {}},
      {"nobody threatens any more", {{{0, 0, 8}, {0, 0, -4}, false}}, -1, {}},
      {"head on: meets him on his line", {{{0, 0, 18}, {0, 0, -4}, true}}, 0, {0, 0, 10}},
      {"standing: runs to him", {{{3, 0, 4}, {}, true}}, 0, {3, 0, 4}},
      {"the nearer threat, past a nearer one who dived already",
       {{{1, 0, 2}, {0, 0, -4}, false}, {{-6, 0, 20}, {0, 0, -4}, true}, {{8, 0, 12}, {0, 0, -4}, true}},
       2,
       {8, 0, 4.6125f}},
      {"too fast to catch: where he is heading", {{{0, 0, 5}, {0, 0, 6}, true}}, 0, {0, 0, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DefenseAim aim = PlanDefense({0, 0, 0}, 5.0f, c.runners);
    EXPECT_EQ(aim.target, c.target);
    if (c.target < 0) continue;
    EXPECT_NEAR(aim.goal.x, c.goal.x, 1e-3f);
    EXPECT_NEAR(aim.goal.z, c.goal.z, 1e-3f);
    EXPECT_EQ(aim.goal.y, 0.0f);
  }
}

}  // namespace
}  // namespace endzone
