// The game's library materials and built-in meshes: kits, skin, helmets,
// the stadium, the ball and the pickups. Scene files name them; the engine
// makes them on first use.
#include <vector>

#include "platform/rendering.h"

namespace endzone {
namespace {

MaterialPtr Make(std::string name, Color c, const char* tex = nullptr, bool unlit = false) {
  auto m = std::make_shared<Material>(std::move(name));
  m->SetColor("_Color", c);
  m->SetFloat("_MainTexOpacity", tex ? 1.0f : 0.0f);
  if (tex) m->SetTexture("_MainTex", Texture::Find(tex));
  m->unlit = unlit;
  m->transparent = c.a < 1.0f;
  return m;
}

std::vector<MaterialPtr> Materials() {
  return {
      Make("Grass", {1, 1, 1, 1}, "field"),
      Make("Stands", {1, 1, 1, 1}, "crowd"),
      Make("Concrete", {0.62f, 0.62f, 0.6f, 1}),
      Make("Goal", {0.98f, 0.85f, 0.15f, 1}),
      Make("Ball", {1, 1, 1, 1}, "ball"),
      Make("Skin", {0.93f, 0.76f, 0.62f, 1}),
      Make("SkinDark", {0.42f, 0.28f, 0.19f, 1}),
      Make("SkinYellow", {0.95f, 0.82f, 0.55f, 1}),
      Make("KitWhite", {0.95f, 0.95f, 0.95f, 1}),
      Make("KitGrey", {0.13f, 0.13f, 0.13f, 1}),
      Make("KitRed", {0.75f, 0.12f, 0.12f, 1}),
      Make("KitBlue", {0.12f, 0.25f, 0.72f, 1}),
      Make("Helmet", {0.9f, 0.9f, 0.9f, 1}),
      Make("Mask", {0.15f, 0.15f, 0.15f, 1}),
      Make("Boost", {0.2f, 0.9f, 1.0f, 1}, nullptr, true),
      Make("Shield", {0.35f, 0.85f, 1.0f, 0.28f}, nullptr, true),
      Make("Marker", {1.0f, 0.85f, 0.1f, 0.8f}, nullptr, true),
      Make("Indicator", {1.0f, 0.2f, 0.15f, 0.85f}, nullptr, true),
  };
}

std::shared_ptr<Mesh> Ball() {  // a football: long axis Z
  MeshBuilder m("Ball");
  m.Slot(0);
  m.Ellipsoid({0, 0, 0}, {0.11f, 0.11f, 0.17f}, 14, 10);
  return m.Done();
}

std::shared_ptr<Mesh> Field() {  // the plane: 1 x 1 in XZ, facing up
  MeshBuilder m("Field");
  m.Slot(0);
  m.Face({-0.5f, 0, -0.5f}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  return m.Done();
}

std::shared_ptr<Mesh> Stands() {  // unit length along Z, rising towards +X
  MeshBuilder m("Stands");
  m.Slot(0);
  for (int step = 0; step < 8; ++step) {
    float x = step * 1.2f, y = step * 0.8f;
    m.Face({x, y, -0.5f}, {0, 0.8f, 0}, {0, 0, 1}, {-1, 0, 0}, {1, 16});
    m.Face({x, y + 0.8f, -0.5f}, {1.2f, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 16});
  }
  m.Face({9.6f, 0, -0.5f}, {0, 6.4f + 2.0f, 0}, {0, 0, 1}, {1, 0, 0}, {1, 16});
  m.Face({9.6f, 6.4f, -0.5f}, {0, 2.0f, 0}, {0, 0, 1}, {-1, 0, 0}, {1, 16});
  return m.Done();
}

std::shared_ptr<Mesh> GoalPost() {  // base post, crossbar at 3 m, uprights to 9 m
  MeshBuilder m("GoalPost");
  m.Slot(0);
  m.Cylinder({0, 0, 0}, {0, 3.0f, 0}, 0.12f, 10);
  m.Cylinder({-2.8f, 3.0f, 0}, {2.8f, 3.0f, 0}, 0.08f, 10);
  m.Cylinder({-2.8f, 3.0f, 0}, {-2.8f, 9.0f, 0}, 0.07f, 10);
  m.Cylinder({2.8f, 3.0f, 0}, {2.8f, 9.0f, 0}, 0.07f, 10);
  return m.Done();
}

std::shared_ptr<Mesh> Helmet() {  // centred on the head; face mask in slot 1
  MeshBuilder m("Helmet");
  m.Slot(0);
  m.Ellipsoid({0, 0.02f, -0.01f}, {0.155f, 0.15f, 0.17f}, 10, 7, 0.3f);
  m.Slot(1);
  for (float y : {-0.05f, 0.0f}) m.Cylinder({-0.11f, y, 0.13f}, {0.11f, y, 0.13f}, 0.012f, 5, false);
  m.Cylinder({0, -0.07f, 0.15f}, {0, 0.03f, 0.15f}, 0.012f, 5, false);
  return m.Done();
}

std::shared_ptr<Mesh> ShoulderPad() {
  MeshBuilder m("ShoulderPad");
  m.Slot(0);
  m.Ellipsoid({0, 0, 0}, {0.13f, 0.07f, 0.15f}, 8, 4, 0.45f);
  return m.Done();
}

[[maybe_unused]] const bool kAdded = [] {
  Material::AddToLibrary(&Materials);
  Mesh::AddBuiltIn("Ball", &Ball);
  Mesh::AddBuiltIn("Field", &Field);
  Mesh::AddBuiltIn("Stands", &Stands);
  Mesh::AddBuiltIn("GoalPost", &GoalPost);
  Mesh::AddBuiltIn("Helmet", &Helmet);
  Mesh::AddBuiltIn("ShoulderPad", &ShoulderPad);
  return true;
}();

}  // namespace
}  // namespace endzone
