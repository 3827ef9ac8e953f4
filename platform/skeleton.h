// The humanoid skeleton every character shares: bone names, parents and the
// rest pose. The animation kind poses these bones on a character's target
// skeleton, the ragdoll kind builds one body per bone and follows them, and
// the renderer skins the body mesh to them.
//
// Rest pose: a T-pose facing +Z, feet on y = 0, about 1.8 units tall, every
// bone's local rotation the identity. A bone points from its joint towards
// the joint of its first child (arms along -X/+X, legs and spine along Y).
// Left is -X.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/math.h"

namespace endzone {

class Transform;

enum class Bone : uint8_t {
  Hips,
  Spine,
  Head,
  LeftUpperArm,
  LeftLowerArm,
  LeftHand,
  RightUpperArm,
  RightLowerArm,
  RightHand,
  LeftUpperLeg,
  LeftLowerLeg,
  RightUpperLeg,
  RightLowerLeg,
  Count
};
inline constexpr int kBoneCount = int(Bone::Count);

struct BoneDef {
  std::string_view name;  // object name in the scene hierarchy
  Bone parent;            // Hips is its own parent: the root bone
  Vector3 restLocal;      // joint position relative to the parent joint
  Vector3 tip;            // from this joint to the end of the bone, in bone space
  float radius;           // thickness of the limb (body colliders, the mesh)
};

// Indexed by Bone.
inline constexpr std::array<BoneDef, kBoneCount> kBones = {{
    {"character_Hips_W", Bone::Hips, {0.0f, 1.0f, 0.0f}, {0.0f, 0.22f, 0.0f}, 0.15f},
    {"mixamorig1:Spine1", Bone::Hips, {0.0f, 0.22f, 0.0f}, {0.0f, 0.33f, 0.0f}, 0.17f},
    {"mixamorig1:Head", Bone::Spine, {0.0f, 0.40f, 0.0f}, {0.0f, 0.25f, 0.0f}, 0.12f},
    {"mixamorig1:LeftArm", Bone::Spine, {-0.20f, 0.30f, 0.0f}, {-0.28f, 0.0f, 0.0f}, 0.055f},
    {"mixamorig1:LeftForeArm", Bone::LeftUpperArm, {-0.28f, 0.0f, 0.0f}, {-0.25f, 0.0f, 0.0f}, 0.045f},
    {"mixamorig1:LeftHand", Bone::LeftLowerArm, {-0.25f, 0.0f, 0.0f}, {-0.12f, 0.0f, 0.0f}, 0.045f},
    {"mixamorig1:RightArm", Bone::Spine, {0.20f, 0.30f, 0.0f}, {0.28f, 0.0f, 0.0f}, 0.055f},
    {"mixamorig1:RightForeArm", Bone::RightUpperArm, {0.28f, 0.0f, 0.0f}, {0.25f, 0.0f, 0.0f}, 0.045f},
    {"mixamorig1:RightHand", Bone::RightLowerArm, {0.25f, 0.0f, 0.0f}, {0.12f, 0.0f, 0.0f}, 0.045f},
    {"mixamorig1:LeftUpLeg", Bone::Hips, {-0.11f, -0.06f, 0.0f}, {0.0f, -0.44f, 0.0f}, 0.075f},
    {"mixamorig1:LeftLeg", Bone::LeftUpperLeg, {0.0f, -0.44f, 0.0f}, {0.0f, -0.48f, 0.0f}, 0.06f},
    {"mixamorig1:RightUpLeg", Bone::Hips, {0.11f, -0.06f, 0.0f}, {0.0f, -0.44f, 0.0f}, 0.075f},
    {"mixamorig1:RightLeg", Bone::RightUpperLeg, {0.0f, -0.44f, 0.0f}, {0.0f, -0.48f, 0.0f}, 0.06f},
}};

inline const BoneDef& BoneInfo(Bone b) {
  return kBones[size_t(b)];
}

// Finds the bones under `root` by name (Hips is root's child), making any
// that are missing in the rest pose. Fills `out` indexed by Bone.
bool BuildSkeleton(Transform* root, std::array<Transform*, kBoneCount>& out);

}  // namespace endzone
