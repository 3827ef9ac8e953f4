// The game's textures, library materials and built-in meshes: the field's
// markings, the crowd, kits (plain, textured and old), skin, helmets, the
// stadium (new and old), the hazards' stripes, the ball and the pickups. Scene files name them; the engine makes them
// on first use.
#include <string>
#include <utility>
#include <vector>

#include "platform/rendering.h"

namespace endzone {
namespace {

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

// The field along v: 10 yards of end zone, 100 of play, 10 of end zone.
std::shared_ptr<Texture> MakeField() {
  const int W = 256, H = 1024;
  auto t = std::make_shared<Texture>(W, H);
  const Color grassA{0.23f, 0.52f, 0.20f, 1}, grassB{0.27f, 0.58f, 0.23f, 1};
  const Color endA{0.12f, 0.22f, 0.55f, 1}, endB{0.62f, 0.12f, 0.12f, 1};
  const Color line{0.95f, 0.95f, 0.95f, 1};
  const float perYard = H / 120.0f;
  for (int y = 0; y < H; ++y) {
    float yard = y / perYard;
    for (int x = 0; x < W; ++x) {
      Color c = int(yard / 5) % 2 ? grassA : grassB;
      if (yard < 10) c = ((x + y) / 12) % 2 ? endA : endA * 0.9f;
      if (yard >= 110) c = ((x + y) / 12) % 2 ? endB : endB * 0.9f;
      c.a = 1;
      float noise = (Hash(uint32_t(y * W + x)) % 1000) / 1000.0f * 0.05f - 0.025f;
      c = {c.r + noise, c.g + noise, c.b + noise, 1};
      t->SetPixel(x, y, c);
    }
  }
  // A line every 5 yards, thicker at the goal lines. Every tenth one has
  // its yards to the nearer goal on it, 10 to 50, each side: upside down,
  // since v runs up the field and the cameras look up it, and with the line
  // broken round the digits, which it would otherwise strike out.
  const int kGap = 3;
  for (int k = 0; k <= 20; ++k) {
    const int y = int((10 + k * 5) * perYard), half = (k == 0 || k == 20) ? 2 : 1;
    Texture::Columns numbers[2];
    if (k % 2 == 0 && k > 0 && k < 20)
      for (int side = 0; side < 2; ++side)
        numbers[side] =
            t->DrawDigits(std::to_string((k <= 10 ? k : 20 - k) * 5), side ? W - 40 : 40, float(y), 22, line, true);
    for (int dy = -half; dy <= half; ++dy)
      for (int x = 8; x < W - 8; ++x) {
        bool gap = false;
        for (const Texture::Columns& n : numbers)
          gap = gap || (n.first < n.end && x >= n.first - kGap && x < n.end + kGap);
        if (!gap) t->SetPixel(x, y + dy, line);
      }
  }
  for (int y = 0; y < H; ++y)  // sidelines and hash marks
    for (int d = 0; d < 3; ++d) {
      t->SetPixel(8 + d, y, line);
      t->SetPixel(W - 9 - d, y, line);
    }
  for (int yard = 11; yard < 110; ++yard) {
    int y = int(yard * perYard);
    for (int x : {96, 97, 158, 159}) t->SetPixel(x, y, line);
  }
  return t;
}

// One row of the crowd per step of the stands: u runs up the step (across
// it on the tread), v along the stands, 16 people a tile. A person is a few
// texels of shirt under a head, so the mipmaps blend the rows into a muted
// mix at a distance instead of resolving single shirts into coloured static.
// Up close the people stay sharp blocks of colour instead of smears.
std::shared_ptr<Texture> MakeCrowd() {
  const int W = 16, H = 128, kPeople = 16, kSeat = H / kPeople;
  auto t = std::make_shared<Texture>(W, H);
  t->filterMode = FilterMode::Point;
  t->Fill({0.2f, 0.2f, 0.24f, 1});
  // Mostly the home team's blue, then the visitors' red, a few neutrals.
  static const Color shirts[] = {{0.2f, 0.32f, 0.72f, 1},  {0.2f, 0.32f, 0.72f, 1},  {0.28f, 0.4f, 0.78f, 1},
                                 {0.72f, 0.2f, 0.18f, 1},  {0.78f, 0.28f, 0.22f, 1}, {0.85f, 0.85f, 0.82f, 1},
                                 {0.85f, 0.72f, 0.25f, 1}, {0.3f, 0.3f, 0.34f, 1}};
  static const Color skins[] = {{0.92f, 0.76f, 0.62f, 1}, {0.72f, 0.52f, 0.38f, 1}, {0.45f, 0.3f, 0.2f, 1}};
  for (int p = 0; p < kPeople; ++p) {
    uint32_t h = Hash(uint32_t(p * 977 + 131));
    if (h % 9 == 0) continue;  // an empty seat
    const Color shirt = shirts[h % 8], skin = skins[(h / 8) % 3];
    const int v0 = p * kSeat, lean = int(h / 24 % 3) - 1;  // not everyone sits straight
    for (int v = 1; v < kSeat - 1; ++v)
      for (int u = 2; u < 11; ++u) t->SetPixel(u, v0 + v, shirt);
    for (int v = 2 + lean; v < kSeat - 2 + lean; ++v)
      for (int u = 11; u < 15; ++u) t->SetPixel(u, v0 + v, skin);
  }
  return t;
}

// The far scoreboard: a dark screen in an amber frame. It stands right
// behind the HUD's level label, so it shows no figures of its own.
std::shared_ptr<Texture> MakeScoreboard() {
  const int W = 128, H = 64;
  auto t = std::make_shared<Texture>(W, H);
  t->Fill({0.05f, 0.06f, 0.1f, 1});
  const Color frame{0.95f, 0.72f, 0.2f, 1};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (x < 3 || y < 3 || x >= W - 3 || y >= H - 3) t->SetPixel(x, y, frame);
  return t;
}

// Hazard stripes, red and yellow on the diagonal: what moves and hits.
std::shared_ptr<Texture> MakeHazard() {
  const int N = 64;
  auto t = std::make_shared<Texture>(N, N);
  const Color red{0.86f, 0.16f, 0.1f, 1}, yellow{0.98f, 0.78f, 0.12f, 1};
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) t->SetPixel(x, y, ((x + y) / 16) % 2 ? yellow : red);
  return t;
}

std::shared_ptr<Texture> MakeBall() {
  const int W = 64, H = 32;
  auto t = std::make_shared<Texture>(W, H);
  t->Fill({0.50f, 0.24f, 0.10f, 1});
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      float v = y / float(H);
      bool stripe = (v > 0.14f && v < 0.19f) || (v > 0.81f && v < 0.86f);
      bool lace = x > 28 && x < 36 && v > 0.35f && v < 0.65f && (y % 3 == 0 || (x > 31 && x < 33));
      if (stripe || lace) t->SetPixel(x, y, {0.95f, 0.93f, 0.9f, 1});
    }
  return t;
}

