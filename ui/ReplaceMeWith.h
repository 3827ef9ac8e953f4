// ReplaceMeWith: puts the experiment groups' looks and rules on one
// character (player, ally, chaser) or on the stadium and camera, on its
// first frame: old or new kit, helmet, ball and stands, the pass marker, the
// follow camera's framing, run speeds, a sturdier player, chasers that always
// knock or chase at once, and each body's skin or textured kit. Every
// reference is optional; a step whose reference is unset is skipped. The
// chaser's parts (its navigation puppet, its hands) are reached by their
// registered names, so this component needs none of their classes.
#pragma once

#include "platform/engine.h"
#include "platform/rendering.h"

namespace endzone {

class MeshRenderer;
class SkinnedMeshRenderer;
class VirtualCamera;

class ReplaceMeWith : public Component {
 public:
  static constexpr Color kEnemySide{0.5f, 0.1f, 0.1f, 1};
  static constexpr Color kAllySide{0.13f, 0.13f, 0.13f, 1};
  static constexpr Vector3 kOldFollowOffset{0, 6.39f, -7.45f};
  // The old framing sits higher with no look-ahead, so it aims further ahead
  // to keep the next 20 m of field below the HUD.
  static constexpr Vector3 kOldLookAtOffset{0, 0, 3.0f};
  static constexpr float kFastSpeed = 4.0f;          // a chaser's agent with flag E and when chasing at once
  static constexpr float kFastPlayerSpeed = 5.0f;    // the player with flag E
  static constexpr float kFastAnimation = 1.2f;      // "StateSpeedMultiplier" with flag E
  static constexpr float kSturdyKnockOut = 30.0f;    // the player's knock-out distance with flag G
  static constexpr float kSturdyPinFalloff = 10.0f;  // and his pin distance fall-off

  bool isEnemy = false;
  Ref<SkinnedMeshRenderer> skinnedRenderer;
  Ref<GameObject> oldHelmet;
  Ref<GameObject> newHelmet;
  bool inevitableKillOnCatch = false;
  bool instantTargetFollow = false;
  MaterialPtr oldBallMaterial;
  Ref<MeshRenderer> ballRenderer;
  Ref<GameObject> coneIndicator;
  Ref<GameObject> releaseIndicator;
  Ref<GameObject> newField;
  Ref<GameObject> newTribune;
  Ref<GameObject> oldTribune;
  Ref<VirtualCamera> vcam;
  MaterialPtr blackSkin;
  MaterialPtr whiteSkin;
  MaterialPtr yellowSkin;
  Ref<SkinnedMeshRenderer> body;
  Ref<MeshRenderer> helmet;
  Ref<MeshRenderer> shoulder1;
  Ref<MeshRenderer> shoulder2;

  // Scheduled 0.1 s after the first frame when `instantTargetFollow`.
  void FollowPlayer();

 protected:
  void Start() override;

 private:
  bool IsPlayer() const;
  void OldLook();
  void FasterRunners();
  void SturdierPlayer();
  void Skin();
};

}  // namespace endzone
