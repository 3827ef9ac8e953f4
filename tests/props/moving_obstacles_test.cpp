// Pendulums, spinners and shuttles move by time alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "props/BounceObstacle.h"
#include "props/MovingHazard.h"
#include "props/Pendulum.h"
#include "props/Rotator.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

// Folds the 0 to 360 reading into a signed angle, so a swing to the negative side compares
// directly: 285 becomes -75, while 180 stays 180.
float LocalZ(Transform* t) {
  float z = t->localEulerAngles().z;
  return z > 180.0f ? z - 360.0f : z;
}

// The 400 frames last about 6.67 s, a little more than one period of 6.28 s, so both extremes and
// the return through zero are compared.
TEST(PendulumTest, SwingsWithAPeriodOfTwoPiWhateverTheSpeed) {
  TestContext ctx;
  auto* p = GameObject::Create("pendulum")->AddComponent<Pendulum>();
  p->speed = 40.0f;  // no effect without a random start
  // Frames land on whole 1/60 s; compare with the sine at the frame's time.
  for (int frame = 1; frame <= 400; ++frame) {
    ctx.Frames(1);
    // Game time goes into the sine as radians, which is what fixes the period at two pi; a speed
    // of 40 leaking into the rate would miss the tolerance within a few frames.
    float expected = 75.0f * std::sin(Time::time());
    ASSERT_NEAR(LocalZ(p->transform()), expected, 0.05f) << "at t=" << Time::time();
  }
}

TEST(PendulumTest, ReachesItsLimitsAtQuarterPeriods) {
  TestContext ctx;
  auto* p = GameObject::Create("pendulum")->AddComponent<Pendulum>();
  // Stops about half a frame short of the peak. The sine is so flat there that being a whole frame
  // off costs only about 0.01 degrees, well inside the 0.05 allowed.
  ctx.Seconds(3.14159265 / 2 - 1.0 / 120);
  EXPECT_NEAR(LocalZ(p->transform()), 75.0f, 0.05f);
  // Half a period later the swing is at the opposite extreme.
  ctx.Seconds(3.14159265);
  EXPECT_NEAR(LocalZ(p->transform()), -75.0f, 0.05f);
}

// A new context per seed gives each round its own random start, so the range is tried on 20 draws,
// not one.
TEST(PendulumTest, RandomStartPhaseStaysInItsRange) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    TestContext ctx(seed);
    GameObject* go = GameObject::Create("pendulum");
    go->SetActive(false);  // set the fields before it wakes
    auto* p = go->AddComponent<Pendulum>();
    p->randomStart = true;
    go->SetActive(true);
    EXPECT_GE(p->phase(), 0.0f);
    EXPECT_LE(p->phase(), 1.0f);
  }
}

// Five degrees a frame at 60 frames a second is 300 degrees a second; one frame gives 5 and two
// more give 15.
TEST(RotatorTest, DefaultSpeedTurnsFiveDegreesAFrameAtSixtyFps) {
  TestContext ctx;
  auto* r = GameObject::Create("ball")->AddComponent<Rotator>();
  ctx.Frames(1);
  EXPECT_NEAR(LocalZ(r->transform()), 5.0f, 1e-3f);
  ctx.Frames(2);
  EXPECT_NEAR(LocalZ(r->transform()), 15.0f, 1e-3f);
  // About its own axis: a tilted ball keeps its tilt.
  r->transform()->SetLocalRotation(Quaternion::Euler(90, 0, 0));
  // The spin axis is the object's own forward. Four more frames turn it 20 degrees, which leaves
  // that axis alone; a turn about the world's z would swing it visibly away.
  Vector3 axisBefore = r->transform()->forward();
  ctx.Frames(4);
  EXPECT_NEAR(Vector3::Distance(r->transform()->forward(), axisBefore), 0.0f, 1e-4f);
}

