#include <GLFW/glfw3.h>

#include <algorithm>
#include <bitset>
#include <cmath>

#include "platform/joystick.h"
#include "platform/json.h"
#include "platform/rendering.h"
#include "platform/window.h"

namespace endzone {

namespace {

struct KeyName {
  const char* name;
  int glfw;
};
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

int KeyIndex(std::string_view name) {
  for (size_t i = 0; i < kKeyCount; ++i)
    if (name == kKeys[i].name) return int(i);
  return -1;
}

struct ScriptEvent {
  enum Kind { FingerDown, FingerMove, FingerUp, Joystick, JoystickRelease, Click, KeyDown, KeyUp } kind;
  int64_t at;  // ticks
  Vector2 v;   // screen fractions, or the joystick push
  std::string name;
  int key = -1;
};

struct State {
  std::bitset<kKeyCount> keys, prevKeys, fedKeys;
  Vector2 pointer;
  bool down = false, prevDown = false;
  // What scripts and tests feed: applied at the next frame's start.
  Vector2 fedPointer;
  bool fedDown = false, fedPointerSet = false;
  bool windowDown = false;
  double lastCursorX = -1, lastCursorY = -1;
  // The script, in time order, and where it has got to.
  std::vector<ScriptEvent> script;
  size_t next = 0;
  int releaseClickIn = 0;  // frames until a scripted click lets go
  // Pointer capture: the control that took the press.
  Ref<Button> pressedButton;
  Ref<VirtualJoystick> joystick;
  Ref<PointerTarget> pointerTarget;
  bool joystickByScript = false;
  Vector2 joystickOrigin;
};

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
float GetAxisRaw(std::string_view axis) {
  if (axis == "Horizontal") return float(GetKey("D") || GetKey("Right")) - float(GetKey("A") || GetKey("Left"));
  if (axis == "Vertical") return float(GetKey("W") || GetKey("Up")) - float(GetKey("S") || GetKey("Down"));
  return 0.0f;
}
Vector3 mousePosition() {
  return {S().pointer.x, S().pointer.y, 0};
}
bool GetMouseButton(int b) {
  return b == 0 && S().down;
}
bool GetMouseButtonDown(int b) {
  return b == 0 && S().down && !S().prevDown;
}
bool GetMouseButtonUp(int b) {
  return b == 0 && !S().down && S().prevDown;
}

void SetPointer(Vector2 screen, bool down) {
  S().fedPointer = screen;
  S().fedDown = down;
  S().fedPointerSet = true;
}
void SetKey(std::string_view name, bool down) {
  int i = KeyIndex(name);
  if (i >= 0) S().fedKeys[size_t(i)] = down;
}

bool LoadScriptText(std::string_view text, const std::string& shownName, std::string* error) {
  JsonDocument doc;
  if (!doc.Parse(text, shownName, error)) return false;
  const Json& root = doc.root();
  auto fail = [&](const Json& at, const std::string& what) {
    *error = doc.Where(at) + ": " + what;
    return false;
  };
  if (!root.is_object() || !root.contains("events") || !root["events"].is_array())
    return fail(root, "an input script is {\"events\": [{\"at\": seconds, ...}, ...]}");
  std::vector<ScriptEvent> events;
  for (const Json& e : root["events"]) {
    if (!e.is_object()) return fail(e, "an event is {\"at\": seconds, ...}");
    if (!e.contains("at") || !e["at"].is_number() || e["at"].get<double>() < 0)
      return fail(e, "an event needs \"at\": seconds >= 0");
    ScriptEvent ev{ScriptEvent::FingerDown, detail::SecondsToTicks(e["at"].get<double>()), {}, {}, -1};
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
      if (ev.kind != ScriptEvent::FingerUp) {
        if (!e.contains("pos") || !readPos(e["pos"], ev.v))
          return fail(e, "a finger event needs \"pos\": [x, y] in screen fractions");
        if (ev.v.x < 0 || ev.v.x > 1 || ev.v.y < 0 || ev.v.y > 1) return fail(e["pos"], "\"pos\" is outside 0..1");
      }
    } else if (e.contains("joystick")) {
      const Json& j = e["joystick"];
      if (j.is_string() && j.get<std::string>() == "release") {
        ev.kind = ScriptEvent::JoystickRelease;
      } else if (readPos(j, ev.v)) {
        ev.kind = ScriptEvent::Joystick;
      } else {
        return fail(j, "\"joystick\" is [x, y] (each -1..1) or \"release\"");
      }
    } else if (e.contains("click")) {
      if (!e["click"].is_string() || e["click"].get<std::string>().empty())
        return fail(e["click"], "\"click\" names a UI object or path");
      ev.kind = ScriptEvent::Click;
      ev.name = e["click"].get<std::string>();
    } else if (e.contains("key")) {
      const Json& k = e["key"];
      if (!k.is_string() || KeyIndex(k.get<std::string>()) < 0)
        return fail(k, "unknown key " + k.dump() + " (names like \"Space\", \"Left Shift\", \"W\")");
      ev.key = KeyIndex(k.get<std::string>());
      ev.name = k.get<std::string>();
      bool tap = !e.contains("down");
      if (!tap && !e["down"].is_boolean()) return fail(e["down"], "\"down\" is true or false");
      ev.kind = tap || e["down"].get<bool>() ? ScriptEvent::KeyDown : ScriptEvent::KeyUp;
      if (tap) {
        double hold = 0.0;
        if (e.contains("hold")) {
          if (!e["hold"].is_number() || e["hold"].get<double>() < 0) return fail(e["hold"], "\"hold\" is seconds >= 0");
          hold = e["hold"].get<double>();
        }
        ScriptEvent up = ev;
        up.kind = ScriptEvent::KeyUp;
        // A tap lasts at least one frame so GetKeyDown sees it.
        up.at = ev.at + std::max<int64_t>(detail::SecondsToTicks(hold), 1);
        events.push_back(ev);
        events.push_back(up);
        continue;
      }
    } else {
      return fail(e, "an event needs one of \"finger\", \"joystick\", \"click\" or \"key\"");
    }
    events.push_back(std::move(ev));
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.at < b.at; });
  S().script = std::move(events);
  S().next = 0;
  return true;
}

