#include "flow/PendingHooks.h"

#include "platform/physics.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "player/PlayerTrigger.h"

namespace endzone {

void EnableLayerSelfCollision(int layer) {
  Physics::IgnoreLayerCollision(layer, layer, false);
}

void RevivePlayer() {
  if (PlayerTrigger* player = PlayerTrigger::instance) player->Revive();
}

void SetLabelText(GameObject* labelObject, std::string_view text) {
  if (!labelObject) return;
  if (Text* t = labelObject->GetComponent<Text>()) t->SetText(text);
}

void SetStadiumTexture(bool oldTexture) {
  // The stands carry the stadium's shared material; the old look is the
  // plain grid, the new one the crowd.
  std::shared_ptr<Material> stadium = Material::Find("Stands");
  if (!stadium) return;
  stadium->SetTexture("_MainTex", Texture::Find(oldTexture ? "grid" : "crowd"));
}

}  // namespace endzone