class BounceTest : public ::testing::Test {
 protected:
  TestContext ctx;
  BounceObstacle* bounce = nullptr;
  Transform* a = nullptr;
  Transform* b = nullptr;

  // Lays the path from x = 0 to x = 10. The ends and the speed are set after the component is
  // added but before any frame runs, so a test's first frame already moves with them.
  void Make(float speed, Vector3 start) {
    a = GameObject::Create("A")->transform();
    b = GameObject::Create("B")->transform();
    a->SetPosition({0, 0, 0});
    b->SetPosition({10, 0, 0});
    bounce = GameObject::Create("obstacle")->AddComponent<BounceObstacle>();
    bounce->transform()->SetPosition(start);
    bounce->PointA = a;
    bounce->PointB = b;
    bounce->speed = speed;
  }
  float x() const { return bounce->transform()->position().x; }
};

// Already at A, it must switch before it moves: the first frame then covers 6 / 60 = 0.1 towards B
// instead of being lost on the turn.
TEST_F(BounceTest, StartingOnPointAHeadsForPointBAtOnce) {
  Make(6.0f, {0, 0, 0});
  ctx.Frames(1);
  EXPECT_EQ(bounce->target(), b);
  EXPECT_NEAR(x(), 0.1f, 1e-4f);
}

TEST_F(BounceTest, StopsExactlyOnTheEndThenTurnsOnTheNextFrame) {
  Make(60.0f, {0.5f, 0, 0});  // a step of 1 unit per frame
  ctx.Frames(1);              // heading for A, 0.5 away: lands on A exactly
  EXPECT_EQ(x(), 0.0f);
  // The arrival check comes before the move. In the first frame it saw A still 0.5 away and kept
  // it as the target; in the next it sees no distance left, picks B and takes a full step to x =
  // 1.
  EXPECT_EQ(bounce->target(), a);
  ctx.Frames(1);
  EXPECT_EQ(bounce->target(), b);
  EXPECT_NEAR(x(), 1.0f, 1e-5f);
}

TEST_F(BounceTest, ZeroSpeedStaysButStillSwitchesTarget) {
  // Starts 0.05 from B, yet A stays the target: being near the end it isn't heading for does not
  // turn it.
  Make(0.0f, {10.0f, 0, 0.05f});
  ctx.Frames(1);
  EXPECT_EQ(bounce->target(), a);  // far from A: heads there, goes nowhere
  // Arrival has a tolerance: 0.05 from A is near enough to switch, though the exact point is never
  // reached.
  bounce->transform()->SetPosition({0.05f, 0, 0});
  ctx.Frames(1);
  EXPECT_EQ(bounce->target(), b);
  EXPECT_EQ(x(), 0.05f);
}

TEST_F(BounceTest, MovingAnEndMovesThePath) {
  Make(6.0f, {5, 0, 0});
  ctx.Frames(1);  // heading for A
  // The ends are read again as it moves, not stored at the start. From x = 4.9 the new end is
  // about 5 units off, so 30 frames at 0.1 each bring it 3 closer without arriving.
  a->SetPosition({5, 0, 5});
  float before = Vector3::Distance(bounce->transform()->position(), a->position());
  ctx.Frames(30);
  float after = Vector3::Distance(bounce->transform()->position(), a->position());
  EXPECT_NEAR(before - after, 3.0f, 1e-3f) << "half a second at 6 units a second, straight at the new end";
}

