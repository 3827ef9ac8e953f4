// Reading controller files. Every fault names the file and the line.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/animation/clip.h"
#include "platform/json.h"

namespace endzone::anim {
namespace {

// Thrown by Reader::Fail from any depth of the parse and caught at the end of ParseController,
// which turns it into the error text and a null result.
struct Fault {
  std::string message;
};

// Checked access to JSON values: a value of the wrong kind ends the parse with its place in the
// file. It keeps a reference to the document, which must outlive it.
class Reader {
 public:
  explicit Reader(const JsonDocument& doc) : doc_(doc) {}
  [[noreturn]] void Fail(const Json& at, const std::string& what) const { throw Fault{doc_.Where(at) + ": " + what}; }

  // Refuses keys outside the list, so a misspelt optional key is reported instead of being
  // silently replaced by its default.
  void Keys(const Json& obj, std::initializer_list<const char*> allowed, const char* what) const {
    if (!obj.is_object()) Fail(obj, std::string("expected ") + what + " as an object");
    for (const auto& [k, v] : obj.items())
      if (std::none_of(allowed.begin(), allowed.end(), [&k = k](const char* a) { return k == a; }))
        Fail(v, "unknown key \"" + k + "\" in " + what);
  }
  float Number(const Json& j, const char* what) const {
    if (!j.is_number()) Fail(j, std::string(what) + ": expected a number");
    const double d = j.get<double>();
    // Tested before narrowing: 1e39 fits a double but not a float. Written as a negated <= so that
    // NaN, for which each comparison is false, is refused too.
    if (!(std::fabs(d) <= double(std::numeric_limits<float>::max())))
      Fail(j, std::string(what) + ": the number is beyond the range of a float");
    return float(d);
  }
  // An empty string is refused as well, so a name read through here has at least one character.
  std::string String(const Json& j, const char* what) const {
    if (!j.is_string() || j.get<std::string>().empty()) Fail(j, std::string(what) + ": expected a name");
    return j.get<std::string>();
  }

 private:
  const JsonDocument& doc_;
};

// Reads one clip in the same form as the built-in ones: curves of numbered channels and a mask
// with a bit for each. Only the length and the curves are required.
std::unique_ptr<Clip> ReadClip(const Reader& r, const std::string& name, const Json& j) {
  r.Keys(j, {"length", "loop", "rootVelocity", "curves"}, "a clip");
  auto c = std::make_unique<Clip>();
  c->name = name;
  if (!j.contains("length")) r.Fail(j, "clip \"" + name + "\" has no length");
  c->length = r.Number(j["length"], "length");
  if (c->length <= 0) r.Fail(j["length"], "a clip's length must be above 0");
  if (j.contains("loop")) {
    if (!j["loop"].is_boolean()) r.Fail(j["loop"], "loop: expected true or false");
    c->loop = j["loop"].get<bool>();
  }
  if (j.contains("rootVelocity")) {
    const Json& v = j["rootVelocity"];
    if (!v.is_array() || v.size() != 3) r.Fail(v, "rootVelocity: expected [x, y, z]");
    c->rootVelocity = {r.Number(v[0], "rootVelocity"), r.Number(v[1], "rootVelocity"), r.Number(v[2], "rootVelocity")};
  }
  if (!j.contains("curves") || !j["curves"].is_object())
    r.Fail(j, "clip \"" + name + "\" needs \"curves\": {channel: [[t, v], ...]}");
  for (const auto& [ch, keys] : j["curves"].items()) {
    bool uniform = false;
    // A bare word new to the program takes a float slot here, so such a name fails only when it is
    // empty or the slots have run out.
    int index = ChannelIndex(ch, &uniform);
    if (index < 0) r.Fail(keys, "unknown channel \"" + ch + "\"");
    if (!keys.is_array() || keys.empty()) r.Fail(keys, "channel \"" + ch + "\": expected [[time, value], ...]");
    Curve curve;
    for (const Json& k : keys) {
      if (!k.is_array() || k.size() != 2) r.Fail(k, "a key is [time, value]");
      Key key{r.Number(k[0], "key time"), r.Number(k[1], "key value")};
      // Strictly rising times are what Curve::Sample relies on to find the pair of keys around a
      // moment; [0, 1] followed by [0, 2] is refused.
      if (!curve.keys.empty() && key.t <= curve.keys.back().t) r.Fail(k, "key times must increase");
      curve.keys.push_back(key);
    }
    // The same keys are stored once per channel, three times for a whole group such as "scale".
    for (int i = 0; i < (uniform ? 3 : 1); ++i) {
      curve.channel = index + i;
      c->curves.push_back(curve);
      c->mask |= uint64_t(1) << (index + i);
    }
  }
  return c;
}

}  // namespace

// Index of the state, or -1. ParseController also calls this while the list is being filled, to
// catch duplicates, and then it sees just the states read so far.
int Layer::Find(std::string_view n) const {
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].name == n) return int(i);
  return -1;
}

