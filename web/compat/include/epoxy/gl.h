// The web build's GL is WebGL 2: OpenGL ES 3.0 and its extensions' names.
#pragma once
#include <GLES3/gl3.h>
// after the types gl3.h declares
#include <GLES2/gl2ext.h>
