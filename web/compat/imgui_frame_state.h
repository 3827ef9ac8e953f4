// Forced into Dear ImGui's OpenGL backend in the web build. Each frame the
// backend saves the GL state it changes with a dozen queries and restores it
// after its draw; in WebGL each query is a round trip that waits for the
// browser's GPU process to catch up, so the page could never run ahead of
// it. The engine draws the UI last and sets what it needs for every draw, so
// here those queries answer with GL's defaults (and the whole canvas).
#pragma once
#include <GLES3/gl3.h>
#include <emscripten/html5.h>

static inline void EndzoneUiGetIntegerv(GLenum pname, GLint* v) {
  switch (pname) {
    case GL_ACTIVE_TEXTURE:
      *v = GL_TEXTURE0;
      return;
    case GL_CURRENT_PROGRAM:
    case GL_TEXTURE_BINDING_2D:
    case GL_SAMPLER_BINDING:
    case GL_ARRAY_BUFFER_BINDING:
    case GL_VERTEX_ARRAY_BINDING:
      *v = 0;
      return;
    case GL_VIEWPORT:
    case GL_SCISSOR_BOX: {
      int w = 0, h = 0;
      emscripten_get_canvas_element_size("#canvas", &w, &h);
      v[0] = v[1] = 0;
      v[2] = w;
      v[3] = h;
      return;
    }
    case GL_BLEND_SRC_RGB:
    case GL_BLEND_SRC_ALPHA:
      *v = GL_ONE;
      return;
    case GL_BLEND_DST_RGB:
    case GL_BLEND_DST_ALPHA:
      *v = GL_ZERO;
      return;
    case GL_BLEND_EQUATION_RGB:
    case GL_BLEND_EQUATION_ALPHA:
      *v = GL_FUNC_ADD;
      return;
    default:
      glGetIntegerv(pname, v);
  }
}
#define glGetIntegerv EndzoneUiGetIntegerv