// Kit art, tinted by the material's colour. In the plain look a kit shows its
// colour alone (opacity 0); the textured look turns the art on.
// Jersey: the team colour with white shoulder yokes and sleeve-line trim.
std::shared_ptr<Texture> MakeJersey(Color team) {
  const int W = 64, H = 64;
  auto t = std::make_shared<Texture>(W, H);
  t->Fill(team);
  const Color trim{0.95f, 0.95f, 0.95f, 1};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      bool yoke = y < 10 && ((x + 4) / 8) % 4 != 0;  // over the shoulders (top rows)
      bool hem = y > 56 && y < 60;
      if (yoke || hem) t->SetPixel(x, y, trim);
    }
  return t;
}

// White with a band at a quarter and three quarters of the way round.
std::shared_ptr<Texture> WhiteWithStripes(int height, Color stripe) {
  const int W = 64;
  auto t = std::make_shared<Texture>(W, height);
  t->Fill({1, 1, 1, 1});
  for (int y = 0; y < height; ++y)
    for (int x : {14, 15, 16, 17, 46, 47, 48, 49}) t->SetPixel(x, y, stripe);
  return t;
}

// Pants and sleeves: a stripe along the limb on each side.
std::shared_ptr<Texture> MakeStriped() {
  return WhiteWithStripes(16, {0.55f, 0.55f, 0.58f, 1});
}

// Helmet: one stripe from the face mask over the top to the neck.
std::shared_ptr<Texture> MakeHelmetStripe() {
  return WhiteWithStripes(32, {0.12f, 0.2f, 0.6f, 1});
}

// The shirt's emission map before a number is drawn: nothing glows.
std::shared_ptr<Texture> MakeBlank() {
  auto t = std::make_shared<Texture>(4, 4);
  t->Fill({0, 0, 0, 1});
  return t;
}

