// Only the window and its events: no GL header here.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <bitset>
#include <cmath>

#include "platform/ads.h"
#include "platform/joystick.h"
#include "platform/json.h"
#include "platform/rendering.h"
#include "platform/window.h"

namespace endzone {
#ifdef __EMSCRIPTEN__
// Turns window events, input scripts and gamepads into one per-frame snapshot of keys, pointer and
// pad, then passes it to buttons, joysticks and popups. Everything lives in one State: window
// callbacks add to its queue, while scripts and Set calls write its fed fields.
// InputSystem::BeginFrame merges these once a frame, after saving the last frame's values, so the
// Down and Up queries are comparisons of two frames. Delivered window events can be recorded with
// their frame number and written as JSON that LoadScriptText reads back for a replay.
void HookWebTouch(GLFWwindow* w);  // web_touch.cpp
#endif

namespace {

// The name is what game code and input scripts use, the number what GLFW reports.
struct KeyName {
  const char* name;
  int glfw;
};
// A key's position in this table is its index everywhere else: the bit in State's bitsets and the
// `key` of a WindowEvent. Scripts and recordings store the name instead, so adding or moving rows
// does not change what an existing script means, while renaming one does.
constexpr KeyName kKeys[] = {
    {"Space", GLFW_KEY_SPACE},
    {"Left Shift", GLFW_KEY_LEFT_SHIFT},
    {"Right Shift", GLFW_KEY_RIGHT_SHIFT},
    {"Left Ctrl", GLFW_KEY_LEFT_CONTROL},
    {"Return", GLFW_KEY_ENTER},
    {"Escape", GLFW_KEY_ESCAPE},
    {"Tab", GLFW_KEY_TAB},
    {"Backspace", GLFW_KEY_BACKSPACE},
    {"Left", GLFW_KEY_LEFT},
    {"Right", GLFW_KEY_RIGHT},
    {"Up", GLFW_KEY_UP},
    {"Down", GLFW_KEY_DOWN},
    {"A", GLFW_KEY_A},
    {"B", GLFW_KEY_B},
    {"C", GLFW_KEY_C},
    {"D", GLFW_KEY_D},
    {"E", GLFW_KEY_E},
    {"F", GLFW_KEY_F},
    {"G", GLFW_KEY_G},
    {"H", GLFW_KEY_H},
    {"I", GLFW_KEY_I},
    {"J", GLFW_KEY_J},
    {"K", GLFW_KEY_K},
    {"L", GLFW_KEY_L},
    {"M", GLFW_KEY_M},
    {"N", GLFW_KEY_N},
    {"O", GLFW_KEY_O},
    {"P", GLFW_KEY_P},
    {"Q", GLFW_KEY_Q},
    {"R", GLFW_KEY_R},
    {"S", GLFW_KEY_S},
    {"T", GLFW_KEY_T},
    {"U", GLFW_KEY_U},
    {"V", GLFW_KEY_V},
    {"W", GLFW_KEY_W},
    {"X", GLFW_KEY_X},
    {"Y", GLFW_KEY_Y},
    {"Z", GLFW_KEY_Z},
    {"0", GLFW_KEY_0},
    {"1", GLFW_KEY_1},
    {"2", GLFW_KEY_2},
    {"3", GLFW_KEY_3},
    {"4", GLFW_KEY_4},
    {"5", GLFW_KEY_5},
    {"6", GLFW_KEY_6},
    {"7", GLFW_KEY_7},
    {"8", GLFW_KEY_8},
    {"9", GLFW_KEY_9},
    {"F1", GLFW_KEY_F1},
    {"F2", GLFW_KEY_F2},
    {"F3", GLFW_KEY_F3},
    {"F4", GLFW_KEY_F4},
    {"F5", GLFW_KEY_F5},
    {"F6", GLFW_KEY_F6},
    {"F7", GLFW_KEY_F7},
    {"F8", GLFW_KEY_F8},
    {"F9", GLFW_KEY_F9},
    {"F10", GLFW_KEY_F10},
    {"F11", GLFW_KEY_F11},
    {"F12", GLFW_KEY_F12},
};
constexpr size_t kKeyCount = std::size(kKeys);

// The order is that of GLFW's gamepad button numbers, because PollGamepad uses one index for both
// GamepadButton and GLFW's button array. The same position is the button's bit in a GamepadState,
// so entry 0, "A", is bit 0 and entry 7, "Start", is bit 7.
constexpr const char* kGamepadButtonNames[kGamepadButtonCount] = {
    "A",     "B",         "X",          "Y",      "LeftBumper", "RightBumper", "Back",    "Start",
    "Guide", "LeftThumb", "RightThumb", "DpadUp", "DpadRight",  "DpadDown",    "DpadLeft"};

// A linear search with an exact, case-sensitive match: "space" gives -1. Callers must test for -1
// before they use the result as a bit index, since std::bitset does not check operator[].
int KeyIndex(std::string_view name) {
  for (size_t i = 0; i < kKeyCount; ++i)
    if (name == kKeys[i].name) return int(i);
  return -1;
}

// One parsed script entry. `v`, `name` and `key` are shared between kinds, so `kind` decides how
// they are read. An entry is placed either by `at`, for RunScript, or by `frame`, for
// RunFrameScript; LoadScriptText sorts the two sorts into separate lists.
struct ScriptEvent {
  enum Kind {
    FingerDown,
    FingerMove,
    FingerUp,
    Joystick,
    JoystickRelease,
    Click,
    Overlay,
    KeyDown,
    KeyUp,
    Scroll,
    Gamepad
  } kind;
  int64_t at;  // ticks
  Vector2 v;   // screen fractions, or the joystick push, or the scroll in x, or the pad's stick
  std::string name;
  int key = -1;        // or the pad's buttons
  int64_t frame = -1;  // >= 0: a window event delivered at that frame's start
};

// One window event, as the callbacks queue it.
struct WindowEvent {
  enum Kind : uint8_t { Key, Button, Cursor, Wheel, Pad } kind;  // a pad's change is recorded, never queued
  bool down = false;
  int key = -1;
  Vector2 v;  // cursor pixels, or the wheel in x, or the pad's stick (its buttons in `key`)
};

// An entry with a non-empty `overlay` holds a default WindowEvent whose key is -1, so readers have
// to test `overlay` before they look at `e`.
struct RecordedEvent {
  int frame;
  WindowEvent e;
  Vector2 fraction;     // the cursor in screen fractions
  std::string overlay;  // a press on the publisher's screen instead of a window event
};

// Three layers of input meet here. The fed and window fields keep their value from frame to frame
// until something changes them; `keys`, `down`, `pointer` and `pad` are rebuilt from them by
// BeginFrame; the prev fields hold the frame before. Code that wants to change input writes the
// fed fields or the queue, because a direct write to the combined ones is lost at the next frame.
struct State {
  std::bitset<kKeyCount> keys, prevKeys, fedKeys;
  Vector2 pointer;
  bool down = false, prevDown = false;
  // What scripts and tests feed: applied at the next frame's start.
  Vector2 fedPointer;
  // fedDown lasts until it is set again, whereas fedPointerSet counts for one frame: BeginFrame
  // clears it once it has taken the position.
  bool fedDown = false, fedPointerSet = false;
  bool windowDown = false;
  std::bitset<kKeyCount> windowKeys;
  Vector2 windowCursor;
  float scroll = 0;
  std::vector<WindowEvent> queue;
  GLFWwindow* hookedWindow = nullptr;
  bool recording = false;
  std::vector<RecordedEvent> recorded;
  // The script, in time order, and where it has got to; frame events apart.
  std::vector<ScriptEvent> script;
  // Index of the first script event not yet run. Events before it stay in the vector, so a
  // joystick push can be inserted at this position without disturbing what has already run.
  size_t next = 0;
  std::vector<ScriptEvent> frameScript;
  size_t nextFrameEvent = 0;
  int releaseClickIn = 0;  // frames until a scripted click lets go
  // Pointer capture: the control that took the press.
  Ref<Button> pressedButton;
  // This and the two Refs around it are filled by Dispatch on a press, at most one per press, and
  // emptied on release. Until then the captured control gets the pointer even when it has left the
  // control's rectangle.
  Ref<VirtualJoystick> joystick;
  Ref<PointerTarget> pointerTarget;
  bool joystickByScript = false;
  Vector2 joystickOrigin;
  // The gamepad: fed, read from GLFW, and this frame's combination.
  GamepadState fedPad, windowPad, pad, prevPad, recordedPad;
  bool padConnected = false;
  Ref<VirtualJoystick> padStick;  // the joystick the pad's finger holds
  Vector2 padOrigin;
  Ref<Component> navPressed;  // the popup control Return or A holds down
};

// The one State is a function-local static, built at first use and never moved, which is why
// HookWindow can hand its address to the window callbacks.
State& S() {
  static State s;
  return s;
}

}  // namespace

namespace Input {
bool GetKey(std::string_view name) {
  int i = KeyIndex(name);
  return i >= 0 && S().keys[size_t(i)];
}
// True only in the frame where the key goes from up to down. An unknown name reads as not pressed
// in all three key queries rather than raising an error.
bool GetKeyDown(std::string_view name) {
  int i = KeyIndex(name);
  return i >= 0 && S().keys[size_t(i)] && !S().prevKeys[size_t(i)];
}
bool GetKeyUp(std::string_view name) {
  int i = KeyIndex(name);
  return i >= 0 && !S().keys[size_t(i)] && S().prevKeys[size_t(i)];
}
bool IsKnownKey(std::string_view name) {
  return KeyIndex(name) >= 0;
}
// Each bool counts as 0 or 1, so opposite keys cancel: D with Left gives 1 - 1 = 0, and D with
// Right is still 1. An axis other than the two named here reads 0.
float GetAxisRaw(std::string_view axis) {
  if (axis == "Horizontal") return float(GetKey("D") || GetKey("Right")) - float(GetKey("A") || GetKey("Left"));
  if (axis == "Vertical") return float(GetKey("W") || GetKey("Up")) - float(GetKey("S") || GetKey("Down"));
  return 0.0f;
}
// Framebuffer pixels with y growing upwards, as OnCursor and FromFraction produce them; z is
// always 0.
Vector3 mousePosition() {
  return {S().pointer.x, S().pointer.y, 0};
}
// Only button 0 exists here: the left mouse button and a scripted finger both end up in `down`.
// Other numbers read as not pressed.
bool GetMouseButton(int b) {
  return b == 0 && S().down;
}
bool GetMouseButtonDown(int b) {
  return b == 0 && S().down && !S().prevDown;
}
bool GetMouseButtonUp(int b) {
  return b == 0 && !S().down && S().prevDown;
}

float mouseScrollDelta() {
  return S().scroll;
}

// The Queue functions act like the window's callbacks: nothing changes until DrainQueue delivers
// the event, which may be a later frame if the same key has already changed. A name missing from
// kKeys is dropped.
void QueueKey(std::string_view name, bool down) {
  if (int i = KeyIndex(name); i >= 0) S().queue.push_back({WindowEvent::Key, down, i, {}});
}
void QueueMouseButton(bool down) {
  S().queue.push_back({WindowEvent::Button, down, -1, {}});
}
void QueueCursor(Vector2 screen) {
  S().queue.push_back({WindowEvent::Cursor, false, -1, screen});
}
// The wheel amount travels in the x of the event's vector; DrainQueue adds up the amounts of one
// frame, so two notches of 1 read as a delta of 2.
void QueueScroll(float amount) {
  S().queue.push_back({WindowEvent::Wheel, false, -1, {amount, 0}});
}

// Starting again throws away what was recorded before. The reserve keeps the first 4096 events
// from reallocating the list in the middle of play.
void StartRecording() {
  S().recording = true;
  S().recorded.clear();
  S().recorded.reserve(4096);
}
bool recording() {
  return S().recording;
}
void RecordOverlayPress(std::string_view buttonId) {
  State& s = S();
  // Pressed while a frame is drawn: a replay presses it as the next frame starts.
  if (s.recording) s.recorded.push_back({Engine::Get().time().frameCount + 1, {}, {}, std::string(buttonId)});
}
}  // namespace Input

namespace {
// Lists the names of the set bits, in the shape ReadGamepadEvent accepts: buttons 5 (binary 101)
// becomes ["A", "X"].
Json GamepadJson(Vector2 stick, int buttons) {
  Json held = Json::array();
  for (int i = 0; i < kGamepadButtonCount; ++i)
    if ((buttons >> i) & 1) held.push_back(kGamepadButtonNames[i]);
  return Json{{"leftStick", Json::array({double(stick.x), double(stick.y)})}, {"buttons", std::move(held)}};
}
}  // namespace

namespace Input {
// Builds the "events" list of a recorded script. Positions are written as fractions of the screen,
// so a replay in another window size points at the same relative place. `held` follows the button
// through the list so that cursor movement is kept only during a press.
std::string RecordedEventsJson() {
  Json list = Json::array();
  // Recorded fractions are clamped to 0..1, so this start value equals none of them and the first
  // position is not taken for a repeat.
  Vector2 last{-1, -1};
  bool held = false;
  for (const RecordedEvent& r : S().recorded) {
    Json e = Json::object();
    e["frame"] = r.frame;
    // Tested before the switch because an overlay entry's window event is a default one: its key
    // of -1 would index outside kKeys.
    if (!r.overlay.empty()) {
      e["overlay"] = r.overlay;
      list.push_back(std::move(e));
      continue;
    }
    auto pos = [&] { return Json::array({double(r.fraction.x), double(r.fraction.y)}); };
    switch (r.e.kind) {
      case WindowEvent::Key:
        e["key"] = kKeys[size_t(r.e.key)].name;
        e["down"] = r.e.down;
        break;
      case WindowEvent::Button:
        e["finger"] = r.e.down ? "down" : "up";
        e["pos"] = pos();
        held = r.e.down;
        break;
      case WindowEvent::Cursor:
        // Only where a press or a drag can see it; a press carries its own.
        if (!held || r.fraction == last) continue;
        e["finger"] = "move";
        e["pos"] = pos();
        break;
      case WindowEvent::Wheel:
        e["scroll"] = r.e.v.x;
        break;
      case WindowEvent::Pad:
        e["gamepad"] = GamepadJson(r.e.v, r.e.key);
        break;
    }
    last = r.fraction;
    list.push_back(std::move(e));
  }
  // An indent of 0 puts line breaks between the elements without indentation.
  return list.dump(0);
}

bool GamepadButtonByName(std::string_view name, GamepadButton* out) {
  for (int i = 0; i < kGamepadButtonCount; ++i)
    if (name == kGamepadButtonNames[i]) {
      *out = GamepadButton(i);
      return true;
    }
  return false;
}
// The state stays in force until the next call, so a script gives only the changes and must send
// an empty state to let go of the pad.
void SetGamepad(const GamepadState& state) {
  S().fedPad = state;
}
const GamepadState& gamepad() {
  return S().pad;
}
// Compares the combined pad with the previous frame's, so a button already held by a script does
// not count as newly pressed when the real pad presses it too.
bool GetGamepadButtonDown(GamepadButton b) {
  return S().pad.Held(b) && !S().prevPad.Held(b);
}
bool gamepadConnected() {
  return S().padConnected;
}

// Takes effect in the next BeginFrame. `down` persists until another call, while the position is
// used once and gives way to the mouse if that moves or presses in the same frame.
void SetPointer(Vector2 screen, bool down) {
  S().fedPointer = screen;
  S().fedDown = down;
  S().fedPointerSet = true;
}
// Holds the key until it is set to false. The fed bits are combined with the window's by OR, so
// releasing here does not let go of a key that is also held on the keyboard.
void SetKey(std::string_view name, bool down) {
  int i = KeyIndex(name);
  if (i >= 0) S().fedKeys[size_t(i)] = down;
}

}  // namespace Input

namespace {
// {"leftStick": [x, y], "buttons": ["A", ...]}: either may be left out.
template <class Fail>
bool ReadGamepadEvent(const Json& g, ScriptEvent& ev, Fail& fail) {
  static constexpr const char* kShape = "\"gamepad\" is {\"leftStick\": [x, y], \"buttons\": [\"A\", ...]}";
  if (!g.is_object()) return fail(g, kShape);
  ev.kind = ScriptEvent::Gamepad;
  GamepadState pad;
  // Unknown keys are refused first, so a misspelt "leftstick" is reported instead of leaving the
  // stick silently at rest.
  for (auto it = g.begin(); it != g.end(); ++it)
    if (it.key() != "leftStick" && it.key() != "buttons")
      return fail(g, "unknown key \"" + it.key() + "\" in " + kShape);
  if (g.contains("leftStick")) {
    const Json& p = g["leftStick"];
    // The comparisons are written as !(x <= 1) so that a NaN, for which every ordering comparison
    // is false, is refused as well.
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number() ||
        !(std::abs(p[0].get<double>()) <= 1) || !(std::abs(p[1].get<double>()) <= 1))
      return fail(p, "\"leftStick\" is [x, y], each -1..1");
    ev.v = {p[0].get<float>(), p[1].get<float>()};
  }
  if (g.contains("buttons")) {
    const Json& list = g["buttons"];
    if (!list.is_array())
      return fail(list, "\"buttons\" is a list of button names (\"A\", \"Start\", \"DpadDown\", ...)");
    for (const Json& b : list) {
      GamepadButton button;
      if (!b.is_string() || !Input::GamepadButtonByName(b.get<std::string>(), &button))
        return fail(b, "unknown gamepad button " + b.dump() +
                           " (A, B, X, Y, LeftBumper, RightBumper, Back, Start, Guide, LeftThumb, RightThumb, DpadUp, "
                           "DpadRight, DpadDown, DpadLeft)");
      pad.Set(button, true);
    }
  }
  // The button mask goes into `key`, the field that holds a key index for keyboard events;
  // RunScript and RunFrameScript cast it back to 16 bits.
  ev.key = pad.buttons;
  return true;
}
}  // namespace

