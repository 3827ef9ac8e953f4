/*
 * Runs the real player prefab through its level life: set-up, progress, finish, boost, explosion,
 * hits, loss, revive, choice of receiver and shield. Each test builds its own PlayerWorld, whose
 * constructor has already run two frames, so the player is wired up before the first check. A test
 * then moves the player or calls it directly, lets simulated time pass and reads the result from
 * the store, the HUD, the rig or the recorded analytics. Delayed work happens only while the
 * context runs frames, so the waits are part of what is tested. Scores are compared with a value
 * read beforehand, never with a fixed total.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "characters/HitEnforceGroup.h"
#include "characters/NavMeshPuppetAlly.h"
#include "player/Projectile.h"
#include "player/Shield.h"
#include "props/Rotator.h"
#include "tests/player/player_world.h"

namespace endzone {
namespace {

using test::PlayerWorld;

// Path from the rig's root, not from the scene. It has to match the bone names in the prefab,
// because it is looked up with Find.
const char* kSpine = "character_Hips_W/mixamorig1:Spine1";

// Jumps instead of walking, so nothing between the two places is touched. The one frame afterwards
// lets triggers, progress and the HUD catch up; without it the checks would read the state from
// before the move.
void MoveTo(PlayerWorld& w, Vector3 p) {
  w.player->transform()->SetPosition(p);
  w.ctx.Frames(1);
}

TEST(PlayerSetUp, FindsItsPartsAndMakesItsOwn) {
  PlayerWorld w;
  ASSERT_NE(w.player, nullptr);
  RagdollRig& rig = w.rig();
  EXPECT_EQ(rig.currentMode(), RagdollMode::Kinematic);
  EXPECT_EQ(w.balance().rig(), &rig);

  // The hit group sits on the player object itself, but aims at the spine of the ragdoll.
  HitEnforceGroup* own = w.player->hitGroup;
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->gameObject(), w.player->gameObject());
  EXPECT_EQ(own->layers, 9);
  EXPECT_EQ(own->unpin, 10000.0f);
  // The spine is looked up by path and by bone index. Both must give the same transform, which
  // catches a bone table that has drifted from the prefab's hierarchy.
  EXPECT_EQ(own->ownSpine.get(), rig.transform()->Find(kSpine));
  EXPECT_EQ(own->ownSpine.get(), rig.bone(Bone::Spine));

  GameObject* camTarget = GameObject::Find("HardCamTarget");
  ASSERT_NE(camTarget, nullptr);
  EXPECT_EQ(w.player->hardCamTarget.get(), camTarget);
  EXPECT_EQ(camTarget->transform()->position(), Vector3::zero());
  ASSERT_NE(w.player->kickVcam, nullptr);
  // The level offers two virtual cameras, "CM vcam1" and "CM vcam4", so this also checks that the
  // right one was picked.
  EXPECT_EQ(w.player->kickVcam->gameObject()->name, "CM vcam4");
  EXPECT_EQ(w.player->kickVcam->follow.get(), camTarget->transform());
  EXPECT_EQ(w.player->kickVcam->lookAt.get(), camTarget->transform());
  EXPECT_NE(w.player->stateDrivenCam, nullptr);
  EXPECT_NE(w.player->directorAnimatorCtrl, nullptr);
  EXPECT_EQ(w.player->finishLine.get(), w.finish->transform());

  // No other character has been spawned, so the single entry is the player's own rig.
  ASSERT_EQ(w.player->allPuppets.size(), 1u);
  EXPECT_TRUE(w.player->allAllyPuppets.empty());

  // The ball rides in the physical right hand and does not spin.
  Projectile* ball = Projectile::inst;
  ASSERT_NE(ball, nullptr);
  EXPECT_EQ(ball->transform()->parent(), rig.bone(Bone::RightHand));
  EXPECT_EQ(w.player->activeHand.get(), rig.bone(Bone::RightHand));
  ASSERT_NE(ball->rotatorBall, nullptr);
  EXPECT_FALSE(ball->rotatorBall->enabled());
  ASSERT_NE(ball->body(), nullptr);
  // A kinematic body follows the hand it is parented to; a dynamic one would be moved by gravity
  // and contacts instead.
  EXPECT_TRUE(ball->body()->isKinematic());

  // The visible body is skinned to the ragdoll, not to the target.
  auto* body = rig.gameObject()->GetComponentInChildren<SkinnedMeshRenderer>();
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->bones().size(), size_t(kBoneCount));
  for (int i = 0; i < kBoneCount; ++i) EXPECT_EQ(body->bones()[size_t(i)].get(), rig.bone(Bone(i))) << i;

  EXPECT_FALSE(w.player->shield->isOn());
  EXPECT_EQ(w.motion->stick.get(), w.stick);
  EXPECT_NE(w.motion->cameraController, nullptr);
}

// Progress is one minus the distance left over the distance from the start. At z = 20 that is 1 -
// 20/40 = 0.5, and at z = -20 it is 1 - 60/40 = -0.5. At x = 12 the distance left stays 40 while
// the start distance becomes the root of 12² + 40², about 41.76, which gives 1 - 40/41.76 = 0.042.
TEST(PlayerProgress, MeasuresTowardsThreeUnitsBeforeTheFinish) {
  PlayerWorld w;
  EXPECT_NEAR(w.player->progress(), 0.0f, 1e-4f);
  struct Case {
    Vector3 at;
    float progress, fill;
  } cases[] = {
      {{0, 0, 40}, 1.0f, 1.0f},  // the reference point
      {{0, 0, 20}, 0.5f, 0.5f},
      {{0, 0, -20}, -0.5f, 0.0f},    // backwards: negative, the bar empty
      {{12, 0, 0}, 0.042f, 0.042f},  // sideways: only the start distance grows
  };
  // The cases share one world and run in order, from the reference point back past the start.
  // Progress therefore has to fall again: it follows the present position and is no best-so-far
  // value.
  for (const Case& c : cases) {
    MoveTo(w, c.at);
    EXPECT_NEAR(w.player->progress(), c.progress, 1e-3f) << c.at.x << "," << c.at.z;
    EXPECT_NEAR(w.hud().progressFillAmount(), c.fill, 1e-3f) << c.at.x << "," << c.at.z;
  }
}

TEST(PlayerFinish, TwoEntriesGiveOneWin) {
  PlayerWorld w;
  GameObject* other = GameObject::Create("Chaser");
  other->transform()->SetPosition({5, 0, 0});
  auto* otherRig = other->AddComponent<RagdollRig>();
  // Entered in the list by hand, so that the finish has a second character to bring down besides
  // the player's own rig.
  w.player->allPuppets.emplace_back(otherRig);
  const int score = w.store().GetScore();
  MoveTo(w, {0, 0, 43});
  EXPECT_FALSE(w.motion->enabled());
  EXPECT_FALSE(w.balance().enabled());
  // The win is only scheduled at this point; the score and the popup are checked after the wait
  // further down.
  EXPECT_TRUE(w.player->IsInvoking("ExplodeFinish"));
  // The finish zone spans z = 42 to 44, so 30 is well outside it and the next move is a genuine
  // second entry.
  MoveTo(w, {0, 0, 30});
  MoveTo(w, {0, 0, 43});
  w.ctx.Seconds(2.5);
  EXPECT_EQ(w.store().GetScore(), score + 1000);
  EXPECT_EQ(w.hud().worldText->text, "+1000");
  EXPECT_TRUE(w.hud().winPopup->activeSelf());
  EXPECT_TRUE(w.player->finished());
  EXPECT_FALSE(otherRig->isAlive());  // every other character collapses
  EXPECT_TRUE(w.rig().isAlive());
}

// Timeline: first pickup at 0 s, second at about 3 s. If the first timer still ran, the shield
// would drop at 4 s; restarted, it holds until about 7 s. The checks at 6.8 s and 7.2 s lie on
// either side of that.
TEST(PlayerBoost, ASecondPickupRestartsTheFourSeconds) {
  PlayerWorld w;
  GameObject* a = InstantiatePrefab("Boost", {10, 0, 5}, Quaternion::identity());
  GameObject* b = InstantiatePrefab("Boost", {-10, 0, 5}, Quaternion::identity());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->tag, "Boost");
  const int score = w.store().GetScore();
  Shield& shield = *w.player->shield;

  MoveTo(w, {10, 0, 5});
  EXPECT_FALSE(a->activeSelf());
  EXPECT_TRUE(shield.isOn());
  EXPECT_EQ(w.motion->moveSpeed, 6.0f);
  EXPECT_EQ(w.store().GetScore(), score + 150);
  w.ctx.Seconds(3.0);
  MoveTo(w, {-10, 0, 5});
  EXPECT_FALSE(b->activeSelf());
  EXPECT_EQ(w.store().GetScore(), score + 300);
  w.ctx.Seconds(3.8);  // 6.8 s after the first pickup, past its 4 s
  EXPECT_TRUE(shield.isOn());
  EXPECT_EQ(w.motion->moveSpeed, 6.0f);
  w.ctx.Seconds(0.4);
  EXPECT_FALSE(shield.isOn());
  EXPECT_EQ(w.motion->moveSpeed, w.player->movementSpeed);
  // The boost running out changes the shield and the speed but gives no points: the total is still
  // the two pickups at 150 each.
  EXPECT_EQ(w.store().GetScore(), score + 300);
  EXPECT_EQ(w.rig().currentMode(), RagdollMode::Kinematic);
}

TEST(PlayerExplode, BreaksGrabsKnocksGrabbersOnceAndScores) {
  PlayerWorld w;
  // A grabber: a second rig with its hit group aimed at its spine.
  GameObject* enemy = GameObject::Create("Enemy");
  enemy->transform()->SetPosition({0, 0, 1});
  auto* rig = enemy->AddComponent<RagdollRig>();
  auto* group = enemy->AddComponent<HitEnforceGroup>();
  group->ownSpine = rig->bone(Bone::Spine);
  w.player->hitEnforceGroups.emplace_back(group);
  GameObject* holder = GameObject::Create("Hold");
  holder->AddComponent<Rigidbody>();
  auto* joint = holder->AddComponent<ConfigurableJoint>();
  w.player->configurableJoints.emplace_back(joint);
  // A slowed runner, so that the return to movementSpeed below is a visible change.
  w.motion->moveSpeed = 1.0f;
  const int score = w.store().GetScore();

  w.player->Explode(false, true);
  EXPECT_TRUE(group->isHit);
  EXPECT_FALSE(group->enabled());
  // A joint with no break force gives way under load. No frame has run since Explode, so this
  // reads what the call itself set.
  EXPECT_EQ(joint->breakForce, 0.0f);
  EXPECT_TRUE(w.player->hitEnforceGroups.empty());
  EXPECT_TRUE(w.player->configurableJoints.empty());
  EXPECT_EQ(w.motion->moveSpeed, w.player->movementSpeed);
  EXPECT_EQ(w.store().GetScore(), score + 150);
  EXPECT_EQ(w.hud().worldText->text, "+150");

  // Registered again (a second grab by the same rig): a fired group is skipped.
  group->isHit = false;
  w.player->hitEnforceGroups.emplace_back(group);
  w.player->Explode(false, true);
  // isHit was cleared by hand but the group is still disabled from the first explosion, so a
  // second knock would show here as true. The explosion scores its 150 all the same.
  EXPECT_FALSE(group->isHit);
  EXPECT_EQ(w.store().GetScore(), score + 300);
}

TEST(HitEnforceGroup, KnocksAwayAndAlwaysUpwards) {
  PlayerWorld w;
  HitEnforceGroup& own = *w.player->hitGroup;
  Rigidbody* spine = w.rig().body(Bone::Spine);
  // In kinematic mode forces do not move the bodies, so the ragdoll has to be active before the
  // hit or the spine would gain no velocity.
  w.rig().SwitchToActiveMode();
  w.ctx.Frames(3);
  own.force = 3000.0f;
  // Replaces the 10000 that the player's own group is set up with.
  own.unpin = 10.0f;
  own.HitArtificial(w.position() + Vector3{0, -5, 0});  // from straight below
  EXPECT_TRUE(own.isHit);
  EXPECT_FALSE(own.enabled());
  w.ctx.Frames(2);
  EXPECT_GT(spine->velocity().y, 0.5f);
}

// The delay is bracketed: nothing is reported at 0.9 s, and exactly one report is there at 1.2 s.
// The defence level has a video ready and still ends in the lose popup, so the kind of level
// outweighs the video.
TEST(PlayerLoss, AfterOneSecondDownTheRightPopupAndReport) {
  struct Case {
    const char* name;
    const char* scene;
    bool videoReady;
    const char* popup;
  } cases[] = {
      {"video ready", "", true, "RevivePopup"},
      {"no video", "", false, "LosePopup"},
      {"defence level", "tests/fixtures/scenes/PlayerDefense.json", true, "LosePopup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerWorld w(c.scene);
    w.ads.rewardedReady = c.videoReady;
    w.rig().SwitchToActiveMode();
    w.balance().SetState(BalanceState::Unpinned);
    EXPECT_TRUE(w.player->IsInvoking("PlayerLost"));
    w.ctx.Seconds(0.9);
    EXPECT_EQ(w.analytics.Count("MissionFailed"), 0);
    w.ctx.Seconds(0.3);
    ASSERT_EQ(w.analytics.Count("MissionFailed"), 1);
    const test::Report* failed = nullptr;
    for (const auto& r : w.analytics.reports)
      if (r.kind == "MissionFailed") failed = &r;
    EXPECT_EQ(failed->missionId, w.store().GetLevel());
    ASSERT_NE(failed->params.Find("throwOption"), nullptr);
    // std::get also pins the stored type: a parameter sent as another type throws instead of
    // comparing equal.
    EXPECT_EQ(std::get<bool>(*failed->params.Find("throwOption")), false);
    EXPECT_EQ(std::get<int32_t>(*failed->params.Find("online")), 1);
    EXPECT_NE(failed->params.Find("progressID"), nullptr);
    EXPECT_NE(failed->params.Find("missionStartedType"), nullptr);
    EXPECT_TRUE(GameObject::Find(c.popup) != nullptr) << c.popup;
    EXPECT_FALSE(w.motion->enabled());
    // The lose popup and the RetryLevelNoRevive condition go together; a player who is offered a
    // revive must not carry that condition.
    const bool ko = std::string(c.popup) == "LosePopup";
    EXPECT_EQ(w.context().condition == ContainerData::Condition::RetryLevelNoRevive, ko);
    int impressions = 0;
    // Adds one for each matching report. An impression counts only where the revive was offered,
    // so the lose popup must leave it at 0.
    for (const auto& r : w.analytics.reports) impressions += r.eventName == "rvImpression";
    EXPECT_EQ(impressions, ko ? 0 : 1);
  }
}

// Each case goes down first and changes one thing at 0.5 s, halfway through the one-second delay.
// The loss is therefore already scheduled, and the conditions have to be judged when it fires, not
// when the player falls.
TEST(PlayerLoss, IgnoredWhenUpAgainHiddenStickThrowingOrWinning) {
  enum What { GotUp, StickHidden, Throwing, WinPending };
  for (What what : {GotUp, StickHidden, Throwing, WinPending}) {
    SCOPED_TRACE(what);
    PlayerWorld w;
    w.balance().SetState(BalanceState::Unpinned);
    w.ctx.Seconds(0.5);
    if (what == GotUp) w.balance().SetState(BalanceState::Puppet);
    if (what == StickHidden) w.stick->gameObject()->SetActive(false);
    if (what == Throwing) w.player->isThrowing = true;
    // Five seconds keeps the win pending through the whole test, which ends 1.5 s after the fall.
    if (what == WinPending) w.hud().Invoke("ShowWin", 5.0f);
    w.ctx.Seconds(1.0);
    EXPECT_EQ(w.analytics.Count("MissionFailed"), 0);
    EXPECT_FALSE(w.hud().revivePopup->activeSelf());
    EXPECT_FALSE(w.hud().losePopup->activeSelf());
    EXPECT_TRUE(w.motion->enabled());
  }
}

TEST(PlayerRevive, ScoresTwiceAndPutsTheRigBack) {
  PlayerWorld w;
  w.rig().SwitchToActiveMode();
  w.balance().SetState(BalanceState::Unpinned);
  w.ctx.Seconds(1.2);
  ASSERT_TRUE(w.hud().revivePopup->activeSelf());
  Projectile::inst->transform()->SetParent(nullptr);  // the ball was dropped
  // Leaves the stick pushed to the right, so that the zero input after the revive shows a real
  // reset and not a stick that was never touched.
  w.stick->OnPointerDown({100, 100});
  w.stick->OnDrag({200, 100});
  const int score = w.store().GetScore();

  PlayerTrigger::instance->Revive();
  // Two awards of 150.
  EXPECT_EQ(w.store().GetScore(), score + 300);
  EXPECT_EQ(w.balance().state(), BalanceState::Puppet);
  EXPECT_TRUE(w.rig().isAlive());
  EXPECT_TRUE(w.motion->enabled());
  EXPECT_EQ(w.stick->input(), Vector2::zero());
  EXPECT_TRUE(w.player->shield->isOn());
  // The return to kinematic mode and to the normal speed is checked only after these frames, not
  // straight after the call.
  w.ctx.Frames(2);
  EXPECT_EQ(w.rig().currentMode(), RagdollMode::Kinematic);
  EXPECT_EQ(w.motion->moveSpeed, w.player->movementSpeed);  // the re-enable runs after the boost
  EXPECT_EQ(Projectile::inst->transform()->parent(), w.player->activeHand.get());
  EXPECT_EQ(Projectile::inst->transform()->localPosition(), Vector3::zero());
  EXPECT_FALSE(w.player->isThrowing);
  w.ctx.Seconds(4.1);
  EXPECT_FALSE(w.player->shield->isOn());
}

// The receiver is matched by its rig, pm. The stranger's rig is not in allAllyPuppets, so the list
// keeps its entry; the ally's rig is, so it is taken out. Either way nextPlayer is set.
TEST(PlayerNextReceiver, LeavesTheAllyRigsOrTakesOneOff) {
  PlayerWorld w;
  GameObject* allyGo = GameObject::Create("Ally");
  allyGo->SetLayer(11);
  auto* allyRig = allyGo->AddComponent<RagdollRig>();
  auto* ally = allyGo->AddComponent<NavMeshPuppetAlly>();
  GameObject* strangerGo = GameObject::Create("Stranger");
  auto* stranger = strangerGo->AddComponent<NavMeshPuppetAlly>();
  stranger->pm = strangerGo->AddComponent<RagdollRig>();
  w.player->allAllyPuppets.emplace_back(allyRig);
  // Must be set before SetNextPlayer(ally), or there would be no listed rig to take off.
  ally->pm = allyRig;

  w.player->SetNextPlayer(stranger);
  EXPECT_EQ(w.player->nextPlayer.get(), stranger);
  EXPECT_EQ(w.player->allAllyPuppets.size(), 1u);
  w.player->SetNextPlayer(ally);
  EXPECT_EQ(w.player->nextPlayer.get(), ally);
  EXPECT_TRUE(w.player->allAllyPuppets.empty());
}

TEST(PlayerShield, SwitchingOnFreesAndScoresAndItsAnimatorShowsIt) {
  PlayerWorld w;
  Shield& shield = *w.player->shield;
  const int score = w.store().GetScore();
  shield.EnableShield();
  // Half a second at 60 frames a second, enough for the bubble to grow past half size; the same
  // wait after switching off lets it shrink almost to nothing.
  w.ctx.Frames(30);
  EXPECT_EQ(w.store().GetScore(), score + 150);
  EXPECT_EQ(shield.anim->GetCurrentStateName(), "ShieldTurnOn");
  EXPECT_GT(shield.anim->transform()->localScale().x, 0.5f);
  shield.DisableShield();
  w.ctx.Frames(30);
  EXPECT_EQ(shield.anim->GetCurrentStateName(), "ShieldTurnOff");
  EXPECT_LT(shield.anim->transform()->localScale().x, 0.1f);
}

}  // namespace
}  // namespace endzone