// Length in seconds before any speed is applied. A blended state mixes the lengths of the two
// clips around the parameter: with idle (2.4 s) at threshold 0 and run (0.66 s) at 4, a value of 1
// gives u = 0.25 and 2.4 - 0.25 * 1.74 = 1.965 s. Beyond the outer thresholds the end clip's
// length holds.
float State::Length(const float* params) const {
  // An empty state has no clip to measure and counts as one second long.
  if (clips.empty()) return 1.0f;
  if (clips.size() == 1 || blendParam < 0) return clips[0].clip->length;
  float x = params[blendParam];
  if (x <= clips.front().threshold) return clips.front().clip->length;
  for (size_t i = 1; i < clips.size(); ++i)
    if (x <= clips[i].threshold) {
      float u = Mathf::InverseLerp(clips[i - 1].threshold, clips[i].threshold, x);
      return Mathf::Lerp(clips[i - 1].clip->length, clips[i].clip->length, u);
    }
  return clips.back().clip->length;
}

// Reads parameters, triggers and clips before the layers, because states and transitions refer to
// them by name and are stored with indices or pointers. The error pointer is written without a
// test on a fault, so it must not be null.
std::shared_ptr<const Controller> ParseController(std::string_view text, const std::string& shownName,
                                                  std::string* error) {
  JsonDocument doc;
  if (!doc.Parse(text, shownName, error)) return nullptr;
  try {
    Reader r(doc);
    const Json& root = doc.root();
    r.Keys(root, {"parameters", "triggers", "clips", "layers"}, "a controller");
    auto c = std::make_shared<Controller>();
    c->path = shownName;
    if (root.contains("parameters") && !root["parameters"].is_object())
      r.Fail(root["parameters"], "parameters: expected {name: default value}");
    if (root.contains("parameters"))
      for (const auto& [k, v] : root["parameters"].items()) {
        // The two lists grow together, so one index serves for both a parameter's name and its
        // default.
        c->floats.push_back(k);
        c->floatDefaults.push_back(r.Number(v, "parameter"));
      }
    if (root.contains("triggers")) {
      const Json& t = root["triggers"];
      if (!t.is_array()) r.Fail(t, "triggers: expected a list of names");
      for (const Json& n : t) c->triggers.push_back(r.String(n, "trigger"));
    }
    if (root.contains("clips")) {
      if (!root["clips"].is_object()) r.Fail(root["clips"], "clips: expected {name: clip}");
      for (const auto& [k, v] : root["clips"].items()) c->ownClips.push_back(ReadClip(r, k, v));
    }
    // The controller's own clips are searched first, so one of them can replace a built-in clip of
    // the same name. The raw pointer stays valid because ownClips holds each clip through a
    // unique_ptr and lives as long as the controller.
    auto findClip = [&](const Json& at) -> const Clip* {
      std::string n = r.String(at, "clip");
      for (const auto& own : c->ownClips)
        if (own->name == n) return own.get();
      if (const Clip* b = FindBuiltInClip(n)) return b;
      r.Fail(at, "unknown clip \"" + n + "\"");
    };
    auto floatIndex = [&](const Json& at) {
      std::string n = r.String(at, "parameter");
      auto it = std::find(c->floats.begin(), c->floats.end(), n);
      if (it == c->floats.end()) r.Fail(at, "unknown float parameter \"" + n + "\"");
      return int(it - c->floats.begin());
    };
    if (!root.contains("layers") || !root["layers"].is_array() || root["layers"].empty())
      r.Fail(root, "a controller needs \"layers\": [...] with at least one layer");
    for (const Json& lj : root["layers"]) {
      r.Keys(lj, {"name", "weight", "default", "states", "transitions"}, "a layer");
      Layer layer;
      layer.name = lj.contains("name") ? r.String(lj["name"], "layer name") : "Layer";
      // Without a weight, the first layer plays in full and later ones start at 0.
      layer.weight = lj.contains("weight") ? r.Number(lj["weight"], "weight") : (c->layers.empty() ? 1.0f : 0.0f);
      if (!lj.contains("states") || !lj["states"].is_array() || lj["states"].empty())
        r.Fail(lj, "layer \"" + layer.name + "\" has no states");
      for (const Json& sj : lj["states"]) {
        r.Keys(sj, {"name", "clip", "blend", "clips", "speed", "speedParameter", "loop", "next", "fade"}, "a state");
        State s;
        if (!sj.contains("name")) r.Fail(sj, "a state needs a name");
        s.name = r.String(sj["name"], "state name");
        if (layer.Find(s.name) >= 0) r.Fail(sj["name"], "state \"" + s.name + "\" is defined twice");
        if (sj.contains("clip")) s.clips.push_back({findClip(sj["clip"]), 0.0f});
        if (sj.contains("clips")) {
          if (s.clips.size()) r.Fail(sj["clips"], "a state has either \"clip\" or \"clips\"");
          if (!sj.contains("blend"))
            r.Fail(sj, "\"clips\" need \"blend\": the float parameter that chooses between them");
          s.blendParam = floatIndex(sj["blend"]);
          const Json& list = sj["clips"];
          if (!list.is_array() || list.size() < 2)
            r.Fail(list, "clips: expected [[clip, threshold], ...], two or more");
          for (const Json& e : list) {
            if (!e.is_array() || e.size() != 2) r.Fail(e, "expected [clip, threshold]");
            s.clips.push_back({findClip(e[0]), r.Number(e[1], "threshold")});
            // State::Length takes the first threshold not below the parameter and interpolates
            // from the one before it, so two equal thresholds would leave an empty span.
            if (s.clips.size() > 1 && s.clips.back().threshold <= s.clips[s.clips.size() - 2].threshold)
              r.Fail(e, "thresholds must increase");
          }
        } else if (sj.contains("blend")) {
          r.Fail(sj["blend"], "\"blend\" needs \"clips\"");
        }
        if (sj.contains("speed")) s.speed = r.Number(sj["speed"], "speed");
        if (sj.contains("speedParameter")) s.speedParam = floatIndex(sj["speedParameter"]);
        // The first clip decides whether the state loops unless the file says otherwise; a state
        // without clips loops.
        s.loop = s.clips.empty() || s.clips[0].clip->loop;
        if (sj.contains("loop")) {
          if (!sj["loop"].is_boolean()) r.Fail(sj["loop"], "loop: expected true or false");
          s.loop = sj["loop"].get<bool>();
        }
        if (sj.contains("fade")) s.nextFade = std::max(0.0f, r.Number(sj["fade"], "fade"));
        // The state drives a channel if one of its clips does, and the controller's mask gathers
        // those of all states in all layers.
        for (const BlendClip& bc : s.clips) s.mask |= bc.clip->mask;
        c->mask |= s.mask;
        layer.states.push_back(std::move(s));
      }
      // Second pass: names of states may point forward.
      size_t si = 0;
      for (const Json& sj : lj["states"]) {
        // The first pass stored one state per entry in file order, so this counter keeps the two
        // lists in step.
        State& s = layer.states[si++];
        if (!sj.contains("next")) continue;
        std::string n = r.String(sj["next"], "next");
        // "exit" means the layer's default state, which is read further down, so -2 stands in
        // until then. The word is tested before the names, so a state called "exit" cannot be
        // reached through "next".
        s.next = n == "exit" ? -2 : layer.Find(n);
        if (s.next == -1) r.Fail(sj["next"], "unknown state \"" + n + "\"");
        // A state without clips loops by default, so it needs an explicit "loop": false before it
        // can have a "next".
        if (s.loop) r.Fail(sj["next"], "a looping state never ends: \"next\" needs \"loop\": false");
      }
      // Without this key defaultState stays 0, the first state listed.
      if (lj.contains("default")) {
        std::string n = r.String(lj["default"], "default");
        layer.defaultState = layer.Find(n);
        if (layer.defaultState < 0) r.Fail(lj["default"], "unknown state \"" + n + "\"");
      }
      // Must come after the default is known; it replaces each -2 so that next is again a state
      // index or -1.
      for (State& s : layer.states)
        if (s.next == -2) s.next = layer.defaultState;
      if (lj.contains("transitions")) {
        if (!lj["transitions"].is_array()) r.Fail(lj["transitions"], "transitions: expected a list");
        for (const Json& tj : lj["transitions"]) {
          r.Keys(tj, {"from", "to", "trigger", "fade"}, "a transition");
          Transition t;
          // A missing "from" and "*" mean the same and leave from at -1, any state.
          std::string from = tj.contains("from") ? r.String(tj["from"], "from") : "*";
          if (from != "*") {
            t.from = layer.Find(from);
            if (t.from < 0) r.Fail(tj["from"], "unknown state \"" + from + "\"");
          }
          if (!tj.contains("to")) r.Fail(tj, "a transition needs \"to\"");
          std::string to = r.String(tj["to"], "to");
          t.to = layer.Find(to);
          if (t.to < 0) r.Fail(tj["to"], "unknown state \"" + to + "\"");
          if (!tj.contains("trigger")) r.Fail(tj, "a transition needs a \"trigger\"");
          std::string trig = r.String(tj["trigger"], "trigger");
          // Transitions keep the trigger's index, so the order of the trigger list must not change
          // after this.
          auto it = std::find(c->triggers.begin(), c->triggers.end(), trig);
          if (it == c->triggers.end()) r.Fail(tj["trigger"], "unknown trigger \"" + trig + "\"");
          t.trigger = int(it - c->triggers.begin());
          if (tj.contains("fade")) t.fade = std::max(0.0f, r.Number(tj["fade"], "fade"));
          layer.transitions.push_back(t);
        }
      }
      c->layers.push_back(std::move(layer));
    }
    return c;
  } catch (const Fault& f) {
    *error = f.message;
    return nullptr;
  }
}

}  // namespace endzone::anim
