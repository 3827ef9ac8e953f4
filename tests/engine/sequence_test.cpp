// Timed sequences: waits, frames, nesting, owners going away, drift.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/registration.h"
#include "tests/engine/probe.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

using ::testing::ElementsAre;

// Counts destructions of sequence locals: a freed frame must run them.
struct Guard {
  // Shared by all guards, so a test can tell from outside whether a sequence's locals are still
  // alive.
  static inline int alive = 0;
  Guard() { ++alive; }
  ~Guard() { --alive; }
};

class Runner : public Component {
 public:
  int steps = 0;
  float finishedAt = -1;

  // Each kind of wait leaves a line after it, so the journal shows how far the sequence has come.
  // The guard lives until the sequence ends or its frame is freed.
  Task Waits() {
    Guard g;
    Journal().push_back("begin");
    co_await WaitSeconds(0.5f);
    Journal().push_back("after wait");
    co_await NextFrame();
    Journal().push_back("next frame " + std::to_string(Time::frameCount()));
    // The outer sequence goes on only when the inner one has finished, hence "inner" before "end".
    co_await Inner();
    Journal().push_back("end");
  }
  Task Inner() {
    co_await WaitSeconds(0.1f);
    Journal().push_back("inner");
  }
  // If each wait began at the frame that resumed the last one, 0.02 s would round up to two frames
  // of 1/60 s, and 10000 waits would take about 333 s instead of 200.
  Task ManySteps(int n, float step) {
    for (int i = 0; i < n; ++i) {
      co_await WaitSeconds(step);
      ++steps;
    }
    finishedAt = Time::time();
  }
  // Has no end of its own, so its guard goes away only when the sequence is freed from outside.
  Task Forever() {
    Guard g;
    for (;;) co_await NextFrame();
  }
  Task StopsItself() {
    co_await NextFrame();
    StopAllCoroutines();
    Journal().push_back("still running until the next wait");
    co_await NextFrame();
    Journal().push_back("never");
  }
};

class SequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Journal().clear();
    // Keeps a guard left over by a failed test from upsetting the counts of the next.
    Guard::alive = 0;
  }
  TestContext ctx;
  Runner* Make() { return GameObject::Create("r")->AddComponent<Runner>(); }
};

TEST_F(SequenceTest, RunsToTheFirstWaitAtOnceThenResumesOnTime) {
  Runner* r = Make();
  r->StartCoroutine(r->Waits());
  EXPECT_THAT(Journal(), ElementsAre("begin"));
  ctx.Seconds(0.45);
  EXPECT_EQ(Journal().size(), 1u);
  ctx.Seconds(0.05);  // 0.5 s reached: resumes, then parks for a frame
  EXPECT_EQ(Journal().back(), "after wait");
  // Read between frames, the count is the number the coming frame will report, so the line written
  // in that frame carries this value.
  int frame = Time::frameCount();
  ctx.Frames(1);
  EXPECT_EQ(Journal().back(), "next frame " + std::to_string(frame));
  ctx.Seconds(0.12);
  EXPECT_THAT(Journal(), ElementsAre("begin", "after wait", "next frame " + std::to_string(frame), "inner", "end"));
  EXPECT_EQ(Guard::alive, 0);
}

TEST_F(SequenceTest, OwnerDestroyedMidWaitFreesTheSequence) {
  Runner* r = Make();
  r->StartCoroutine(r->Waits());
  EXPECT_EQ(Guard::alive, 1);
  ctx.Frames(3);
  Object::Destroy(r->gameObject());
  ctx.Frames(1);
  EXPECT_EQ(Guard::alive, 0);
  // Runs well past the 0.5 s wait, so a sequence still scheduled after its owner's death would
  // show itself in the journal.
  ctx.Seconds(1.0);
  EXPECT_THAT(Journal(), ElementsAre("begin"));
}

TEST_F(SequenceTest, DeactivationStopsSequencesAndInactiveOwnersCannotStartThem) {
  Runner* r = Make();
  r->StartCoroutine(r->Forever());
  EXPECT_EQ(Guard::alive, 1);
  r->gameObject()->SetActive(false);
  // Checked without running a frame: deactivation frees the sequence at once, while the destroyed
  // owner above is given a frame.
  EXPECT_EQ(Guard::alive, 0);
  EXPECT_FALSE(r->StartCoroutine(r->Forever()));
  EXPECT_EQ(Guard::alive, 0);
  EXPECT_TRUE(ctx.log().Contains("is inactive; the sequence does not start"));
}

TEST_F(SequenceTest, StopByHandleAndStopFromInside) {
  Runner* r = Make();
  Coroutine c = r->StartCoroutine(r->Forever());
  r->StopCoroutine(c);
  EXPECT_EQ(Guard::alive, 0);
  r->StopCoroutine(c);  // stale handle: harmless
  r->StartCoroutine(r->StopsItself());
  ctx.Frames(3);
  EXPECT_THAT(Journal(), ElementsAre("still running until the next wait"));
}

struct DriftCase {
  int steps;
  float step;
  float expectedEnd;
};
void PrintTo(const DriftCase& c, std::ostream* os) {
  *os << c.steps << " waits of " << c.step << " s";
}

class SequenceDriftTest : public SequenceTest, public ::testing::WithParamInterface<DriftCase> {};

TEST_P(SequenceDriftTest, ChainedWaitsEndExactlyOnTime) {
  const DriftCase& c = GetParam();
  Runner* r = Make();
  r->StartCoroutine(r->ManySteps(c.steps, c.step));
  // The extra half second lets a slightly late sequence still finish, so that lateness shows in
  // finishedAt.
  ctx.Seconds(c.expectedEnd + 0.5);
  EXPECT_EQ(r->steps, c.steps);
  // Finished in the first frame at or after the exact end, not a frame late per step.
  EXPECT_GE(r->finishedAt, c.expectedEnd - 1e-3f);
  EXPECT_LT(r->finishedAt, c.expectedEnd + 1.0f / 60.0f + 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Steps, SequenceDriftTest,
                         ::testing::Values(DriftCase{10000, 0.02f, 200.0f}, DriftCase{100, 0.035f, 3.5f},
                                           DriftCase{8, 0.1f, 0.8f}),
                         [](const auto& info) {
                           // Names such as "100WaitsOf35ms". Adding 0.5 before the cast rounds to
                           // the nearest, since 0.035f * 1000 may land just under 35.
                           return std::to_string(info.param.steps) + "WaitsOf" +
                                  std::to_string(int(info.param.step * 1000 + 0.5f)) + "ms";
                         });

}  // namespace
}  // namespace endzone::test

using endzone::test::Runner;
ENDZONE_REGISTER(Runner, t) {
  (void)t;
}
