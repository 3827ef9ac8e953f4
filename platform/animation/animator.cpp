/*
 * Turns controller files into poses, frame by frame. The system caches the parsed controllers by
 * path and keeps lists of enabled animators and constraints; after Update it evaluates the
 * animators first and the constraints second. An animator keeps its progress per layer as a phase,
 * where 1 is one full clip length, and its floats and triggers in a single array. Sample moves the
 * phases on, mixes the clips of a layer into scratch sums, and lays the layers over one another in
 * one channel array. Apply then writes those channels to the bones, the object and the float
 * targets. A controller must be loaded before any of this has an effect.
 */
#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "platform/animation.h"
#include "platform/animation/clip.h"
#include "platform/registration.h"

namespace endzone {

using namespace anim;

ENDZONE_REGISTER(Animator, t) {
  t.Field("controller", &Animator::controller,
          "the controller file: a path under assets/animators/ (or just its name, as `player`)");
  t.Field("speed", &Animator::speed, "playback speed of every layer, 1 as authored; 0 freezes");
  t.Field("applyRootMotion", &Animator::applyRootMotion, "clips with root velocity move this object");
  // Bound to PlayByName because a scene operation passes just the state name; the layer is then 0.
  t.Op("Play", &Animator::PlayByName, "jumps to the named state; an unknown one is ignored");
}

ENDZONE_SYSTEM(Animation, SystemOrder::Animation);

namespace {
// A bare name gets the folder and the extension: "player" and "player.json" both become
// "assets/animators/player.json". Anything with a slash is taken as it stands, with no extension
// added.
std::string ResolveControllerPath(const std::string& p) {
  if (p.find('/') != std::string::npos) return p;
  return "assets/animators/" + p + (p.ends_with(".json") ? "" : ".json");
}
}  // namespace

// ---------------------------------------------------------------------------
// The system

struct Animation::Cache {
  std::unordered_map<std::string, std::shared_ptr<const Controller>> byPath;
};

Animation::Animation() : cache_(std::make_unique<Cache>()) {}
// Defined here, where Cache is a complete type, because the unique_ptr in the header cannot delete
// an incomplete one.
Animation::~Animation() = default;

// The key is the path as given, so callers resolve short names first to share one entry. A failed
// load is not cached and is read again at the next request. `error` must not be null.
std::shared_ptr<const Controller> Animation::LoadController(const std::string& path, std::string* error) {
  auto it = cache_->byPath.find(path);
  if (it != cache_->byPath.end()) return it->second;
  std::ifstream in(Engine::Get().ContentPath(path), std::ios::binary);
  if (!in) {
    *error = path + ": cannot read the controller file";
    return nullptr;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto c = ParseController(text.str(), path, error);
  if (c) cache_->byPath.emplace(path, c);
  return c;
}

// Adding twice is harmless; a second entry would advance the animator's time twice per frame. The
// list holds raw pointers, so an animator must leave it through OnDisable.
void Animation::Add(Animator* a) {
  if (std::find(animators_.begin(), animators_.end(), a) == animators_.end()) animators_.push_back(a);
}
void Animation::Remove(Animator* a) {
  std::erase(animators_, a);
}
void Animation::Add(Constraint* c) {
  if (std::find(constraints_.begin(), constraints_.end(), c) == constraints_.end()) constraints_.push_back(c);
}
void Animation::Remove(Constraint* c) {
  std::erase(constraints_, c);
}

void Animation::AfterUpdate(float dt) {
  // Index loops: a float target may enable or disable animators.
  for (size_t i = 0; i < animators_.size(); ++i) animators_[i]->Evaluate(dt);
  // The passes run in order: 0 positions, 1 look-ats, 2 limbs. A constraint with a pass() of 3 or
  // more would not run until this bound is raised.
  for (int pass = 0; pass < 3; ++pass)
    for (size_t i = 0; i < constraints_.size(); ++i)
      if (constraints_[i]->pass() == pass) constraints_[i]->Evaluate();
}

// ---------------------------------------------------------------------------
// Animator

void Animator::Awake() {
  system_ = Engine::Get().GetSystem<Animation>();
  // PoseNow or a direct SetController may have loaded a controller already; loading again would
  // throw away its states and parameters.
  if (!controller.empty() && !ctrl_) SetController(controller);
}

void Animator::OnEnable() {
  if (system_) system_->Add(this);
}

void Animator::OnDisable() {
  if (system_) system_->Remove(this);
}

bool Animator::SetController(const std::string& path) {
  // Fetched here as well as in Awake, since PoseNow can load the controller before the animator
  // has woken.
  if (!system_) system_ = Engine::Get().GetSystem<Animation>();
  std::string resolved = ResolveControllerPath(path);
  std::string error;
  auto c = system_ ? system_->LoadController(resolved, &error) : nullptr;
  if (!c) {
    Debug::LogError(error.empty() ? resolved + ": no animation system" : error);
    // With no controller and no layers, the other methods return early or give neutral values. The
    // `controller` field keeps its former text.
    ctrl_ = nullptr;
    layers_.clear();
    return false;
  }
  controller = path;
  ctrl_ = c;
  layers_.assign(c->layers.size(), LayerState{});
  for (size_t i = 0; i < layers_.size(); ++i) {
    layers_[i].state = c->layers[i].defaultState;
    layers_[i].weight = c->layers[i].weight;
  }
  // Floats come first, triggers after them: with 2 floats and 3 triggers the array has 5 entries,
  // and the triggers sit at 2 to 4, starting unset.
  params_ = c->floatDefaults;
  params_.resize(c->floats.size() + c->triggers.size(), 0.0f);
  channels_.assign(kChannels, 0.0f);
  // Two blocks of kChannels: weighted sums in the first, the weights behind them in the second.
  layerScratch_.assign(kChannels * 2, 0.0f);
  // The bones belong to the object and not to the controller, so once found they are kept when
  // another controller is loaded.
  if ((c->mask & kBoneMask) && !hasBones_) hasBones_ = BuildSkeleton(transform(), bones_);
  baseScale_ = transform()->localScale();
  lastScale_ = Vector3::one();
  lastPositionOffset_ = {};
  lastRotationOffset_ = Quaternion::identity();
  // Makes the next live sample look for float targets again.
  targetsBound_ = false;
  return true;
}

// Remembers the name alone, not its kind: a missing trigger and a missing state with the same name
// give one log line between them.
void Animator::Warn(std::string_view what, std::string_view n) const {
  for (const std::string& w : warned_)
    if (w == n) return;
  warned_.emplace_back(n);
  Debug::LogWarning("Animator on '", name(), "': ", what, " \"", n, "\" does not exist in ",
                    ctrl_ ? ctrl_->path : std::string("(no controller)"));
}

// Returns an index into params_, so a trigger's position is shifted past the floats: with 2
// floats, the second trigger is at 3. Without a controller it returns -1 silently, and a value set
// that early is lost.
int Animator::ParamIndex(std::string_view n, bool trigger) const {
  if (!ctrl_) return -1;
  const auto& names = trigger ? ctrl_->triggers : ctrl_->floats;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == n) return int(i + (trigger ? ctrl_->floats.size() : 0));
  Warn(trigger ? "trigger" : "float parameter", n);
  return -1;
}

void Animator::SetTrigger(std::string_view n) {
  int i = ParamIndex(n, true);
  if (i >= 0) params_[size_t(i)] = 1.0f;
}
void Animator::ResetTrigger(std::string_view n) {
  int i = ParamIndex(n, true);
  if (i >= 0) params_[size_t(i)] = 0.0f;
}
void Animator::SetFloat(std::string_view n, float v) {
  int i = ParamIndex(n, false);
  if (i >= 0) params_[size_t(i)] = v;
}
float Animator::GetFloat(std::string_view n) const {
  int i = ParamIndex(n, false);
  return i >= 0 ? params_[size_t(i)] : 0.0f;
}

void Animator::Play(std::string_view state, int layer) {
  if (!ctrl_ || layer < 0 || layer >= int(layers_.size())) {
    Debug::LogWarning("Animator on '", name(), "': cannot play \"", state, "\" on layer ", layer);
    return;
  }
  int s = ctrl_->layers[size_t(layer)].Find(state);
  if (s < 0) {
    Warn("state", state);
    return;
  }
  // No fade: a crossfade in progress is dropped, and playing the current state restarts it.
  Enter(layer, s, 0.0f);
}

bool Animator::HasState(std::string_view state, int layer) const {
  return ctrl_ && layer >= 0 && layer < int(layers_.size()) && ctrl_->layers[size_t(layer)].Find(state) >= 0;
}

std::string_view Animator::GetCurrentStateName(int layer) const {
  if (!ctrl_ || layer < 0 || layer >= int(layers_.size())) return {};
  return ctrl_->layers[size_t(layer)].states[size_t(layers_[size_t(layer)].state)].name;
}

// Phase times length. A looping state's phase is not wrapped, so the seconds run on across loops:
// phase 2.5 of a 0.8 s state gives 2 s. The length may depend on the parameters, so changing one
// can shift the result.
float Animator::GetCurrentStateTime(int layer) const {
  if (!ctrl_ || layer < 0 || layer >= int(layers_.size())) return 0.0f;
  const LayerState& ls = layers_[size_t(layer)];
  return ls.time * ctrl_->layers[size_t(layer)].states[size_t(ls.state)].Length(params_.data());
}

float Animator::GetCurrentStateNormalizedTime(int layer) const {
  if (!ctrl_ || layer < 0 || layer >= int(layers_.size())) return 0.0f;
  return layers_[size_t(layer)].time;
}

float Animator::GetLayerWeight(int layer) const {
  return layer >= 0 && layer < int(layers_.size()) ? layers_[size_t(layer)].weight : 0.0f;
}

// The weight of layer 0 is stored but has no effect, as Sample always applies that layer in full.
void Animator::SetLayerWeight(int layer, float w) {
  if (layer >= 0 && layer < int(layers_.size())) layers_[size_t(layer)].weight = w;
}

// The old state must be saved before it is overwritten. Only one source is kept: a transition
// during a crossfade fades from the current target, and the earlier source drops out at once.
void Animator::Enter(int layer, int state, float fadeLength) {
  LayerState& ls = layers_[size_t(layer)];
  if (fadeLength > 0.0f && ls.state >= 0) {
    ls.from = ls.state;
    ls.fromTime = ls.time;
    ls.fade = 0.0f;
    ls.fadeLength = fadeLength;
  } else {
    ls.from = -1;
  }
  ls.state = state;
  ls.time = 0.0f;
}

// Adds one state's clips, at share `w`, to the layer's sums, and their root velocity to `root`
// when given.
void Animator::Contribute(int layer, int state, float phase, float w, Vector3* root) {
  const State& s = ctrl_->layers[size_t(layer)].states[size_t(state)];
  if (s.clips.empty() || w <= 0.0f) return;
  // A loop uses the fractional part, so 2.25 plays at 0.25 and a backward -0.25 at 0.75. Other
  // states hold their last pose from 1 on.
  float u = s.loop ? phase - std::floor(phase) : std::min(phase, 1.0f);
  float* acc = layerScratch_.data();
  float* cover = acc + kChannels;
  auto add = [&](const Clip* clip, float cw) {
    if (cw <= 0.0f) return;
    clip->Accumulate(u * clip->length, w * cw, acc, cover);
    if (root) *root += clip->rootVelocity * (w * cw);
  };
  if (s.clips.size() == 1 || s.blendParam < 0) {
    add(s.clips[0].clip, 1.0f);
    return;
  }
  float x = params_[size_t(s.blendParam)];
  const auto& c = s.clips;
  // The thresholds must be in ascending order; outside their range the nearest end clip plays
  // alone.
  if (x <= c.front().threshold) return add(c.front().clip, 1.0f);
  if (x >= c.back().threshold) return add(c.back().clip, 1.0f);
  for (size_t i = 1; i < c.size(); ++i)
    if (x <= c[i].threshold) {
      // With thresholds 0, 2 and 6 and x = 3, k is 0.25: the middle clip gets 0.75 and the last
      // 0.25. Both are read at the same fraction `u` of their own length, so clips of different
      // lengths stay in step.
      float k = Mathf::InverseLerp(c[i - 1].threshold, c[i].threshold, x);
      add(c[i - 1].clip, 1.0f - k);
      add(c[i].clip, k);
      return;
    }
}

void Animator::PoseNow() {
  if (!ctrl_ && !controller.empty()) SetController(controller);
  if (ctrl_ && hasBones_) Sample(0.0f, false);
}

void Animator::Evaluate(float dt) {
  Sample(dt, true);
}

// `live`: take transitions, move time and the root, drive the object and
// float targets; otherwise only pose the bones as the layers stand.
void Animator::Sample(float dt, bool live) {
  if (!ctrl_) return;
  if (live && !targetsBound_) BindTargets();
  const float step = live ? dt * speed : 0.0f;
  const size_t nf = ctrl_->floats.size();
  // Used triggers are only noted here and cleared after the layer loop, so one trigger can move
  // several layers in the same frame.
  uint64_t consumed = 0;
  for (int c = 0; c < kChannels; ++c) channels_[size_t(c)] = ChannelDefault(c);
  uint64_t finalMask = 0;
  Vector3 rootVelocity;

  for (size_t L = 0; L < layers_.size(); ++L) {
    const Layer& def = ctrl_->layers[L];
    LayerState& ls = layers_[L];
    // The first match wins, so the order in the controller is the priority, and a layer takes at
    // most one triggered transition per frame. A negative `from` matches whatever state the layer
    // is in.
    for (const Transition& t : def.transitions) {
      if (!live) break;
      if (t.from >= 0 && t.from != ls.state) continue;
      size_t p = nf + size_t(t.trigger);
      if (params_[p] <= 0.0f) continue;
      consumed |= uint64_t(1) << (t.trigger & 63);
      Enter(int(L), t.to, t.fade);
      break;
    }
    // Converts seconds to phase: a step of 0.02 s at factor 1.5 in a 0.6 s state adds 0.05. The
    // lower bound on the length prevents a division by zero.
    auto advance = [&](int state, float& phase) {
      const State& s = def.states[size_t(state)];
      float factor = s.speed * (s.speedParam >= 0 ? params_[size_t(s.speedParam)] : 1.0f);
      phase += step * factor / std::max(s.Length(params_.data()), 1e-4f);
      return factor;
    };
    float factor = advance(ls.state, ls.time);
    const State& cur = def.states[size_t(ls.state)];
    if (live && !cur.loop && cur.next >= 0 && ls.time >= 1.0f) {
      float over = (ls.time - 1.0f) * cur.Length(params_.data());
      Enter(int(L), cur.next, cur.nextFade);
      advance(ls.state, ls.time);  // nothing is lost at the seam
      (void)over;
    }
    // The shares of the two states add up to 1: 0.05 s into a 0.2 s fade, the new state has 0.25
    // and the old one 0.75. The old state keeps moving meanwhile.
    float wTo = 1.0f;
    if (ls.from >= 0) {
      advance(ls.from, ls.fromTime);
      ls.fade += step;
      if (ls.fade >= ls.fadeLength)
        ls.from = -1;
      else
        wTo = ls.fade / ls.fadeLength;
    }
    std::fill(layerScratch_.begin(), layerScratch_.end(), 0.0f);
    // Only the base layer moves the object; clips on the layers above do not add to its travel.
    Vector3* root = L == 0 ? &rootVelocity : nullptr;
    Contribute(int(L), ls.state, ls.time, wTo, root);
    if (ls.from >= 0) Contribute(int(L), ls.from, ls.fromTime, 1.0f - wTo, root);
    if (root) rootVelocity *= factor;

    const float lw = L == 0 ? 1.0f : Mathf::Clamp01(ls.weight);
    // Skipped only after its time and transitions have been handled, so a hidden layer keeps
    // running and uses up triggers.
    if (lw <= 0.0f) continue;
    const float* acc = layerScratch_.data();
    const float* cover = acc + kChannels;
    for (int c = 0; c < kChannels; ++c) {
      if (cover[c] <= 0.0f) continue;
      // The mean of the clips that drive this channel. Cover then limits how far it replaces the
      // layers below: if only the incoming state drives the channel, at share 0.25, the value
      // moves a quarter of the way there. Undriven channels keep what lies below.
      float v = acc[c] / cover[c];
      channels_[size_t(c)] = Mathf::LerpUnclamped(channels_[size_t(c)], v, lw * std::min(cover[c], 1.0f));
      finalMask |= uint64_t(1) << c;
    }
  }
  for (size_t i = 0; i < ctrl_->triggers.size(); ++i)
    if (consumed & (uint64_t(1) << (i & 63))) params_[nf + i] = 0.0f;

  if (!live) {
    ApplyBones();
    return;
  }
  // Moves along the object's own axes, before Apply, which swaps only its own last offset and so
  // keeps this travel.
  if (applyRootMotion && rootVelocity != Vector3::zero()) transform()->Translate(rootVelocity * step, Space::Self);
  Apply(finalMask);
}

// Channels hold three angles per bone in bone order, so bone 2 reads 6 to 8. Rotations are set
// outright, replacing what others wrote; only bone 0 also gets a position, as an offset from its
// rest place.
void Animator::ApplyBones() {
  if (!hasBones_) return;
  const float* ch = channels_.data();
  for (int b = 0; b < kBoneCount; ++b) {
    Transform* t = bones_[size_t(b)];
    if (!t) continue;
    t->SetLocalRotation(Quaternion::Euler(ch[b * 3], ch[b * 3 + 1], ch[b * 3 + 2]));
  }
  if (bones_[0])
    bones_[0]->SetLocalPosition(kBones[0].restLocal +
                                Vector3{ch[kHipsPosition], ch[kHipsPosition + 1], ch[kHipsPosition + 2]});
}

void Animator::Apply(uint64_t mask) {
  const float* ch = channels_.data();
  ApplyBones();
  // The controller's mask and not this frame's: when no clip drives the position any more, its
  // channels are at their defaults and the last offset must still be taken off.
  const uint64_t own = ctrl_->mask;
  Transform* tr = transform();
  auto group = [](int first) { return uint64_t(7) << first; };
  if (own & group(kObjectPosition)) {
    Vector3 off{ch[kObjectPosition], ch[kObjectPosition + 1], ch[kObjectPosition + 2]};
    // An object at height 5.2 with a last offset of 0.2 and a new one of 0.5 goes to 5.5; had game
    // code moved it to 7.2, it would go to 7.5.
    tr->SetLocalPosition(tr->localPosition() - lastPositionOffset_ + off);
    lastPositionOffset_ = off;
  }
  if (own & group(kObjectRotation)) {
    Quaternion off = Quaternion::Euler(ch[kObjectRotation], ch[kObjectRotation + 1], ch[kObjectRotation + 2]);
    // The offset was multiplied on the right, so its inverse must come on the right too, before
    // the new one.
    tr->SetLocalRotation(tr->localRotation() * Quaternion::Inverse(lastRotationOffset_) * off);
    lastRotationOffset_ = off;
  }
  if (own & group(kObjectScale)) {
    // Someone else rescaled the object: that becomes the new base.
    Vector3 cur = tr->localScale();
    // A last factor of 0 cannot be divided out, so the old base stays and the object can grow
    // back. Otherwise a size of 4 under a factor of 2 gives a base of 2.
    if (cur != Vector3::Scale(baseScale_, lastScale_) && lastScale_.x != 0 && lastScale_.y != 0 && lastScale_.z != 0)
      baseScale_ = {cur.x / lastScale_.x, cur.y / lastScale_.y, cur.z / lastScale_.z};
    Vector3 f{ch[kObjectScale], ch[kObjectScale + 1], ch[kObjectScale + 2]};
    tr->SetLocalScale(Vector3::Scale(baseScale_, f));
    lastScale_ = f;
  }
  // Here this frame's mask counts, so a property that no clip drives now keeps the value other
  // code gave it.
  if (mask & kFloatMask) {
    for (int s = 0; s < kFloatSlots; ++s) {
      if (!(mask & (uint64_t(1) << (kFloatSlot + s)))) continue;
      std::string_view prop = FloatSlotName(s);
      for (const Ref<Component>& r : floatTargets_)
        if (auto* t = dynamic_cast<AnimatedFloatTarget*>(r.get())) t->SetAnimatedFloat(prop, ch[kFloatSlot + s]);
    }
  }
}

// Runs once per loaded controller, at the first live sample. A target component added later is not
// found until a controller is set again.
void Animator::BindTargets() {
  targetsBound_ = true;
  floatTargets_.clear();
  for (const auto& c : gameObject()->components())
    if (dynamic_cast<AnimatedFloatTarget*>(c.get())) floatTargets_.emplace_back(c.get());
}

}  // namespace endzone