namespace Input {
// Parses and checks the whole script before touching State: on any error it returns false with
// "where: what" in `error`, and the script loaded earlier stays as it was. `error` must point to a
// string, while `info` may be null. Events given by "at" and by "frame" go into separate lists,
// because one follows the clock and the other the frame count.
bool LoadScriptText(std::string_view text, const std::string& shownName, std::string* error, ScriptInfo* info) {
  JsonDocument doc;
  if (!doc.Parse(text, shownName, error)) return false;
  const Json& root = doc.root();
  auto fail = [&](const Json& at, const std::string& what) {
    *error = doc.Where(at) + ": " + what;
    return false;
  };
  if (!root.is_object() || !root.contains("events") || !root["events"].is_array())
    return fail(root, "an input script is {\"events\": [{\"at\": seconds, ...}, ...]}");
  ScriptInfo found;
  if (root.contains("seed")) {
    if (!root["seed"].is_number_integer() || root["seed"].get<int64_t>() < 0)
      return fail(root["seed"], "\"seed\" is a whole number >= 0");
    found.seed = root["seed"].get<uint64_t>();
  }
  if (root.contains("scene")) {
    if (!root["scene"].is_string()) return fail(root["scene"], "\"scene\" is a scene name");
    found.scene = root["scene"].get<std::string>();
  }
  if (root.contains("frameTicks")) {
    const Json& f = root["frameTicks"];
    if (!f.is_array()) return fail(f, "\"frameTicks\" is a list of frame lengths in ticks");
    // A replay ends after its last frame: with none it would never end.
    if (f.empty()) return fail(f, "\"frameTicks\" is empty: a recorded script holds at least one frame");
    for (const Json& t : f) {
      // A frame longer than a second would be cut by the engine anyway.
      if (!t.is_number_integer() || t.get<int64_t>() < 0 || t.get<int64_t>() > kTicksPerSecond)
        return fail(t, "a frame length is a whole number of ticks from 0 to 3600000");
      found.frameTicks.push_back(t.get<int64_t>());
    }
  }
  std::vector<ScriptEvent> events, frameEvents;
  constexpr double kMaxAt = 1e9;  // seconds; ticks overflow a little beyond 2.5e12
  for (const Json& e : root["events"]) {
    if (!e.is_object()) return fail(e, "an event is {\"at\": seconds, ...}");
    // Stays -1 for an event given by "at"; 0 or more marks a frame event for the rest of the loop
    // and for RunFrameScript.
    int64_t frame = -1;
    if (e.contains("frame")) {
      if (!e["frame"].is_number_integer() || e["frame"].get<int64_t>() < 0 || e["frame"].get<int64_t>() > INT32_MAX)
        return fail(e["frame"], "\"frame\" is a frame number >= 0");
      if (e.contains("at")) return fail(e, "an event has \"at\" or \"frame\", not both");
      frame = e["frame"].get<int64_t>();
    } else if (!e.contains("at") || !e["at"].is_number() || !(e["at"].get<double>() >= 0) ||
               e["at"].get<double>() > kMaxAt) {
      return fail(e, "an event needs \"at\": seconds from 0 to 1e9");
    }
    // Frame events get a time of 0, which nothing reads, since they go to the list ordered by
    // `frame`. The finger kind is a placeholder that one of the branches below replaces or
    // confirms.
    ScriptEvent ev{
        ScriptEvent::FingerDown, frame < 0 ? detail::SecondsToTicks(e["at"].get<double>()) : 0, {}, {}, -1, frame};
    // Leaves `out` alone when the shape is wrong and does not check the range, because finger
    // positions run 0..1 and joystick pushes -1..1; the callers test that.
    auto readPos = [&](const Json& p, Vector2& out) {
      if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) return false;
      out = {p[0].get<float>(), p[1].get<float>()};
      return true;
    };
    if (e.contains("finger")) {
      const Json& f = e["finger"];
      std::string what = f.is_string() ? f.get<std::string>() : "";
      if (what == "down")
        ev.kind = ScriptEvent::FingerDown;
      else if (what == "move")
        ev.kind = ScriptEvent::FingerMove;
      else if (what == "up")
        ev.kind = ScriptEvent::FingerUp;
      else
        return fail(f, "\"finger\" is \"down\", \"move\" or \"up\"");
      // A release by time needs no position: RunScript lets go wherever the pointer is then.
      if (ev.kind != ScriptEvent::FingerUp) {
        if (!e.contains("pos") || !readPos(e["pos"], ev.v))
          return fail(e, "a finger event needs \"pos\": [x, y] in screen fractions");
        if (ev.v.x < 0 || ev.v.x > 1 || ev.v.y < 0 || ev.v.y > 1) return fail(e["pos"], "\"pos\" is outside 0..1");
      }
    } else if (e.contains("joystick")) {
      const Json& j = e["joystick"];
      if (j.is_string() && j.get<std::string>() == "release") {
        ev.kind = ScriptEvent::JoystickRelease;
      } else if (readPos(j, ev.v) && std::abs(ev.v.x) <= 1 && std::abs(ev.v.y) <= 1) {
        ev.kind = ScriptEvent::Joystick;
      } else {
        return fail(j, "\"joystick\" is [x, y] (each -1..1) or \"release\"");
      }
    } else if (e.contains("click")) {
      if (!e["click"].is_string() || e["click"].get<std::string>().empty())
        return fail(e["click"], "\"click\" names a UI object or path");
      ev.kind = ScriptEvent::Click;
      ev.name = e["click"].get<std::string>();
    } else if (e.contains("overlay")) {
      if (!e["overlay"].is_string() || e["overlay"].get<std::string>().empty())
        return fail(e["overlay"], "\"overlay\" names a button of the publisher's screen (\"close\", \"star5\", ...)");
      ev.kind = ScriptEvent::Overlay;
      ev.name = e["overlay"].get<std::string>();
    } else if (e.contains("key")) {
      const Json& k = e["key"];
      if (!k.is_string() || KeyIndex(k.get<std::string>()) < 0)
        return fail(k, "unknown key " + k.dump() + " (names like \"Space\", \"Left Shift\", \"W\")");
      ev.key = KeyIndex(k.get<std::string>());
      ev.name = k.get<std::string>();
      // Without "down" the event is a tap and expands into a KeyDown and a KeyUp. With "down" it
      // is just that one change, and the key stays held until another event releases it.
      bool tap = !e.contains("down");
      if (!tap && !e["down"].is_boolean()) return fail(e["down"], "\"down\" is true or false");
      ev.kind = tap || e["down"].get<bool>() ? ScriptEvent::KeyDown : ScriptEvent::KeyUp;
      if (tap) {
        double hold = 0.0;
        if (e.contains("hold")) {
          if (!e["hold"].is_number() || !(e["hold"].get<double>() >= 0) || e["hold"].get<double>() > kMaxAt)
            return fail(e["hold"], "\"hold\" is seconds from 0 to 1e9");
          hold = e["hold"].get<double>();
        }
        ScriptEvent up = ev;
        // The copy shares the name and key of the press. With "at": 2 and "hold": 0.5 the press
        // falls at 2 s and the release at 2.5 s; they enter the list side by side and the sort
        // below puts other events between them.
        up.kind = ScriptEvent::KeyUp;
        // A tap lasts at least one frame so GetKeyDown sees it.
        up.at = ev.at + std::max<int64_t>(detail::SecondsToTicks(hold), 1);
        if (frame >= 0) return fail(e, "a window key event at a \"frame\" says \"down\": true or false");
        events.push_back(ev);
        events.push_back(up);
        continue;
      }
    } else if (e.contains("scroll")) {
      if (!e["scroll"].is_number() || !std::isfinite(e["scroll"].get<double>()))
        return fail(e["scroll"], "\"scroll\" is a number");
      ev.kind = ScriptEvent::Scroll;
      ev.v.x = e["scroll"].get<float>();
    } else if (e.contains("gamepad")) {
      if (!ReadGamepadEvent(e["gamepad"], ev, fail)) return false;
    } else {
      return fail(e,
                  "an event needs one of \"finger\", \"joystick\", \"click\", \"overlay\", \"key\", \"scroll\" or "
                  "\"gamepad\"");
    }
    // These are the kinds RunFrameScript knows how to deliver. A click or a joystick push depends
    // on where objects are on the screen and can take more than one frame, so it is placed only by
    // time.
    if (frame >= 0 && ev.kind != ScriptEvent::FingerDown && ev.kind != ScriptEvent::FingerMove &&
        ev.kind != ScriptEvent::FingerUp && ev.kind != ScriptEvent::KeyDown && ev.kind != ScriptEvent::KeyUp &&
        ev.kind != ScriptEvent::Scroll && ev.kind != ScriptEvent::Overlay && ev.kind != ScriptEvent::Gamepad)
      return fail(e, "only finger, key, scroll, overlay and gamepad events may give a \"frame\"");
    // RunFrameScript moves the cursor before it releases the button, so here, unlike with "at",
    // the release has to say where it happens.
    if (frame >= 0 && ev.kind == ScriptEvent::FingerUp && !(e.contains("pos") && readPos(e["pos"], ev.v)))
      return fail(e, "a finger event at a \"frame\" needs \"pos\": [x, y] in screen fractions");
    (frame >= 0 ? frameEvents : events).push_back(std::move(ev));
  }
  // Frame events belong to a recording, which ends after its last frame.
  if (!frameEvents.empty() && found.frameTicks.empty())
    for (const Json& e : root["events"])
      if (e.contains("frame"))
        return fail(e, "an event at a \"frame\" belongs to a recorded script, which gives \"frameTicks\"");
  // The sort is stable so that events with the same time run in the order the file gives them; for
  // example a move and a release both at 1 s keep their order. RunScript stops at the first event
  // in the future, so it depends on this ordering.
  std::stable_sort(events.begin(), events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.at < b.at; });
  std::stable_sort(frameEvents.begin(), frameEvents.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
  // Reached only when every check has passed. The positions are reset along with the lists, since
  // an old index would point into the middle of the new script.
  S().script = std::move(events);
  S().next = 0;
  S().frameScript = std::move(frameEvents);
  S().nextFrameEvent = 0;
  if (info) *info = std::move(found);
  return true;
}

