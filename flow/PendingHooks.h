// Calls from the level flow into kinds that other branches are building.
// Each is the single place its caller reaches that kind; each does nothing
// yet and logs nothing. Wire them when physics, the player controller, the
// canvas and the renderer land.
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
