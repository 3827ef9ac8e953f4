#include "characters/NavMeshPuppetAlly.h"

#include "platform/ragdoll.h"
#include "platform/registration.h"

using endzone::NavMeshPuppetAlly;
ENDZONE_REGISTER(NavMeshPuppetAlly, t) {
  t.Field("pm", &NavMeshPuppetAlly::pm);
}
