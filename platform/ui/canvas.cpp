/*
 * Works out where UI rectangles lie on the screen, finds which one a press lands on and calls
 * component operations by name. Layout is not stored: each question climbs the parents to a canvas
 * or the screen and comes back down in pixels, with canvas units multiplied by the canvas's scale.
 * Hit tests walk the canvases in drawing order, and the last match wins. Buttons and pointer
 * targets look their component up in the type registry at the time of the call. The selected
 * object, the click count and the panel list are shared by the whole process.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "platform/engine/registry.h"
#include "platform/joystick.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "platform/ui/ui_layer.h"

namespace endzone {

// ---------------------------------------------------------------------------
// Layout

RectTransform* RectTransform::parentRect() const {
  if (GetComponent<Canvas>()) return nullptr;  // a canvas spans the screen
  Transform* p = transform()->parent();
  // A parent without a RectTransform also gives null, and the rectangle is then laid out against
  // the whole screen.
  return p ? p->gameObject()->GetComponent<RectTransform>() : nullptr;
}

Canvas* RectTransform::canvas() const {
  return GetComponentInParent<Canvas>();
}

namespace {
// Pixels per canvas unit for this rectangle. Outside a canvas it is 1, so units and pixels are the
// same there.
float ScaleOf(const RectTransform* r) {
  Canvas* c = r->canvas();
  return c ? c->scaleFactor() : 1.0f;
}
ScreenRect ParentScreenRect(const RectTransform* r) {
  // Recurses through screenRect up to a canvas or a parentless rectangle, so one question costs a
  // walk over all the ancestors between.
  if (RectTransform* p = r->parentRect()) return p->screenRect();
  return {0, 0, float(Screen::width()), float(Screen::height())};
}
// The point, in pixels, that `anchoredPosition` is measured from: the pivot's share of the span
// between the anchors. With a parent at x 100 and 400 wide, anchors at 0.25 and 0.75 and a pivot
// of 0.5, the span is 200 to 400 and the point 300. Unclamped, so a pivot outside 0-1 works too.
Vector2 AnchorReference(const RectTransform* r, const ScreenRect& p) {
  float minX = p.x + p.width * r->anchorMin.x, maxX = p.x + p.width * r->anchorMax.x;
  float minY = p.y + p.height * r->anchorMin.y, maxY = p.y + p.height * r->anchorMax.y;
  return {Mathf::LerpUnclamped(minX, maxX, r->pivot.x), Mathf::LerpUnclamped(minY, maxY, r->pivot.y)};
}
}  // namespace

Vector2 RectTransform::screenPivot() const {
  ScreenRect p = ParentScreenRect(this);
  // A canvas fills the screen, so its anchors and `anchoredPosition` have no say.
  if (GetComponent<Canvas>()) return {p.x + p.width * pivot.x, p.y + p.height * pivot.y};
  return AnchorReference(this, p) + anchoredPosition * ScaleOf(this);
}

// The anchors give a share of the parent in pixels and `sizeDelta` adds canvas units to it.
// Anchors 0 and 1 in a 1280-pixel parent with a `sizeDelta` of -40 at scale 1 make a width of
// 1240; with equal anchors the size is `sizeDelta` alone. `rotation` is not applied, so this is
// the unturned rectangle.
ScreenRect RectTransform::screenRect() const {
  ScreenRect p = ParentScreenRect(this);
  if (GetComponent<Canvas>()) return p;
  float s = ScaleOf(this);
  float w = p.width * (anchorMax.x - anchorMin.x) + sizeDelta.x * s;
  float h = p.height * (anchorMax.y - anchorMin.y) + sizeDelta.y * s;
  Vector2 piv = AnchorReference(this, p) + anchoredPosition * s;
  // Steps back from the pivot to the lower-left corner: a pivot at x 640 with a width of 200 and a
  // pivot share of 0.5 starts at 540.
  return {piv.x - w * pivot.x, piv.y - h * pivot.y, w, h};
}

Vector2 RectTransform::localPosition() const {
  RectTransform* p = parentRect();
  // Without a parent rectangle, local positions count from the middle of the screen.
  Vector2 parentPivot = p ? p->screenPivot() : Vector2{Screen::width() * 0.5f, Screen::height() * 0.5f};
  return (screenPivot() - parentPivot) / ScaleOf(this);
}

// The inverse of localPosition. It goes by way of the screen, so only `anchoredPosition` changes
// and the anchors and size stay as they were.
void RectTransform::SetLocalPosition(Vector2 local) {
  RectTransform* p = parentRect();
  Vector2 parentPivot = p ? p->screenPivot() : Vector2{Screen::width() * 0.5f, Screen::height() * 0.5f};
  SetScreenPosition(parentPivot + local * ScaleOf(this));
}

void RectTransform::SetScreenPosition(Vector2 screen) {
  if (GetComponent<Canvas>()) return;
  // Solves screenPivot for `anchoredPosition`: with a reference point at 640 and a scale of 2, the
  // screen point 700 gives 30 units. A later change to the anchors, the pivot or the parent moves
  // the rectangle again.
  anchoredPosition = (screen - AnchorReference(this, ParentScreenRect(this))) / ScaleOf(this);
}

float Canvas::scaleFactor() const {
  // The floor of 1 keeps a zero or negative reference size from dividing by zero or giving a
  // negative scale.
  float w = float(Screen::width()) / std::max(1.0f, referenceResolution.x);
  float h = float(Screen::height()) / std::max(1.0f, referenceResolution.y);
  float m = Mathf::Clamp01(matchWidthOrHeight);
  // Blends the logarithms, so doubling one side and halving the other cancel out at 0.5. A
  // 2560x720 window on a 1280x720 reference has ratios 2 and 1, and halfway between them comes out
  // near 1.41, not 1.5.
  return std::exp(Mathf::LerpUnclamped(std::log(w), std::log(h), m));
}

Camera* Canvas::camera() const {
  return worldCamera ? worldCamera.get() : Camera::main();
}

// ---------------------------------------------------------------------------
// Buttons and pointer targets

Component* Button::Resolve(std::string* why) const {
  GameObject* go = target ? target.get() : gameObject();
  if (!go) {
    *why = "its target is gone";
    return nullptr;
  }
  const TypeInfo* type = Registry::Find(component);
  if (!type) {
    *why = "unknown component type \"" + component + "\"";
    return nullptr;
  }
  // Climbs each component's base types, so a binding may name a base and still find a derived
  // component.
  for (const auto& c : go->components())
    for (const TypeInfo* t = c->typeInfo(); t; t = t->base())
      if (t == type) {
        // The operation may be declared on the named type or only on the component's actual type,
        // so both are asked.
        if (!type->FindOp(operation) && !c->typeInfo()->FindOp(operation)) {
          *why = component + " has no operation \"" + operation + "\"";
          return nullptr;
        }
        return c.get();
      }
  *why = "'" + go->name + "' has no " + component;
  return nullptr;
}

void Button::Awake() {
  std::string why;
  // Checks the binding early, so a misspelt name shows in the log before the first click. The
  // result is not kept, as Click resolves again, and a button with no operation named is passed
  // over here.
  if (!operation.empty() && !Resolve(&why)) Debug::LogError("Button '", gameObject()->name, "': ", why);
}

namespace {
int g_clicks = 0;
}

// Resolves the binding afresh, so it follows a changed target or component. A broken binding
// changes neither the selection nor the count. `interactable` is not looked at here, so a caller
// that honours it must test it first.
bool Button::Click() {
  std::string why;
  Component* c = Resolve(&why);
  if (!c) {
    Debug::LogError("Button '", gameObject()->name, "': ", why);
    return false;
  }
  // Selected and counted before the call, so the operation already sees this button as the
  // selected object.
  UI::SetSelectedObject(gameObject());
  ++g_clicks;
  const OpInfo* op = c->typeInfo() ? c->typeInfo()->FindOp(operation) : nullptr;
  // `argument` is passed only to an operation registered as taking text; for others it is ignored.
  if (op && op->arg == ArgKind::String) return c->CallOperation(operation, OpArg(argument));
  return c->CallOperation(operation);
}

// Calls `op` on the first component whose type is exactly the named one; unlike Button, base types
// do not match. An empty name, a missing object or an unknown type ends it without a log line.
void PointerTarget::Send(const std::string& op) {
  if (op.empty()) return;
  GameObject* go = target ? target.get() : gameObject();
  const TypeInfo* type = Registry::Find(component);
  if (!go || !type) return;
  for (const auto& c : go->components())
    if (c->typeInfo() == type) {
      c->CallOperation(op);
      return;
    }
}

// ---------------------------------------------------------------------------
// UI

namespace {
Ref<GameObject> g_selected;
std::vector<std::pair<std::string, std::function<void()>>>& Panels() {
  // Built on first use, so a panel can be added during static initialisation of another source
  // file without depending on the order.
  static std::vector<std::pair<std::string, std::function<void()>>> p;
  return p;
}

// A button, joystick or pointer target counts by being on the object, so a button that is not
// interactable still keeps the press from what lies under it. Only an Image is asked whether it is
// enabled.
bool TakesPointer(GameObject* go) {
  if (go->GetComponent<Button>() || go->GetComponent<VirtualJoystick>() || go->GetComponent<PointerTarget>())
    return true;
  Image* img = go->GetComponent<Image>();
  return img && img->isActiveAndEnabled() && img->raycastTarget;
}

// Visits a parent before its children and siblings in order, the order they are drawn in, and lets
// each match replace the one before. A child Image with `raycastTarget` therefore takes the hit
// from the button it sits on. Children are tested even when the point misses the parent, since
// they may reach beyond it.
void Walk(Transform* t, Vector2 p, RectTransform*& hit) {
  GameObject* go = t->gameObject();
  // An inactive object hides its whole subtree from the pointer.
  if (!go->activeInHierarchy()) return;
  if (RectTransform* r = go->GetComponent<RectTransform>())
    if (TakesPointer(go) && r->screenRect().Contains(p)) hit = r;  // later = drawn on top
  for (int i = 0; i < t->childCount(); ++i) Walk(t->GetChild(i), p, hit);
}
}  // namespace

void SortedCanvases(std::vector<Canvas*>& out) {
  out.clear();
  Object::FindObjectsOfType<Canvas>(out);
  // Keeps root canvases only. A nested one is reached by the walk from its root, so listing it too
  // would visit it twice. The search starts at the parent so that a canvas does not count itself.
  std::erase_if(out, [](Canvas* c) {
    return c->transform()->parent() && c->transform()->parent()->gameObject()->GetComponentInParent<Canvas>();
  });
  // Stable, so canvases with equal `sortingOrder` keep the order they were found in and do not
  // trade places between calls.
  std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
}

namespace UI {
GameObject* selectedObject() {
  return g_selected.get();
}
int clickCount() {
  return g_clicks;
}

void SetSelectedObject(GameObject* go) {
  g_selected = go;
}

RectTransform* RaycastAt(Vector2 screen) {
  // Kept between calls to reuse its memory. This also means calls must not overlap from several
  // threads.
  static std::vector<Canvas*> canvases;
  SortedCanvases(canvases);
  RectTransform* hit = nullptr;
  // Lowest canvas first with one shared `hit`, so a match on a higher canvas replaces one from
  // below.
  for (Canvas* c : canvases)
    if (c->isActiveAndEnabled()) Walk(c->transform(), screen, hit);
  return hit;
}

GameObject* FindUiObject(std::string_view nameOrPath) {
  Engine& e = Engine::Get();
  size_t slash = nameOrPath.find('/');
  // "hud/score/label" looks for an object "hud" and then for "score/label" under it. Without a
  // slash `slash` is npos and the whole text is the name.
  std::string_view first = nameOrPath.substr(0, slash);
  for (const auto& owned : e.objects()) {
    GameObject* go = owned.get();
    if (!go) continue;  // destroyed this frame
    // Loaded scenes only: not a scene still being read.
    if (go->scene() != &e.activeScene() && go->scene() != &e.persistentScene()) continue;
    if (go->destroyed() || go->name != first) continue;
    if (slash == std::string_view::npos) return go;
    // When this object has no such child the search goes on, so a second object of the same name
    // can still match.
    if (Transform* t = go->transform()->Find(nameOrPath.substr(slash + 1))) return t->gameObject();
  }
  return nullptr;
}

void AddPanel(std::string id, std::function<void()> draw) {
  // An id is held once: adding it again replaces the old panel and puts the new one at the end of
  // the drawing order. This runs before `id` is moved from.
  RemovePanel(id);
  Panels().emplace_back(std::move(id), std::move(draw));
}
void RemovePanel(std::string_view id) {
  std::erase_if(Panels(), [&](const auto& p) { return p.first == id; });
}
void DrawPanels() {
  // Runs in the order of adding. A draw function must not add or remove panels, as that would
  // change the list being walked.
  for (auto& p : Panels()) p.second();
}
}  // namespace UI

namespace RectTransformUtility {
Vector2 WorldToScreenPoint(const Camera* cam, Vector3 world) {
  if (!cam) cam = Camera::main();
  // With no camera at all the answer is {0, 0}, which a caller cannot tell from the real screen
  // corner.
  if (!cam) return {};
  Vector3 s = cam->WorldToScreenPoint(world);
  return {s.x, s.y};
}
// True means the point was converted, not that it lies inside the rectangle;
// RectangleContainsScreenPoint answers that. Only a null `rect` gives false, and `local` is then
// left as it was. The camera has no part, since rectangles are laid out in screen pixels.
bool ScreenPointToLocalPointInRectangle(const RectTransform* rect, Vector2 screen, const Camera*, Vector2& local) {
  if (!rect) return false;
  local = (screen - rect->screenPivot()) / ScaleOf(rect);
  return true;
}
Vector2 LocalPointToScreenPoint(const RectTransform* rect, Vector2 local) {
  // With a null `rect` the point comes back unchanged, still in the units it was given in.
  return rect ? rect->screenPivot() + local * ScaleOf(rect) : local;
}
bool RectangleContainsScreenPoint(const RectTransform* rect, Vector2 screen) {
  return rect && rect->screenRect().Contains(screen);
}
}  // namespace RectTransformUtility

// ---------------------------------------------------------------------------

ENDZONE_ENUM(TextAnchor, {{"UpperLeft", 0},
                          {"UpperCenter", 1},
                          {"UpperRight", 2},
                          {"MiddleLeft", 3},
                          {"MiddleCenter", 4},
                          {"MiddleRight", 5},
                          {"LowerLeft", 6},
                          {"LowerCenter", 7},
                          {"LowerRight", 8}})
ENDZONE_ENUM(FillMethod, {{"None", 0}, {"Horizontal", 1}, {"Vertical", 2}, {"Radial360", 3}})
ENDZONE_ENUM(ImageShape, {{"Rectangle", 0}, {"Rounded", 1}, {"Circle", 2}, {"Arrow", 3}})

ENDZONE_REGISTER(RectTransform, t) {
  t.Field("anchorMin", &RectTransform::anchorMin,
          "lower-left anchor as a 0-1 share of the parent rectangle (x from the left, y from the bottom)");
  t.Field("anchorMax", &RectTransform::anchorMax,
          "upper-right anchor as a 0-1 share of the parent rectangle; equal to `anchorMin` for a fixed size");
  t.Field("pivot", &RectTransform::pivot,
          "the point the rectangle is placed and turned by, as a 0-1 share of its own size");
  t.Field("anchoredPosition", &RectTransform::anchoredPosition,
          "the pivot's offset from the anchors' reference point, in canvas units");
  t.Field("sizeDelta", &RectTransform::sizeDelta,
          "size beyond the anchors' span, in canvas units (the whole size when the anchors meet)");
  t.Field("rotation", &RectTransform::rotation, "turn about the pivot in degrees, counter-clockwise on screen");
}
ENDZONE_REGISTER(Canvas, t) {
  t.Field("referenceResolution", &Canvas::referenceResolution,
          "the canvas size in canvas units that the window is scaled from, width and height");
  t.Field("matchWidthOrHeight", &Canvas::matchWidthOrHeight,
          "0-1: 0 scales the canvas with the window's width, 1 with its height, between blends them");
  t.Field("sortingOrder", &Canvas::sortingOrder, "drawing order among root canvases: higher draws over lower");
  t.Field("worldCamera", &Canvas::worldCamera,
          "the camera world points are projected through; the main camera when unset");
}
ENDZONE_REGISTER(Text, t) {
  t.Field("text", &Text::text, "the text shown");
  t.Field("color", &Text::color, "text colour and opacity");
  t.Field("fontSize", &Text::fontSize, "text height in canvas units");
  t.Field("alignment", &Text::alignment, "where the text sits in its rectangle (UpperLeft ... LowerRight)");
  t.Field("shadow", &Text::shadow, "draw a soft drop shadow under the text, to keep it readable on grass");
}
ENDZONE_REGISTER(Image, t) {
  t.Field("color", &Image::color, "fill colour and opacity");
  // An Amount01, whose codec assigns through the clamp, so a value of 1.5 in loaded data is stored
  // as 1.
  t.Field("fillAmount", &Image::fillAmount, "0-1 share of the image drawn, along `fillMethod`");
  t.Field("fillMethod", &Image::fillMethod, "how a part fill grows: None (whole), Horizontal, Vertical or Radial360");
  t.Field("shape", &Image::shape, "Rectangle, Rounded (by `rounding`), Circle, or Arrow (pointing up the rectangle)");
  t.Field("rounding", &Image::rounding, "corner radius of a Rounded shape, in canvas units");
  t.Field("raycastTarget", &Image::raycastTarget, "takes pointer presses, and hides what is under it from them");
  t.Op("SetFillAmount", &Image::SetFillAmount, "sets `fillAmount`, clamped to 0-1");
}
ENDZONE_REGISTER(Button, t) {
  t.Field("target", &Button::target, "the object holding the component to call; this object when unset");
  t.Field("component", &Button::component, "type name of the component to call on `target`");
  t.Field("operation", &Button::operation, "name of the operation a click calls");
  t.Field("argument", &Button::argument, "text passed to an operation that takes one (a toggle's letter)");
  t.Field("interactable", &Button::interactable, "takes clicks; false leaves it shown but dead");
}
ENDZONE_REGISTER(PointerTarget, t) {
  t.Field("target", &PointerTarget::target, "the object holding the component to call; this object when unset");
  t.Field("component", &PointerTarget::component, "type name of the component to call on `target`");
  // An empty name is allowed in these three: Send returns at once, so a handle can react to drags
  // alone.
  t.Field("onDown", &PointerTarget::onDown, "operation called when a press lands on the rectangle");
  t.Field("onDrag", &PointerTarget::onDrag, "operation called each frame the press is held after it landed");
  t.Field("onUp", &PointerTarget::onUp, "operation called when the press is released");
}

}  // namespace endzone