bool LoadScript(const std::string& path, std::string* error) {
  JsonDocument doc;
  std::string text;
  {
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
  return LoadScriptText(text, path, error);
}

void ClearScript() {
  S().script.clear();
  S().next = 0;
}

void Reset() {
  S() = State{};
}
}  // namespace Input

// ---------------------------------------------------------------------------
// The joystick

void VirtualJoystick::Awake() {
  if (!background && transform()->childCount() > 0)
    background = transform()->GetChild(0)->gameObject()->GetComponent<RectTransform>();
  if (!handle && background && background->transform()->childCount() > 0)
    handle = background->transform()->GetChild(0)->gameObject()->GetComponent<RectTransform>();
  if (background) background->gameObject()->SetActive(false);
}

void VirtualJoystick::OnDisable() {
  if (held_) OnPointerUp();
}

float VirtualJoystick::RadiusPixels() const {
  if (!background) return 100.0f;
  ScreenRect r = background->screenRect();
  return std::max(1.0f, std::min(r.width, r.height) * 0.5f);
}

float VirtualJoystick::Horizontal() const {
  if (!held_ && input_ == Vector2::zero()) return Input::GetAxisRaw("Horizontal");
  return input_.x;
}
float VirtualJoystick::Vertical() const {
  if (!held_ && input_ == Vector2::zero()) return Input::GetAxisRaw("Vertical");
  return input_.y;
}

void VirtualJoystick::OnPointerDown(Vector2 screen) {
  held_ = true;
  origin_ = screen;
  if (background) {
    background->gameObject()->SetActive(true);
    // Centre the background under the finger.
    ScreenRect r = background->screenRect();
    Vector2 pivotOffset{(background->pivot.x - 0.5f) * r.width, (background->pivot.y - 0.5f) * r.height};
    background->SetScreenPosition(screen + pivotOffset);
  }
  OnDrag(screen);
}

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
    handle->anchoredPosition = input_ * (radius * handleRange / s);
  }
}

void VirtualJoystick::OnPointerUp() {
  held_ = false;
  input_ = Vector2::zero();
  if (handle) handle->anchoredPosition = Vector2::zero();
  if (background) background->gameObject()->SetActive(false);
}

void VirtualJoystick::ArtPointerUp() {
  input_ = Vector2::zero();
  if (handle) handle->anchoredPosition = Vector2::zero();
}