// A seeded start: the same seed places a spinner and a shuttle the same way,
// and across seeds they take different places on their way round or along.
TEST(SeededStartTest, SpinnersAndShuttlesStartWhereTheSeedSays) {
  struct Start {
    float angle;
    float x;
    bool towardsA;
  };
  // Builds a whole world for one seed and hands back plain values, since the objects go with the
  // context when the lambda returns.
  auto startFor = [](uint64_t seed) {
    TestContext ctx(seed);
    GameObject* spin = GameObject::Create("rotor");
    spin->SetActive(false);  // set the fields before it wakes
    auto* r = spin->AddComponent<Rotator>();
    r->randomStart = true;
    r->speed = 0.0f;
    spin->SetActive(true);
    Transform* a = GameObject::Create("A")->transform();
    Transform* b = GameObject::Create("B")->transform();
    b->SetPosition({10, 0, 0});
    GameObject* block = GameObject::Create("block");
    block->SetActive(false);
    auto* s = block->AddComponent<BounceObstacle>();
    s->PointA = a;
    s->PointB = b;
    s->randomStart = true;
    block->SetActive(true);
    ctx.Frames(1);  // speed 0: the first frame shows the start
    return Start{LocalZ(spin->transform()), block->transform()->position().x, s->target() == a};
  };
  // Each minimum starts at the top of its range and each maximum at the bottom, so the first seed
  // replaces them.
  float minX = 10, maxX = 0, minAngle = 180, maxAngle = -180;
  int towardsA = 0;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    // Each seed is run twice and compared exactly: a repeated start must be identical, not merely
    // close.
    Start first = startFor(seed), again = startFor(seed);
    EXPECT_EQ(first.angle, again.angle) << "seed " << seed;
    EXPECT_EQ(first.x, again.x) << "seed " << seed;
    EXPECT_GE(first.x, 0.0f);
    EXPECT_LE(first.x, 10.0f);
    minX = std::min(minX, first.x), maxX = std::max(maxX, first.x);
    minAngle = std::min(minAngle, first.angle), maxAngle = std::max(maxAngle, first.angle);
    towardsA += first.towardsA ? 1 : 0;
  }
  // A start that ignored the seed would give a spread of 0. The last two checks need both
  // directions to turn up among the 12 seeds.
  EXPECT_GT(maxX - minX, 3.0f);
  EXPECT_GT(maxAngle - minAngle, 90.0f);
  EXPECT_GT(towardsA, 0);
  EXPECT_LT(towardsA, 12);
}

TEST(SeededStartTest, WithoutARandomStartTheSceneSaysWhere) {
  TestContext ctx(7);
  auto* r = GameObject::Create("rotor")->AddComponent<Rotator>();
  r->speed = 0.0f;
  Transform* a = GameObject::Create("A")->transform();
  Transform* b = GameObject::Create("B")->transform();
  b->SetPosition({10, 0, 0});
  // The shuttle keeps its default speed, and x must still be exactly 4 after a frame, so this test
  // also relies on that default being 0.
  auto* s = GameObject::Create("block")->AddComponent<BounceObstacle>();
  s->transform()->SetPosition({4, 0, 0});
  s->PointA = a;
  s->PointB = b;
  ctx.Frames(1);
  EXPECT_EQ(LocalZ(r->transform()), 0.0f);
  EXPECT_EQ(s->transform()->position().x, 4.0f);
  EXPECT_EQ(s->target(), a);
}

