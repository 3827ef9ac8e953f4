// The level flow's few calls into other kinds (physics, the player, the
// canvas, the renderer), each in one place so the flow's own code and tests
// stay free of them.
#pragma once

#include <string_view>

namespace endzone {

class GameObject;

// Objects on `layer` collide with each other again (physics layer matrix).
void EnableLayerSelfCollision(int layer);
// The player controller's revive (PlayerTrigger::instance->Revive()).
void RevivePlayer();
// Writes `text` into the text label on `labelObject` (the bonus count-up).
void SetLabelText(GameObject* labelObject, std::string_view text);
// Puts the old or the new stadium texture on the stadium's shared material
// ("_MainTex").
void SetStadiumTexture(bool oldTexture);

}  // namespace endzone
