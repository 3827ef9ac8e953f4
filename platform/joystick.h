// Input: the on-screen joystick, keys by name, the raw axes, the pointer,
// and the JSON input scripts that drive headless runs.
//
// Owns: this frame's input state (keys, one pointer: the mouse or a
// scripted finger) and the loaded script. Units: screen pixels from the
// bottom-left; axes and joystick values -1..1; script times in seconds of
// unscaled time (the player's clock, running while the game is paused).
// Called by: the game (Input:: reads, VirtualJoystick values, the
// programmatic release), the run loop (LoadScript), the autopilot and tests
// (SetPointer/SetKey), the window's callbacks (Queue*). Window events are
// queued as they happen and delivered in order at the next frame's start,
// so a frame sees one consistent state and no tap is lost: a press and its
// release inside one frame show as a press this frame and a release the next.
// Never: blocks, allocates per frame, or reads the window when there is none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"
#include "platform/ui.h"

namespace endzone {

namespace Input {
// Key names: "Space", "Left Shift", "Right Shift", "Left Ctrl", "Return",
// "Escape", "Tab", "Backspace", "Left", "Right", "Up", "Down", "A".."Z",
// "0".."9", "F1".."F12". An unknown name reads as never pressed.
bool GetKey(std::string_view name);
bool GetKeyDown(std::string_view name);  // pressed this frame
bool GetKeyUp(std::string_view name);
bool IsKnownKey(std::string_view name);
// "Horizontal" (A/D, Left/Right) and "Vertical" (S/W, Down/Up): -1, 0 or 1.
float GetAxisRaw(std::string_view axis);
Vector3 mousePosition();
bool GetMouseButton(int button);  // only button 0, the finger
bool GetMouseButtonDown(int button);
bool GetMouseButtonUp(int button);

float mouseScrollDelta();  // this frame's wheel turn, positive away from the player

// Feeding input without a window; applied at the next frame's start.
void SetPointer(Vector2 screen, bool down);
void SetKey(std::string_view name, bool down);
// Window events in the order they happened; screen pixels from the bottom-left.
void QueueKey(std::string_view name, bool down);
void QueueMouseButton(bool down);
void QueueCursor(Vector2 screen);
void QueueScroll(float amount);

// What a recorded script says about the run it came from.
struct ScriptInfo {
  std::optional<uint64_t> seed;
  std::string scene;                // empty: the player's launch
  std::vector<int64_t> frameTicks;  // each frame's length; empty: fixed frames
};
// Reads a script (docs/scene-format.md, "Input scripts"):
// {"events": [{"at": seconds, ...}, ...]}. Events:
//   "finger": "down"|"move"|"up" with "pos": [x, y] in screen fractions
//   "joystick": [x, y] (finger on the joystick, pushed that far) or "release"
//   "click": "name" or "path/to/button" (press and release on its centre)
//   "overlay": a button of the publisher's open screen ("close", "star5")
//   "key": "Space" with optional "down": true|false (default: a tap) and
//          "hold": seconds
//   "scroll": amount
// An event may give "frame": N instead of "at": it is then delivered as a
// window event at the start of frame N (recorded scripts do).
// False with "file:line: what" in `error`; nothing changes then.
bool LoadScript(const std::string& path, std::string* error, ScriptInfo* info = nullptr);
bool LoadScriptText(std::string_view json, const std::string& shownName, std::string* error,
                    ScriptInfo* info = nullptr);
void ClearScript();
// Recording: every window event delivered from now on is kept with its frame;
// RecordedEventsJson gives them as a JSON list of script events ("frame", ...).
void StartRecording();
bool recording();
// A person's press on the publisher's screen, kept as an "overlay" event.
void RecordOverlayPress(std::string_view buttonId);
std::string RecordedEventsJson();
// Forgets every key, the pointer and the script (tests, new runs).
void Reset();
}  // namespace Input

// A floating joystick: a press anywhere on its rectangle puts the
// background (the first child) under the finger and shows it; dragging
// moves the handle (the background's first child). Values are read from
// the keyboard's raw axes while no finger holds it.
class VirtualJoystick final : public Component {
 public:
  float handleRange = 1.0f;       // of the background's radius
  float deadZone = 0.1f;          // of the range; input below it reads 0
  Ref<RectTransform> background;  // default: the first child
  Ref<RectTransform> handle;      // default: the background's first child

  float Horizontal() const;
  float Vertical() const;
  Vector2 Direction() const { return {Horizontal(), Vertical()}; }
  Vector2 input() const { return input_; }
  bool held() const { return held_; }

  void OnPointerDown(Vector2 screen);
  void OnDrag(Vector2 screen);
  void OnPointerUp();
  // The programmatic release: zero input and handle, and no pointer event;
  // the background keeps its state.
  void ArtPointerUp();
  void ArtificalPointerUpEvent() { ArtPointerUp(); }

 protected:
  void Awake() override;
  void OnDisable() override;

 private:
  float RadiusPixels() const;
  Vector2 input_;
  Vector2 origin_;  // background centre in pixels while held
  bool held_ = false;
};

// Samples input at the start of each frame and delivers pointer events to
// the canvas. One per engine.
class InputSystem final : public System {
 public:
  InputSystem();  // a new engine starts with no input held
  void BeginFrame() override;
  void SceneLoaded(const Scene&) override;
};

}  // namespace endzone