bool LoadScript(const std::string& path, std::string* error, ScriptInfo* info) {
  JsonDocument doc;
  std::string text;
  {
    // Opened in binary mode so that the text reaches the parser byte for byte, without translated
    // line ends.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      *error = path + ": cannot read the input script";
      return false;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return LoadScriptText(text, path, error, info);
}

// Drops the events still to come but leaves the fed keys, pointer and pad as the script last set
// them; Reset clears those too.
void ClearScript() {
  S().script.clear();
  S().next = 0;
  S().frameScript.clear();
  S().nextFrameEvent = 0;
}

// Assigns into the same static object, so the pointer the callbacks use stays valid. Were
// hookedWindow forgotten, BeginFrame would hook the window again, and GLFW would put these
// callbacks in place of those the UI layer has chained on top.
void Reset() {
  // The window keeps its callbacks; only what they delivered is forgotten.
  GLFWwindow* hooked = S().hookedWindow;
  S() = State{};
  S().hookedWindow = hooked;
}
}  // namespace Input

// ---------------------------------------------------------------------------
// The joystick

void VirtualJoystick::Awake() {
  // References left unset are found by position: the first child is the background and the
  // background's first child is the handle. The background is then hidden until a press, and
  // either may still be missing, which the other methods test for.
  if (!background && transform()->childCount() > 0)
    background = transform()->GetChild(0)->gameObject()->GetComponent<RectTransform>();
  if (!handle && background && background->transform()->childCount() > 0)
    handle = background->transform()->GetChild(0)->gameObject()->GetComponent<RectTransform>();
  if (background) background->gameObject()->SetActive(false);
}

