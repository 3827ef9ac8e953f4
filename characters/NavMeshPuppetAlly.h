// NavMeshPuppetAlly: a team-mate waiting along the field. For now it only
// names its ragdoll rig, so the carrier can take it off the list of ally
// rigs when it becomes the next receiver.
#pragma once

#include "platform/engine.h"

namespace endzone {

class RagdollRig;

class NavMeshPuppetAlly : public Component {
 public:
  Ref<RagdollRig> pm;
};

}  // namespace endzone
