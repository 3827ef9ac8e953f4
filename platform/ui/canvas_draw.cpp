/*
 * Turns a frame of ImGui draw lists into GL calls with two programs built from the same sources:
 * one multiplies the vertex colour by a texture sample, the other writes the vertex colour alone.
 * Init must succeed in a current context before Draw can do anything, as Draw returns early while
 * either program is missing. Draw uploads the lists one after another into a shared vertex and
 * index buffer, then cuts a command's triangles into runs by whether they need the texture, with
 * one draw call per run. Shutdown zeroes the ids it deletes, so calling it twice does no harm.
 */
#include "platform/ui/canvas_draw.h"

// epoxy must come before any other GL header.
#include <epoxy/gl.h>
#include <imgui.h>

#include <cstddef>
#include <string>

#include "platform/engine/log.h"
#include "platform/rendering/programs.h"

namespace endzone {

namespace {

// The same sums as ImGui's backend, so a pixel comes out the same.
constexpr const char* kVertex = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
uniform mat4 uProj;
out vec4 vColor;
#ifndef SOLID
out vec2 vUV;
#endif
void main() {
  vColor = aColor;
#ifndef SOLID
  vUV = aUV;
#endif
  gl_Position = uProj * vec4(aPos.xy, 0.0, 1.0);
}
)";

constexpr const char* kFragment = R"(
in vec4 vColor;
#ifndef SOLID
in vec2 vUV;
uniform sampler2D uTex;
#endif
layout(location = 0) out vec4 fragColor;
void main() {
#ifdef SOLID
  fragColor = vColor;
#else
  fragColor = vColor * texture(uTex, vUV.st);
#endif
}
)";

GLuint Build(bool solid) {
  std::string error;
  const GLuint p = shaders::Link(solid ? "#define SOLID 1\n" : "", kVertex, kFragment, &error);
  if (!p) Debug::LogError("UI: a canvas shader does not build: ", error);
  return p;
}

// Points the vertex array's attributes at a list's vertices from `first` on.
void PointAt(unsigned first) {
  // The start goes into the attribute offsets, so indices stay relative to the command's first
  // vertex. With ImGui's default 20-byte vertex, first = 100 starts at byte 2000.
  const size_t base = size_t(first) * sizeof(ImDrawVert);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(base + offsetof(ImDrawVert, pos)));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(base + offsetof(ImDrawVert, uv)));
  // The colour is four bytes; GL_TRUE scales 0..255 to 0..1 for the shader.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(base + offsetof(ImDrawVert, col)));
}

}  // namespace

bool CanvasDraw::Init() {
  for (auto [program, solid] : {std::pair{&textured_, false}, std::pair{&solid_, true}}) {
    program->id = Build(solid);
    if (!program->id) return false;
    program->proj = glGetUniformLocation(program->id, "uProj");
    // Only the textured program has uTex. It reads unit 0, the unit Draw makes active before
    // binding textures.
    if (!solid) {
      glUseProgram(program->id);
      glUniform1i(glGetUniformLocation(program->id, "uTex"), 0);
    }
  }
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ibo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // The vertex array remembers the index buffer but not the GL_ARRAY_BUFFER binding, so Draw binds
  // vbo_ again and leaves ibo_ to vao_.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
  for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
  PointAt(0);
  glBindVertexArray(0);
  return true;
}

void CanvasDraw::Shutdown() {
  for (Program* p : {&textured_, &solid_})
    if (p->id) glDeleteProgram(p->id);
  textured_ = solid_ = {};
  if (vao_) glDeleteVertexArrays(1, &vao_);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (ibo_) glDeleteBuffers(1, &ibo_);
  vao_ = vbo_ = ibo_ = 0;
}

