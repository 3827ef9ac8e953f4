#include "ui/ReplaceMeWith.h"

#include "platform/registration.h"
#include "platform/rendering.h"

using endzone::ReplaceMeWith;
ENDZONE_REGISTER(ReplaceMeWith, t) {
  t.Field("body", &ReplaceMeWith::body);
}
