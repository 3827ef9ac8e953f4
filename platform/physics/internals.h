// The Bullet side of physics for the engine's own kinds (the ragdoll rig):
// a body's Bullet object and joints that the caller owns. Not for game code.
#pragma once

#include "platform/physics.h"
#include "platform/physics/bullet_convert.h"

namespace endzone {

class PhysicsInternals {
 public:
  // Null until the world has built the body (at the next step or ray cast).
  static btRigidBody* BulletBody(const Rigidbody& rb) { return rb.body_.get(); }
  // The Bullet body's frame in its object's space, as last built: right even
  // before the body's first step has placed the Bullet body.
  static btTransform BodyFrameLocal(const Rigidbody& rb) { return ToBt(rb.comLocalPos_, rb.comLocalRot_); }
  // A joint between two built bodies; the world drops it with either body.
  static void AddConstraint(PhysicsWorld& w, btTypedConstraint* c, bool disableCollisionsBetweenLinked) {
    w.AddConstraint(c, disableCollisionsBetweenLinked);
  }
  static void RemoveConstraint(PhysicsWorld& w, btTypedConstraint* c) { w.RemoveConstraint(c); }
};

}  // namespace endzone