// Lets go when the joystick is disabled in the middle of a drag; otherwise the last push would
// remain in `input_` with no release coming to clear it.
void VirtualJoystick::OnDisable() {
  if (held_) OnPointerUp();
}

// Half the shorter side of the background on the screen: 300 by 200 pixels gives 100. The lower
// limit of 1 matters because OnDrag divides by the result, and a collapsed rectangle would make it
// 0.
float VirtualJoystick::RadiusPixels() const {
  if (!background) return 100.0f;
  ScreenRect r = background->screenRect();
  return std::max(1.0f, std::min(r.width, r.height) * 0.5f);
}

// The keyboard stands in only while the joystick is neither held nor pushed. A finger resting
// inside the dead zone therefore reads 0 even if a key is down.
float VirtualJoystick::Horizontal() const {
  if (!held_ && input_ == Vector2::zero()) return Input::GetAxisRaw("Horizontal");
  return input_.x;
}
float VirtualJoystick::Vertical() const {
  if (!held_ && input_ == Vector2::zero()) return Input::GetAxisRaw("Vertical");
  return input_.y;
}

// The place touched becomes the centre of the stick, so a press alone gives no push: the OnDrag
// call at the end works with a zero offset and also centres the handle.
void VirtualJoystick::OnPointerDown(Vector2 screen) {
  held_ = true;
  origin_ = screen;
  if (background) {
    background->gameObject()->SetActive(true);
    // Centre the background under the finger.
    ScreenRect r = background->screenRect();
    // The vector from the rectangle's centre to its pivot, needed because the position set below
    // is the pivot's. For a pivot of (0, 0) and 200 by 200 pixels it is (-100, -100), which leaves
    // the centre under the finger.
    Vector2 pivotOffset{(background->pivot.x - 0.5f) * r.width, (background->pivot.y - 0.5f) * r.height};
    background->SetScreenPosition(screen + pivotOffset);
  }
  OnDrag(screen);
}

