// PuppetLocomotion: turns the on-screen joystick into running. Every physics
// step it turns the player's target character towards the stick, moves its
// kinematic body forward at a smoothed speed, feeds "Speed" to the animator,
// hides the tutorial hint once the player runs, and asks the player
// controller for a pass when the finger is lifted after running. Letting go
// of the stick stops the runner in the next step.
//
// Steering frame: the main camera's yaw (the object tagged "MainCamera"),
// identity when the scene has none.
#pragma once

#include "platform/engine.h"

namespace endzone {

class Animator;
class Camera;
class Rigidbody;
class VirtualJoystick;

class PuppetLocomotion : public Component {
 public:
  enum class RotationMode : int { Smooth = 0, Linear = 1 };

  Ref<Camera> cameraController;
  Ref<VirtualJoystick> stick;
  float accelerationTime = 0.2f;
  float turnTime = 0.2f;
  bool walkByDefault = true;
  RotationMode rotationMode = RotationMode::Smooth;
  float moveSpeed = 3.0f;
  Ref<GameObject> tutorialPop;
  Ref<Rigidbody> rgbd;
  Ref<Animator> animator;
  float speed = 0.0f;
  float angleVel = 0.0f;
  float speedVel = 0.0f;
  Vector3 linearTargetDirection;
  bool startedRun = false;

  // The pace the body ran at in the last step (0 to 1): the stick's, times
  // the smoothed speed.
  float drive() const { return drive_; }

  Vector3 GetInputVectorJoystick() const;
  Vector3 GetInputVectorRaw() const;

 protected:
  void Start() override;
  void FixedUpdate() override;

 private:
  void Rotate();
  void Move();
  Quaternion SteeringFrame() const;
  bool FingerOnStick() const;
  float drive_ = 0.0f;
};

}  // namespace endzone
