/*
 * Compiles two shader stages from shared source pieces and links them, freeing what was made when
 * a step fails, so the caller owns a finished program or nothing.
 */
#include "platform/rendering/programs.h"

// epoxy must come before any other GL header.
#include <epoxy/gl.h>

#include "platform/rendering/shaders.h"

namespace endzone::shaders {

namespace {

GLuint Compile(GLenum type, const char* const (&parts)[4], std::string* error) {
  GLuint s = glCreateShader(type);
  // Null lengths make GL read each part up to its terminating zero.
  glShaderSource(s, 4, parts, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    *error = log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

uint32_t Link(const char* defines, const char* vs, const char* fs, std::string* error) {
  const char* vsParts[] = {kVersion, defines, kFrameBlock, vs};
  const char* fsParts[] = {kVersion, defines, kFrameBlock, fs};
  GLuint v = Compile(GL_VERTEX_SHADER, vsParts, error);
  // A failed vertex stage skips this one, so `error` keeps the first failure.
  GLuint f = v ? Compile(GL_FRAGMENT_SHADER, fsParts, error) : 0;
  if (!v || !f) {
    if (v) glDeleteShader(v);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // Still attached, the shaders are only marked here and go when the program does.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    *error = log;
    glDeleteProgram(p);
    return 0;
  }
  GLuint block = glGetUniformBlockIndex(p, "Frame");
  // Binding an invalid index would raise a GL error.
  if (block != GL_INVALID_INDEX) glUniformBlockBinding(p, block, 0);
  return p;
}

}  // namespace endzone::shaders
