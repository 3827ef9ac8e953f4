// The level context: progress buckets, condition names, the level type.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/registration.h"
#include "tests/flow/flow_world.h"

namespace endzone::test {
namespace {

using Condition = ContainerData::Condition;
using LevelType = ContainerData::LevelType;

// Each bound belongs to the bucket above it: 0.1699 is still 1 while 0.17 is already 2, and
// likewise at 0.34, 0.5, 0.67 and 0.82. A negative fill falls into bucket 1, and NaN, which has no
// order, gets 0.
TEST(ContainerData, ProgressIDBucketsTheFill) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float fill;
    int id;
  };
  const Case cases[] = {{0.0f, 1},    {0.1699f, 1}, {0.17f, 2},   {0.3399f, 2}, {0.34f, 3}, {0.4999f, 3}, {0.5f, 4},
                        {0.6699f, 4}, {0.67f, 5},   {0.8199f, 5}, {0.82f, 6},   {1.0f, 6},  {-0.5f, 1},   {nan, 0}};
  for (const Case& c : cases) EXPECT_EQ(ContainerData::ProgressIDForFill(c.fill), c.id) << c.fill;
}

TEST(ContainerData, ProgressIDReadsTheHudsClampedFill) {
  FlowWorld w;
  // The fill lives in the HUD, which exists only once a level scene is loaded; without this the
  // hud() call would dereference nothing.
  w.EnterLevel(1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float percent, shown;
    int id;
  };
  // The bucket follows the clamped fill: 1.3 is shown as 1.0 and gives 6, -0.2 is shown as 0 and
  // gives 1.
  for (const Case& c : {Case{-0.2f, 0.0f, 1}, Case{0.6f, 0.6f, 4}, Case{1.3f, 1.0f, 6}}) {
    w.hud().ProgressBarFill(c.percent);
    EXPECT_EQ(w.hud().progressFillAmount(), c.shown);
    EXPECT_EQ(w.context().GetProgressID(), c.id) << c.percent;
  }
  // NaN passes through the clamp unchanged. It never equals itself, hence isnan below instead of
  // an equality check.
  w.hud().ProgressBarFill(nan);
  EXPECT_TRUE(std::isnan(w.hud().progressFillAmount()));
  EXPECT_EQ(w.context().GetProgressID(), 0);
}

// No level is entered here, because level entry writes previousLevel and would hide the starting
// values.
TEST(ContainerData, StartsFreshWithNamesAsTheyLeaveTheGame) {
  FlowWorld w;
  ContainerData& c = w.context();
  EXPECT_EQ(c.condition, Condition::None);
  EXPECT_EQ(c.GetLevelType(), LevelType::newLevel);
  EXPECT_FALSE(c.GetThrowOnThisLevel());
  EXPECT_FALSE(c.watchedKickRewardedAd);
  EXPECT_EQ(c.previousLevel, 0);
  EXPECT_EQ(c.IsNewLevel(), "new");
  c.SetNewLevel(LevelType::retryLevel);
  EXPECT_EQ(c.IsNewLevel(), "retry");
  // A number outside the named values still has to give a usable word for the reports, and that
  // word is "retry".
  c.SetNewLevel(static_cast<LevelType>(7));
  EXPECT_EQ(c.IsNewLevel(), "retry");

  // The names exist twice, in ConditionName and in the registered enum table. The loop checks both
  // against one literal so they cannot drift apart.
  const EnumInfo* info = Registry::FindEnum(std::type_index(typeid(Condition)));
  ASSERT_NE(info, nullptr);
  for (auto [cond, name] : {std::pair{Condition::None, "None"}, std::pair{Condition::NextLevel, "NextLevel"},
                            std::pair{Condition::RetryLevelNoRevive, "RetryLevelNoRevive"},
                            std::pair{Condition::RefuseToRevive, "RefuseToRevive"},
                            std::pair{Condition::RewardedVideoCancel, "RewardedVideoCancel"}}) {
    EXPECT_EQ(ContainerData::ConditionName(cond), name);
    EXPECT_EQ(info->NameOf(int(cond)), name);
  }
}

// FlowWorld has already made one context. The second takes over inst while it is being added, with
// no frame run in between.
TEST(ContainerData, TheLastCreatedIsTheInstance) {
  FlowWorld w;
  ContainerData* first = ContainerData::inst;
  ContainerData* second = GameObject::Create("Another")->AddComponent<ContainerData>();
  EXPECT_NE(first, second);
  EXPECT_EQ(ContainerData::inst.get(), second);
}

}  // namespace
}  // namespace endzone::test
