#include "flow/PendingHooks.h"

#include "player/PlayerTrigger.h"

namespace endzone {

void EnableLayerSelfCollision(int /*layer*/) {}
void RevivePlayer() {
  if (PlayerTrigger* player = PlayerTrigger::instance) player->Revive();
}
void SetLabelText(GameObject* /*labelObject*/, std::string_view /*text*/) {}
void SetStadiumTexture(bool /*oldTexture*/) {}

}  // namespace endzone
