/*
 * Applies the experiment flags held by GroupSetupController to one object when it starts. Start
 * tests the flags and this object's own switches in turn and hands the larger changes to helpers.
 * Some steps work on the object's own references, while others reach the player through
 * PlayerTrigger::instance or a chaser's parts through fields looked up by name. FollowPlayer is
 * the one step that comes later, from a timer.
 */
#include "ui/ReplaceMeWith.h"

#include <vector>

#include "flow/GroupSetupController.h"
#include "platform/animation.h"
#include "platform/camera.h"
#include "platform/navigation.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "player/PlayerTrigger.h"
#include "player/PuppetLocomotion.h"

namespace endzone {

namespace {

// The chaser's navigation puppet: the first below `self`, by its registered
// name; null when there is none (or no chaser type is built in).
Component* FirstPuppet(const Component* self) {
  std::vector<Component*> found;
  self->gameObject()->GetComponentsInChildren("NavMeshPuppet", found);
  return found.empty() ? nullptr : found.front();
}

// Reads a Ref<T> field from a component whose class is not known here. A null component, a field
// that is not found and an empty reference all come back as null, so callers need a single test.
template <class T>
T* RefField(Component* c, std::string_view name) {
  Ref<T>* r = c ? c->FieldByName<Ref<T>>(name) : nullptr;
  return r ? r->get() : nullptr;
}

// A null material is skipped, so callers can pass a renderer's material without checking it first.
void Tint(Material* m, Color c) {
  if (!m) return;
  m->SetColor("_Color", c);
  m->SetFloat("_MainTexOpacity", 1.0f);
}

}  // namespace

// The player has no flag of his own: he is told apart by having a ball renderer, no cone indicator
// and isEnemy off. Setting a cone indicator on his object would therefore make FasterRunners pass
// him by.
bool ReplaceMeWith::IsPlayer() const {
  return !isEnemy && !coneIndicator && ballRenderer;
}

void ReplaceMeWith::Start() {
  GroupSetupController* groups = &GroupSetupController::InstOrLaunchDefaults();
  if (isEnemy && groups->rawAutoKick)
    if (auto* balance = GetComponentInChildren<BalanceBehaviour>())
      if (RagdollRig* rig = balance->rig()) rig->SwitchToActiveMode();
  // B, C and D act when they are off: the scene is laid out with the new look, and a missing flag
  // puts the old one back. E and G act when they are on.
  if (!groups->B) OldLook();
  // The release marker is hidden only where a cone exists to take its place, so a character
  // without one keeps the marker it has.
  if (!groups->C && coneIndicator) {
    coneIndicator->SetActive(true);
    if (releaseIndicator) releaseIndicator->SetActive(false);
  }
  if (!groups->D)
    if (VirtualCamera* cam = vcam.get()) {
      Debug::Log("Resetting camera to old settings");
      cam->followOffset = kOldFollowOffset;
      cam->lookAtOffset = kOldLookAtOffset;
      cam->lookaheadTime = 0.0f;
      cam->lookaheadIgnoreY = false;
    }
  if (groups->E) FasterRunners();
  if (groups->G && ballRenderer) SturdierPlayer();
  if (inevitableKillOnCatch) {
    // Hands are found by registered name and written through the field pointer, which leads into
    // the hand itself. Hands that are inactive or disabled at this moment keep their own setting.
    std::vector<Component*> hands;
    gameObject()->GetComponentsInChildren("HandCatch", hands);
    for (Component* hand : hands)
      if (hand->isActiveAndEnabled())
        if (bool* kill = hand->FieldByName<bool>("inevitableKill")) *kill = true;
  }
  if (instantTargetFollow) Invoke("FollowPlayer", 0.1f);
  if (body) Skin();
}

void ReplaceMeWith::OldLook() {
  GroupSetupController* groups = GroupSetupController::inst;
  if (SkinnedMeshRenderer* r = skinnedRenderer.get()) {
    // The old kit is one plain material over the whole body.
    MaterialPtr old = isEnemy ? groups->enemyMaterialOld : groups->allyMaterialOld;
    // Each material slot gets the same material, so a body with four slots gets four references to
    // it, and one with none still gets one. A null old material leaves the renderer as it is.
    if (old) r->SetSharedMaterials(std::vector<MaterialPtr>(size_t(std::max(1, r->materialCount())), old));
  }
  // The new helmet is hidden only when there is an old one to show, so nobody ends up bareheaded
  // through an unset reference.
  if (oldHelmet) {
    oldHelmet->SetActive(true);
    if (newHelmet) newHelmet->SetActive(false);
  }
  if (oldBallMaterial)
    if (MeshRenderer* ball = ballRenderer.get()) ball->SetSharedMaterial(oldBallMaterial);
  // The stands hang on newField: where it is unset, both stands stay as they are even if their own
  // references are set.
  if (newField) {
    newField->SetActive(false);
    if (newTribune) newTribune->SetActive(false);
    if (oldTribune) oldTribune->SetActive(true);
  }
}

// Flag E: a chaser's agent gets 4 m/s and the player 5 m/s, both with the animation sped up to
// match. Allies are neither, so they leave at the IsPlayer test with their speed unchanged.
void ReplaceMeWith::FasterRunners() {
  if (isEnemy) {
    Component* puppet = FirstPuppet(this);
    if (!puppet) return;
    if (NavMeshAgent* agent = RefField<NavMeshAgent>(puppet, "agent")) agent->speed = kFastSpeed;
    if (Animator* anim = RefField<Animator>(puppet, "animator")) anim->SetFloat("StateSpeedMultiplier", kFastAnimation);
    return;
  }
  if (!IsPlayer()) return;
  PlayerTrigger* player = PlayerTrigger::instance;
  if (!player) return;
  // The speed is held both by PlayerTrigger and by the locomotion, so the two are set together to
  // keep them equal.
  player->movementSpeed = kFastPlayerSpeed;
  if (PuppetLocomotion* motion = player->motion.get()) motion->moveSpeed = kFastPlayerSpeed;
  if (Animator* anim = player->anim.get()) anim->SetFloat("StateSpeedMultiplier", kFastAnimation);
}

// Flag G: Start calls this on the object that has the ball renderer, but the changes go to the
// parts PlayerTrigger::instance refers to, not to this object's own.
void ReplaceMeWith::SturdierPlayer() {
  PlayerTrigger* player = PlayerTrigger::instance;
  if (!player) return;
  if (BalanceBehaviour* balance = player->puppet.get()) {
    balance->knockOutDistance = kSturdyKnockOut;
    balance->knockOutOnUnpinned = false;
  }
  if (RagdollRig* rig = player->ownPupMaster.get()) rig->pinDistanceFalloff = kSturdyPinFalloff;
}

void ReplaceMeWith::FollowPlayer() {
  Component* puppet = FirstPuppet(this);
  if (!puppet) return;
  if (bool* follow = puppet->FieldByName<bool>("activeFollow")) *follow = true;
  // A weight of 0 takes animator layer 1 out of the blend.
  if (Animator* anim = RefField<Animator>(puppet, "animator")) anim->SetLayerWeight(1, 0.0f);
  if (RagdollRig* rig = RefField<RagdollRig>(puppet, "pm")) rig->SwitchToActiveMode();
  // This is the same speed FasterRunners gives a chaser, so with flag E on as well the agent stays
  // at 4 m/s.
  if (NavMeshAgent* agent = RefField<NavMeshAgent>(puppet, "agent")) agent->speed = kFastSpeed;
}

// Start calls this only when `body` is set, which is why `b` is used without a check. Textured
// kits use fixed material slots; otherwise only the skin in slot 0 changes, drawn at random.
void ReplaceMeWith::Skin() {
  SkinnedMeshRenderer* b = body.get();
  GroupSetupController* groups = GroupSetupController::inst;
  if (groups->isTexturedMaterials) {
    constexpr Color white{1, 1, 1, 1};
    if (whiteSkin && b->materialCount() > 0) b->SetMaterial(0, whiteSkin);
    // Slots are 0 skin, 1 side colour, 2 and 3 white, with a white emission on 3 and 4. Each step
    // checks the count first, so a body with three materials stops after slot 2.
    const int n = b->materialCount();
    if (n > 1) Tint(b->material(1), isEnemy ? kEnemySide : kAllySide);
    if (n > 2) Tint(b->material(2), white);
    if (n > 3) {
      Tint(b->material(3), white);
      b->material(3)->SetColor("_EmissionColor", white);
    }
    if (n > 4) b->material(4)->SetColor("_EmissionColor", white);
    for (const Ref<MeshRenderer>& pad : {shoulder1, shoulder2, helmet})
      if (MeshRenderer* r = pad.get()) Tint(r->material(), white);
    return;
  }
  // Slot 0 must exist before a skin can be put in it.
  if (b->materialCount() == 0) return;
  // One draw gives each skin a third of the chances. If the skin drawn is unset the body keeps its
  // present material; there is no second draw.
  switch (Random::Range(0, 3)) {
    case 0:
      if (whiteSkin) b->SetMaterial(0, whiteSkin);
      break;
    case 1:
      if (blackSkin) b->SetMaterial(0, blackSkin);
      Debug::Log(gameObject()->name);
      break;
    default:
      if (yellowSkin) b->SetMaterial(0, yellowSkin);
      break;
  }
}

ENDZONE_REGISTER(ReplaceMeWith, t) {
  t.Field("isEnemy", &ReplaceMeWith::isEnemy,
          "this character is an enemy (chaser or opponent): enemy kit and side colour, the enemies' speed");
  t.Field("skinnedRenderer", &ReplaceMeWith::skinnedRenderer,
          "the body that takes the old kit (one plain material) when `B` is off");
  t.Field("oldHelmet", &ReplaceMeWith::oldHelmet, "the old helmet, shown when `B` is off");
  t.Field("newHelmet", &ReplaceMeWith::newHelmet, "the new helmet, hidden when `B` is off");
  t.Field("inevitableKillOnCatch", &ReplaceMeWith::inevitableKillOnCatch,
          "this chaser's hands always knock the carrier over on a grab");
  t.Field("instantTargetFollow", &ReplaceMeWith::instantTargetFollow,
          "this chaser chases at once (0.1 s after its first frame), at 4 m/s");
  t.Field("oldBallMaterial", &ReplaceMeWith::oldBallMaterial, "the ball's material when `B` is off");
  t.Field("ballRenderer", &ReplaceMeWith::ballRenderer,
          "the ball's renderer; set only on the player's (with no cone indicator and not an enemy)");
  t.Field("coneIndicator", &ReplaceMeWith::coneIndicator, "the old pass marker, shown when `C` is off");
  t.Field("releaseIndicator", &ReplaceMeWith::releaseIndicator, "the new pass marker, hidden when `C` is off");
  t.Field("newField", &ReplaceMeWith::newField, "the new field, hidden when `B` is off");
  t.Field("newTribune", &ReplaceMeWith::newTribune, "the new stands, hidden when `B` is off");
  t.Field("oldTribune", &ReplaceMeWith::oldTribune, "the old stands, shown when `B` is off");
  t.Field("vcam", &ReplaceMeWith::vcam, "the follow camera, put back to its old framing when `D` is off");
  t.Field("blackSkin", &ReplaceMeWith::blackSkin, "a skin material drawn for the body, one chance in three");
  t.Field("whiteSkin", &ReplaceMeWith::whiteSkin,
          "a skin material drawn for the body, one chance in three; always with textured kits");
  t.Field("yellowSkin", &ReplaceMeWith::yellowSkin, "a skin material drawn for the body, one chance in three");
  t.Field("body", &ReplaceMeWith::body,
          "the body whose skin (first material) is set; with textured kits its kit parts are tinted too");
  t.Field("helmet", &ReplaceMeWith::helmet, "the helmet tinted white with textured kits");
  t.Field("shoulder1", &ReplaceMeWith::shoulder1, "a shoulder pad tinted white with textured kits");
  t.Field("shoulder2", &ReplaceMeWith::shoulder2, "the other shoulder pad tinted white with textured kits");
  // The name matches the string Start passes to Invoke, so rename both together.
  t.Op("FollowPlayer", &ReplaceMeWith::FollowPlayer);
}

}  // namespace endzone