// Turns the offset from the press into a vector of length 1 at most. With a radius of 100, an
// offset of (30, 40) gives (0.3, 0.4), while (300, 400) has length 5 and is cut to (0.6, 0.8).
// Below `deadZone` the input is zero; above it the value is not rescaled, so it starts at the dead
// zone's size instead of growing from 0.
void VirtualJoystick::OnDrag(Vector2 screen) {
  if (!held_) return;
  float radius = RadiusPixels();
  Vector2 v = (screen - origin_) / radius;
  float m = v.magnitude();
  if (m > 1.0f) v = v / m;
  input_ = m < deadZone ? Vector2::zero() : v;
  if (handle) {
    Canvas* c = handle->canvas();
    float s = c ? c->scaleFactor() : 1.0f;
    // The radius is in screen pixels and anchoredPosition in canvas units, hence the division by
    // the canvas scale: a full push with radius 100, handleRange 0.5 and scale 2 moves the handle
    // 25 units.
    handle->anchoredPosition = input_ * (radius * handleRange / s);
  }
}

void VirtualJoystick::OnPointerUp() {
  held_ = false;
  input_ = Vector2::zero();
  if (handle) handle->anchoredPosition = Vector2::zero();
  if (background) background->gameObject()->SetActive(false);
}

// Unlike OnPointerUp this keeps `held_` and the visible background, so the pointer still owns the
// stick and its next OnDrag sets the input again.
void VirtualJoystick::ArtPointerUp() {
  input_ = Vector2::zero();
  if (handle) handle->anchoredPosition = Vector2::zero();
}

ENDZONE_REGISTER(VirtualJoystick, t) {
  t.Field("handleRange", &VirtualJoystick::handleRange,
          "how far the handle travels, as a share of the background's radius");
  t.Field("deadZone", &VirtualJoystick::deadZone, "share of the range below which the input reads 0");
  t.Field("background", &VirtualJoystick::background,
          "the joystick's round base, shown under the pointer; the first child when unset");
  t.Field("handle", &VirtualJoystick::handle,
          "the knob that follows the drag; the background's first child when unset");
  t.Op("ArtPointerUp", &VirtualJoystick::ArtPointerUp,
       "releases the stick from code: input and handle back to zero, no pointer event");
  t.Op("ArtificalPointerUpEvent", &VirtualJoystick::ArtificalPointerUpEvent, "the same as `ArtPointerUp`");
}

// ---------------------------------------------------------------------------
// The frame's sampling

