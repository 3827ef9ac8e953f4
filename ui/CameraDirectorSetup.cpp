/*
 * Points the camera director on the same object at the player when a level starts. Start stores
 * the director, then either sets both targets at once or schedules SearchForPlayer, which sets the
 * follow target alone. A missing director or player leaves the scene's targets as they are.
 */
#include "ui/CameraDirectorSetup.h"

#include "platform/camera.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "player/PlayerTrigger.h"
#include "player/PuppetLocomotion.h"

namespace endzone {

void CameraDirectorSetup::Start() {
  cinema = GetComponent<CameraDirector>();
  if (delayedFocusOnPlayer) {
    // Called by name, so renaming the method means changing this string too.
    Invoke("SearchForPlayer", 2.0f);
    return;
  }
  CameraDirector* director = cinema.get();
  PlayerTrigger* player = PlayerTrigger::instance.get();
  if (!director || !player) return;
  if (PuppetLocomotion* motion = player->motion.get()) director->lookAt = motion->transform();
  // The rig's first child is the ragdoll's root bone: the body as it really
  // moves, falls included.
  if (RagdollRig* rig = player->ownPupMaster.get(); rig && rig->transform()->childCount() > 0)
    director->follow = rig->transform()->GetChild(0);
}

// The player is looked up afresh here, so one who appears during the two seconds is still found.
void CameraDirectorSetup::SearchForPlayer() {
  CameraDirector* director = cinema.get();
  PlayerTrigger* player = PlayerTrigger::instance.get();
  if (director && player) director->follow = player->transform();
}

}  // namespace endzone

using endzone::CameraDirectorSetup;
ENDZONE_REGISTER(CameraDirectorSetup, t) {
  t.Field("delayedFocusOnPlayer", &CameraDirectorSetup::delayedFocusOnPlayer,
          "the scene's camera targets hold for 2 s before the director follows the player controller");
  t.Op("SearchForPlayer", &CameraDirectorSetup::SearchForPlayer);
}