// Each moving obstacle says where its striking part will be; what it says
// must be where the part is when that time comes, and only enabled ones
// are listed.
TEST(MovingHazardTest, EachKindPredictsWhereItsPartWillBe) {
  struct Built {
    MovingHazard* hazard;
    Transform* part;  // the striking part, whose centre the sweep's middle is
  };
  // The kind is the trace label, the expected hazardKind and the switch for the spinner's
  // comparison below, so the three must stay the same string.
  struct Case {
    const char* kind;
    Built (*build)();
  } cases[] = {
      {"hammer",
       [] {
         GameObject* pivot = GameObject::Create("Pivot");
         pivot->transform()->SetPosition({0, 4, 0});
         GameObject* weight = GameObject::Create("Weight");
         weight->transform()->SetParent(pivot->transform(), false);
         // Hangs 3.5 below a pivot at height 4, so the weight's centre passes at height 0.5 at the
         // bottom of the swing.
         weight->transform()->SetLocalPosition({0, -3.5f, 0});
         return Built{pivot->AddComponent<Pendulum>(), weight->transform()};
       }},
      {"shuttle",
       [] {
         GameObject* a = GameObject::Create("A");
         GameObject* b = GameObject::Create("B");
         a->transform()->SetPosition({-4, 0.5f, 10});
         b->transform()->SetPosition({4, 0.5f, 10});
         GameObject* block = GameObject::Create("Block");
         // From x = 1 towards A at -4 there are 5 units to go, and the 32 frames run at 6 units a
         // second cover 3.2, so the comparison stays on one leg.
         block->transform()->SetPosition({1, 0.5f, 10});
         auto* s = block->AddComponent<BounceObstacle>();
         s->PointA = a->transform();
         s->PointB = b->transform();
         s->speed = 6;
         return Built{s, block->transform()};
       }},
      {"spinner",
       [] {
         GameObject* rotor = GameObject::Create("Rotor");
         rotor->transform()->SetPosition({0, 0.6f, 20});
         // Tips the rotor's own z axis upright, so the bar sweeps level with the ground.
         rotor->transform()->SetRotation(Quaternion::Euler(90, 0, 0));
         GameObject* bar = GameObject::Create("Bar");
         bar->transform()->SetParent(rotor->transform(), false);
         bar->transform()->SetLocalScale({6, 0.4f, 0.4f});
         GameObject* tip = GameObject::Create("Tip");  // the bar's end, what the sweep's b follows
         // Parented to the rotor and not to the bar, whose scale of 6 would stretch the offset of
         // 3.
         tip->transform()->SetParent(rotor->transform(), false);
         tip->transform()->SetLocalPosition({3, 0, 0});
         return Built{rotor->AddComponent<Rotator>(), tip->transform()};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TestContext ctx;
    Built built = c.build();
    ctx.Frames(2);
    ASSERT_EQ(MovingHazard::All().size(), 1u);
    EXPECT_EQ(built.hazard->hazardKind(), c.kind);
    std::array<HazardSweep, 30> sweep;
    const float step = 1.0f / 60.0f;
    ASSERT_GT(built.hazard->PredictSweeps(step, sweep), 0.0f);
    for (size_t k = 0; k < sweep.size(); ++k) {
      // The middle of a spinning bar stays on its hub and would match even with a wrong angle, so
      // the end is compared instead.
      const bool tip = std::string_view(c.kind) == "spinner";
      const Vector3 said = tip ? sweep[k].b : (sweep[k].a + sweep[k].b) * 0.5f;
      // Entry k is checked before frame k runs, so entry 0 means now. The tip moves about 0.26 a
      // frame, so a spinner's prediction one frame out would exceed 0.15.
      EXPECT_LT(Vector3::Distance(said, built.part->position()), 0.15f) << "frame " << k;
      ctx.Frames(1);
    }
    // The cast crosses from the hazard interface to the component behind it, which has the enabled
    // switch and the game object.
    dynamic_cast<Component*>(built.hazard)->SetEnabled(false);
    EXPECT_TRUE(MovingHazard::All().empty());
    dynamic_cast<Component*>(built.hazard)->SetEnabled(true);
    EXPECT_EQ(MovingHazard::All().size(), 1u);
    Object::Destroy(dynamic_cast<Component*>(built.hazard)->gameObject());
    // Destroy needs a frame to take effect before the list is checked.
    ctx.Frames(1);
    EXPECT_TRUE(MovingHazard::All().empty());
  }
}

// A bare Rotator with no bar beneath it answers 0, where the test above requires a positive result
// from a real hazard.
TEST(MovingHazardTest, TheBallsSpinIsNoHazard) {
  TestContext ctx;
  auto* spin = GameObject::Create("Ball")->AddComponent<Rotator>();
  std::array<HazardSweep, 4> sweep;
  EXPECT_EQ(spin->PredictSweeps(0.1f, sweep), 0.0f);
}

}  // namespace
}  // namespace endzone::test
