#include "flow/PendingHooks.h"

namespace endzone {

void EnableLayerSelfCollision(int /*layer*/) {}
void RevivePlayer() {}
void SetLabelText(GameObject* /*labelObject*/, std::string_view /*text*/) {}
void SetStadiumTexture(bool /*oldTexture*/) {}

}  // namespace endzone
