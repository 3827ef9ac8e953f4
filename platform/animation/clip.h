// Clips and controllers as the animator reads them. Private to the kind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"
#include "platform/skeleton.h"

namespace endzone::anim {

// One float per animated quantity. Bones are Euler offsets in degrees from
// the rest pose (applied Z, then X, then Y); the hips also carry a position
// offset; the object channels offset its local pose (scale is a factor).
inline constexpr int kBoneChannels = kBoneCount * 3;
inline constexpr int kHipsPosition = kBoneChannels;        // 3
inline constexpr int kObjectPosition = kHipsPosition + 3;  // 3
inline constexpr int kObjectRotation = kObjectPosition + 3;
inline constexpr int kObjectScale = kObjectRotation + 3;
inline constexpr int kFloatSlot = kObjectScale + 3;  // named float properties
inline constexpr int kFloatSlots = 8;
inline constexpr int kChannels = kFloatSlot + kFloatSlots;
static_assert(kChannels <= 64, "channel masks are 64-bit");

inline constexpr uint64_t kBoneMask = (uint64_t(1) << kObjectPosition) - 1;
inline constexpr uint64_t kObjectMask = ((uint64_t(1) << kFloatSlot) - 1) & ~kBoneMask;
inline constexpr uint64_t kFloatMask = ~(kBoneMask | kObjectMask) & ((uint64_t(1) << kChannels) - 1);

inline float ChannelDefault(int c) {
  return c >= kObjectScale && c < kObjectScale + 3 ? 1.0f : 0.0f;
}

// "LeftUpperLeg.x", "Hips.py", "position.y", "rotation.z", "scale.x",
// "scale" (all three, returned as the first with `uniform`), or a bare word
// for a float property ("alpha"). -1 when the name cannot be a channel.
int ChannelIndex(std::string_view name, bool* uniform);
// Float property names by slot; interned on first use, up to kFloatSlots.
int FloatSlot(std::string_view property);
std::string_view FloatSlotName(int slot);

struct Key {
  float t, v;
};

struct Curve {
  int channel = 0;
  std::vector<Key> keys;  // time order; eased between keys
  float Sample(float t) const;
};

struct Clip {
  std::string name;
  float length = 1.0f;
  bool loop = false;
  Vector3 rootVelocity;  // local units per second, for root motion
  std::vector<Curve> curves;
  uint64_t mask = 0;
  // Adds this clip's channels, times `w`, at `t` seconds (0..length).
  void Accumulate(float t, float w, float* acc, float* cover) const;
};

// The built-in procedural clips, by name; null when unknown.
const Clip* FindBuiltInClip(std::string_view name);

struct BlendClip {
  const Clip* clip;
  float threshold;
};

struct State {
  std::string name;
  std::vector<BlendClip> clips;  // none: an empty state; one: a plain clip
  int blendParam = -1;           // float index choosing between clips
  float speed = 1.0f;
  int speedParam = -1;
  bool loop = true;
  int next = -1;  // state entered when a non-looping clip ends; -1 holds the last frame
  float nextFade = 0.1f;
  uint64_t mask = 0;
  float Length(const float* params) const;
};

struct Transition {
  int from = -1;  // -1: from any state
  int to = 0;
  int trigger = 0;  // index among the triggers
  float fade = 0.1f;
};

struct Layer {
  std::string name;
  float weight = 1.0f;
  int defaultState = 0;
  std::vector<State> states;
  std::vector<Transition> transitions;
  int Find(std::string_view n) const;
};

struct Controller {
  std::string path;
  std::vector<std::string> floats;  // parameter names
  std::vector<float> floatDefaults;
  std::vector<std::string> triggers;
  std::vector<Layer> layers;
  std::vector<std::unique_ptr<Clip>> ownClips;
  uint64_t mask = 0;
};

// Parses a controller file's text. Null with "name:line: what" in `error`.
std::shared_ptr<const Controller> ParseController(std::string_view text, const std::string& shownName,
                                                  std::string* error);

}  // namespace endzone::anim