void CanvasDraw::Draw(const ImDrawData& data) {
  const int fbW = int(data.DisplaySize.x * data.FramebufferScale.x);
  const int fbH = int(data.DisplaySize.y * data.FramebufferScale.y);
  if (fbW <= 0 || fbH <= 0 || !textured_.id || !solid_.id || data.CmdListsCount == 0) return;
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glEnable(GL_SCISSOR_TEST);
  glViewport(0, 0, fbW, fbH);
  const float L = data.DisplayPos.x, R = data.DisplayPos.x + data.DisplaySize.x;
  const float T = data.DisplayPos.y, B = data.DisplayPos.y + data.DisplaySize.y;
  // Column-major, with y flipped. For an 800x600 display at the origin, (0, 0) maps to (-1, 1) and
  // (800, 600) to (1, -1).
  const float proj[4][4] = {
      {2.0f / (R - L), 0, 0, 0},
      {0, 2.0f / (T - B), 0, 0},
      {0, 0, -1, 0},
      {(R + L) / (L - R), (T + B) / (B - T), 0, 1},
  };
  for (const Program* p : {&textured_, &solid_}) {
    glUseProgram(p->id);
    glUniformMatrix4fv(p->proj, 1, GL_FALSE, &proj[0][0]);
  }
  // Must name the program the loop above left in use, or the first run could skip its glUseProgram
  // and draw with the wrong one.
  const Program* bound = &solid_;
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  constexpr GLenum kIndexType = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list.VtxBuffer.Size * int(sizeof(ImDrawVert))), list.VtxBuffer.Data,
                 GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(list.IdxBuffer.Size * int(sizeof(ImDrawIdx))), list.IdxBuffer.Data,
                 GL_STREAM_DRAW);
    // Vertex offsets count from the start of the list just uploaded, so the pointers go back to 0
    // for each list.
    unsigned pointedAt = 0;
    PointAt(0);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback) {
        // ImDrawCallback_ResetRenderState is a marker value, not a function, and must not be
        // called.
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(&list, &cmd);
        continue;
      }
      const float x0 = cmd.ClipRect.x - data.DisplayPos.x, y0 = cmd.ClipRect.y - data.DisplayPos.y;
      const float x1 = cmd.ClipRect.z - data.DisplayPos.x, y1 = cmd.ClipRect.w - data.DisplayPos.y;
      if (x1 <= x0 || y1 <= y0 || cmd.ElemCount == 0) continue;
      // GL counts the scissor from the bottom: with fbH 600, a clip from y 100 to 150 starts at
      // 450 and is 50 high.
      glScissor(int(x0), int(float(fbH) - y1), int(x1 - x0), int(y1 - y0));
      glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<intptr_t>(cmd.GetTexID())));
      if (cmd.VtxOffset != pointedAt) PointAt(pointedAt = cmd.VtxOffset);
      // Runs of triangles, each all plain (every corner at the white texel)
      // or not, in the list's order.
      const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
      const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
      auto plain = [&](unsigned t) {
        // The white texel's coordinates mean something only in the font atlas; another texture is
        // always sampled.
        if (cmd.GetTexID() != atlas) return false;
        for (unsigned k = t; k < t + 3; ++k) {
          const ImVec2 uv = vtx[idx[k]].uv;
          if (uv.x != white.x || uv.y != white.y) return false;
        }
        return true;
      };
      // Blending depends on order, so runs are split but never regrouped. Plain, plain, glyph,
      // plain gives three draws, starting at indices 0, 6 and 9.
      for (unsigned start = 0; start < cmd.ElemCount;) {
        const bool solid = plain(start);
        unsigned end = start + 3;
        while (end < cmd.ElemCount && plain(end) == solid) end += 3;
        const Program* p = solid ? &solid_ : &textured_;
        if (p != bound) glUseProgram((bound = p)->id);
        glDrawElements(GL_TRIANGLES, GLsizei(end - start), kIndexType,
                       reinterpret_cast<void*>((cmd.IdxOffset + start) * sizeof(ImDrawIdx)));
        start = end;
      }
    }
  }
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glBindVertexArray(0);
}

}  // namespace endzone
