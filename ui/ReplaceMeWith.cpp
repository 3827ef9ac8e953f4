#include "ui/ReplaceMeWith.h"

#include "platform/engine/type_builder.h"
#include "platform/rendering.h"

using endzone::ReplaceMeWith;
ENDZONE_REGISTER(ReplaceMeWith, t) {
  t.Field("body", &ReplaceMeWith::body);
}
