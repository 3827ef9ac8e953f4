// Debian's libstb carries the stb implementations the desktop build links;
// the web build compiles the one it uses.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
