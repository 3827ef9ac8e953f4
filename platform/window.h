// The one OpenGL 3.3 core context of the process: a GLFW window, or an EGL
// surfaceless context drawing into an off-screen framebuffer (headless
// screenshots and benchmarks, no X needed).
//
// Owns: the window or EGL display, the off-screen framebuffer. Sizes are
// framebuffer pixels. Created and destroyed by the run loop (or a test);
// the renderer asks Current() and draws nothing when it is null.
// Never created implicitly: plain headless runs have no GL at all.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct GLFWwindow;

namespace endzone {

class GraphicsContext {
 public:
  ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  // Runs `frame` until it returns false, then `done`, whose status it
  // returns. The desktop loops here. A page must not block: the browser
  // calls `frame` from its own frame loop (as fast as it can when
  // `unpaced`), this never returns, and the program exits with the status.
  static int RunLoop(const std::function<bool()>& frame, const std::function<int()>& done, bool unpaced);

  // Null with a one-line reason in `error` when no context can be made.
  static std::unique_ptr<GraphicsContext> CreateOffscreen(int width, int height, std::string* error);
  static std::unique_ptr<GraphicsContext> CreateWindow(int width, int height, const char* title, std::string* error);
  // The live context; null when there is none.
  static GraphicsContext* Current();
  // Changes with every new context; 0 when there is none. GL objects made
  // under another serial are gone.
  static uint32_t Serial();

  int width() const { return width_; }
  int height() const { return height_; }
  GLFWwindow* window() const { return window_; }
  bool offscreen() const { return window_ == nullptr; }

  // Binds the frame's target and picks up a resized window.
  void BindTarget();
  // Shows the frame (window only).
  void Present();
  void SetVsync(bool on);
  bool closeRequested() const;
  // F11: the window fills the primary monitor, or goes back to where it was.
  void ToggleFullscreen();
  bool fullscreen() const { return fullscreen_; }
  // The window's pending input and close requests (window only).
  void PollEvents();
  // Waits until the GPU has finished every command given so far.
  void Finish();

  // The current frame as RGBA rows, bottom row first (as GL reads them).
  void ReadPixels(std::vector<uint8_t>& rgba) const;
  // False with "file: why" in `error`.
  bool WritePng(const std::string& path, std::string* error) const;

 private:
  GraphicsContext() = default;
  bool MakeFramebuffer(std::string* error);

  GLFWwindow* window_ = nullptr;
  void* eglDisplay_ = nullptr;
  void* eglContext_ = nullptr;
  unsigned fbo_ = 0, colorRb_ = 0, depthRb_ = 0;
  int width_ = 0, height_ = 0;
  uint32_t serial_ = 0;
  bool fullscreen_ = false;
  int windowedX_ = 0, windowedY_ = 0, windowedW_ = 0, windowedH_ = 0;
};

}  // namespace endzone
