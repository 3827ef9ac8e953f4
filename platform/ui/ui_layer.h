// The canvas's drawing through ImGui, used by the render system. Internal.
#pragma once

#include <memory>
#include <vector>

namespace endzone {

class Canvas;
class GraphicsContext;

// Root canvases in drawing order (lowest sortingOrder first).
void SortedCanvases(std::vector<Canvas*>& out);
namespace UI {
void DrawPanels();
}

class UiLayer {
 public:
  UiLayer();
  ~UiLayer();
  // Sets up ImGui and its GL backend for `ctx` (and its window's input).
  bool Init(GraphicsContext* ctx);
  // Draws every active canvas and the debug panels over the frame.
  void Draw(float dt);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace endzone