namespace {

// Maps 0..1 to pixels: (0.5, 0.25) on a 1280 by 720 screen is (640, 180), measured from the
// bottom.
Vector2 FromFraction(Vector2 f) {
  return {f.x * Screen::width(), f.y * Screen::height()};
}

// Runs the script events whose time has come by writing the fed fields, as a test would through
// SetPointer and SetKey. It can stop early and leave due events for the next frame, when a press
// has to be seen before what follows it.
void RunScript(State& s) {
  // The player's clock: a script goes on while the game is paused.
  const int64_t now = Engine::Get().time().unscaledTime;
  // Ends a scripted click one frame after its press. Only the flag is set, because fedPointer
  // already holds the last frame's pointer, so the release lands where the press was unless the
  // mouse has moved.
  if (s.releaseClickIn > 0 && --s.releaseClickIn == 0) s.fedDown = false, s.fedPointerSet = true;
  // A key pressed and let go within one frame (a tap in a long real-time
  // frame) is seen pressed for that frame: its release waits for the next,
  // and so does what comes after it.
  std::bitset<kKeyCount> pressedNow;
  while (s.next < s.script.size() && s.script[s.next].at <= now) {
    if (const ScriptEvent& up = s.script[s.next]; up.kind == ScriptEvent::KeyUp) {
      const int k = KeyIndex(up.name);
      if (k >= 0 && pressedNow[size_t(k)]) return;
    }
    const ScriptEvent& e = s.script[s.next++];
    switch (e.kind) {
      case ScriptEvent::FingerDown:
      case ScriptEvent::FingerMove:
        Input::SetPointer(FromFraction(e.v), true);
        break;
      case ScriptEvent::FingerUp:
      case ScriptEvent::JoystickRelease:
        // An earlier event of this same frame may have moved the pointer already; its position
        // then wins over last frame's, so a move followed by a release lets go at the new place.
        Input::SetPointer(s.fedPointerSet ? s.fedPointer : s.pointer, false);
        s.joystickByScript = false;
        break;
      case ScriptEvent::Joystick: {
        VirtualJoystick* j = Object::FindObjectOfType<VirtualJoystick>();
        if (!j) {
          Debug::LogWarning("input script: no joystick in the scene for the event at ", double(e.at) / kTicksPerSecond,
                            " s");
          break;
        }
        // A push needs a press to start from, so the first one becomes two steps: press at the
        // centre of the joystick's area now, and a copy of the event one tick later. The same
        // happens if the pointer was let go in between.
        if (!s.joystickByScript || !s.down) {
          // Press on the joystick's area first; the push follows next frame.
          s.joystickOrigin = j->GetComponent<RectTransform>() ? j->GetComponent<RectTransform>()->screenRect().center()
                                                              : FromFraction({0.5f, 0.25f});
          Input::SetPointer(s.joystickOrigin, true);
          s.joystickByScript = true;
          ScriptEvent push = e;
          push.at = now + 1;
          // The copy goes in at the next position, and returning here leaves the rest of the
          // script behind it. Inserting may reallocate the vector and invalidate `e`, which is why
          // the event was copied first and `e` is not used afterwards.
          s.script.insert(s.script.begin() + long(s.next), push);
          return;
        }
        float r = 100.0f;
        if (j->background) {
          ScreenRect br = j->background->screenRect();
          r = std::min(br.width, br.height) * 0.5f;
        }
        // Undoes the division in OnDrag: with the origin at (400, 300) and a radius of 100, a push
        // of (0.5, 0) puts the pointer at (450, 300), which the joystick reads as 0.5.
        Input::SetPointer(
            s.joystickOrigin + Vector2{Mathf::Clamp(e.v.x, -1.0f, 1.0f), Mathf::Clamp(e.v.y, -1.0f, 1.0f)} * r, true);
        break;
      }
      case ScriptEvent::Click: {
        GameObject* go = UI::FindUiObject(e.name);
        RectTransform* r = go ? go->GetComponent<RectTransform>() : nullptr;
        if (!r) {
          Debug::LogWarning("input script: no UI object \"", e.name, "\" to click");
          break;
        }
        // A click is aimed at the middle of the object's rectangle and then goes through the
        // ordinary pointer path, so whatever lies on top there receives it. The warnings below
        // only explain the outcome; the press is sent in each case.
        const Vector2 at = r->screenRect().center();
        // The click lands as a finger would; say why it will do nothing.
        Button* b = go->GetComponentInParent<Button>();
        RectTransform* top = UI::RaycastAt(at);
        if (!go->activeInHierarchy())
          Debug::LogWarning("input script: \"", e.name, "\" is hidden; the click does nothing");
        else if (UI::PointerOverPanel())
          Debug::LogWarning("input script: \"", e.name, "\" is under a panel; the click does nothing");
        else if (top && top->gameObject() != go && !top->transform()->IsChildOf(go->transform()))
          Debug::LogWarning("input script: \"", e.name, "\" is covered by '", top->gameObject()->name,
                            "'; the click lands there");
        else if (b && (!b->interactable || !b->isActiveAndEnabled()))
          Debug::LogWarning("input script: \"", e.name, "\" is disabled; the click does nothing");
        Input::SetPointer(at, true);
        s.releaseClickIn = 1;
        break;
      }
      case ScriptEvent::Overlay:
        if (!AdsOverlay::Current())
          Debug::LogWarning("input script: no publisher's screen is open to press \"", e.name, "\" on");
        else if (!AdsOverlay::Press(e.name))
          Debug::LogWarning("input script: the ", OverlayKindName(AdsOverlay::Current()->kind), " has no button \"",
                            e.name, "\"");
        break;
      case ScriptEvent::KeyDown:
        Input::SetKey(e.name, true);
        if (const int k = KeyIndex(e.name); k >= 0) pressedNow[size_t(k)] = true;
        break;
      case ScriptEvent::KeyUp:
        Input::SetKey(e.name, false);
        break;
      case ScriptEvent::Scroll:
        Input::QueueScroll(e.v.x);
        break;
      case ScriptEvent::Gamepad: {
        GamepadState pad;
        pad.leftStick = e.v;
        pad.buttons = uint16_t(e.key);
        Input::SetGamepad(pad);
        break;
      }
    }
  }
}

// A recorded script's events go in as the window would have queued them.
void RunFrameScript(State& s, int frame) {
  while (s.nextFrameEvent < s.frameScript.size() && s.frameScript[s.nextFrameEvent].frame <= frame) {
    const ScriptEvent& e = s.frameScript[s.nextFrameEvent++];
    switch (e.kind) {
      case ScriptEvent::FingerDown:
      case ScriptEvent::FingerUp:
        // The cursor goes first because the press or release has no position of its own: it
        // happens wherever the cursor was last delivered.
        Input::QueueCursor(FromFraction(e.v));
        Input::QueueMouseButton(e.kind == ScriptEvent::FingerDown);
        break;
      case ScriptEvent::FingerMove:
        Input::QueueCursor(FromFraction(e.v));
        break;
      case ScriptEvent::KeyDown:
      case ScriptEvent::KeyUp:
        Input::QueueKey(e.name, e.kind == ScriptEvent::KeyDown);
        break;
      case ScriptEvent::Scroll:
        Input::QueueScroll(e.v.x);
        break;
      case ScriptEvent::Gamepad: {
        GamepadState pad;
        pad.leftStick = e.v;
        pad.buttons = uint16_t(e.key);
        // Recordings hold the pad only when it changes, so the fed state has to persist between
        // these events.
        Input::SetGamepad(pad);
        break;
      }
      case ScriptEvent::Overlay:
        if (!AdsOverlay::Press(e.name))
          Debug::LogWarning("input script: no publisher's screen with a button \"", e.name, "\" is open at frame ",
                            frame);
        break;
      default:
        break;
    }
  }
}

// Delivers the queued window events in order. A key or the button changes
// at most once a frame, so a press and its release inside one frame show as
// a press this frame and a release the next. What waits keeps its place: the
// later events of that key wait too, and after the button, the pointer's.
bool DrainQueue(State& s, int frame) {
  // `changed` marks keys that have already flipped this frame, `waiting` keys with an event held
  // back. For down, up, down of one key in a single frame, the first is delivered and the other
  // two wait; the next frame delivers the up and the frame after it the last down.
  std::bitset<kKeyCount> changed, waiting;
  bool buttonChanged = false, pointerWaits = false, pointerMoved = false;
  size_t kept = 0;
  for (size_t i = 0; i < s.queue.size(); ++i) {
    const WindowEvent e = s.queue[i];
    bool wait = false;
    if (e.kind == WindowEvent::Key) {
      const size_t k = size_t(e.key);
      wait = waiting[k] || (changed[k] && e.down != s.windowKeys[k]);
      if (wait) {
        waiting[k] = true;
      } else if (e.down != s.windowKeys[k]) {
        s.windowKeys[k] = e.down;
        changed[k] = true;
      }
    } else if (e.kind == WindowEvent::Button) {
      // Once a button event waits, later cursor moves wait as well. Otherwise the release would
      // take place at a position the pointer reached only afterwards.
      wait = pointerWaits || (buttonChanged && e.down != s.windowDown);
      if (wait) {
        pointerWaits = true;
      } else {
        buttonChanged = buttonChanged || e.down != s.windowDown;
        s.windowDown = e.down;
        pointerMoved = true;
      }
    } else if (e.kind == WindowEvent::Cursor) {
      wait = pointerWaits;
      if (!wait) {
        s.windowCursor = e.v;
        pointerMoved = true;
      }
    } else {
      s.scroll += e.v.x;
    }
    if (wait) {
      // Kept events are packed towards the front of the same vector. `kept` never exceeds `i`, so
      // no unread event is overwritten, and the resize at the end removes the rest.
      s.queue[kept++] = e;
      continue;
    }
    // Recorded on delivery, with the frame that saw the event and not the one that queued it, so a
    // replay shows the game the same changes in the same frames. The lower limit of 1 guards the
    // divisions against a window without a size.
    if (s.recording) {
      Vector2 f{s.windowCursor.x / float(std::max(1, Screen::width())),
                s.windowCursor.y / float(std::max(1, Screen::height()))};
      s.recorded.push_back({frame, e, {Mathf::Clamp01(f.x), Mathf::Clamp01(f.y)}, {}});
    }
  }
  s.queue.resize(kept);
  return pointerMoved;
}

// The callbacks are plain functions, so they reach the state through this pointer; HookWindow sets
// it before it installs them.
State* g_callbackState = nullptr;

// Auto-repeat is dropped because a held key is already tracked as down. A key that is not in kKeys
// matches no row and queues nothing.
void OnKey(GLFWwindow*, int key, int, int action, int) {
  if (action == GLFW_REPEAT) return;
  for (size_t i = 0; i < kKeyCount; ++i)
    if (kKeys[i].glfw == key) g_callbackState->queue.push_back({WindowEvent::Key, action == GLFW_PRESS, int(i), {}});
}
void OnMouseButton(GLFWwindow*, int button, int action, int) {
  if (button == GLFW_MOUSE_BUTTON_LEFT) Input::QueueMouseButton(action == GLFW_PRESS);
}
// GLFW gives window coordinates with y downwards; the game uses framebuffer pixels with y upwards.
// In an 800 by 600 window with a 1600 by 1200 framebuffer, (100, 50) becomes (200, 1200 - 100) =
// (200, 1100).
void OnCursor(GLFWwindow* w, double x, double y) {
  int ww, wh, fw, fh;
  glfwGetWindowSize(w, &ww, &wh);
  glfwGetFramebufferSize(w, &fw, &fh);
  float sx = float(fw) / float(std::max(1, ww)), sy = float(fh) / float(std::max(1, wh));
  Input::QueueCursor({float(x) * sx, float(fh) - float(y) * sy});
}
void OnScroll(GLFWwindow*, double, double dy) {
  Input::QueueScroll(float(dy));
}

// Installed before the UI layer starts, which chains its own callbacks to these.
void HookWindow(State& s, GLFWwindow* w) {
  s.hookedWindow = w;
  g_callbackState = &s;
  glfwSetKeyCallback(w, OnKey);
  glfwSetMouseButtonCallback(w, OnMouseButton);
  glfwSetCursorPosCallback(w, OnCursor);
  glfwSetScrollCallback(w, OnScroll);
  s.queue.reserve(256);
#ifdef __EMSCRIPTEN__
  HookWebTouch(w);
#endif
}

// Gives a press to one control and keeps the pointer with it until release. The hit object's
// parents are searched for an enabled Button, then a VirtualJoystick, then a PointerTarget, so a
// disabled button lets the press pass to the next kind. A press over a panel captures nothing, and
// the drags and the release that follow then find empty Refs. Drags start in the frame after the
// press.
void Dispatch(State& s) {
  bool pressed = s.down && !s.prevDown, released = !s.down && s.prevDown;
  if (pressed && !UI::PointerOverPanel()) {
    RectTransform* hit = UI::RaycastAt(s.pointer);
    if (hit) {
      GameObject* go = hit->gameObject();
      if (Button* b = go->GetComponentInParent<Button>(); b && b->interactable && b->isActiveAndEnabled()) {
        s.pressedButton = b;
        b->SetPressed(true);
      } else if (VirtualJoystick* j = go->GetComponentInParent<VirtualJoystick>(); j && j->isActiveAndEnabled()) {
        s.joystick = j;
        j->OnPointerDown(s.pointer);
      } else if (PointerTarget* p = go->GetComponentInParent<PointerTarget>(); p && p->isActiveAndEnabled()) {
        s.pointerTarget = p;
        p->Send(p->onDown);
      }
    }
  } else if (s.down) {
    if (VirtualJoystick* j = s.joystick.get()) j->OnDrag(s.pointer);
    if (PointerTarget* p = s.pointerTarget.get()) p->Send(p->onDrag);
  }
  if (released) {
    if (Button* b = s.pressedButton.get()) {
      b->SetPressed(false);
      // A click is a release over the button it pressed, still shown.
      if (b->isActiveAndEnabled() && b->interactable && b->GetComponent<RectTransform>() &&
          b->GetComponent<RectTransform>()->screenRect().Contains(s.pointer))
        b->Click();
    }
    if (VirtualJoystick* j = s.joystick.get()) j->OnPointerUp();
    if (PointerTarget* p = s.pointerTarget.get()) p->Send(p->onUp);
    // Cleared after the handlers have run, so that the next press starts without a captured
    // control.
    s.pressedButton.reset();
    s.joystick.reset();
    s.pointerTarget.reset();
  }
}

// The first connected pad GLFW has a mapping for; GLFW is only up with a window.
void PollGamepad(State& s, bool window) {
  // Starting from an empty state each frame means a pad that is unplugged while a button is held
  // lets go of it.
  s.windowPad = {};
  s.padConnected = false;
  if (!window) return;
#ifdef __EMSCRIPTEN__
  // The browser's GLFW has no gamepad mappings; a page plays by touch, mouse and keys.
  (void)s;
#else
  for (int jid = GLFW_JOYSTICK_1; jid <= GLFW_JOYSTICK_LAST; ++jid) {
    GLFWgamepadstate g;
    if (!glfwJoystickIsGamepad(jid) || !glfwGetGamepadState(jid, &g)) continue;
    s.padConnected = true;
    for (int b = 0; b < kGamepadButtonCount; ++b) s.windowPad.Set(GamepadButton(b), g.buttons[b] == GLFW_PRESS);
    // GLFW's y is down.
    s.windowPad.leftStick = {g.axes[GLFW_GAMEPAD_AXIS_LEFT_X], -g.axes[GLFW_GAMEPAD_AXIS_LEFT_Y]};
    return;
  }
#endif
}

// A recorded script keeps each change of the pad's state with its frame.
void RecordGamepad(State& s, int frame) {
  if (!s.recording) return;
  const GamepadState& p = s.windowPad;
  // Only the window's pad is compared, since fed states come from a script already. The test is
  // exact, so even a slight movement of the stick adds an entry.
  if (p.buttons == s.recordedPad.buttons && p.leftStick == s.recordedPad.leftStick) return;
  s.recordedPad = p;
  s.recorded.push_back({frame, {WindowEvent::Pad, false, int(p.buttons), p.leftStick}, {}, {}});
}

// Buttons from both sources add up, while the stick comes from the real pad unless that is at
// rest, and otherwise from the fed one. Lengths below 0.2 become zero and those above 1 are cut,
// so (1, 1) ends near (0.71, 0.71).
void CombineGamepad(State& s) {
  constexpr float kRest = 0.2f;  // a stick this close to the centre is at rest (pads drift)
  s.prevPad = s.pad;
  s.pad.buttons = s.fedPad.buttons | s.windowPad.buttons;
  s.pad.leftStick = s.windowPad.leftStick.magnitude() >= kRest ? s.windowPad.leftStick : s.fedPad.leftStick;
  if (s.pad.leftStick.magnitude() < kRest) s.pad.leftStick = Vector2::zero();
  if (s.pad.leftStick.magnitude() > 1.0f) s.pad.leftStick = s.pad.leftStick.normalized();
  // Start acts as Escape. It is written into the combined keys, so this has to run after
  // BeginFrame has rebuilt them; the next frame copies the bit to prevKeys, and GetKeyDown fires
  // once per press.
  if (s.pad.Held(GamepadButton::Start)) s.keys[size_t(KeyIndex("Escape"))] = true;
}

// Tab and the arrows (the D-pad) move through the open popup's controls;
// Return (A) presses the selected one and lets go of it as a finger does.
void NavigatePopups(State& s) {
  const GamepadState& p = s.pad;
  // The publisher's screen covers the canvas: nothing under it is pressed.
  if (AdsOverlay::Current()) {
    // The button is drawn as released but not clicked, because the overlay opened before Return or
    // A was let go.
    if (Button* b = dynamic_cast<Button*>(s.navPressed.get())) b->SetPressed(false);
    s.navPressed.reset();
    return;
  }
  auto padDown = [&](GamepadButton b) { return p.Held(b) && !s.prevPad.Held(b); };
  int step = 0;
  // One step at most per frame. The tests are in rising priority: an arrow replaces Tab's step,
  // and up or left wins over down or right when both are pressed in the same frame.
  if (Input::GetKeyDown("Tab")) step = Input::GetKey("Left Shift") || Input::GetKey("Right Shift") ? -1 : 1;
  if (Input::GetKeyDown("Down") || Input::GetKeyDown("Right") || padDown(GamepadButton::DpadDown) ||
      padDown(GamepadButton::DpadRight))
    step = 1;
  if (Input::GetKeyDown("Up") || Input::GetKeyDown("Left") || padDown(GamepadButton::DpadUp) ||
      padDown(GamepadButton::DpadLeft))
    step = -1;
  UI::NavigatePopup(step);
  Component* selected = UI::selectedPopupControl();
  // The control is remembered until release, and a second press is ignored meanwhile. Return and A
  // share this one slot, so the release below waits until both are up.
  if (selected && !s.navPressed && (Input::GetKeyDown("Return") || padDown(GamepadButton::A))) {
    s.navPressed = selected;
    if (Button* b = dynamic_cast<Button*>(selected)) b->SetPressed(true);
    if (PointerTarget* t = dynamic_cast<PointerTarget*>(selected)) t->Send(t->onDown);
  }
  Component* pressed = s.navPressed.get();
  if (!pressed || Input::GetKey("Return") || p.Held(GamepadButton::A)) return;
  // Emptied before onUp and Click run, so the press is already over by the time their handlers
  // execute.
  s.navPressed.reset();
  if (PointerTarget* t = dynamic_cast<PointerTarget*>(pressed)) t->Send(t->onUp);
  Button* b = dynamic_cast<Button*>(pressed);
  if (!b) return;
  b->SetPressed(false);
  // Moved away or hidden meanwhile: no click, as with a pointer dragged off.
  if (b == selected && b->isActiveAndEnabled() && b->interactable) b->Click();
}

// The pad's finger on the on-screen joystick: down while A is held or the
// stick is pushed, pushed as the stick is. Not while the mouse holds it, nor
// while a popup's controls are up.
void DriveJoystickByGamepad(State& s) {
  const bool wanted = (s.pad.Held(GamepadButton::A) || s.pad.leftStick != Vector2::zero()) &&
                      !UI::selectedPopupControl() && !s.navPressed;
  VirtualJoystick* j = s.padStick.get();
  // Lets go when the pad no longer asks for the joystick, or forgets it when something else, such
  // as OnDisable, has released it already. A stick still pushed then takes hold again below.
  if (j && (!j->held() || !wanted)) {
    if (j->held()) j->OnPointerUp();
    s.padStick.reset();
    j = nullptr;
  }
  if (!wanted || s.joystick) return;
  if (!j) {
    VirtualJoystick* found = Object::FindObjectOfType<VirtualJoystick>();
    RectTransform* area = found ? found->GetComponent<RectTransform>() : nullptr;
    // A joystick that is held without padStick naming it belongs to another source, so the pad
    // leaves it alone.
    if (!area || found->held()) return;
    // Low on the left, as a left thumb sits: clear of the runner in the middle.
    const ScreenRect r = area->screenRect();
    // 16% across and 22% up, kept a pixel inside the joystick's area: at 1920 by 1080 this is
    // about (307, 238), unless the area lies elsewhere.
    s.padOrigin = {Mathf::Clamp(Screen::width() * 0.16f, r.x + 1, r.x + r.width - 1),
                   Mathf::Clamp(Screen::height() * 0.22f, r.y + 1, r.y + r.height - 1)};
    if (!UI::RaycastAt(s.padOrigin) ||
        UI::RaycastAt(s.padOrigin)->gameObject()->GetComponentInParent<VirtualJoystick>() != found)
      return;  // covered: nothing to steer
    found->OnPointerDown(s.padOrigin);
    s.padStick = found;
    j = found;
  }
  float r = 100.0f;
  if (j->background) {
    ScreenRect br = j->background->screenRect();
    r = std::min(br.width, br.height) * 0.5f;
  }
  // Scales the stick by the radius OnDrag divides by, so a full push on the pad is a full push on
  // the screen. With only A held the offset is zero: the joystick is held but not pushed.
  j->OnDrag(s.padOrigin + s.pad.leftStick * r);
}

}  // namespace

