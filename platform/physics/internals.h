// The Bullet side of physics for the engine's own kinds (the ragdoll rig):
// a body's Bullet object and joints that the caller owns. Not for game code.
#pragma once

#include "platform/physics.h"

namespace endzone {

class PhysicsInternals {
 public:
  // Null until the world has built the body (at the next step or ray cast).
  static btRigidBody* BulletBody(const Rigidbody& rb) { return rb.body_.get(); }
  // A joint between two built bodies; the world drops it with either body.
  static void AddConstraint(PhysicsWorld& w, btTypedConstraint* c, bool disableCollisionsBetweenLinked) {
    w.AddConstraint(c, disableCollisionsBetweenLinked);
  }
  static void RemoveConstraint(PhysicsWorld& w, btTypedConstraint* c) { w.RemoveConstraint(c); }
};

}  // namespace endzone
