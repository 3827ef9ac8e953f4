/*
 * Fits a fixed table of bones onto a transform tree, keeping a child whose name matches and
 * creating a missing one at its rest offset.
 */
#include "platform/skeleton.h"

#include "platform/engine.h"

namespace endzone {

bool BuildSkeleton(Transform* root, std::array<Transform*, kBoneCount>& out) {
  for (int i = 0; i < kBoneCount; ++i) {
    const BoneDef& def = kBones[size_t(i)];
    // Parents must come before their children in kBones: `out[def.parent]` is already filled here.
    Transform* parent = i == 0 ? root : out[size_t(def.parent)];
    Transform* found = parent->Find(std::string(def.name));
    if (!found) {
      GameObject* go = GameObject::Create(std::string(def.name));
      go->SetLayer(root->gameObject()->layer());
      go->transform()->SetParent(parent, false);
      go->transform()->SetLocalPosition(def.restLocal);
      found = go->transform();
    }
    out[size_t(i)] = found;
  }
  return true;
}

}  // namespace endzone
