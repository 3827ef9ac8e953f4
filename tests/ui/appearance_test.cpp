// The groups' looks and rules on the real prefabs (player, stadium, camera
// rig, and a chaser when its type is built in), the skins and kits, the
// shirt numbers and the bone rebinding.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "characters/HandCatch.h"
#include "characters/HitEnforceGroup.h"
#include "flow/DebugMenu.h"
#include "flow/GroupSetupController.h"
#include "platform/animation.h"
#include "platform/camera.h"
#include "platform/engine/scene_loader.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/rendering.h"
#include "player/PlayerTrigger.h"
#include "player/PuppetLocomotion.h"
#include "tests/support/floor.h"
#include "tests/test_context.h"
#include "ui/NumberSetter.h"
#include "ui/ReplaceMeWith.h"
#include "ui/SkinnedMeshUpdater.h"

namespace endzone {
namespace {

using test::TestContext;

// Path from a chaser's root down to its left hand, one child name per step. It has to match the
// prefab's bone names exactly.
constexpr const char* kLeftHand =
    "character_Hips_W/mixamorig1:Spine1/mixamorig1:LeftArm/mixamorig1:LeftForeArm/mixamorig1:LeftHand";

// The defaults are the launched setting, so `{}` means B to E on and a case names only what it
// changes. Designated initializers must follow the declaration order, so moving a field here can
// stop a case from compiling.
struct Flags {
  bool B = true, C = true, D = true, E = true, F = false, G = false, textured = false, rawAutoKick = false;
};

// The groups as a scene sets them, before anything reads them.
GroupSetupController* MakeGroups(const Flags& f) {
  GameObject* go = GameObject::Create("GroupSetup");
  // AddComponent on an active object runs the component's start-up code at once. Keeping the
  // object inactive holds that back until every flag is in place.
  go->SetActive(false);
  auto* g = go->AddComponent<GroupSetupController>();
  g->B = f.B;
  g->C = f.C;
  g->D = f.D;
  g->E = f.E;
  g->F = f.F;
  g->G = f.G;
  g->isTexturedMaterials = f.textured;
  g->rawAutoKick = f.rawAutoKick;
  go->SetActive(true);
  return g;
}

// A level's dressing around the real prefabs, the groups set first: the
// stadium, the camera rig, the player, a chaser far from him (it sleeps) and
// a defence-level opponent, `alwaysKnocks` the chaser's scene setting.
struct LookWorld {
  // Declared first, so the engine exists before any prefab is made and outlives the raw pointers
  // below. It loads the game's own content rather than the fixtures, and its fixed seed makes the
  // random draws repeat from run to run.
  TestContext ctx{1, ENDZONE_CONTENT_DIR};
  PlayerTrigger* player = nullptr;
  GameObject* playerRoot = nullptr;
  GameObject* stadium = nullptr;
  GameObject* camRig = nullptr;
  GameObject* chaser = nullptr;
  GameObject* opponent = nullptr;
  GameObject* ally = nullptr;

