// Haptic pulse strengths.
#pragma once

#include <cstdint>

namespace endzone {

enum class HapticFeedbackTypes : int32_t { LIGHT = 0, MEDIUM = 1, HEAVY = 2 };

}  // namespace endzone
