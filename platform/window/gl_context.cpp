#include "platform/window.h"

// epoxy must come before any other GL header.
#include <epoxy/gl.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <emscripten/html5.h>
#else
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <sched.h>
#endif
#include <GLFW/glfw3.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <string>

namespace endzone {
namespace {
// Does not own the context: the caller holds the unique_ptr, and the destructor clears this.
GraphicsContext* g_current = nullptr;
bool g_glfwUp = false;

// Mesa's software rasteriser starts one thread per core, and the main thread
// competes with them while it prepares the next draws: on a few cores, one
// thread more keeps them all busy (two cores: a frame's p99 2-4 ms lower).
// An explicit LP_NUM_THREADS wins; other drivers never read it.
void SuggestRasteriserThreads() {
#ifndef __EMSCRIPTEN__
  if (std::getenv("LP_NUM_THREADS")) return;
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return;
  const int n = CPU_COUNT(&cpus);
  if (n >= 2 && n <= 4) setenv("LP_NUM_THREADS", std::to_string(n + 1).c_str(), 0);
#endif
}

#ifdef __EMSCRIPTEN__
// The canvas fills the page: its pixels follow its size there (times the
// screen's pixel density, at most 2), and GLFW's emulation is told, so the
// cursor and the UI layer's display size agree with it.
void FitCanvas(int& width, int& height) {
  EM_ASM({
    var c = Module['canvas'];
    var r = c.getBoundingClientRect();
    var d = Math.min(window.devicePixelRatio || 1, 2);
    var w = Math.max(1, Math.round(r.width * d));
    var h = Math.max(1, Math.round(r.height * d));
    if (c.width != w || c.height != h) {
      c.width = w;
      c.height = h;
    }
    if (GLFW.active) {
      GLFW.active.width = w;
      GLFW.active.height = h;
    }
  });
  emscripten_get_canvas_element_size("#canvas", &width, &height);
}
#endif
}  // namespace

// Only counts up and is not reset when a context dies, so objects cached under the old serial are
// recognised as stale.
uint32_t g_serial = 0;

int GraphicsContext::RunLoop(const std::function<bool()>& frame, const std::function<int()>& done, bool unpaced) {
#ifdef __EMSCRIPTEN__
  struct Loop {
    std::function<bool()> frame;
    std::function<int()> done;
    bool unpaced;
    bool started = false;
  };
  static Loop* loop = new Loop{frame, done, unpaced};
  // Simulating an endless loop leaves the caller's stack, and the locals
  // the frames use, in place.
  emscripten_set_main_loop_arg(
      [](void* arg) {
        Loop* l = static_cast<Loop*>(arg);
        if (!l->started && l->unpaced) emscripten_set_main_loop_timing(EM_TIMING_SETIMMEDIATE, 0);
        l->started = true;
        // A hidden tab: no frame, so game time and physics wait (the frame
        // after is cut short as any long one).
        if (EM_ASM_INT({ return Module['endzonePaused'] ? 1 : 0; })) return;
        if (l->frame()) return;
        emscripten_cancel_main_loop();
        std::exit(l->done());
      },
      loop, 0, true);
  return 0;
#else
  (void)unpaced;
  while (frame()) {
  }
  return done();
#endif
}

GraphicsContext* GraphicsContext::Current() {
  return g_current;
}
uint32_t GraphicsContext::Serial() {
  return g_current ? g_current->serial_ : 0;
}

std::unique_ptr<GraphicsContext> GraphicsContext::CreateOffscreen(int width, int height, std::string* error) {
#ifdef __EMSCRIPTEN__
  // The page's canvas is the only surface; the run loop draws there.
  (void)width, (void)height;
  *error = "no off-screen GL context in the browser";
  return nullptr;
#else
  SuggestRasteriserThreads();
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    *error = "no GL context: EGL has no eglGetPlatformDisplayEXT";
    return nullptr;
  }
  EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, &major, &minor)) {
    *error = "no GL context: EGL surfaceless display unavailable (is Mesa installed?)";
    return nullptr;
  }
  eglBindAPI(EGL_OPENGL_API);
  // The default surface type matches no surfaceless config: ask for pbuffers.
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                  EGL_PBUFFER_BIT,
                                  EGL_RENDERABLE_TYPE,
                                  EGL_OPENGL_BIT,
                                  EGL_RED_SIZE,
                                  8,
                                  EGL_GREEN_SIZE,
                                  8,
                                  EGL_BLUE_SIZE,
                                  8,
                                  EGL_DEPTH_SIZE,
                                  24,
                                  EGL_NONE};
  EGLConfig config;
  EGLint count = 0;
  if (!eglChooseConfig(dpy, configAttribs, &config, 1, &count) || count < 1) {
    eglTerminate(dpy);
    *error = "no GL context: EGL offers no OpenGL config";
    return nullptr;
  }
  const EGLint ctxAttribs[] = {
      EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, ctxAttribs);
  if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    if (ctx != EGL_NO_CONTEXT) eglDestroyContext(dpy, ctx);
    eglTerminate(dpy);
    *error = "no GL context: EGL cannot make an OpenGL 3.3 core context";
    return nullptr;
  }
  std::unique_ptr<GraphicsContext> c(new GraphicsContext());
  c->eglDisplay_ = dpy;
  c->eglContext_ = ctx;
  c->width_ = width;
  c->height_ = height;
  if (!c->MakeFramebuffer(error)) return nullptr;
  c->serial_ = ++g_serial;
  g_current = c.get();
  return c;