// A new input system starts without keys, script or captures left over from an earlier one.
InputSystem::InputSystem() {
  Input::Reset();
}

// The order matters. Last frame's values are saved first and the scroll cleared before anything
// can add to it; both script runners come before DrainQueue, which delivers what they queued; the
// combined state is complete, pad included, before the controls see it. Popups are navigated
// before the joystick is driven, because a selected popup control keeps the pad off the joystick.
void InputSystem::BeginFrame() {
  State& s = S();
  s.prevKeys = s.keys;
  s.prevDown = s.down;
  s.scroll = 0;
  RunScript(s);
  GraphicsContext* ctx = GraphicsContext::Current();
  // The window may appear or be replaced after start-up, so this is checked each frame; comparing
  // with hookedWindow hooks each window once.
  if (ctx && ctx->window() && ctx->window() != s.hookedWindow) HookWindow(s, ctx->window());
  const int frame = Engine::Get().time().frameCount;
  RunFrameScript(s, frame);
  const bool pointerMoved = DrainQueue(s, frame);
  Vector2 pointer = s.fedPointerSet ? s.fedPointer : s.pointer;
  // The mouse takes the pointer whenever it moves or presses.
  if (pointerMoved) pointer = s.windowCursor;
  s.keys = s.fedKeys | s.windowKeys;
  s.down = s.fedDown || s.windowDown;
  s.pointer = pointer;
  s.fedPointerSet = false;
  // Keeps the fed position level with the real one, so a later release by script happens where the
  // pointer is, even after the mouse has moved it.
  s.fedPointer = pointer;
  PollGamepad(s, ctx && ctx->window());
  RecordGamepad(s, frame);
  CombineGamepad(s);
  Dispatch(s);
  NavigatePopups(s);
  DriveJoystickByGamepad(s);
}

// Captured controls belonged to the scene before, so they are forgotten without a release or a
// click. Keys and the pointer keep their state: a finger held across the load is not a new press,
// and controls of the new scene react only after it has been lifted and put down again.
void InputSystem::SceneLoaded(const Scene&) {
  State& s = S();
  s.pressedButton.reset();
  s.joystick.reset();
  s.pointerTarget.reset();
  s.padStick.reset();
  s.navPressed.reset();
}

ENDZONE_SYSTEM(InputSystem, SystemOrder::Input);

}  // namespace endzone
