// A small level around the real player prefab: a field, the finish zone at
// z = 43 (reference point z = 40), a camera director with "CM vcam4", the
// main camera, a HUD with its popups and a joystick, the store, the level
// context and recording services. Content comes from the project itself.
#pragma once

#include <string>

#include "flow/ContainerData.h"
#include "flow/DataContainer.h"
#include "platform/animation.h"
#include "platform/camera.h"
#include "platform/engine/scene_loader.h"
#include "platform/joystick.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "player/PlayerTrigger.h"
#include "player/PuppetLocomotion.h"
#include "tests/support/fake_services.h"
#include "tests/support/floor.h"
#include "tests/test_context.h"
#include "ui/GameplayUI.h"

namespace endzone::test {

// A character's hands, by path from its root.
inline constexpr const char* kLeftHand =
    "character_Hips_W/mixamorig1:Spine1/mixamorig1:LeftArm/mixamorig1:LeftForeArm/mixamorig1:LeftHand";
inline constexpr const char* kRightHand =
    "character_Hips_W/mixamorig1:Spine1/mixamorig1:RightArm/mixamorig1:RightForeArm/mixamorig1:RightHand";

struct PlayerWorld {
  TestContext ctx{1, ENDZONE_CONTENT_DIR};
  FakeAds ads;
  FakeAnalytics analytics;
  PlayerTrigger* player = nullptr;
  PuppetLocomotion* motion = nullptr;
  VirtualJoystick* stick = nullptr;
  GameObject* background = nullptr;  // the joystick's first child: shown while a finger holds it
  GameObject* tutorial = nullptr;
  GameObject* finish = nullptr;

  // `sceneFile`: an empty scene to build in, for its name.
  explicit PlayerWorld(const std::string& sceneFile = "") {
    if (!sceneFile.empty()) {
      std::string error;
      EXPECT_TRUE(ctx.engine().LoadSceneFile(sceneFile, &error)) << error;
    }
    MakeFloor("Field", 60, 300, 100);

    GameObject* cam = GameObject::Create("Main Camera");
    cam->tag = "MainCamera";
    cam->AddComponent<Camera>();

    GameObject* director = GameObject::Create("Director");
    director->AddComponent<Animator>()->SetController("camera_director");
    director->AddComponent<CameraDirector>();
    for (const char* name : {"CM vcam1", "CM vcam4"}) {
      GameObject* v = GameObject::Create(name);
      v->transform()->SetParent(director->transform());
      v->AddComponent<VirtualCamera>();
    }

    finish = GameObject::Create("FinishZone");
    finish->tag = "Finish";
    finish->transform()->SetPosition({0, 0, 43});
    BoxCollider* zone = finish->AddComponent<BoxCollider>();
    zone->isTrigger = true;
    zone->size = {40, 4, 2};

    GameObject* main = GameObject::Create("Main");
    main->AddComponent<ContainerData>();
    GameObject* store = GameObject::Create("Store");
    store->AddComponent<DataContainer>();

    GameObject* joystick = GameObject::Create("Joystick");
    background = GameObject::Create("Background");
    background->transform()->SetParent(joystick->transform());
    stick = joystick->AddComponent<VirtualJoystick>();
    background->SetActive(false);

    GameObject* hud = GameObject::Create("HUD");
    auto child = [&](const char* name, bool active) {
      GameObject* go = GameObject::Create(name);
      go->transform()->SetParent(hud->transform());
      go->SetActive(active);
      return go;
    };
    tutorial = child("Tutorial", true);
    GameObject* lose = child("LosePopup", false);
    GameObject* why = GameObject::Create("Body");  // the popup's line under its title
    why->transform()->SetParent(lose->transform());
    why->AddComponent<Text>()->text = "You lost your balance.";
    GameObject* revive = child("RevivePopup", false);
    GameObject* win = child("WinPopup", false);
    GameplayUI* ui = hud->AddComponent<GameplayUI>();
    ui->joystick = joystick;
    ui->tutorialPop = tutorial;
    ui->losePopup = lose;
    ui->revivePopup = revive;
    ui->winPopup = win;
    GameObject* worldLabel = child("WorldText", true);
    ui->worldText = worldLabel->AddComponent<Text>();

    GameObject* p = InstantiatePrefab("Player", {0, 0, 0}, Quaternion::identity());
    EXPECT_NE(p, nullptr);
    player = PlayerTrigger::instance;
    EXPECT_NE(player, nullptr);
    motion = player ? player->motion.get() : nullptr;
    ctx.Frames(2);
  }

  DataContainer& store() { return *DataContainer::inst; }
  ContainerData& context() { return *ContainerData::inst; }
  GameplayUI& hud() { return *GameplayUI::inst; }
  RagdollRig& rig() { return *player->ownPupMaster; }
  BalanceBehaviour& balance() { return *player->puppet; }
  Vector3 position() const { return player->transform()->position(); }

  // A finger on the stick pushed to (h, v); (0, 0) holds it in the dead zone.
  void Hold(float h, float v) {
    stick->OnPointerDown({500, 300});
    stick->OnDrag({500 + h * 100, 300 + v * 100});
    background->SetActive(true);  // the canvas shows it under a real finger
  }
  void Lift() {
    stick->OnPointerUp();
    background->SetActive(false);
  }
};

}  // namespace endzone::test
