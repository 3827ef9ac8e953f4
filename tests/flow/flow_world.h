// A level-flow test world: the engine with recording services, a build of
// the loader (0), level scenes (1..16, 16 the defence slot) and MainScene
// (17), and the persistent level context and ads host the main scene holds.
#pragma once

#include <string>
#include <vector>

#include "flow/ContainerData.h"
#include "flow/DataContainer.h"
#include "flow/RemoteConfigHelper.h"
#include "flow/UASetAds.h"
#include "tests/support/fake_services.h"
#include "tests/test_context.h"
#include "ui/GameplayUI.h"

namespace endzone::test {

inline std::vector<std::string> FlowBuild() {
  std::vector<std::string> build{"scenes/flow_loader.json"};
  for (int i = 1; i <= 16; ++i) build.push_back("scenes/flow_level.json");
  build.push_back("scenes/MainScene.json");
  return build;
}

struct FlowWorld {
  TestContext ctx;
  FakeAds ads;
  FakeAnalytics analytics;

  // `persistent`: make the context and the ads host the main scene would.
  explicit FlowWorld(bool persistent = true, bool adsEnabled = true) {
    ctx.engine().SetBuildList(FlowBuild());
    UASetAds::_adsEnabled = adsEnabled;
    RemoteConfigHelper::isRemoteReady = false;
    if (persistent) {
      GameObject* main = GameObject::Create("Main");
      main->AddComponent<ContainerData>();
      main->AddComponent<AdsServiceHost>();
      Object::DontDestroyOnLoad(main);
    }
  }

  ContainerData& context() { return *ContainerData::inst; }
  DataContainer& store() { return *DataContainer::inst; }
  GameplayUI& hud() { return *GameplayUI::inst; }

  // Loads a level scene and runs its first frame (the HUD starts the store).
  void EnterLevel(int buildIndex) {
    std::string error;
    ASSERT_TRUE(ctx.engine().LoadSceneNow(buildIndex, &error)) << error;
    ctx.Frames(1);
  }
  int activeIndex() const { return SceneManager::GetActiveScene().buildIndex; }
  bool Active(const char* name) const {
    GameObject* go = GameObject::Find(name);
    return go && go->activeInHierarchy();
  }
  std::vector<const Report*> ReportsOf(std::string_view kind) const {
    std::vector<const Report*> out;
    for (const Report& r : analytics.reports)
      if (r.kind == kind) out.push_back(&r);
    return out;
  }
};

}  // namespace endzone::test