  explicit LookWorld(const Flags& f, bool alwaysKnocks = false) {
    MakeGroups(f);
    stadium = InstantiatePrefab("Stadium", {0, 0, 0}, Quaternion::identity());
    camRig = InstantiatePrefab("CameraRig", {0, 0, 0}, Quaternion::identity());
    playerRoot = InstantiatePrefab("Player", {0, 0, -10}, Quaternion::identity());
    // Read only after the player prefab has been instantiated, since the instance comes from it.
    player = PlayerTrigger::instance;
    chaser = InstantiatePrefab("Chaser", {0, 0, 30}, Quaternion::identity());
    opponent = InstantiatePrefab("Opponent", {0, 0, 40}, Quaternion::identity());
    ally = InstantiatePrefab("Ally", {5, 0, 25}, Quaternion::identity());
    // Set between instantiation and the first frame: the looks pass this value on to the hands
    // during the two frames below, so a later write would miss them. A missing chaser is left null
    // for the test to report.
    if (chaser) chaser->GetComponent<ReplaceMeWith>()->inevitableKillOnCatch = alwaysKnocks;
    ctx.Frames(2);
  }
  // Finds a component by its type's name and returns a pointer to the field inside it, so this
  // file needs no header for that type. T is the field's stored type, which is why references are
  // asked for as Ref<...> and then unwrapped with get(). With several matches the first one
  // counts; with none the result is null.
  template <class T>
  T* ChaserField(const char* type, const char* field) const {
    std::vector<Component*> found;
    chaser->GetComponentsInChildren(type, found);
    return found.empty() ? nullptr : found[0]->FieldByName<T>(field);
  }
  GameObject* Stadium(const char* child) const { return stadium->transform()->Find(child)->gameObject(); }
  ReplaceMeWith& looks() const { return *playerRoot->GetComponent<ReplaceMeWith>(); }
  VirtualCamera* vcam1() const { return camRig->GetComponentInChildren<VirtualCamera>(); }
  // Counts lines equal to the whole text; a line that merely contains it does not count.
  int LogCount(std::string_view line) {
    const auto& l = ctx.log().lines();
    return int(std::count(l.begin(), l.end(), line));
  }
};

// Each flag's effect on what a player sees and feels, from one table: the
// player's and a chaser's speeds (E), the player's knock-out distance (G),
// the looks (B), an ally's pass marker (C) and framing (D), the enemies'
// start mode (rawAutoKick) and a
// chaser's grab setting (`inevitableKillOnCatch` sets `inevitableKill`).
TEST(ReplaceMeWith, GroupFlagsOnTheRealPrefabs) {
  // `sturdy` follows G, `oldLook` is the reverse of B and `oldCamera` the reverse of D. The
  // defaulted fields suit a case with E on: only the two rows that turn E off give the chaser 4.2
  // instead of 4.0.
  struct Case {
    const char* name;
    Flags flags;
    float runSpeed, animSpeed;
    bool sturdy, oldLook, oldCamera;
    float chaserSpeed = 4.0f;
    bool enemiesActive = false, alwaysKnocks = false;
  } cases[] = {
      {"as launched (B-E on)", {}, 5.0f, 1.2f, false, false, false},
      {"E off: the prefab's speeds", {.E = false}, 4.0f, 1.0f, false, false, false, 4.2f},
      {"G on: sturdier", {.G = true}, 5.0f, 1.2f, true, false, false},
      {"B off: old kit, helmet, ball and stands", {.B = false}, 5.0f, 1.2f, false, true, false},
      {"C off: the cone marker over an ally", {.C = false}, 5.0f, 1.2f, false, false, false},
      {"D off: old framing", {.D = false}, 5.0f, 1.2f, false, false, true},
      {"all off", {.B = false, .C = false, .D = false, .E = false}, 4.0f, 1.0f, false, true, true, 4.2f},
      {"rawAutoKick: enemies start active", {.rawAutoKick = true}, 5.0f, 1.2f, false, false, false, 4.0f, true},
      {"a chaser set to always knock", {}, 5.0f, 1.2f, false, false, false, 4.0f, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world for each row, because the flags are read while the prefabs start up.
    LookWorld w(c.flags, c.alwaysKnocks);
    ASSERT_NE(w.player, nullptr);
    ASSERT_NE(w.chaser, nullptr);
    ASSERT_NE(w.opponent, nullptr);
    ASSERT_NE(w.ally, nullptr);
    EXPECT_FLOAT_EQ(w.player->movementSpeed, c.runSpeed);
    EXPECT_FLOAT_EQ(w.player->motion->moveSpeed, c.runSpeed);
    EXPECT_FLOAT_EQ(w.player->anim->GetFloat("StateSpeedMultiplier"), c.animSpeed);

    BalanceBehaviour& balance = *w.player->puppet;
    RagdollRig& rig = *w.player->ownPupMaster;
    if (c.sturdy) {
      EXPECT_FLOAT_EQ(balance.knockOutDistance, 30.0f);
      EXPECT_FALSE(balance.knockOutOnUnpinned);
      EXPECT_FLOAT_EQ(rig.pinDistanceFalloff, 10.0f);
    } else {
      // Without G the prefab's own tuning stays. It is held to upper bounds, not exact numbers, so
      // it may be retuned as long as it stays clearly apart from the sturdy 30 and 10.
      EXPECT_LT(balance.knockOutDistance, 5.0f) << "the prefab's own";
      EXPECT_TRUE(balance.knockOutOnUnpinned);
      EXPECT_LT(rig.pinDistanceFalloff, 10.0f);
    }

    ReplaceMeWith& looks = w.looks();
    SkinnedMeshRenderer& body = *looks.body;
    EXPECT_EQ(looks.oldHelmet->activeSelf(), c.oldLook);
    EXPECT_EQ(looks.newHelmet->activeSelf(), !c.oldLook);
    EXPECT_EQ(looks.ballRenderer->sharedMaterial()->name(), c.oldLook ? "BallOld" : "Ball");
    ASSERT_EQ(body.materialCount(), 5);
    // Slot 0 is left out because it holds the skin, which is drawn separately from the kit.
    // Comparing the match with `oldLook` works both ways: the old look needs the old kit in all
    // four slots, and the new look allows it in none.
    for (int slot = 1; slot < 5; ++slot)
      EXPECT_EQ(body.sharedMaterials()[size_t(slot)]->name() == "KitOldAlly", c.oldLook) << slot;
    EXPECT_EQ(w.Stadium("NewField")->activeSelf(), !c.oldLook);
    EXPECT_EQ(w.Stadium("NewTribune")->activeSelf(), !c.oldLook);
    EXPECT_EQ(w.Stadium("OldTribune")->activeSelf(), c.oldLook);

    // The line has to appear exactly once with D off, so applying the old framing twice would fail
    // as well.
    EXPECT_EQ(w.LogCount("Resetting camera to old settings"), c.oldCamera ? 1 : 0);
    VirtualCamera& cam = *w.vcam1();
    // Comparing the equality with the flag, instead of the offset with a number, also catches the
    // old framing turning up while D is on, without fixing what the new offset is.
    EXPECT_EQ(cam.followOffset == Vector3(0, 6.39f, -7.45f), c.oldCamera);
    EXPECT_EQ(cam.lookaheadTime == 0.0f && !cam.lookaheadIgnoreY, c.oldCamera);

    EXPECT_FLOAT_EQ(w.ChaserField<Ref<NavMeshAgent>>("NavMeshPuppet", "agent")->get()->speed, c.chaserSpeed);
    EXPECT_FLOAT_EQ(w.ChaserField<Ref<Animator>>("NavMeshPuppet", "animator")->get()->GetFloat("StateSpeedMultiplier"),
                    c.flags.E ? 1.2f : 1.0f);
    std::vector<Component*> hands;
    w.chaser->GetComponentsInChildren("HandCatch", hands);
    ASSERT_EQ(hands.size(), 2u);
    for (Component* hand : hands) EXPECT_EQ(*hand->FieldByName<bool>("inevitableKill"), c.alwaysKnocks);
    ReplaceMeWith& allyLooks = *w.ally->GetComponent<ReplaceMeWith>();
    // C swaps one marker for the other, so exactly one of the two is active in each row.
    EXPECT_EQ(allyLooks.coneIndicator->activeSelf(), !c.flags.C);
    EXPECT_EQ(allyLooks.releaseIndicator->activeSelf(), c.flags.C);
    EXPECT_EQ(allyLooks.body->sharedMaterials()[1]->name() == "KitOldAlly", c.oldLook);
    EXPECT_EQ(allyLooks.oldHelmet->activeSelf(), c.oldLook);
    // Chaser and opponent must agree. A row without rawAutoKick expects Kinematic, so this also
    // shows that no other flag wakes them within the first two frames.
    const RagdollMode start = c.enemiesActive ? RagdollMode::Active : RagdollMode::Kinematic;
    EXPECT_EQ(w.chaser->GetComponent<RagdollRig>()->currentMode(), start);
    EXPECT_EQ(w.opponent->GetComponent<RagdollRig>()->currentMode(), start);
  }
}

// A player's launch: the main scene's B decides the stands before the loader
// forces the groups on, so it must agree with them.
// The runner wears what everyone wears: in every look one helmet is drawn,
// and the only see-through thing on him is the shield's bubble.
TEST(ReplaceMeWith, ThePlayerIsDrawnSolidButForTheShield) {
  const Flags looks[] = {{}, {.B = false}, {.textured = true}};
  for (const Flags& f : looks) {
    SCOPED_TRACE(f.B ? (f.textured ? "textured" : "new look") : "old look");
    LookWorld w(f);
    std::vector<Renderer*> drawn;
    // Hidden renderers are collected too. Their materials are checked like the others, so a piece
    // that is switched off must still be solid; only the helmet and ball results depend on
    // `shown`.
    w.playerRoot->GetComponentsInChildren(drawn, true);
    int helmets = 0;
    bool ball = false;
    for (Renderer* r : drawn) {
      const std::string& name = r->gameObject()->name;
      const bool shown = r->isActiveAndEnabled();
      if (name == "Bubble") {
        EXPECT_TRUE(r->sharedMaterial() && r->sharedMaterial()->transparent) << "the shield shows what is inside";
        // Skips the solidity checks below, which the bubble would fail by design.
        continue;
      }
      // rfind with position 0 is a prefix test: a name counts if it starts with "Helmet". The
      // condition adds 0 or 1, so two helmets shown at once give 2 and fail the check at the end.
      helmets += shown && name.rfind("Helmet", 0) == 0;
      // "Visual" alone does not identify the ball, so the parent's name is checked as well. The
      // parent is looked up only after the name has matched, and once found the result stays true.
      ball = ball || (shown && name == "Visual" && r->transform()->parent()->gameObject()->name == "Ball");
      for (const MaterialPtr& m : r->sharedMaterials()) {
        ASSERT_TRUE(m) << name;
        EXPECT_FALSE(m->transparent) << name << " wears " << m->name();
        EXPECT_FLOAT_EQ(m->GetColor("_Color").a, 1.0f) << name;
      }
    }
    EXPECT_EQ(helmets, 1);
    EXPECT_TRUE(ball) << "the ball is in his hand";
  }
}

TEST(ReplaceMeWith, LaunchShowsTheNewStands) {
  TestContext ctx{1, ENDZONE_CONTENT_DIR};
  std::string error;
  // No frame is run after the load, so the expectations below must already hold when it returns.
  ASSERT_TRUE(ctx.engine().LoadSceneFile("scenes/MainScene.json", &error)) << error;
  GroupSetupController* g = GroupSetupController::inst;
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(g->stadiumOldTexture());
  EXPECT_EQ(Material::Find("Stands")->GetTexture("_MainTex")->name(), "crowd");
}

// The debug menu's toggles reach the next level: E off and G on, applied,
// give the reloaded level's player the prefab's speed and the sturdy rig; F
// on makes the chaser by the start, set to always knock, knock one grab in
// three.
TEST(ReplaceMeWith, DebugMenuTogglesReachTheReloadedLevel) {
  TestContext ctx{1, ENDZONE_CONTENT_DIR};
  GroupSetupController* g = MakeGroups({});
  // Keeps the groups alive across both the first load and the reload. The toggles below are
  // written to this same object, and that is how they reach the new level.
  Object::DontDestroyOnLoad(g->gameObject());
  std::string error;
  // The build list has to be loaded first, since the next call picks its scene by number.
  ASSERT_TRUE(ctx.engine().LoadBuildList(&error)) << error;
  ASSERT_TRUE(ctx.engine().LoadSceneNow(1, &error)) << error;
  ctx.Frames(2);
  ASSERT_TRUE(PlayerTrigger::instance);
  EXPECT_FLOAT_EQ(PlayerTrigger::instance->movementSpeed, 5.0f);
  EXPECT_LT(PlayerTrigger::instance->puppet->knockOutDistance, 5.0f);

  // The colour passed in is the button's present one, green for on and red for off, and the result
  // is the colour after the flip. E starts on, F and G start off.
  EXPECT_EQ(DebugMenu::ToggleColour(g, "E", Color::green()), Color::red());
  EXPECT_EQ(DebugMenu::ToggleColour(g, "G", Color::red()), Color::green());
  EXPECT_EQ(DebugMenu::ToggleColour(g, "F", Color::red()), Color::green());
  EXPECT_FLOAT_EQ(PlayerTrigger::instance->movementSpeed, 5.0f) << "nothing changes before the reload";
  GameObject::Create("Menu")->AddComponent<DebugMenu>()->ApplyChanges();
  ctx.Frames(2);
  // The reload replaces the player, so the instance is read afresh here. A pointer kept from
  // before ApplyChanges would belong to the old level.
  ASSERT_TRUE(PlayerTrigger::instance);
  EXPECT_FLOAT_EQ(PlayerTrigger::instance->movementSpeed, 4.0f);
  EXPECT_FLOAT_EQ(PlayerTrigger::instance->motion->moveSpeed, 4.0f);
  EXPECT_FLOAT_EQ(PlayerTrigger::instance->puppet->knockOutDistance, 30.0f);

  PlayerTrigger& player = *PlayerTrigger::instance;
  HandCatch* hand = GameObject::Find("Chaser1")->transform()->Find(kLeftHand)->GetComponent<HandCatch>();
  // A precondition for the count below: F thins out the knocks of a hand that would otherwise
  // knock on every grab.
  ASSERT_TRUE(hand->inevitableKill);
  Collider* spine = player.ownPupMaster->bone(Bone::Spine)->GetComponent<Collider>();
  int knocks = 0;
  // Each pass first undoes what the previous grab left behind: the hand's grabbed state and joint,
  // the player's list of attached puppets, and the hit group's state. Without this only the first
  // touch would be a fresh grab. Touch is called directly, so no physics step has to bring hand
  // and spine together.
  for (int i = 0; i < 30; ++i) {
    hand->grabbed = false;
    if (ConfigurableJoint* j = hand->joint.get()) Object::Destroy(j);
    player.connectedPuppets.clear();
    player.hitGroup->isHit = false;
    player.hitGroup->SetEnabled(true);
    hand->Touch(spine);
    knocks += player.hitGroup->isHit ? 1 : 0;
  }
  // One grab in three gives about 10 knocks out of 30. The bounds accept 3 to 19, wide enough for
  // chance but well short of the 30 that come with F off.
  EXPECT_GT(knocks, 2);
  EXPECT_LT(knocks, 20) << "with F off every one of these grabs knocks";
}

// A stand-in character: a body of five slots, or `slots`, and its looks.
ReplaceMeWith* MakeCharacter(const char* name, bool enemy, int slots = 5) {
  GameObject* go = GameObject::Create(name);
  go->SetActive(false);
  auto* body = go->AddComponent<SkinnedMeshRenderer>();
  // All slots start with the same library material, so a slot showing anything else was changed by
  // the looks. Helmets, ball and markers stay unset, so the looks must also cope without them.
  body->SetSharedMaterials(std::vector<MaterialPtr>(size_t(slots), Material::Find("KitBlue")));
  auto* looks = go->AddComponent<ReplaceMeWith>();
  looks->isEnemy = enemy;
  looks->body = body;
  looks->whiteSkin = Material::Find("Skin");
  looks->blackSkin = Material::Find("SkinDark");
  looks->yellowSkin = Material::Find("SkinYellow");
  go->SetActive(true);
  return looks;
}

TEST(ReplaceMeWith, PlainLookDrawsTheThreeSkinsAboutEquallyAndLogsOnlyBlack) {
  TestContext ctx;
  MakeGroups({});
  std::vector<ReplaceMeWith*> all;
  // Odd numbers become enemies and even ones allies, so both sides share the draw. The distinct
  // names let a log line be traced to a single character below.
  for (int i = 0; i < 300; ++i) all.push_back(MakeCharacter(("Runner" + std::to_string(i)).c_str(), i % 2));
  ctx.Frames(1);
  std::map<std::string, int> count;
  int blackLogged = 0;
  for (ReplaceMeWith* r : all) {
    const std::string skin = r->body->sharedMaterials()[0]->name();
    ++count[skin];
    const auto& l = ctx.log().lines();
    // The dark skin is logged as a line holding just the object's name. A character counts once
    // here, however many such lines it has.
    if (std::count(l.begin(), l.end(), r->gameObject()->name)) ++blackLogged;
  }
  // Exactly three names also proves that no body kept its initial KitBlue in slot 0. Of 300 draws
  // each skin should get about 100; the standard deviation is near 8, so a margin of 30 leaves
  // ample room.
  ASSERT_EQ(count.size(), 3u);
  for (const char* skin : {"Skin", "SkinDark", "SkinYellow"}) EXPECT_NEAR(count[skin], 100, 30) << skin;
  EXPECT_EQ(blackLogged, count["SkinDark"]);
}

// Each character prefab of a level names the three skins, so in the plain
// look a team of them shows all three.
TEST(ReplaceMeWith, EveryCharacterPrefabDrawsItsSkin) {
  for (const char* prefab : {"Chaser", "Ally"}) {
    SCOPED_TRACE(prefab);
    TestContext ctx{1, ENDZONE_CONTENT_DIR};
    MakeGroups({});
    std::vector<GameObject*> team;
    // Stands them in rows of six, 3 units apart, so that they do not overlap: number 13 goes to
    // column 1 of row 2, at x = 3 and z = 26. With 24 even draws, the chance of some skin not
    // appearing is about 1 in 5000, and the fixed seed makes the outcome repeat.
    for (int i = 0; i < 24; ++i)
      team.push_back(
          InstantiatePrefab(prefab, {float(i % 6) * 3.0f, 0, 20.0f + float(i / 6) * 3.0f}, Quaternion::identity()));
    ctx.Frames(1);
    std::map<std::string, int> count;
    for (GameObject* go : team) {
      ASSERT_NE(go, nullptr);
      ++count[go->GetComponent<ReplaceMeWith>()->body->sharedMaterials()[0]->name()];
    }
    EXPECT_EQ(count.size(), 3u);
    for (const char* skin : {"Skin", "SkinDark", "SkinYellow"}) EXPECT_GT(count[skin], 0) << skin;
  }
}

TEST(ReplaceMeWith, TexturedLookTintsEachSideAndWhitensTheSkin) {
  TestContext ctx;
  MakeGroups({.textured = true});
  ReplaceMeWith* enemy = MakeCharacter("Chaser", true);
  ReplaceMeWith* ally = MakeCharacter("Ally", false);
  ctx.Frames(1);
  for (auto [looks, side] : {std::pair{enemy, Color{0.5f, 0.1f, 0.1f, 1}}, {ally, Color{0.13f, 0.13f, 0.13f, 1}}}) {
    SCOPED_TRACE(looks->gameObject()->name);
    SkinnedMeshRenderer& b = *looks->body;
    // The textured look does not draw a skin: both sides get the white one, which leaves the
    // colouring to the texture.
    EXPECT_EQ(b.sharedMaterials()[0]->name(), "Skin");
    // Slot 1 alone carries the side's colour; slot 2 is plain white for both sides.
    EXPECT_EQ(b.material(1)->GetColor("_Color"), side);
    for (int slot = 1; slot <= 3; ++slot) EXPECT_FLOAT_EQ(b.material(slot)->GetFloat("_MainTexOpacity"), 1.0f);
    EXPECT_EQ(b.material(2)->GetColor("_Color"), Color::white());
    EXPECT_EQ(b.material(3)->GetColor("_EmissionColor"), Color::white());
    EXPECT_EQ(b.material(4)->GetColor("_EmissionColor"), Color::white());
  }
  // The slots above were changed through material(), which gives the renderer its own copy. The
  // shared KitBlue must therefore keep its black emission, or every other user of it would light
  // up too.
  EXPECT_EQ(Material::Find("KitBlue")->GetColor("_EmissionColor"), Color(0, 0, 0, 1)) << "no leak into the library";
}

TEST(ReplaceMeWith, RawAutoKickStartsAnEnemyInActiveMode) {
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw);
    TestContext ctx;
    MakeGroups({.rawAutoKick = raw});
    ReplaceMeWith* enemy = MakeCharacter("Chaser", true);
    GameObject* rigObj = GameObject::Create("Rig");
    rigObj->SetActive(false);
    // The character is already active, but its first frame has not run, so a rig attached now is
    // still found when the looks are applied. Kinematic is the starting point that only
    // rawAutoKick may change.
    rigObj->transform()->SetParent(enemy->transform());
    auto* rig = rigObj->AddComponent<RagdollRig>();
    rig->mode = RagdollMode::Kinematic;
    rigObj->AddComponent<BalanceBehaviour>();
    rigObj->SetActive(true);
    ctx.Frames(1);
    EXPECT_EQ(rig->currentMode() == RagdollMode::Active, raw);
  }
}

// The chaser's side, on its prefab, once the chaser type is built in.
TEST(ReplaceMeWith, ChaserFasterAlwaysKnocksAndChasesAtOnce) {
  // The types are looked up by name at run time, so a build without them skips this test instead
  // of failing it.
  if (!Registry::Find("NavMeshPuppet") || !Registry::Find("HandCatch")) GTEST_SKIP() << "no chasers in this build";
  for (bool e : {false, true}) {
    SCOPED_TRACE(e);
    TestContext ctx{1, ENDZONE_CONTENT_DIR};
    MakeGroups({.E = e});
    // 200 long and centred on z = 1, so it reaches from -99 to 101 and the chaser at z = 30 stands
    // well inside it.
    test::MakeFloor("Field", 40, 200, 1);
    GameObject* chaser = InstantiatePrefab("Chaser", {0, 0, 30}, Quaternion::identity());
    ASSERT_NE(chaser, nullptr);
    ReplaceMeWith* looks = chaser->GetComponent<ReplaceMeWith>();
    ASSERT_NE(looks, nullptr) << "the chaser prefab carries its looks";
    looks->inevitableKillOnCatch = true;
    looks->instantTargetFollow = true;
    std::vector<Component*> puppets, hands;
    chaser->GetComponentsInChildren("NavMeshPuppet", puppets);
    chaser->GetComponentsInChildren("HandCatch", hands);
    ASSERT_FALSE(puppets.empty());
    ASSERT_FALSE(hands.empty());
    NavMeshAgent* agent = puppets[0]->FieldByName<Ref<NavMeshAgent>>("agent")->get();
    // Has to be read before the first frame, because with E on the looks overwrite it there.
    const float prefabSpeed = agent->speed;
    ctx.Frames(2);
    EXPECT_FLOAT_EQ(agent->speed, e ? 4.0f : prefabSpeed);
    for (Component* hand : hands) EXPECT_TRUE(*hand->FieldByName<bool>("inevitableKill"));
    // Only two frames, about 0.03 s, have passed, so the chase must not have begun. The 0.15 s
    // that follow carry the clock past the 0.1 s start.
    EXPECT_FALSE(*puppets[0]->FieldByName<bool>("activeFollow"));
    ctx.Seconds(0.15);
    EXPECT_TRUE(*puppets[0]->FieldByName<bool>("activeFollow")) << "chasing 0.1 s after the start";
    // Holds for both passes: once the chase starts the speed is 4.0 even with E off, when the
    // prefab's own speed was in force until then.
    EXPECT_FLOAT_EQ(agent->speed, 4.0f);
    // rawAutoKick is off in this world, so it is the start of the chase that makes the rig active.
    EXPECT_EQ(puppets[0]->FieldByName<Ref<RagdollRig>>("pm")->get()->currentMode(), RagdollMode::Active);
  }
}

TEST(NumberSetter, OneTextureOnTheShirtSlotOrTheOnlySlot) {
  struct Case {
    // A five-slot body wears its number in slot 3; the shorter bodies fall back to slot 0.
    int slots, shirtSlot;
  } cases[] = {{5, 3}, {2, 0}, {1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slots);
    TestContext ctx;
    GameObject* go = GameObject::Create("Body");
    go->SetActive(false);
    auto* body = go->AddComponent<SkinnedMeshRenderer>();
    body->SetSharedMaterials(std::vector<MaterialPtr>(size_t(c.slots), Material::Find("JerseyBlue")));
    auto* numbers = go->AddComponent<NumberSetter>();
    // With a single entry the random draw has one possible result, so the expected texture is
    // certain.
    numbers->numbers = {Texture::Find("number_23")};
    numbers->skinRend = body;
    go->SetActive(true);
    EXPECT_EQ(body->material(c.shirtSlot)->GetTexture("_EmissionMap")->name(), "number_23");
    // The number goes onto the body's own copy of the material; otherwise everyone sharing the
    // jersey would wear 23.
    EXPECT_EQ(Material::Find("JerseyBlue")->GetTexture("_EmissionMap")->name(), "shirt_blank");
  }
}

TEST(NumberSetter, NoNumbersIsOneLine) {
  TestContext ctx;
  GameObject* go = GameObject::Create("Body");
  // The object is active, so the component starts inside this call with its list still empty, and
  // the message is logged without running a frame.
  go->AddComponent<NumberSetter>();
  EXPECT_EQ(ctx.log().lines().back(), "Error: NumberSetter on 'Body': no shirt numbers to draw from");
}

TEST(SkinnedMeshUpdater, ReplaceBonesByNameSkipsAMissingOne) {
  TestContext ctx;
  auto bodyOn = [](const char* name) {
    GameObject* go = GameObject::Create(name);
    return go->AddComponent<SkinnedMeshRenderer>();  // builds its own skeleton by name
  };
  SkinnedMeshRenderer* source = bodyOn("Source");
  SkinnedMeshRenderer* target = bodyOn("Target");
  GameObject* other = GameObject::Create("OtherRig");
  SkinnedMeshRenderer* otherBody = other->AddComponent<SkinnedMeshRenderer>();
  const size_t n = source->bones().size();
  ASSERT_EQ(otherBody->bones().size(), n);

  // The bone names come from the source, the transforms bearing those names from the other rig,
  // and the resulting list goes to the target.
  SkinnedMeshUpdater::ReplaceBones(source, target, other->transform());
  ASSERT_EQ(target->bones().size(), n);
  // Compared by identity and in order, since skin weights refer to bones by index: the right bones
  // in another order would deform the mesh wrongly.
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(target->bones()[i].get(), otherBody->bones()[i].get());

  // With its last bone renamed, the other rig has no match for one source name. That bone is left
  // out, not stored as null, so the list is one shorter. The size also shows that a second call
  // replaces the earlier list and does not add to it.
  otherBody->bones().back()->gameObject()->name = "Renamed";
  SkinnedMeshUpdater::ReplaceBones(source, target, other->transform());
  EXPECT_EQ(target->bones().size(), n - 1);
}

}  // namespace
}  // namespace endzone
