/*
 * Registers a component that has no fields or ops.
 */
#include "flow/DontDestroyMe.h"

#include "platform/registration.h"

namespace endzone {

ENDZONE_REGISTER(DontDestroyMe, t) {
  (void)t;
}

}  // namespace endzone
