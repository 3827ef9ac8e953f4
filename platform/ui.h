// The UI canvas: a retained tree of rectangles drawn over the 3D frame.
//
// Owns: nothing beyond its components; layout is computed from the tree on
// demand. Units: canvas units (the reference resolution, 1280x720 by
// default, scaled with the window) for sizes and anchored positions; screen
// points in pixels from the bottom-left corner. Rotations in degrees about
// the screen's z (counter-clockwise).
// Called by: the game's HUD components (labels, fills, popups), the input
// system (pointer presses land on buttons, joysticks, pointer targets) and
// the renderer (drawing through ImGui draw lists).
// Never: draws without a GL context (layout and clicks work headless);
// allocates per frame once the tree is steady; swallows a broken button
// binding silently (it is logged when the button wakes).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/engine.h"
#include "platform/registration.h"

namespace endzone {

class Camera;
class Canvas;

// A 0..1 amount: whatever is written to it is clamped (NaN reads as 0).
class Amount01 {
 public:
  Amount01(float v = 0) { *this = v; }
  Amount01& operator=(float v) {
    v_ = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return *this;
  }
  operator float() const { return v_; }

 private:
  float v_ = 0;
};

struct ScreenRect {
  float x = 0, y = 0, width = 0, height = 0;  // pixels, bottom-left origin
  Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  bool Contains(Vector2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
};

class RectTransform final : public Component {
 public:
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 anchoredPosition;     // of the pivot from the anchors' reference point
  Vector2 sizeDelta{100, 100};  // size beyond the anchors' span
  float rotation = 0;

  // The rectangle in pixels, from the parent rectangle (or the screen).
  ScreenRect screenRect() const;
  // The pivot in pixels.
  Vector2 screenPivot() const;
  // Local position: of the pivot from the parent's pivot, in canvas units.
  Vector2 localPosition() const;
  void SetLocalPosition(Vector2 local);
  // Places the pivot on a screen point.
  void SetScreenPosition(Vector2 screen);
  // The canvas this rectangle lives on; null when none.
  Canvas* canvas() const;
  RectTransform* parentRect() const;
};

class Canvas final : public Component {
 public:
  Vector2 referenceResolution{1280, 720};
  float matchWidthOrHeight = 0.5f;  // 0 = scale with width, 1 = with height
  int sortingOrder = 0;
  Ref<Camera> worldCamera;  // the canvas's camera; the main camera when unset

  // Pixels per canvas unit.
  float scaleFactor() const;
  Camera* camera() const;
};

enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

class Text final : public Component {
 public:
  std::string text;
  Color color = Color::white();
  float fontSize = 32;  // canvas units
  TextAnchor alignment = TextAnchor::MiddleCenter;
  bool shadow = true;  // a soft drop shadow keeps labels readable on grass

  void SetText(std::string_view t) { text.assign(t); }
  void SetAlpha(float a) { color.a = Mathf::Clamp01(a); }
};

enum class FillMethod { None, Horizontal, Vertical, Radial360 };
// Arrow: a head over a stem, pointing up the rectangle (turn it with the
// rectangle's rotation).
enum class ImageShape { Rectangle, Rounded, Circle, Arrow };

class Image final : public Component {
 public:
  Color color = Color::white();
  Amount01 fillAmount = 1.0f;
  FillMethod fillMethod = FillMethod::None;
  ImageShape shape = ImageShape::Rectangle;
  float rounding = 12;        // canvas units, for Rounded
  bool raycastTarget = true;  // takes pointer presses (and hides what is under it)

  void SetFillAmount(float v) { fillAmount = v; }
  void SetAlpha(float a) { color.a = Mathf::Clamp01(a); }
};

// Calls an operation of a component by name when clicked.
class Button final : public Component {
 public:
  Ref<GameObject> target;  // the object holding the component; this object when unset
  std::string component;   // its type name
  std::string operation;
  std::string argument;  // passed to an operation that takes text (a toggle's letter)
  bool interactable = true;