MaterialPtr Make(std::string name, Color c, const char* tex = nullptr, bool unlit = false) {
  auto m = std::make_shared<Material>(std::move(name));
  m->SetColor("_Color", c);
  m->SetFloat("_MainTexOpacity", tex ? 1.0f : 0.0f);
  if (tex) m->SetTexture("_MainTex", Texture::Find(tex));
  m->unlit = unlit;
  m->transparent = c.a < 1.0f;
  return m;
}

// A kit piece: colour `c`, its art `tex` off until the textured look.
MaterialPtr Kit(std::string name, Color c, const char* tex) {
  MaterialPtr m = Make(std::move(name), c, tex);
  m->SetFloat("_MainTexOpacity", 0.0f);
  return m;
}

// A shirt: the number glows white from the emission map.
MaterialPtr Jersey(std::string name, Color c, const char* tex) {
  MaterialPtr m = Kit(std::move(name), c, tex);
  m->SetColor("_EmissionColor", {0.85f, 0.85f, 0.85f, 1});
  m->SetTexture("_EmissionMap", Texture::Find("shirt_blank"));
  return m;
}

std::vector<MaterialPtr> Materials() {
  return {
      Jersey("JerseyBlue", {0.12f, 0.25f, 0.72f, 1}, "kit_jersey_blue"),
      Jersey("JerseyRed", {0.72f, 0.1f, 0.1f, 1}, "kit_jersey_red"),
      Kit("PantsWhite", {0.95f, 0.95f, 0.95f, 1}, "kit_striped"),
      Kit("PantsGrey", {0.3f, 0.3f, 0.32f, 1}, "kit_striped"),
      Kit("SleeveBlue", {0.12f, 0.25f, 0.72f, 1}, "kit_striped"),
      Kit("SleeveRed", {0.72f, 0.1f, 0.1f, 1}, "kit_striped"),
      Kit("HelmetBlue", {0.12f, 0.25f, 0.72f, 1}, "kit_helmet"),
      Kit("HelmetRed", {0.72f, 0.1f, 0.1f, 1}, "kit_helmet"),
      // The old look: one plain colour over the whole body.
      Make("KitOldAlly", {0.55f, 0.62f, 0.78f, 1}),
      Make("KitOldEnemy", {0.7f, 0.42f, 0.4f, 1}),
      Make("HelmetOld", {0.45f, 0.3f, 0.18f, 1}),
      Make("BallOld", {0.48f, 0.26f, 0.12f, 1}),
      Make("GrassOld", {0.3f, 0.56f, 0.26f, 1}),
      Make("StandsOld", {0.8f, 0.8f, 0.8f, 1}, "grid"),
      Make("Pylon", {1.0f, 0.45f, 0.05f, 1}),
      Make("Grass", {1, 1, 1, 1}, "field"),
      Make("Stands", {1, 1, 1, 1}, "crowd"),
      Make("Seats", {0.24f, 0.25f, 0.3f, 1}),
      // The ground around the field, under the stands' front and past the end zones.
      Make("Turf", {0.2f, 0.42f, 0.18f, 1}),
      Make("Hazard", {1, 1, 1, 1}, "hazard"),
      Make("Scoreboard", {1, 1, 1, 1}, "scoreboard", true),
      Make("Concrete", {0.62f, 0.62f, 0.6f, 1}),
      Make("Goal", {0.98f, 0.85f, 0.15f, 1}),
      Make("Ball", {1, 1, 1, 1}, "ball"),
      // The three skins: white, black, yellow.
      Make("Skin", {0.96f, 0.8f, 0.7f, 1}),
      Make("SkinDark", {0.36f, 0.23f, 0.15f, 1}),
      Make("SkinYellow", {0.93f, 0.75f, 0.4f, 1}),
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
  // Slot 0: the crowd on each step's riser; slot 1: the seat rows between;
  // slot 2: the rim above the top row and the back, not a crowd 2 m tall.
  m.Slot(0);
  for (int step = 0; step < 8; ++step)
    m.Face({step * 1.2f, step * 0.8f, -0.5f}, {0, 0.8f, 0}, {0, 0, 1}, {-1, 0, 0}, {1, 16});
  m.Slot(1);
  for (int step = 0; step < 8; ++step)
    m.Face({step * 1.2f, step * 0.8f + 0.8f, -0.5f}, {1.2f, 0, 0}, {0, 0, 1}, {0, 1, 0});
  m.Slot(2);
  m.Face({9.6f, 0, -0.5f}, {0, 6.4f + 2.0f, 0}, {0, 0, 1}, {1, 0, 0});
  m.Face({9.6f, 6.4f, -0.5f}, {0, 2.0f, 0}, {0, 0, 1}, {-1, 0, 0});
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

// Helmets and pads have coarse makes too, with the same slots: every
// shadow is drawn from one, and so is a body seen small.
std::shared_ptr<Mesh> HelmetOf(bool coarse) {  // centred on the head; face mask in slot 1
  MeshBuilder m(coarse ? "HelmetCoarse" : "Helmet");
  m.Slot(0);
  m.Ellipsoid({0, 0.02f, -0.01f}, {0.155f, 0.15f, 0.17f}, coarse ? 6 : 10, coarse ? 4 : 7, 0.3f);
  m.Slot(1);
  if (!coarse) {
    // A cage: two bars across the face, one down the middle, and the sides
    // running back to the shell by the ears.
    for (float y : {-0.06f, -0.01f}) m.Cylinder({-0.1f, y, 0.15f}, {0.1f, y, 0.15f}, 0.011f, 4, false);
    m.Cylinder({0, -0.08f, 0.165f}, {0, 0.02f, 0.155f}, 0.011f, 4, false);
    for (float x : {-0.1f, 0.1f}) m.Cylinder({x, -0.07f, 0.15f}, {x * 1.35f, -0.01f, 0.03f}, 0.011f, 4, false);
  }
  return m.Done();
}
std::shared_ptr<Mesh> Helmet() {
  auto m = HelmetOf(false);
  m->coarse = HelmetOf(true);
  return m;
}

std::shared_ptr<Mesh> HelmetOldOf(bool coarse) {  // a plain leather shell, no mask
  MeshBuilder m(coarse ? "HelmetOldCoarse" : "HelmetOld");
  m.Slot(0);
  m.Ellipsoid({0, 0.03f, -0.01f}, {0.135f, 0.13f, 0.15f}, coarse ? 6 : 10, coarse ? 4 : 6, 0.35f);
  return m.Done();
}
std::shared_ptr<Mesh> HelmetOld() {
  auto m = HelmetOldOf(false);
  m->coarse = HelmetOldOf(true);
  return m;
}

std::shared_ptr<Mesh> Pylons() {  // the end zones' corner markers, one draw for all eight
  MeshBuilder m("Pylons");
  m.Slot(0);
  for (float x : {-16.0f, 16.0f})
    for (float z : {-60.0f, -50.0f, 50.0f, 60.0f}) m.Box({x, 0.23f, z}, {0.12f, 0.46f, 0.12f});
  return m.Done();
}

std::shared_ptr<Mesh> ShoulderPadOf(bool coarse) {
  MeshBuilder m(coarse ? "ShoulderPadCoarse" : "ShoulderPad");
  m.Slot(0);
  m.Ellipsoid({0, 0, 0}, {0.13f, 0.07f, 0.15f}, coarse ? 5 : 8, coarse ? 3 : 4, 0.45f);
  return m.Done();
}
std::shared_ptr<Mesh> ShoulderPad() {
  auto m = ShoulderPadOf(false);
  m->coarse = ShoulderPadOf(true);
  return m;
}

[[maybe_unused]] const bool kAdded = [] {
  Texture::AddBuiltIn("field", &MakeField);
  Texture::AddBuiltIn("crowd", &MakeCrowd);
  Texture::AddBuiltIn("hazard", &MakeHazard);
  Texture::AddBuiltIn("scoreboard", &MakeScoreboard);
  Texture::AddBuiltIn("ball", &MakeBall);
  Texture::AddBuiltIn("kit_jersey_blue", [] { return MakeJersey({0.2f, 0.35f, 0.85f, 1}); });
  Texture::AddBuiltIn("kit_jersey_red", [] { return MakeJersey({0.8f, 0.15f, 0.15f, 1}); });
  Texture::AddBuiltIn("kit_striped", &MakeStriped);
  Texture::AddBuiltIn("kit_helmet", &MakeHelmetStripe);
  Texture::AddBuiltIn("shirt_blank", &MakeBlank);
  Material::AddToLibrary(&Materials);
  Mesh::AddBuiltIn("Ball", &Ball);
  Mesh::AddBuiltIn("Field", &Field);
  Mesh::AddBuiltIn("Stands", &Stands);
  Mesh::AddBuiltIn("GoalPost", &GoalPost);
  Mesh::AddBuiltIn("Helmet", &Helmet);
  Mesh::AddBuiltIn("ShoulderPad", &ShoulderPad);
  Mesh::AddBuiltIn("HelmetOld", &HelmetOld);
  Mesh::AddBuiltIn("Pylons", &Pylons);
  return true;
}();

}  // namespace
}  // namespace endzone
