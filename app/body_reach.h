// Where the characters' body parts went: after every physics step, the
// lowest centre of any ragdoll part and the box their surfaces stayed in.
// The run report gives it per attempt (`--report`, "bodies"), so a script
// can tell a limb under the field or in the stands from the report alone.
#pragma once

#include <vector>

#include "platform/engine.h"
#include "platform/physics.h"

namespace endzone {

class RagdollRig;

class BodyReach final : public PhysicsStepListener {
 public:
  struct Extent {
    bool seen = false;         // any part was measured
    float lowestCentre = 0;    // metres; the field's top is 0
    char lowestPart[96] = {};  // "Rig/part"
    float lowestTime = 0;      // game seconds
    Vector3 min, max;          // of the parts' surfaces
  };

  explicit BodyReach(PhysicsWorld* world);
  ~BodyReach() override;
  BodyReach(const BodyReach&) = delete;
  BodyReach& operator=(const BodyReach&) = delete;

  // A new attempt began (a scene was loaded): what the last one reached,
  // and measuring starts afresh with the new scene's rigs.
  Extent Restart();
  const Extent& extent() const { return extent_; }

  void PostPhysicsStep(float dt) override;

 private:
  PhysicsWorld* world_;
  std::vector<RagdollRig*> found_;
  std::vector<Ref<RagdollRig>> rigs_;
  bool stale_ = true;
  Extent extent_;
};

}  // namespace endzone
