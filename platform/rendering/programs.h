// Builds a GL program from the engine's shader sources. Internal to the
// renderer and the UI layer.
#pragma once

#include <cstdint>
#include <string>

namespace endzone::shaders {

// A program of `vs` and `fs`, each after the version line, `defines` and the
// frame's uniform block (bound at 0 when a stage uses it); 0 and the
// compiler's or linker's words in `error` when it does not build.
uint32_t Link(const char* defines, const char* vs, const char* fs, std::string* error);

}  // namespace endzone::shaders
