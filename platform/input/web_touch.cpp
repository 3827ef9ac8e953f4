// Touch in the browser. GLFW's emulation turns a touch into a press at the
// last mouse position; instead the first finger down drives the pointer,
// through the same GLFW callbacks as the mouse (the game's input and the UI
// layer's both see it), and other fingers are ignored until it lifts.
#ifdef __EMSCRIPTEN__
#include <GLFW/glfw3.h>
#include <emscripten.h>
#include <emscripten/html5.h>

namespace endzone {
namespace {

GLFWwindow* g_window = nullptr;
long g_finger = -1;  // the identifier of the finger holding the pointer

// The point in canvas pixels, origin top left (as GLFW gives the cursor).
void ToCanvas(const EmscriptenTouchPoint& t, double& x, double& y) {
  double cssW = 1, cssH = 1;
  int w = 1, h = 1;
  emscripten_get_element_css_size("#canvas", &cssW, &cssH);
  emscripten_get_canvas_element_size("#canvas", &w, &h);
  x = double(t.targetX) * double(w) / (cssW > 0 ? cssW : 1);
  y = double(t.targetY) * double(h) / (cssH > 0 ? cssH : 1);
}

// Moves GLFW's own idea of the cursor and button, which the UI layer polls,
// then calls whatever callbacks are installed, as a mouse event would.
void Feed(double x, double y, int press) {
  EM_ASM(
      {
        Browser.mouseX = $0;
        Browser.mouseY = $1;
        if (GLFW.active && $2 >= 0) GLFW.active.buttons = $2 ? (GLFW.active.buttons | 1) : (GLFW.active.buttons & ~1);
      },
      x, y, press);
  GLFWcursorposfun cursor = glfwSetCursorPosCallback(g_window, nullptr);
  glfwSetCursorPosCallback(g_window, cursor);
  if (cursor) cursor(g_window, x, y);
  if (press < 0) return;
  GLFWmousebuttonfun button = glfwSetMouseButtonCallback(g_window, nullptr);
  glfwSetMouseButtonCallback(g_window, button);
  if (button) button(g_window, GLFW_MOUSE_BUTTON_LEFT, press ? GLFW_PRESS : GLFW_RELEASE, 0);
}

EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* e, void*) {
  for (int i = 0; i < e->numTouches; ++i) {
    const EmscriptenTouchPoint& t = e->touches[i];
    if (!t.isChanged) continue;
    double x = 0, y = 0;
    ToCanvas(t, x, y);
    if (type == EMSCRIPTEN_EVENT_TOUCHSTART) {
      if (g_finger >= 0) continue;
      g_finger = t.identifier;
      Feed(x, y, 1);
    } else if (t.identifier == g_finger) {
      if (type == EMSCRIPTEN_EVENT_TOUCHMOVE) {
        Feed(x, y, -1);
      } else {
        g_finger = -1;
        Feed(x, y, 0);
      }
    }
  }
  return EM_TRUE;  // no scrolling, zooming or made-up mouse events
}

}  // namespace

void HookWebTouch(GLFWwindow* w) {
  g_window = w;
  g_finger = -1;
  EM_ASM({
    var c = Module['canvas'];
    c.removeEventListener('touchmove', GLFW.onMousemove, true);
    c.removeEventListener('touchstart', GLFW.onMouseButtonDown, true);
    c.removeEventListener('touchcancel', GLFW.onMouseButtonUp, true);
    c.removeEventListener('touchend', GLFW.onMouseButtonUp, true);
  });
  emscripten_set_touchstart_callback("#canvas", nullptr, true, OnTouch);
  emscripten_set_touchmove_callback("#canvas", nullptr, true, OnTouch);
  emscripten_set_touchend_callback("#canvas", nullptr, true, OnTouch);
  emscripten_set_touchcancel_callback("#canvas", nullptr, true, OnTouch);
}

}  // namespace endzone
#endif
