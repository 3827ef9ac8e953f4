// SkinnedMeshUpdater: moves a skinned body onto another skeleton by bone
// name (a body handed from one character's rig to another's).
#pragma once

#include "platform/engine.h"

namespace endzone {

class SkinnedMeshRenderer;

class SkinnedMeshUpdater : public Component {
 public:
  Ref<SkinnedMeshRenderer> original;
  Ref<SkinnedMeshRenderer> target;
  Ref<Transform> root;

  // `target` takes `origin`'s bones as found by name among the active
  // transforms under `skeletonRoot` (itself included); a bone with no such
  // name is left out, so the list can come out shorter.
  static void ReplaceBones(SkinnedMeshRenderer* origin, SkinnedMeshRenderer* target, Transform* skeletonRoot);
  // The first skinned body below this object takes `newMeshRenderer`'s mesh,
  // and bone i becomes the first transform here named as its bone i.
  void UpdateMeshRenderer(SkinnedMeshRenderer* newMeshRenderer);

 protected:
  void Update() override;
};

}  // namespace endzone