  // Runs the bound operation, as a click does. False when the binding is broken.
  bool Click();
  bool pressed() const { return pressed_; }
  void SetPressed(bool on) { pressed_ = on; }  // held down by the pointer (drawn darker)

 protected:
  void Awake() override;

 private:
  Component* Resolve(std::string* why) const;
  bool pressed_ = false;
};

// Forwards pointer presses, drags and releases on its rectangle to a
// component's operations by name (draggable handles).
class PointerTarget final : public Component {
 public:
  Ref<GameObject> target;
  std::string component;
  std::string onDown, onDrag, onUp;
  void Send(const std::string& op);
};

namespace UI {
// Buttons clicked since the process started (for sounds and tools).
int clickCount();
// The control last clicked or set; null when none.
GameObject* selectedObject();
void SetSelectedObject(GameObject* go);
// The topmost pointer-taking rectangle at a screen point; null when none.
RectTransform* RaycastAt(Vector2 screen);
// A UI object by name or "path/to/child" among all loaded objects,
// inactive ones included; null when none.
// True while the pointer is over a panel or overlay drawn as an ImGui window
// (the debug menu, the publisher's screens): the canvas under it must not
// take the press as well.
bool PointerOverPanel();
GameObject* FindUiObject(std::string_view nameOrPath);
// Panels drawn over the canvas each frame (the debug menu, the publisher's
// screens): `draw` lays its window out with the Panel calls below.
void AddPanel(std::string id, std::function<void()> draw);
void RemovePanel(std::string_view id);
}  // namespace UI

// Immediate-mode windows for panels, called from inside a panel's draw
// function only. Positions are window pixels from its top-left corner.
namespace Panel {
// A floating window with a title bar, placed at `firstPos` (screen pixels
// from the top-left) the first time and sized to fit; its close box clears
// `*open`. False when collapsed: draw nothing, still call End().
bool BeginFloating(const char* title, bool* open, Vector2 firstPos, float backgroundAlpha);
// A window over the whole screen, without decoration, in `background`.
void BeginFullScreen(const char* id, Color background);
void End();

float WindowWidth();
void SetCursor(Vector2 p);
void SetCursorX(float x);
void SetCursorY(float y);
// The next item goes on the same row as the last one.
void SameLine();
// The gap the window leaves between two items of a row.
float ItemSpacing();

// Text size in pixels until the matching Pop; drawn from the nearest baked
// font at or above it, so large text stays crisp.
void PushTextSize(float px);
void PopTextSize();
float TextWidth(std::string_view text);
void Text(std::string_view text);
void Text(std::string_view text, Color colour);
// Text wrapped at `wrapX` (window pixels).
void WrappedText(std::string_view text, float wrapX);

struct ButtonColours {
  Color face, text;
  bool hoverKeepsFace = false;  // no highlight under the pointer
};
// True on the frame it is clicked. `size` {0, 0} fits the label.
bool Button(const char* label, Vector2 size);
bool Button(const char* label, Vector2 size, const ButtonColours& colours);
// Keeps same-labelled buttons apart.
void PushId(int id);
void PopId();
}  // namespace Panel

// Projections between the world, the screen and rectangles.
namespace RectTransformUtility {
// Screen pixels of a world point through `cam` (the main camera when null).
Vector2 WorldToScreenPoint(const Camera* cam, Vector3 world);
// The point of `rect` (canvas units from its pivot) under a screen point.
bool ScreenPointToLocalPointInRectangle(const RectTransform* rect, Vector2 screen, const Camera* cam, Vector2& local);
// And back.
Vector2 LocalPointToScreenPoint(const RectTransform* rect, Vector2 local);
bool RectangleContainsScreenPoint(const RectTransform* rect, Vector2 screen);
}  // namespace RectTransformUtility

template <>
struct FieldCodec<Amount01> {
  static std::string Name() { return "float 0..1"; }
  static void Read(const Json& j, Amount01& v, FieldReader& r) {
    float f = 0;
    FieldCodec<float>::Read(j, f, r);
    v = f;
  }
  static void Write(const Amount01& v, Json& out) { FieldCodec<float>::Write(float(v), out); }
};

}  // namespace endzone
