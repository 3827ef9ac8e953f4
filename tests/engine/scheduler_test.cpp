// Scheduled calls by operation name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/registration.h"
#include "tests/engine/probe.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

using ::testing::ElementsAre;

// Schedules Ping with delay 0 from Update and records when it ran.
class Scheduler : public Component {
 public:
  // Limits Update to one scheduling. A test that wants the journal free of Update's lines sets it
  // to false before the first frame.
  bool armed = true;
  void Ping() { Journal().push_back("Ping"); }
  void Stop() {
    // Asks about itself while running: "no" shows that a one-time call leaves the pending list
    // before it is made, not after.
    Journal().push_back(std::string("Stop invoking=") + (IsInvoking("Stop") ? "yes" : "no"));
    CancelInvoke("Tick");
  }
  void Tick() { Journal().push_back("Tick@" + std::to_string(Time::frameCount())); }

 protected:
  void Update() override {
    if (!armed) return;
    // Cleared before scheduling, so later frames add nothing.
    armed = false;
    Invoke("Ping", 0.0f);
    // Written after Invoke. If a delay of 0 ran the call on the spot, "Ping" would come before
    // this line.
    Journal().push_back("Update returns");
  }
};

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override { Journal().clear(); }
  // gtest builds a new fixture for each test, so the clock, objects and pending calls start fresh
  // every time.
  TestContext ctx;
};

TEST_F(SchedulerTest, DelayZeroRunsAfterTheCallbackReturnsInTheSameFrame) {
  GameObject::Create("s")->AddComponent<Scheduler>();
  ctx.Frames(1);
  EXPECT_THAT(Journal(), ElementsAre("Update returns", "Ping"));
}

TEST_F(SchedulerTest, OnceCallRunsOnceAtItsTime) {
  auto* p = GameObject::Create("p")->AddComponent<Probe>();
  p->Invoke("Count", 0.5f);
  EXPECT_TRUE(p->IsInvoking("Count"));
  EXPECT_TRUE(p->IsInvoking());
  ctx.Seconds(0.45);
  EXPECT_EQ(p->counter, 0);
  // 0.45 + 0.06 = 0.51 s, just past the due time of 0.5.
  ctx.Seconds(0.06);
  EXPECT_EQ(p->counter, 1);
  EXPECT_FALSE(p->IsInvoking("Count"));
  // A further second would reveal a call that repeats by mistake.
  ctx.Seconds(1.0);
  EXPECT_EQ(p->counter, 1);
}

TEST_F(SchedulerTest, RepeatingCallKeepsItsPeriodAndCatchesUpWithinAFrame) {
  auto* p = GameObject::Create("p")->AddComponent<Probe>();
  // A period shorter than a frame (0.01 s vs 1/60 s) still runs 100 times a second.
  p->InvokeRepeating("Count", 0.0f, 0.01f);
  ctx.Seconds(1.0);
  // One call at time 0 plus 1.0 / 0.01 = 100 periods makes 101. The margin of 1 covers rounding at
  // the last period.
  EXPECT_NEAR(p->counter, 101, 1);
  p->CancelInvoke("Count");
  int before = p->counter;
  ctx.Seconds(0.5);
  EXPECT_EQ(p->counter, before);
}

TEST_F(SchedulerTest, CancelByNameTouchesOnlyThatNameOnThatComponent) {
  auto* a = GameObject::Create("a")->AddComponent<Probe>();
  auto* b = GameObject::Create("b")->AddComponent<Probe>();
  a->label = "a";
  b->label = "b";
  for (Probe* p : {a, b}) {
    p->Invoke("Count", 0.1f);
    p->Invoke("Ping", 0.1f);
  }
  a->CancelInvoke("Count");
  EXPECT_FALSE(a->IsInvoking("Count"));
  EXPECT_TRUE(a->IsInvoking("Ping"));
  EXPECT_TRUE(b->IsInvoking("Count"));
  ctx.Seconds(0.2);
  // Calls due at the same time run in the order they were scheduled. JournalCalls drops the
  // callback lines, such as Update, that the probes also write.
  EXPECT_THAT(JournalCalls({"Count", "Ping"}), ElementsAre("a.Ping", "b.Count", "b.Ping"));
}

