// The procedural clip library. Every clip is keyed curves on the shared
// skeleton's channels or on the animated object itself, so a controller file
// can add its own in the same form. Angles follow the skeleton's rest pose:
// upper arms hang down at Z +/-75, legs swing forward with X < 0, a spine
// leans forward with X > 0, elbows bend forward with Y (+ left, - right).
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "platform/animation/clip.h"

namespace endzone::anim {
namespace {

// A name's place here is the bone number used in channel indices, so the order must match the
// skeleton's. Hips has to stay first, because ChannelIndex allows a position offset on index 0
// alone.
constexpr const char* kShortNames[kBoneCount] = {
    "Hips",          "Spine",     "Head",         "LeftUpperArm", "LeftLowerArm",  "LeftHand",     "RightUpperArm",
    "RightLowerArm", "RightHand", "LeftUpperLeg", "LeftLowerLeg", "RightUpperLeg", "RightLowerLeg"};

// Place of an axis letter within a group of three channels. Anything else gives -1, including an
// empty tail, a capital or longer text such as "xy", so callers test the result before adding it
// to a base.
int Axis(std::string_view s) {
  return s == "x" ? 0 : s == "y" ? 1 : s == "z" ? 2 : -1;
}

// Interned float property names, shared by all clips. Curves store the slot number rather than the
// name, so an entry must not be moved or reused while clips exist.
std::string g_slots[kFloatSlots];
int g_slotCount = 0;

// One row of the clip tables below. The key list merely refers to an array that belongs to the
// calling expression, so Make copies the keys before it returns.
struct CurveDef {
  const char* channel;
  std::initializer_list<Key> keys;
};

// Resolves channel names to numbers once, so that playback deals in indices alone. Each name must
// be one ChannelIndex accepts, since the result goes unchecked into the curve and the mask shift,
// and each curve needs at least one key for Sample.
Clip Make(const char* name, float length, bool loop, Vector3 root, std::initializer_list<CurveDef> defs) {
  Clip c;
  c.name = name;
  c.length = length;
  c.loop = loop;
  c.rootVelocity = root;
  for (const CurveDef& d : defs) {
    bool uniform = false;
    int ch = ChannelIndex(d.channel, &uniform);
    // A bare "scale" becomes three curves with the same keys, on kObjectScale and the two channels
    // after it, so Accumulate needs no special case.
    for (int i = 0; i < (uniform ? 3 : 1); ++i) {
      c.curves.push_back(Curve{ch + i, std::vector<Key>(d.keys)});
      // One bit per channel the clip drives; a channel without a curve leaves its bit clear.
      c.mask |= uint64_t(1) << (ch + i);
    }
  }
  return c;
}

// Arms hanging relaxed, elbows a little bent: the base of most poses.
#define ARMS_DOWN                                                                                  \
  {"LeftUpperArm.z", {{0, 75}}}, {"RightUpperArm.z", {{0, -75}}}, {"LeftLowerArm.y", {{0, 15}}}, { \
    "RightLowerArm.y", {                                                                           \
      { 0, -15 }                                                                                   \
    }                                                                                              \
  }

// Resolving "alpha" on the way takes one of the float slots, and which number it gets depends on
// the names interned before this runs.
std::vector<Clip> BuildLibrary() {
  // A curve whose last key comes early holds that value to the end: in the dive, LeftUpperArm.z
  // reaches 20 at 0.3 s and stays there until 1.1 s. In the looping clips, a curve with several
  // keys ends at the clip's length on its first value, so the wrap causes no jump.
  std::vector<Clip> v;
  // Breathing stance, knees soft.
  v.push_back(Make("idle", 2.4f, true, {},
                   {{"LeftUpperArm.z", {{0, 75}, {1.2f, 71}, {2.4f, 75}}},
                    {"RightUpperArm.z", {{0, -75}, {1.2f, -71}, {2.4f, -75}}},
                    {"LeftLowerArm.y", {{0, 15}}},
                    {"RightLowerArm.y", {{0, -15}}},
                    {"Spine.x", {{0, 3}, {1.2f, 6}, {2.4f, 3}}},
                    {"Head.x", {{0, -2}, {1.2f, 1}, {2.4f, -2}}},
                    {"Hips.py", {{0, -0.02f}, {1.2f, -0.035f}, {2.4f, -0.02f}}},
                    {"LeftUpperLeg.x", {{0, -6}}},
                    {"RightUpperLeg.x", {{0, -6}}},
                    {"LeftLowerLeg.x", {{0, 10}}},
                    {"RightLowerLeg.x", {{0, 10}}},
                    {"LeftUpperLeg.z", {{0, -4}}},
                    {"RightUpperLeg.z", {{0, 4}}}}));
  // A look around and a shoulder roll, played once over the idle.
  v.push_back(Make("idle_alt", 2.6f, false, {},
                   {ARMS_DOWN,
                    {"Head.y", {{0, 0}, {0.6f, 45}, {1.4f, -40}, {2.2f, 0}}},
                    {"Spine.y", {{0, 0}, {0.6f, 12}, {1.4f, -12}, {2.2f, 0}}},
                    {"LeftUpperArm.x", {{0, 0}, {1.7f, -25}, {2.6f, 0}}},
                    {"RightUpperArm.x", {{0, 0}, {1.7f, 25}, {2.6f, 0}}}}));
  // A sprint cycle: one stride per leg in 0.66 s, arms against the legs.
  const float T = 0.66f, H = T / 2, Q = T / 4;
  // H is 0.33 s and Q is 0.165 s. The right leg repeats the left leg's keys half a cycle apart:
  // the left shin is at 100 at H + Q, the right at Q. At 4 units per second the root covers 4 *
  // 0.66 = 2.64 units per cycle, so a new T changes the stride unless the speed changes with it.
  v.push_back(Make("run", T, true, {0, 0, 4.0f},
                   {{"LeftUpperLeg.x", {{0, -45}, {H, 35}, {T, -45}}},
                    {"RightUpperLeg.x", {{0, 35}, {H, -45}, {T, 35}}},
                    {"LeftLowerLeg.x", {{0, 15}, {Q, 25}, {H, 40}, {H + Q, 100}, {T, 15}}},
                    {"RightLowerLeg.x", {{0, 40}, {Q, 100}, {H, 15}, {H + Q, 25}, {T, 40}}},
                    {"LeftUpperArm.x", {{0, 45}, {H, -50}, {T, 45}}},
                    {"RightUpperArm.x", {{0, -50}, {H, 45}, {T, -50}}},
                    {"LeftUpperArm.z", {{0, 80}}},
                    {"RightUpperArm.z", {{0, -80}}},
                    {"LeftLowerArm.y", {{0, 85}}},
                    {"RightLowerArm.y", {{0, -85}}},
                    {"Spine.x", {{0, 14}}},
                    {"Head.x", {{0, -8}}},
                    {"Hips.y", {{0, -8}, {H, 8}, {T, -8}}},
                    {"Hips.py", {{0, -0.04f}, {Q, 0.04f}, {H, -0.04f}, {H + Q, 0.04f}, {T, -0.04f}}}}));
  // The pass: crouch, leap, throwing arm cocks back and fires at 0.5 s.
  v.push_back(Make("jump", 1.0f, false, {},
                   {{"Hips.py", {{0, 0}, {0.15f, -0.22f}, {0.4f, 0.45f}, {0.75f, 0.3f}, {0.9f, -0.15f}, {1.0f, 0}}},
                    {"LeftUpperLeg.x", {{0, 0}, {0.15f, -50}, {0.4f, -10}, {0.9f, -40}, {1.0f, -5}}},
                    {"RightUpperLeg.x", {{0, 0}, {0.15f, -50}, {0.4f, 10}, {0.9f, -40}, {1.0f, -5}}},
                    {"LeftLowerLeg.x", {{0, 5}, {0.15f, 90}, {0.4f, 30}, {0.9f, 80}, {1.0f, 10}}},
                    {"RightLowerLeg.x", {{0, 5}, {0.15f, 90}, {0.4f, 60}, {0.9f, 80}, {1.0f, 10}}},
                    {"Spine.x", {{0, 5}, {0.15f, 25}, {0.4f, -10}, {0.55f, 20}, {1.0f, 5}}},
                    {"RightUpperArm.z", {{0, -75}, {0.3f, 70}, {0.5f, 60}, {0.7f, -20}, {1.0f, -75}}},
                    {"RightUpperArm.y", {{0, 0}, {0.35f, 40}, {0.5f, -50}, {1.0f, 0}}},
                    {"RightLowerArm.y", {{0, -15}, {0.35f, -110}, {0.5f, -10}, {1.0f, -15}}},
                    {"LeftUpperArm.z", {{0, 75}, {0.3f, 10}, {0.6f, 40}, {1.0f, 75}}},
                    {"LeftUpperArm.x", {{0, 0}, {0.3f, -60}, {1.0f, 0}}},
                    {"LeftLowerArm.y", {{0, 15}}}}));
  // Hands up and in front of the chest to take the ball.
  v.push_back(Make("catch", 0.8f, false, {},
                   {{"LeftUpperArm.z", {{0, 75}, {0.25f, 70}, {0.8f, 75}}},
                    {"RightUpperArm.z", {{0, -75}, {0.25f, -70}, {0.8f, -75}}},
                    {"LeftUpperArm.x", {{0, 0}, {0.25f, -85}, {0.6f, -70}, {0.8f, 0}}},
                    {"RightUpperArm.x", {{0, 0}, {0.25f, -85}, {0.6f, -70}, {0.8f, 0}}},
                    {"LeftLowerArm.y", {{0, 15}, {0.25f, 70}, {0.8f, 15}}},
                    {"RightLowerArm.y", {{0, -15}, {0.25f, -70}, {0.8f, -15}}},
                    {"Spine.x", {{0, 5}, {0.3f, 15}, {0.8f, 5}}},
                    {"LeftLowerLeg.x", {{0, 10}, {0.3f, 30}, {0.8f, 10}}},
                    {"RightLowerLeg.x", {{0, 10}, {0.3f, 30}, {0.8f, 10}}}}));
  // Overlay: bend at the waist and scoop low, upper body only.
  v.push_back(Make("catch_bend_down", 1.4f, false, {},
                   {{"Spine.x", {{0, 0}, {0.35f, 50}, {1.0f, 45}, {1.4f, 0}}},
                    {"Head.x", {{0, 0}, {0.35f, -25}, {1.4f, 0}}},
                    {"LeftUpperArm.z", {{0, 75}, {0.35f, 80}, {1.4f, 75}}},
                    {"RightUpperArm.z", {{0, -75}, {0.35f, -80}, {1.4f, -75}}},
                    {"LeftUpperArm.x", {{0, 0}, {0.35f, -55}, {1.0f, -45}, {1.4f, 0}}},
                    {"RightUpperArm.x", {{0, 0}, {0.35f, -55}, {1.0f, -45}, {1.4f, 0}}},
                    {"LeftLowerArm.y", {{0, 15}, {0.35f, 40}, {1.4f, 15}}},
                    {"RightLowerArm.y", {{0, -15}, {0.35f, -40}, {1.4f, -15}}}}));
  // Overlay: right arm up, forearm sweeping side to side.
  v.push_back(
      Make("wave", 1.6f, false, {},
           {{"RightUpperArm.z", {{0, -75}, {0.3f, 145}, {1.3f, 145}, {1.6f, -75}}},
            {"RightLowerArm.z", {{0, 0}, {0.3f, 25}, {0.5f, -25}, {0.7f, 25}, {0.9f, -25}, {1.1f, 25}, {1.3f, 0}}},
            {"RightLowerArm.y", {{0, -15}, {0.3f, -20}, {1.6f, -15}}},
            {"Head.y", {{0, 0}, {0.3f, -10}, {1.3f, -10}, {1.6f, 0}}}}));
  // Place-kick: a step up to the ball, plant, cock the right leg and swing
  // it through, meeting the ball a second in (when the kick launches it),
  // then the follow-through high, arms out. Played with root motion, the
  // step carries the hips 0.4 m on by then.
  v.push_back(Make("kick", 1.5f, false, {0, 0, 0.4f},
                   {{"RightUpperLeg.x", {{0, 0}, {0.55f, -10}, {0.85f, 40}, {1.0f, -47}, {1.15f, -90}, {1.5f, 0}}},
                    {"RightLowerLeg.x", {{0, 10}, {0.55f, 30}, {0.85f, 95}, {1.0f, 2}, {1.15f, 5}, {1.5f, 10}}},
                    {"LeftUpperLeg.x", {{0, -5}, {0.5f, -25}, {0.85f, -5}, {1.0f, 5}, {1.5f, -5}}},
                    {"LeftLowerLeg.x", {{0, 10}, {0.5f, 35}, {0.85f, 20}, {1.0f, 15}, {1.5f, 10}}},
                    {"Spine.x", {{0, 5}, {0.85f, 15}, {1.0f, -5}, {1.15f, -15}, {1.5f, 5}}},
                    {"LeftUpperArm.z", {{0, 75}, {0.85f, 25}, {1.15f, 35}, {1.5f, 75}}},
                    {"RightUpperArm.z", {{0, -75}, {0.85f, -20}, {1.15f, -35}, {1.5f, -75}}},
                    {"LeftUpperArm.x", {{0, 0}, {1.0f, -30}, {1.5f, 0}}},
                    {"LeftLowerArm.y", {{0, 15}}},
                    {"RightLowerArm.y", {{0, -15}}},
                    {"Hips.py", {{0, 0}, {0.85f, -0.06f}, {1.0f, 0}, {1.15f, 0.04f}, {1.5f, 0}}}}));
  // Tackle dive: launch forward, body flat, arms reaching ahead.
  v.push_back(Make("dive", 1.1f, false, {0, 0, 3.5f},
                   {{"Hips.x", {{0, 0}, {0.25f, 35}, {0.55f, 80}, {1.1f, 85}}},
                    {"Hips.py", {{0, 0}, {0.15f, -0.15f}, {0.45f, 0.15f}, {0.85f, -0.6f}, {1.1f, -0.75f}}},
                    {"LeftUpperArm.z", {{0, 75}, {0.3f, 20}}},
                    {"RightUpperArm.z", {{0, -75}, {0.3f, -20}}},
                    {"LeftUpperArm.x", {{0, 0}, {0.3f, -80}, {1.1f, -85}}},
                    {"RightUpperArm.x", {{0, 0}, {0.3f, -80}, {1.1f, -85}}},
                    {"LeftLowerArm.y", {{0, 15}, {0.3f, 10}}},
                    {"RightLowerArm.y", {{0, -15}, {0.3f, -10}}},
                    {"Head.x", {{0, 0}, {0.55f, -45}}},
                    {"LeftUpperLeg.x", {{0, -20}, {0.25f, -40}, {0.55f, 15}}},
                    {"RightUpperLeg.x", {{0, -20}, {0.25f, 20}, {0.55f, 20}}},
                    {"LeftLowerLeg.x", {{0, 30}, {0.25f, 80}, {0.55f, 20}}},
                    {"RightLowerLeg.x", {{0, 30}, {0.25f, 10}, {0.55f, 25}}}}));
  // Celebration: fists pumping over the head, little hops.
  v.push_back(Make("touchdown", 1.0f, true, {},
                   {{"LeftUpperArm.z", {{0, -70}, {0.5f, -85}, {1.0f, -70}}},
                    {"RightUpperArm.z", {{0, 70}, {0.5f, 85}, {1.0f, 70}}},
                    {"LeftLowerArm.z", {{0, -10}, {0.25f, -80}, {0.5f, -10}, {0.75f, -10}, {1.0f, -10}}},
                    {"RightLowerArm.z", {{0, 10}, {0.25f, 10}, {0.5f, 10}, {0.75f, 80}, {1.0f, 10}}},
                    {"Hips.py", {{0, 0}, {0.25f, 0.14f}, {0.5f, 0}, {0.75f, 0.14f}, {1.0f, 0}}},
                    {"LeftLowerLeg.x", {{0, 25}, {0.25f, 5}, {0.5f, 25}, {0.75f, 5}, {1.0f, 25}}},
                    {"RightLowerLeg.x", {{0, 25}, {0.25f, 5}, {0.5f, 25}, {0.75f, 5}, {1.0f, 25}}},
                    {"LeftUpperLeg.x", {{0, -12}}},
                    {"RightUpperLeg.x", {{0, -12}}},
                    {"Head.x", {{0, -20}}},
                    {"Spine.x", {{0, -8}}}}));
  // Face down: push up on the hands, knee under, stand.
  v.push_back(Make("getup_front", 2.0f, false, {},
                   {{"Hips.x", {{0, 90}, {0.5f, 70}, {1.0f, 35}, {1.6f, 10}, {2.0f, 0}}},
                    {"Hips.py", {{0, -0.82f}, {0.5f, -0.7f}, {1.0f, -0.5f}, {1.6f, -0.15f}, {2.0f, 0}}},
                    {"Spine.x", {{0, 0}, {0.5f, -20}, {1.0f, 10}, {2.0f, 3}}},
                    {"Head.x", {{0, -40}, {1.0f, -20}, {2.0f, 0}}},
                    {"LeftUpperArm.z", {{0, 75}, {0.5f, 80}, {1.2f, 75}}},
                    {"RightUpperArm.z", {{0, -75}, {0.5f, -80}, {1.2f, -75}}},
                    {"LeftUpperArm.x", {{0, -80}, {0.5f, -70}, {1.2f, -20}, {2.0f, 0}}},
                    {"RightUpperArm.x", {{0, -80}, {0.5f, -70}, {1.2f, -20}, {2.0f, 0}}},
                    {"LeftLowerArm.y", {{0, 60}, {0.5f, 5}, {2.0f, 15}}},
                    {"RightLowerArm.y", {{0, -60}, {0.5f, -5}, {2.0f, -15}}},
                    {"LeftUpperLeg.x", {{0, 0}, {0.6f, -80}, {1.0f, -90}, {1.6f, -30}, {2.0f, -5}}},
                    {"RightUpperLeg.x", {{0, 0}, {0.6f, -20}, {1.0f, -40}, {1.6f, -30}, {2.0f, -5}}},
                    {"LeftLowerLeg.x", {{0, 5}, {0.6f, 100}, {1.0f, 90}, {1.6f, 40}, {2.0f, 10}}},
                    {"RightLowerLeg.x", {{0, 5}, {0.6f, 110}, {1.0f, 100}, {1.6f, 40}, {2.0f, 10}}}}));
  // Face up: sit up, tuck the legs, roll onto the feet, stand.
  v.push_back(Make("getup_back", 2.0f, false, {},
                   {{"Hips.x", {{0, -90}, {0.6f, -35}, {1.1f, 25}, {1.6f, 10}, {2.0f, 0}}},
                    {"Hips.py", {{0, -0.85f}, {0.6f, -0.75f}, {1.1f, -0.45f}, {1.6f, -0.15f}, {2.0f, 0}}},
                    {"Spine.x", {{0, 0}, {0.6f, 30}, {1.1f, 25}, {2.0f, 3}}},
                    {"Head.x", {{0, 10}, {0.6f, 20}, {2.0f, 0}}},
                    {"LeftUpperArm.z", {{0, 75}}},
                    {"RightUpperArm.z", {{0, -75}}},
                    {"LeftUpperArm.x", {{0, 20}, {0.6f, 45}, {1.1f, -50}, {1.6f, -20}, {2.0f, 0}}},
                    {"RightUpperArm.x", {{0, 20}, {0.6f, 45}, {1.1f, -50}, {1.6f, -20}, {2.0f, 0}}},
                    {"LeftLowerArm.y", {{0, 15}, {1.1f, 40}, {2.0f, 15}}},
                    {"RightLowerArm.y", {{0, -15}, {1.1f, -40}, {2.0f, -15}}},
                    {"LeftUpperLeg.x", {{0, 0}, {0.6f, -85}, {1.1f, -100}, {1.6f, -40}, {2.0f, -5}}},
                    {"RightUpperLeg.x", {{0, 0}, {0.6f, -85}, {1.1f, -100}, {1.6f, -40}, {2.0f, -5}}},
                    {"LeftLowerLeg.x", {{0, 5}, {0.6f, 110}, {1.1f, 120}, {1.6f, 50}, {2.0f, 10}}},
                    {"RightLowerLeg.x", {{0, 5}, {0.6f, 110}, {1.1f, 120}, {1.6f, 50}, {2.0f, 10}}}}));

  // --- clips for props and the interface: they move the object itself.
  // A label's pop: quick overshoot, settle.
  v.push_back(Make("label_pop", 0.45f, false, {}, {{"scale", {{0, 1}, {0.12f, 1.35f}, {0.3f, 0.95f}, {0.45f, 1}}}}));
  // Floating world text: grow in, rise, fade away.
  v.push_back(Make("world_text", 1.2f, false, {},
                   {{"scale", {{0, 0.4f}, {0.15f, 1.25f}, {0.3f, 1}, {1.2f, 1}}},
                    {"position.y", {{0, 0}, {1.2f, 60}}},
                    {"alpha", {{0, 0}, {0.1f, 1}, {0.85f, 1}, {1.2f, 0}}}}));
  // Full-screen fade to opaque and back.
  v.push_back(Make("ui_fade_in_out", 1.0f, false, {}, {{"alpha", {{0, 0}, {0.4f, 1}, {0.6f, 1}, {1.0f, 0}}}}));
  return v;
}

// Built on first use. The static is initialised once, even when several threads ask at the same
// time, and the list is const, so pointers to its clips stay valid for the rest of the run.
const std::vector<Clip>& Library() {
  static const std::vector<Clip> lib = BuildLibrary();
  return lib;
}

}  // namespace

// A name without a dot is a whole object group or a float property; a dotted one is tried as an
// object channel, then as a bone channel. This is not a pure lookup: a bare word not seen before
// takes a float slot and is accepted while slots remain.
int ChannelIndex(std::string_view name, bool* uniform) {
  if (uniform) *uniform = false;
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    if (name == "scale" || name == "position" || name == "rotation") {
      // The index returned is the group's x channel; the flag tells the caller to write the two
      // channels after it as well.
      if (uniform) *uniform = true;
      return name == "scale" ? kObjectScale : name == "position" ? kObjectPosition : kObjectRotation;
    }
    if (name.empty()) return -1;
    // FloatSlot gives -1 when the table is full. That is passed on as it is, because adding it to
    // kFloatSlot would give the last scale channel.
    int slot = FloatSlot(name);
    return slot < 0 ? -1 : kFloatSlot + slot;
  }
  // The split is at the first dot, so "Hips.x.y" has the tail "x.y", which matches no axis, and
  // ends as -1.
  std::string_view head = name.substr(0, dot), tail = name.substr(dot + 1);
  if (head == "position" || head == "rotation" || head == "scale") {
    int a = Axis(tail);
    if (a < 0) return -1;
    return (head == "position" ? kObjectPosition : head == "rotation" ? kObjectRotation : kObjectScale) + a;
  }
  for (int b = 0; b < kBoneCount; ++b) {
    if (head != kShortNames[b]) continue;
    // The p marks position rather than rotation and counts only on the hips: "Hips.py" gives
    // kHipsPosition + 1, while "Spine.py" goes on to Axis with the tail "py" and is refused.
    if (b == 0 && tail.size() == 2 && tail[0] == 'p') {
      int a = Axis(tail.substr(1));
      return a < 0 ? -1 : kHipsPosition + a;
    }
    int a = Axis(tail);
    // Three rotation channels per bone, in table order: "LeftUpperArm.z" is bone 3 and axis 2, so
    // channel 3 * 3 + 2 = 11.
    return a < 0 ? -1 : b * 3 + a;
  }
  return -1;
}

