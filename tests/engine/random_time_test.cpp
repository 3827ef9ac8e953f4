// Random ranges and the fixed-step clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/test_context.h"

namespace endzone::test {
namespace {

TEST(RandomTest, RangesHoldTheirEnds) {
  TestContext ctx(42);
  bool sawLow = false, sawHigh = false;
  // With three possible values, 20000 draws make missing 0 or 2 practically impossible, so the
  // flags below do not depend on luck.
  for (int i = 0; i < 20000; ++i) {
    int v = Random::Range(0, 3);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 3);  // upper bound excluded
    sawLow |= v == 0;
    sawHigh |= v == 2;
    float f = Random::Range(-1.5f, 2.5f);
    ASSERT_GE(f, -1.5f);
    // The float range includes its upper end, unlike the whole-number one.
    ASSERT_LE(f, 2.5f);
    ASSERT_LE(Random::insideUnitSphere().sqrMagnitude(), 1.0f);
  }
  EXPECT_TRUE(sawLow && sawHigh);
  EXPECT_EQ(Random::Range(5, 5), 5);
  // An empty or reversed whole-number range gives back its first argument. Reversed floats still
  // land between the two ends.
  EXPECT_EQ(Random::Range(5, 2), 5);
  EXPECT_EQ(Random::Range(2.0f, 2.0f), 2.0f);
  EXPECT_LE(Random::Range(3.0f, 1.0f), 3.0f);
  EXPECT_GE(Random::Range(3.0f, 1.0f), 1.0f);
}

TEST(RandomTest, BothEndsOfTheUnitRangeAreReachable) {
  EXPECT_EQ(detail::UnitFromBits(0), 0.0f);
  // The largest 24-bit input must give exactly 1, and the one just below it must not round up to
  // 1.
  EXPECT_EQ(detail::UnitFromBits(0xFFFFFF), 1.0f);
  EXPECT_LT(detail::UnitFromBits(0xFFFFFE), 1.0f);
}

TEST(RandomTest, TheSameSeedGivesTheSameSequence) {
  std::vector<float> a, b;
  {
    // Each block builds its own context from seed 99, and the first is gone before the second
    // starts, so the draws begin afresh.
    TestContext ctx(99);
    for (int i = 0; i < 100; ++i) a.push_back(Random::Range(0.0f, 1.0f));
  }
  {
    TestContext ctx(99);
    for (int i = 0; i < 100; ++i) b.push_back(Random::Range(0.0f, 1.0f));
  }
  EXPECT_EQ(a, b);
}

// Counts fixed steps and keeps the step's view of time.
class StepCounter : public Component {
 public:
  int steps = 0;
  float lastDelta = 0;

 protected:
  void FixedUpdate() override {
    ++steps;
    // Inside a fixed step, deltaTime is the step length, not the frame length.
    lastDelta = Time::deltaTime();
  }
};

TEST(TimeTest, FixedStepsFollowScaledTime) {
  TestContext ctx;
  auto* c = GameObject::Create("c")->AddComponent<StepCounter>();
  ctx.Seconds(1.0);
  EXPECT_EQ(c->steps, 50);
  EXPECT_FLOAT_EQ(c->lastDelta, 0.02f);
  EXPECT_FLOAT_EQ(Time::fixedDeltaTime(), 0.02f);
  EXPECT_FLOAT_EQ(Time::time(), 1.0f);
  Time::SetTimeScale(0.5f);
  // 60 frames are one real second, but half a second at scale 0.5: 0.5 / 0.02 = 25 more steps, 50
  // + 25 = 75.
  ctx.Frames(60);
  EXPECT_EQ(c->steps, 75);
  EXPECT_FLOAT_EQ(Time::time(), 1.5f);
  EXPECT_FLOAT_EQ(Time::unscaledTime(), 2.0f);
  Time::SetTimeScale(0.0f);
  ctx.Frames(10);
  EXPECT_EQ(c->steps, 75);
  EXPECT_FLOAT_EQ(Time::deltaTime(), 0.0f);
}

}  // namespace
}  // namespace endzone::test
