// The ground of a test world.
#pragma once

#include "platform/engine.h"

namespace endzone::test {

// A static box collider 1 unit deep whose top is the plane y = 0: `width`
// along X, `length` along Z, centred on z = `centreZ`.
GameObject* MakeFloor(const char* name = "Floor", float width = 40, float length = 40, float centreZ = 0,
                      int layer = 0);

}  // namespace endzone::test