// Finds the slot of a name, or gives it the next unused one. The text is copied, so the caller's
// view need not outlive the call. -1 means that other names hold all the slots.
int FloatSlot(std::string_view property) {
  for (int i = 0; i < g_slotCount; ++i)
    if (g_slots[i] == property) return i;
  // Tested after the search, so names already interned are still found when the table is full.
  if (g_slotCount == kFloatSlots) return -1;
  g_slots[g_slotCount] = std::string(property);
  return g_slotCount++;
}

// Empty for a slot not handed out yet, as well as for a negative one. Otherwise the view points
// into g_slots, whose used entries are not rewritten, so it stays good as later names are added.
std::string_view FloatSlotName(int slot) {
  if (slot < 0 || slot >= g_slotCount) return {};
  return g_slots[slot];
}

// Holds the end values outside the keys. There must be at least one key, as front() is undefined
// on an empty vector, and times must rise, as the scan stops at the first key not before t.
float Curve::Sample(float t) const {
  if (keys.size() == 1 || t <= keys.front().t) return keys.front().v;
  if (t >= keys.back().t) return keys.back().v;
  // Here t lies strictly between the first and last key times, so the scan needs no bound. For
  // idle's Spine.x at 0.6 s it stops at once, between the keys at 0 and 1.2 s.
  size_t i = 1;
  while (keys[i].t < t) ++i;
  const Key& a = keys[i - 1];
  const Key& b = keys[i];
  // The share of the gap already covered, 0.6 / 1.2 = 0.5 in that case. The floor keeps the
  // divisor from getting tiny when keys are less than a microsecond apart.
  float u = (t - a.t) / std::max(b.t - a.t, 1e-6f);
  return Mathf::SmoothStep(a.v, b.v, u);
}

// Adds to both arrays without clearing them, so clips are mixed by calling this for each in turn;
// both need room for kChannels floats. Weights 0.25 and 0.75 with values 10 and 30 leave 2.5 +
// 22.5 = 25 in acc and 1 in cover. A channel driven by the first clip alone ends with cover 0.25.
void Clip::Accumulate(float t, float w, float* acc, float* cover) const {
  for (const Curve& c : curves) {
    // A channel listed twice in a clip, as by "scale" and "scale.x", counts twice in both sums.
    // The time is not wrapped here: past the last key, Sample holds its value.
    acc[c.channel] += w * c.Sample(t);
    cover[c.channel] += w;
  }
}

// Exact, case-sensitive match. The pointer refers to the shared library and must not be freed.
const Clip* FindBuiltInClip(std::string_view name) {
  for (const Clip& c : Library())
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace endzone::anim

namespace endzone {
// Copies of the names, in library order. Clips defined in controller files are not among them.
std::vector<std::string> BuiltInClipNames() {
  std::vector<std::string> out;
  for (const anim::Clip& c : anim::Library()) out.push_back(c.name);
  return out;
}
}  // namespace endzone
