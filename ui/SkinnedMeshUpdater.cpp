/*
 * Rebinds skinned meshes by matching bone names against a transform hierarchy, in two ways.
 * ReplaceBones searches active transforms through a map and leaves out bones it can't match, while
 * UpdateMeshRenderer also swaps the mesh, searches inactive transforms too and keeps a null for
 * each unmatched bone. Both walk depth first, parent before children, so the first of several
 * equal names wins.
 */
#include "ui/SkinnedMeshUpdater.h"

#include <map>
#include <string>
#include <vector>

#include "platform/joystick.h"
#include "platform/registration.h"
#include "platform/rendering.h"

namespace endzone {

namespace {

void CollectActive(Transform* t, std::map<std::string, Transform*, std::less<>>& byName) {
  if (!t->gameObject()->activeInHierarchy()) return;
  // An existing entry is left alone: of two transforms named "Hand", the one met first stays.
  byName.try_emplace(t->gameObject()->name, t);
  for (int i = 0; i < t->childCount(); ++i) CollectActive(t->GetChild(i), byName);
}

void CollectAll(Transform* t, std::vector<Transform*>& out) {
  out.push_back(t);
  for (int i = 0; i < t->childCount(); ++i) CollectAll(t->GetChild(i), out);
}

}  // namespace

void SkinnedMeshUpdater::ReplaceBones(SkinnedMeshRenderer* origin, SkinnedMeshRenderer* target,
                                      Transform* skeletonRoot) {
  if (!origin || !target || !skeletonRoot) return;
  std::map<std::string, Transform*, std::less<>> byName;
  CollectActive(skeletonRoot, byName);
  std::vector<Ref<Transform>> bones;
  for (const Ref<Transform>& bone : origin->bones()) {
    Transform* b = bone.get();
    if (!b) continue;
    if (auto it = byName.find(b->gameObject()->name); it != byName.end()) bones.emplace_back(it->second);
  }
  target->SetBones(std::move(bones));
}

void SkinnedMeshUpdater::UpdateMeshRenderer(SkinnedMeshRenderer* newMeshRenderer) {
  if (!newMeshRenderer) return;
  auto* mine = GetComponentInChildren<SkinnedMeshRenderer>(true);
  if (!mine) return;
  // Mesh and bone list come from the same renderer because vertex weights refer to bones by index.
  mine->sharedMesh = newMeshRenderer->sharedMesh;
  std::vector<Transform*> all;
  CollectAll(transform(), all);
  std::vector<Ref<Transform>> bones;
  bones.reserve(newMeshRenderer->bones().size());
  for (const Ref<Transform>& bone : newMeshRenderer->bones()) {
    Transform* match = nullptr;
    if (Transform* b = bone.get())
      for (Transform* t : all)
        if (t->gameObject()->name == b->gameObject()->name) {
          match = t;
          break;
        }
    // A null still takes its slot: if the second of bones A, B, C has no match, the list is A,
    // null, C and C keeps index 2.
    bones.emplace_back(match);
  }
  mine->SetBones(std::move(bones));
}

void SkinnedMeshUpdater::Update() {
  // Unset references are harmless here, since ReplaceBones returns early on a null.
  if (Input::GetKeyDown("Space")) ReplaceBones(original.get(), target.get(), root.get());
}

ENDZONE_REGISTER(SkinnedMeshUpdater, t) {
  t.Field("original", &SkinnedMeshUpdater::original, "the skinned body whose bones are looked up by name (on Space)");
  t.Field("target", &SkinnedMeshUpdater::target, "the skinned body that takes them");
  t.Field("root", &SkinnedMeshUpdater::root, "the skeleton the bones are found under");
}

}  // namespace endzone
