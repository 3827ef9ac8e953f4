/*
 * Gives the haptic call an empty body and registers the strengths by name.
 */
#include "flow/IOSNative.h"

#include "platform/registration.h"

namespace endzone {

void IOSNative::StartHapticFeedback(HapticFeedbackTypes /*type*/) {}

ENDZONE_ENUM(HapticFeedbackTypes, {{"LIGHT", 0}, {"MEDIUM", 1}, {"HEAVY", 2}})

}  // namespace endzone