ENDZONE_REGISTER(VirtualJoystick, t) {
  t.Field("handleRange", &VirtualJoystick::handleRange);
  t.Field("deadZone", &VirtualJoystick::deadZone);
  t.Field("background", &VirtualJoystick::background);
  t.Field("handle", &VirtualJoystick::handle);
  t.Op("ArtPointerUp", &VirtualJoystick::ArtPointerUp);
  t.Op("ArtificalPointerUpEvent", &VirtualJoystick::ArtificalPointerUpEvent);
}

// ---------------------------------------------------------------------------
// The frame's sampling

namespace {

Vector2 FromFraction(Vector2 f) {
  return {f.x * Screen::width(), f.y * Screen::height()};
}

void RunScript(State& s) {
  const int64_t now = Engine::Get().time().time;
  if (s.releaseClickIn > 0 && --s.releaseClickIn == 0) s.fedDown = false, s.fedPointerSet = true;
  while (s.next < s.script.size() && s.script[s.next].at <= now) {
    const ScriptEvent& e = s.script[s.next++];
    switch (e.kind) {
      case ScriptEvent::FingerDown:
      case ScriptEvent::FingerMove:
        Input::SetPointer(FromFraction(e.v), true);
        break;
      case ScriptEvent::FingerUp:
      case ScriptEvent::JoystickRelease:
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
        if (!s.joystickByScript || !s.down) {
          // Press on the joystick's area first; the push follows next frame.
          s.joystickOrigin = j->GetComponent<RectTransform>() ? j->GetComponent<RectTransform>()->screenRect().center()
                                                              : FromFraction({0.5f, 0.25f});
          Input::SetPointer(s.joystickOrigin, true);
          s.joystickByScript = true;
          ScriptEvent push = e;
          push.at = now + 1;
          s.script.insert(s.script.begin() + long(s.next), push);
          return;
        }
        float r = 100.0f;
        if (j->background) {
          ScreenRect br = j->background->screenRect();
          r = std::min(br.width, br.height) * 0.5f;
        }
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
        Input::SetPointer(r->screenRect().center(), true);
        s.releaseClickIn = 1;
        break;
      }
      case ScriptEvent::KeyDown:
        Input::SetKey(e.name, true);
        break;
      case ScriptEvent::KeyUp:
        Input::SetKey(e.name, false);
        break;
    }
  }
}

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
    s.pressedButton.reset();
    s.joystick.reset();
    s.pointerTarget.reset();
  }
}

}  // namespace

InputSystem::InputSystem() {
  Input::Reset();
}

void InputSystem::BeginFrame() {
  State& s = S();
  s.prevKeys = s.keys;
  s.prevDown = s.down;
  RunScript(s);
  std::bitset<kKeyCount> keys = s.fedKeys;
  bool down = s.fedDown;
  Vector2 pointer = s.fedPointerSet ? s.fedPointer : s.pointer;
  GraphicsContext* ctx = GraphicsContext::Current();
  if (ctx && ctx->window()) {
    GLFWwindow* w = ctx->window();
    for (size_t i = 0; i < kKeyCount; ++i)
      if (glfwGetKey(w, kKeys[i].glfw) == GLFW_PRESS) keys[i] = true;
    double x, y;
    glfwGetCursorPos(w, &x, &y);
    int ww, wh;
    glfwGetWindowSize(w, &ww, &wh);
    bool mouseDown = glfwGetMouseButton(w, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS;
    // The mouse takes the pointer whenever it moves or presses.
    if (x != s.lastCursorX || y != s.lastCursorY || mouseDown != s.windowDown) {
      float sx = float(ctx->width()) / float(std::max(1, ww)), sy = float(ctx->height()) / float(std::max(1, wh));
      pointer = {float(x) * sx, float(ctx->height()) - float(y) * sy};
      s.lastCursorX = x;
      s.lastCursorY = y;
    }
    s.windowDown = mouseDown;
    down = down || mouseDown;
  }
  s.keys = keys;
  s.down = down;
  s.pointer = pointer;
  s.fedPointerSet = false;
  s.fedPointer = pointer;
  Dispatch(s);
}

void InputSystem::SceneLoaded(const Scene&) {
  State& s = S();
  s.pressedButton.reset();
  s.joystick.reset();
  s.pointerTarget.reset();
}

ENDZONE_SYSTEM(InputSystem, SystemOrder::Input);

}  // namespace endzone
