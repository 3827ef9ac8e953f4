// The start-up card on the real loader and main scenes: its bar creeps while
// the remote configuration keeps the game waiting, and is full once it came.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/RemoteConfigHelper.h"
#include "platform/ui.h"
#include "tests/support/fake_services.h"
#include "tests/test_context.h"
#include "ui/LoaderScreen.h"

namespace endzone::test {
namespace {

float Fill() {
  GameObject* go = GameObject::Find("LoaderCard/ProgressBar/ProgressFill");
  EXPECT_NE(go, nullptr);
  // The -1 lies below any fill the test accepts as progress, so an absent bar also fails the
  // comparisons.
  return go ? float(go->GetComponent<Image>()->fillAmount) : -1.0f;
}

TEST(LoaderScreen, TheBarCreepsWhileTheConfigurationIsAwaitedAndFillsWhenItCame) {
  TestContext ctx{1, ENDZONE_CONTENT_DIR};
  FakeAds ads;
  FakeAnalytics analytics;
  RemoteConfigHelper::isRemoteReady = false;
  std::vector<std::string> build{"scenes/Loader.json"};
  for (int i = 1; i <= 16; ++i) build.push_back("tests/fixtures/scenes/empty.json");
  build.push_back("scenes/MainScene.json");
  ctx.engine().SetBuildList(build);
  std::string error;
  ASSERT_TRUE(ctx.engine().LoadSceneNow(0, &error)) << error;
  ASSERT_NE(RemoteConfigHelper::Instance.get(), nullptr);
  RemoteConfigHelper::Instance->RemoteTimeOut = 30.0f;  // a long wait, not given up on

  EXPECT_EQ(GameObject::Find("LoaderCard/Title")->GetComponent<Text>()->text, "ENDZONE");
  float last = 0.0f;
  for (double at : {0.25, 1.0, 3.0, 20.0}) {
    ctx.Seconds(at - Time::time());
    SCOPED_TRACE(at);
    EXPECT_GT(Fill(), last) << "it moves";
    EXPECT_LE(Fill(), LoaderScreen::kWaitingShare) << "but never claims to be done";
    last = Fill();
  }
  EXPECT_GT(last, 0.85f);
  analytics.FinishFetch(true);
  ASSERT_EQ(SceneManager::GetActiveScene().name, "MainScene");
  EXPECT_EQ(Fill(), 1.0f) << "the main scene's one frame shows the card full";
}

}  // namespace
}  // namespace endzone::test
