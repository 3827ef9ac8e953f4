/*
 * Turns a trigger entry into a checkpoint reset, ignoring null colliders, objects without the
 * "Player" tag and tagged objects without a CharacterControls.
 */
#include "player/KillZone.h"

#include "platform/physics.h"
#include "platform/registration.h"
#include "player/CharacterControls.h"

namespace endzone {

void KillZone::OnTriggerEnter(Collider* other) {
  if (!other || !other->gameObject()->CompareTag("Player")) return;
  if (CharacterControls* c = other->gameObject()->GetComponent<CharacterControls>()) c->LoadCheckPoint();
}

}  // namespace endzone

using endzone::KillZone;
ENDZONE_REGISTER(KillZone, t) {
  (void)t;
}
