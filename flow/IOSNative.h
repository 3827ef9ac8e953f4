// IOSNative: the phone's native hooks. A desktop has no haptic motor, so the
// pulse does nothing here.
#pragma once

#include "flow/HapticFeedbackTypes.h"

namespace endzone {

class IOSNative {
 public:
  static void StartHapticFeedback(HapticFeedbackTypes type);
};

}  // namespace endzone
