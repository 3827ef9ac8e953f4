#include "flow/DontDestroyMe.h"

#include "platform/engine/type_builder.h"

namespace endzone {

ENDZONE_REGISTER(DontDestroyMe, t) {
  (void)t;
}

}  // namespace endzone