#endif
}

std::unique_ptr<GraphicsContext> GraphicsContext::CreateWindow(int width, int height, const char* title,
                                                               std::string* error) {
  SuggestRasteriserThreads();
  if (!g_glfwUp) {
    if (!glfwInit()) {
      *error = "no window: GLFW cannot start (no display? try --headless)";
      return nullptr;
    }
    g_glfwUp = true;
  }
#ifndef __EMSCRIPTEN__  // the canvas gets WebGL 2 (the link asks for no other)
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
#endif
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  glfwWindowHint(GLFW_STENCIL_BITS, 8);  // where the shadows are marked
#ifdef __EMSCRIPTEN__
  glfwWindowHint(GLFW_ALPHA_BITS, 0);  // an opaque canvas: the page composites it as a plain copy
#endif
  GLFWwindow* w = glfwCreateWindow(width, height, title, nullptr, nullptr);
  if (!w) {
    *error = "no window: GLFW cannot make an OpenGL 3.3 core window";
    return nullptr;
  }
  glfwMakeContextCurrent(w);
  std::unique_ptr<GraphicsContext> c(new GraphicsContext());
  c->window_ = w;
#ifdef __EMSCRIPTEN__
  FitCanvas(c->width_, c->height_);
#else
  glfwGetFramebufferSize(w, &c->width_, &c->height_);
#endif
  c->SetVsync(true);
  c->serial_ = ++g_serial;
  g_current = c.get();
  return c;
}

// Needs a current context and width_ and height_ already set. A zero size makes the framebuffer
// incomplete and returns false; the names stay in the fields for the destructor to delete.
bool GraphicsContext::MakeFramebuffer(std::string* error) {
  glGenFramebuffers(1, &fbo_);
  glGenRenderbuffers(1, &colorRb_);
  glGenRenderbuffers(1, &depthRb_);
  glBindRenderbuffer(GL_RENDERBUFFER, colorRb_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
  glBindRenderbuffer(GL_RENDERBUFFER, depthRb_);
  // Depth and stencil share one buffer, which is attached to both points at once below.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRb_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthRb_);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    *error = "no GL context: the off-screen framebuffer is incomplete";
    return false;
  }
  return true;
}

GraphicsContext::~GraphicsContext() {
  if (g_current == this) g_current = nullptr;
  if (fbo_) {
    glDeleteFramebuffers(1, &fbo_);
    glDeleteRenderbuffers(1, &colorRb_);
    glDeleteRenderbuffers(1, &depthRb_);
  }
  if (window_) {
    glfwDestroyWindow(window_);
    glfwTerminate();
    g_glfwUp = false;
  }
#ifndef __EMSCRIPTEN__
  if (eglDisplay_) {
    eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(eglDisplay_, eglContext_);
    eglTerminate(eglDisplay_);
  }
#endif
}

void GraphicsContext::BindTarget() {
#ifdef __EMSCRIPTEN__
  FitCanvas(width_, height_);
#else
  if (window_) glfwGetFramebufferSize(window_, &width_, &height_);
#endif
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, width_, height_);
}

void GraphicsContext::Present() {
  if (window_) glfwSwapBuffers(window_);
}

void GraphicsContext::SetVsync(bool on) {
  if (window_) glfwSwapInterval(on ? 1 : 0);
}

void GraphicsContext::ToggleFullscreen() {
#ifdef __EMSCRIPTEN__
  return;  // the canvas already fills the page
#endif
  if (!window_) return;
  if (!fullscreen_) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) return;
    glfwGetWindowPos(window_, &windowedX_, &windowedY_);
    glfwGetWindowSize(window_, &windowedW_, &windowedH_);
    glfwSetWindowMonitor(window_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
  } else {
    glfwSetWindowMonitor(window_, nullptr, windowedX_, windowedY_, windowedW_, windowedH_, 0);
  }
  fullscreen_ = !fullscreen_;
}

bool GraphicsContext::closeRequested() const {
  return window_ && glfwWindowShouldClose(window_);
}

void GraphicsContext::PollEvents() {
  if (window_) glfwPollEvents();
}

void GraphicsContext::Finish() {
#ifdef __EMSCRIPTEN__
  // WebGL's finish does not wait in Chromium; reading a pixel back does.
  uint8_t pixel[4];
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
#else
  glFinish();
#endif
}

void GraphicsContext::ReadPixels(std::vector<uint8_t>& rgba) const {
  // Four bytes per pixel: 1920 by 1080 needs 8,294,400.
  rgba.resize(size_t(width_) * size_t(height_) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  // The back buffer's contents are undefined after a swap, so in a window read the frame before
  // Present.
  if (window_) glReadBuffer(GL_BACK);
  // Rows are packed without padding, matching the size computed above whatever alignment was set
  // elsewhere.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}

bool GraphicsContext::WritePng(const std::string& path, std::string* error) const {
  std::vector<uint8_t> rgba;
  ReadPixels(rgba);
  // Blending can leave alpha below 255, which would show as see-through areas in the PNG.
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;  // the frame is opaque
  // GL gives the bottom row first and PNG stores the top row first. The setting is global to
  // stb_image_write and stays on for later writes.
  stbi_flip_vertically_on_write(1);
  if (!stbi_write_png(path.c_str(), width_, height_, 4, rgba.data(), width_ * 4)) {
    *error = path + ": cannot write the screenshot";
    return false;
  }
  return true;
}

}  // namespace endzone
