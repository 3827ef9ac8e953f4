// Draws ImGui's draw lists for the UI layer. Internal.
#pragma once

#include <cstdint>

struct ImDrawData;

namespace endzone {

// ImGui's own GL backend samples the font atlas for every pixel it draws,
// a plain panel's too (at the atlas's white texel). A software rasteriser
// pays that sample over a whole screen of dimmed background, so here the
// runs of triangles that are plain colour go through a program with no
// texture: the same pixels, as the white texel is exactly 1.
class CanvasDraw {
 public:
  CanvasDraw() = default;
  CanvasDraw(const CanvasDraw&) = delete;
  CanvasDraw& operator=(const CanvasDraw&) = delete;
  // Builds the programs and buffers in the current context.
  bool Init();
  // Frees them; only while the context they were made in is current.
  void Shutdown();
  // Draws the frame's lists over what is drawn, blended, as ImGui's backend
  // would; leaves blending, the scissor and the depth test off.
  void Draw(const ImDrawData& data);

 private:
  struct Program {
    uint32_t id = 0;
    int proj = -1;
  };
  Program textured_, solid_;
  uint32_t vao_ = 0, vbo_ = 0, ibo_ = 0;
};

}  // namespace endzone
