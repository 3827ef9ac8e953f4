#include "characters/NavMeshPuppetAlly.h"

#include "platform/engine/type_builder.h"
#include "platform/ragdoll.h"

using endzone::NavMeshPuppetAlly;
ENDZONE_REGISTER(NavMeshPuppetAlly, t) {
  t.Field("pm", &NavMeshPuppetAlly::pm);
}