TEST_F(SchedulerTest, CancelFromInsideADueCallStopsTheRepeatingCall) {
  auto* s = GameObject::Create("s")->AddComponent<Scheduler>();
  // Keeps Update quiet, so the count of 4 below is three ticks and one Stop.
  s->armed = false;
  s->InvokeRepeating("Tick", 0.0f, 0.1f);
  s->Invoke("Stop", 0.25f);
  ctx.Seconds(1.0);
  // Ticks at 0, 0.1, 0.2; Stop at 0.25 sees itself as no longer pending.
  ASSERT_EQ(Journal().size(), 4u);
  EXPECT_EQ(Journal().back(), "Stop invoking=no");
}

TEST_F(SchedulerTest, NoCallsAfterDestroyAndHeldWhileInactive) {
  auto* p = GameObject::Create("p")->AddComponent<Probe>();
  p->Invoke("Count", 0.1f);
  p->gameObject()->SetActive(false);
  // The due time of 0.1 s passes while the object is inactive. The call is kept, not dropped, and
  // runs in the first frame after reactivation.
  ctx.Seconds(0.3);
  EXPECT_EQ(p->counter, 0);
  EXPECT_TRUE(p->IsInvoking("Count"));
  p->gameObject()->SetActive(true);
  ctx.Frames(1);
  EXPECT_EQ(p->counter, 1);

  p->InvokeRepeating("Count", 0.0f, 0.05f);
  Object::Destroy(p->gameObject());
  ctx.Seconds(0.5);  // nothing may touch the freed component (ASan would tell)
  // p may no longer be used here, so the test asks the engine by name.
  EXPECT_EQ(GameObject::Find("p"), nullptr);
}

TEST_F(SchedulerTest, UnknownOrArgumentTakingOperationsAreReported) {
  auto* p = GameObject::Create("p")->AddComponent<Probe>();
  p->Invoke("Nope", 0.0f);
  p->Invoke("Add", 0.0f);
  // Repeating calls catch up within a frame, and with a period of 0 the next due time would never
  // move past the present. Such a call is refused, as are the two above, and nothing stays
  // pending.
  p->InvokeRepeating("Count", 0.0f, 0.0f);
  EXPECT_FALSE(p->IsInvoking());
  EXPECT_TRUE(ctx.log().Contains("Probe on 'p' has no operation 'Nope'"));
  EXPECT_TRUE(ctx.log().Contains("Probe.Add takes an argument"));
  EXPECT_TRUE(ctx.log().Contains("the period must be above 0"));
}

TEST_F(SchedulerTest, OperationsByNameWithArguments) {
  auto* p = GameObject::Create("p")->AddComponent<Probe>();
  EXPECT_TRUE(p->CallOperation("Add", 5));
  // A float argument is converted to the operation's int, so the counter ends at 5 + 2 = 7. The
  // string is refused and changes nothing.
  EXPECT_TRUE(p->CallOperation("Add", 2.0f));
  EXPECT_FALSE(p->CallOperation("Add", std::string("x")));
  EXPECT_FALSE(p->CallOperation("Missing"));
  EXPECT_EQ(p->counter, 7);
}

}  // namespace
}  // namespace endzone::test

using endzone::test::Scheduler;
// These strings are the names that Invoke, CancelInvoke and IsInvoking work with. A method left
// out here cannot be scheduled.
ENDZONE_REGISTER(Scheduler, t) {
  t.Op("Ping", &Scheduler::Ping);
  t.Op("Stop", &Scheduler::Stop);
  t.Op("Tick", &Scheduler::Tick);
}
