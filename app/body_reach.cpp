/*
 * Measures the ragdolls after each physics step through a listener that the constructor adds to
 * the world and the destructor removes. Each step widens one running Extent, which Restart hands
 * back and clears. The rig list is kept between steps and rebuilt only on the first step after
 * construction or a Restart, so a rig made in between is not measured.
 */
#include "app/body_reach.h"

#include <algorithm>
#include <cstdio>

#include "platform/ragdoll.h"

namespace endzone {

BodyReach::BodyReach(PhysicsWorld* world) : world_(world) {
  if (world_) world_->AddListener(this);
  found_.reserve(64);
  rigs_.reserve(64);
}

BodyReach::~BodyReach() {
  if (world_) world_->RemoveListener(this);
}

// Copies the extent before clearing it and only marks the rig list stale; the search itself waits
// for the next physics step.
BodyReach::Extent BodyReach::Restart() {
  Extent last = extent_;
  extent_ = Extent{};
  stale_ = true;
  return last;
}

void BodyReach::PostPhysicsStep(float) {
  if (stale_) {
    found_.clear();
    Object::FindObjectsOfType(found_, true);  // a rig shown later counts too
    rigs_.assign(found_.begin(), found_.end());
    stale_ = false;
  }
  for (const Ref<RagdollRig>& r : rigs_) {
    const RagdollRig* rig = r.get();
    if (!rig || !rig->gameObject()->activeInHierarchy() || !rig->built() || rig->currentMode() == RagdollMode::Disabled)
      continue;
    for (int b = 0; b < kBoneCount; ++b) {
      const Rigidbody* body = rig->body(Bone(b));
      if (!body || !body->enabled()) continue;
      // A part is a capsule from its joint along its bone, its ends rounded.
      const BoneDef& def = BoneInfo(Bone(b));
      const float len = def.tip.magnitude();
      const Vector3 dir = len > 1e-6f ? def.tip / len : Vector3::zero();
      // Pulling both ends in by the radius makes the rounded surface end at the joint and the tip:
      // length 0.4 and radius 0.1 give a segment from 0.1 to 0.3. The cap at half the length stops
      // the ends of a short, thick part from crossing.
      const float inset = std::min(def.radius, 0.5f * len);
      const Transform& t = *body->transform();
      const Vector3 a = t.TransformPoint(dir * inset), e = t.TransformPoint(def.tip - dir * inset);
      const Vector3 r3{def.radius, def.radius, def.radius};
      const Vector3 lo = Vector3::Min(a, e) - r3, hi = Vector3::Max(a, e) + r3;
      const float centre = body->worldCenterOfMass().y;
      if (!extent_.seen) {
        extent_.seen = true;
        extent_.min = lo;
        extent_.max = hi;
        // Starting a metre too high makes the comparison below succeed for the first part, so its
        // name and time are filled in too.
        extent_.lowestCentre = centre + 1.0f;  // taken just below
      }
      extent_.min = Vector3::Min(extent_.min, lo);
      extent_.max = Vector3::Max(extent_.max, hi);
      if (centre < extent_.lowestCentre) {
        extent_.lowestCentre = centre;
        extent_.lowestTime = float(Time::time());
        std::snprintf(extent_.lowestPart, sizeof extent_.lowestPart, "%s/%s", rig->gameObject()->name.c_str(),
                      body->gameObject()->name.c_str());
      }
    }
  }
}

}  // namespace endzone
