// Where the UI's TTF font lives; found at run time.
#pragma once
#include <string>

namespace endzone {
// DejaVu Sans Bold (or plain) from the usual places, or $ENDZONE_FONT; empty
// when none is found (callers fall back to ImGui's built-in font).
std::string FindUiFontPath();
}  // namespace endzone
