/*
 * Builds a test world's ground from a single object with a box collider.
 */
#include "tests/support/floor.h"

#include "platform/physics.h"

namespace endzone::test {

GameObject* MakeFloor(const char* name, float width, float length, float centreZ, int layer) {
  GameObject* go = GameObject::Create(name);
  go->SetLayer(layer);
  // Half the box's height of 1, so it spans y from -1 to 0.
  go->transform()->SetPosition({0, -0.5f, centreZ});
  go->AddComponent<BoxCollider>()->size = {width, 1, length};
  return go;
}

}  // namespace endzone::test
