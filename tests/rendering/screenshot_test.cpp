// Renders the small fixture off-screen through EGL and checks where colours land.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "platform/rendering.h"
#include "platform/ui.h"
#include "platform/window.h"
#include "tests/test_context.h"

namespace endzone {
namespace {

struct Rgb {
  int r, g, b;
};

class Screenshot : public ::testing::Test {
 protected:
  static constexpr int W = 640, H = 360;
  void SetUp() override {
    std::string why;
    gfx = GraphicsContext::CreateOffscreen(W, H, &why);
    if (!gfx) GTEST_SKIP() << why;
    ctx = std::make_unique<test::TestContext>();
    ctx->LoadFixture("render_small");
  }
  void TearDown() override {
    ctx.reset();  // the renderer frees its GL objects while the context lives
    gfx.reset();
  }
  void Render() {
    ctx->Frames(1);
    gfx->ReadPixels(px);
  }
  Rgb At(int x, int y) const {  // y from the bottom, as the screen's points
    const uint8_t* p = &px[(size_t(y) * W + x) * 4];
    return {p[0], p[1], p[2]};
  }
  int Count(const ScreenRect& r, bool (*match)(Rgb)) const {
    int n = 0;
    for (int y = int(r.y) + 1; y < int(r.y + r.height) - 1; ++y)
      for (int x = int(r.x) + 1; x < int(r.x + r.width) - 1; ++x)
        if (x >= 0 && y >= 0 && x < W && y < H && match(At(x, y))) ++n;
    return n;
  }
  // The mean of r + g + b over the square of pixels `half` either side of a
  // screen point.
  int Brightness(Vector3 s, int half) const {
    int sum = 0;
    for (int dy = -half; dy <= half; ++dy)
      for (int dx = -half; dx <= half; ++dx) {
        Rgb c = At(int(s.x) + dx, int(s.y) + dy);
        sum += c.r + c.g + c.b;
      }
    return sum / ((2 * half + 1) * (2 * half + 1));
  }
  ScreenRect RectOf(const char* path) { return GameObject::Find(path)->GetComponent<RectTransform>()->screenRect(); }

  std::unique_ptr<GraphicsContext> gfx;
  std::unique_ptr<test::TestContext> ctx;
  std::vector<uint8_t> px;
};

bool IsWhite(Rgb c) {
  return c.r > 235 && c.g > 235 && c.b > 235;
}
bool IsMagenta(Rgb c) {
  return c.r > 200 && c.g < 60 && c.b > 200;
}

TEST_F(Screenshot, SkyOnTopGrassBelowLabelWhereItIs) {
  Render();
  Rgb sky = At(20, H - 4), grass = At(W / 2 + 150, 30);
  EXPECT_GT(sky.b, 180);
  EXPECT_GT(sky.b, sky.r + 40);
  EXPECT_GT(grass.g, grass.r + 30);
  EXPECT_GT(grass.g, grass.b + 30);

  ScreenRect label = RectOf("HUD/Label");
  int white = Count(label, IsWhite);
  EXPECT_GT(white, 300) << "the label's glyphs";
  // Glyphs are sampled from the font atlas, the sky showing between and
  // inside them: not the plain boxes of their quads.
  EXPECT_LT(white * 4, int(label.width * label.height)) << "the label's glyphs, not their quads";
  ScreenRect below = label;
  below.y -= label.height + 10;  // the same area of sky under it holds no text
  EXPECT_EQ(Count(below, IsWhite), 0);
  GameObject::Find("HUD/Label")->GetComponent<Text>()->text.clear();
  Render();
  EXPECT_EQ(Count(label, IsWhite), 0);
}

TEST_F(Screenshot, CharacterIsDrawnInItsKitColour) {
  Render();
  Vector3 chest = Camera::main()->WorldToScreenPoint({0, 1.1f, 0});
  ScreenRect around{chest.x - 12, chest.y - 12, 24, 24};
  int red = Count(around, [](Rgb c) { return c.r > 90 && c.r > c.g * 2 && c.r > c.b * 2; });
  EXPECT_GT(red, 40) << "pants of the red kit at the hips";
}

// A shadow lands where the sun throws it, and the ground away from it is
// drawn exactly as without the caster; a caster the camera cannot see is
// not drawn at all.
TEST_F(Screenshot, ShadowLandsBesideTheCasterWithNoSeamAroundIt) {
  auto brightness = [this](Vector3 s) { return Brightness(s, 3); };
  Vector3 sunFwd = GameObject::Find("Sun")->transform()->forward();
  Vector3 chest{0, 1.1f, 0};
  Vector3 onGround = chest + sunFwd * (chest.y / -sunFwd.y);
  Render();
  Vector3 shade = Camera::main()->WorldToScreenPoint(onGround);
  ASSERT_GT(shade.x, 10);
  ASSERT_LT(shade.x, W - 10);
  ASSERT_GT(shade.y, 10);
  int shaded = brightness(shade);
  std::vector<uint8_t> withCaster = px;
  int drawsWithCaster = Engine::Get().GetSystem<RenderSystem>()->lastDrawCalls();

  GameObject::Find("Runner")->transform()->SetPosition({0, 0, -40});  // behind the camera
  Render();
  EXPECT_LT(Engine::Get().GetSystem<RenderSystem>()->lastDrawCalls(), drawsWithCaster);
  EXPECT_LT(shaded * 100, brightness(shade) * 85) << "the runner's shadow on the grass";
  // Away from the shadow, the grass matches the grass drawn without the
  // caster, pixel for pixel.
  int differing = 0;
  for (int y = 2; y < H / 2; y += 3)
    for (int x = 2; x < W - 2; x += 3) {
      if (std::abs(x - int(shade.x)) < 90 && std::abs(y - int(shade.y)) < 90) continue;
      if (std::abs(x - W / 2) < 70) continue;  // where the runner stood
      const uint8_t* a = &withCaster[(size_t(y) * W + x) * 4];
      const uint8_t* b = &px[(size_t(y) * W + x) * 4];
      for (int k = 0; k < 3; ++k)
        if (std::abs(int(a[k]) - int(b[k])) > 2) ++differing;
    }
  EXPECT_EQ(differing, 0);
}

// A body's shadow is laid from where its bones are, not from where the
// body's own transform stands (a ragdoll's root stays put as it falls).
TEST_F(Screenshot, ABodysShadowFollowsItsBones) {
  auto* body = GameObject::Find("Runner")->GetComponent<SkinnedMeshRenderer>();
  ASSERT_TRUE(body && !body->bones().empty() && body->bones()[0]);
  Vector3 sunFwd = GameObject::Find("Sun")->transform()->forward();
  auto shadowOf = [&](Vector3 p) { return Camera::main()->WorldToScreenPoint(p + sunFwd * (p.y / -sunFwd.y)); };
  const Vector3 chest{0, 1.1f, 0}, aside{1.5f, 0, 0};
  Render();
  const int shadedBefore = Brightness(shadowOf(chest), 3);
  Transform* hips = body->bones()[0].get();
  hips->SetPosition(hips->position() + aside);
  Render();
  const int left = Brightness(shadowOf(chest), 3), reached = Brightness(shadowOf(chest + aside), 3);
  EXPECT_LT(shadedBefore * 100, left * 85) << "the ground the bones left is lit";
  EXPECT_LT(reached * 100, left * 85) << "the shadow where the bones went";
}

// Shadows are laid on the ground over its sunlit colour: where two overlap
// the ground is as dark as under one, and a caster past the shadows' reach
// leaves the ground as it was.
TEST_F(Screenshot, OverlappingShadowsDarkenTheGroundOnce) {
  GameObject::Find("Runner")->transform()->SetPosition({0, 0, -40});  // behind the camera
  auto grey = std::make_shared<Material>("Slab");
  grey->SetColor(Color{0.5f, 0.5f, 0.5f, 1});
  // Two slabs one above the other: the sun throws the upper one's shadow
  // further, so the two overlap in part.
  const Vector3 at{0, 0, 4}, size{2, 0.05f, 2};
  const float heights[2] = {1.0f, 1.6f};
  Vector3 sunFwd = GameObject::Find("Sun")->transform()->forward();
  Transform* slab[2];
  Vector3 shadowOf[2];
  for (int i = 0; i < 2; ++i) {
    auto* r = GameObject::Create("Slab")->AddComponent<MeshRenderer>();
    r->mesh = Mesh::Find("Cube");
    r->SetSharedMaterial(grey);
    slab[i] = r->transform();
    slab[i]->SetPosition(at + Vector3{0, heights[i], 0});
    slab[i]->SetLocalScale(size);
    shadowOf[i] = slab[i]->position() + sunFwd * (heights[i] / -sunFwd.y);
  }
  ASSERT_LT((shadowOf[1] - shadowOf[0]).magnitude(), 1.2f) << "the shadows must overlap";
  const Vector3 both = (shadowOf[0] + shadowOf[1]) * 0.5f;
  auto brightness = [&]() {
    Render();
    return Brightness(Camera::main()->WorldToScreenPoint(both), 2);
  };
  const int two = brightness();
  slab[1]->SetPosition({0, 0, -40});
  const int one = brightness();
  slab[0]->SetPosition({0, 0, -40});
  const int none = brightness();
  EXPECT_LT(one * 100, none * 85) << "under one shadow";
  EXPECT_NEAR(two, one, 2) << "under two";

  for (int i = 0; i < 2; ++i) slab[i]->SetPosition(at + Vector3{0, heights[i], 0});
  RenderSettings::values().shadowDistance = 4;  // the slabs are 12 m from the camera
  const int pastReach = brightness();
  RenderSettings::values() = {};
  EXPECT_NEAR(pastReach, none, 2) << "past the reach";
}

// A body small on screen is drawn from the coarse make of its mesh, slot
// for slot, every shadow from the plainest make; one close up from the full
// one.
TEST_F(Screenshot, SmallBodiesAndShadowsAreDrawnCoarse) {
  std::shared_ptr<Mesh> body = Mesh::Find("Humanoid");
  ASSERT_TRUE(body->coarse && body->coarse->coarse);
  const int full = body->triangleCount(), coarse = body->coarse->triangleCount(),
            plain = body->coarse->coarse->triangleCount();
  for (const Mesh* m : {body->coarse.get(), body->coarse->coarse.get()})
    EXPECT_EQ(m->subMeshCount(), body->subMeshCount());
  EXPECT_LT(coarse * 2, full);
  EXPECT_LT(plain * 4, coarse * 3);
  RenderSystem* rs = Engine::Get().GetSystem<RenderSystem>();
  Transform* runner = GameObject::Find("Runner")->transform();
  auto trianglesWithRunnerAt = [&](float z) {
    runner->SetPosition({0, 0, z});
    Render();
    return rs->lastTriangles();
  };
  // Give or take the field's two triangles per piece it is drawn in, which
  // follows where the shadow falls.
  const int near = trianglesWithRunnerAt(0), far = trianglesWithRunnerAt(30);
  EXPECT_NEAR(near - far, full - coarse, 8);
  runner->SetPosition({0, 0, -40});  // behind the camera: neither it nor its shadow
  Render();
  EXPECT_NEAR(far - rs->lastTriangles(), coarse + plain, 8) << "the coarse body and its plain shadow";
}

// Up close a point-sampled texture keeps its texels as sharp blocks, a
// bilinear one blends between them; a change of mode after the texture was
// first drawn takes effect.
TEST_F(Screenshot, PointSampledTexelsStaySharpUpClose) {
  GameObject::Find("Runner")->transform()->SetPosition({0, 0, -40});  // behind the camera
  auto checker = std::make_shared<Texture>(2, 2);
  checker->SetPixel(0, 0, Color{0, 0, 0, 1});
  checker->SetPixel(1, 1, Color{0, 0, 0, 1});
  checker->SetPixel(1, 0, Color{1, 1, 1, 1});
  checker->SetPixel(0, 1, Color{1, 1, 1, 1});
  auto mat = std::make_shared<Material>("Checker");
  mat->SetColor(Color{1, 1, 1, 1});
  mat->SetTexture("_MainTex", checker);
  mat->unlit = true;
  auto* r = GameObject::Create("Board")->AddComponent<MeshRenderer>();
  r->mesh = Mesh::Find("Cube");
  r->SetSharedMaterial(mat);
  r->castShadows = false;
  Transform* cam = Camera::main()->transform();
  // A board across the middle of the view, its near face filling a good part of the screen.
  r->transform()->SetPosition(cam->position() + cam->forward() * 4);
  r->transform()->SetRotation(cam->rotation());
  r->transform()->SetLocalScale({2, 2, 0.01f});
  auto midTones = [&](FilterMode mode) {
    checker->filterMode = mode;
    Render();
    Vector3 c = Camera::main()->WorldToScreenPoint(r->transform()->position());
    return Count({c.x - 60, c.y - 60, 120, 120}, [](Rgb p) { return p.r > 40 && p.r < 215; });
  };
  const int bilinear = midTones(FilterMode::Bilinear);
  EXPECT_GT(bilinear, 2000) << "blended between the texels";
  EXPECT_LT(midTones(FilterMode::Point), bilinear / 20) << "sharp blocks";
}

// The first frame of a scene draws what is off screen too, so that its
// textures (and llvmpipe's code for its shaders) are ready before it comes
// into view; it counts only what is on screen. Later frames skip it.
TEST_F(Screenshot, FirstFrameOfASceneReadiesWhatIsOffScreen) {
  RenderSystem* rs = Engine::Get().GetSystem<RenderSystem>();
  auto behindTheCamera = [](const char* name) {
    auto tex = std::make_shared<Texture>(4, 4);
    auto mat = std::make_shared<Material>(name);
    mat->SetColor(Color{1, 1, 1, 1});
    mat->SetTexture("_MainTex", tex);
    auto* r = GameObject::Create(name)->AddComponent<MeshRenderer>();
    r->mesh = Mesh::Find("Cube");
    r->SetSharedMaterial(mat);
    r->transform()->SetPosition({0, 0, -40});
    return tex;
  };
  auto first = behindTheCamera("Early");
  Render();
  EXPECT_NE(first->glId, 0u) << "uploaded in the scene's first frame";
  const int triangles = rs->lastTriangles();
  Render();
  EXPECT_EQ(rs->lastTriangles(), triangles) << "the first frame counted only what is on screen";
  auto later = behindTheCamera("Late");
  Render();
  EXPECT_EQ(later->glId, 0u) << "not drawn off screen after the first frame";
}

TEST_F(Screenshot, FillAmountOutOfRangeDrawsAnEmptyOrAFullBar) {
  Image* bar = GameObject::Find("HUD/Bar")->GetComponent<Image>();
  ScreenRect r = RectOf("HUD/Bar");
  int area = int(r.width - 2) * int(r.height - 2);
  struct Case {
    float fill;
    float covered;
  } cases[] = {{-0.2f, 0.0f}, {1.3f, 1.0f}, {0.5f, 0.5f}};
  for (const Case& c : cases) {
    bar->SetFillAmount(c.fill);
    Render();
    EXPECT_NEAR(float(Count(r, IsMagenta)) / float(area), c.covered, 0.03f) << c.fill;
  }
}

// What stands between the camera and the runner is drawn see-through, so
// the runner shows, and so is what comes near the camera off the sight line;
// boxes beside it further off, behind the runner, the field, the runner's
// own body and things smaller than a body (a helmet, the ball in his hand,
// however turned) stay opaque.
TEST_F(Screenshot, WhatHidesTheRunnerIsFaded) {
  struct Case {
    const char* name;
    Vector3 position, scale;
    bool faded;
    float turn = 0;  // degrees about the vertical
  };
  const Case cases[] = {
      {"Between", {0, 1.5f, -3}, {2, 2.4f, 0.4f}, true},
      {"Beside", {2.6f, 1, -3}, {1, 2, 1}, false},
      {"BeyondTheRunner", {0, 1, 4}, {2, 2, 1}, false},
      {"AboveTheSightLine", {0, 4.2f, -3}, {2, 0.4f, 2}, false},
      {"InTheForeground", {1.5f, 1, -5}, {1, 0.4f, 0.4f}, true},
      {"HelmetSized", {0, 1.75f, -0.6f}, {0.4f, 0.4f, 0.45f}, false},
      {"BallSized", {0, 0.35f, -1.2f}, {0.2f, 0.2f, 0.3f}, false},
      {"PadTurnedAcross", {0, 0.3f, -1.8f}, {0.5f, 0.2f, 0.5f}, false, 45},
  };
  auto blue = std::make_shared<Material>("Box");
  blue->SetColor(Color{0.1f, 0.2f, 0.9f, 1});
  for (const Case& c : cases) {
    auto* r = GameObject::Create(c.name)->AddComponent<MeshRenderer>();
    r->mesh = Mesh::Find("Cube");
    r->SetSharedMaterial(blue);
    r->transform()->SetPosition(c.position);
    r->transform()->SetLocalScale(c.scale);
    r->transform()->SetRotation(Quaternion::Euler(0, c.turn, 0));
  }
  Camera* cam = Camera::main();
  cam->occlusionTarget = GameObject::Find("Runner")->transform();
  Vector3 chest = cam->WorldToScreenPoint({0, 1.1f, 0});
  ScreenRect around{chest.x - 12, chest.y - 12, 24, 24};
  auto kit = [](Rgb c) { return c.r > 60 && c.r > c.b; };

  Render();
  EXPECT_EQ(Count(around, kit), 0) << "the box hides the runner while fading is off";
  const auto& list = Engine::Get().GetSystem<RenderSystem>()->lastFaded();
  EXPECT_TRUE(list.empty());

  cam->fadeOccluders = true;
  cam->occluderNearShare = 0.45f;  // 3.8 units of the 8.5 to the runner
  Render();
  EXPECT_GT(Count(around, kit), 40) << "the red kit through the faded box";
  for (const Case& c : cases) {
    bool faded = std::any_of(list.begin(), list.end(), [&](Renderer* r) { return r->gameObject()->name == c.name; });
    EXPECT_EQ(faded, c.faded) << c.name;
  }
  EXPECT_EQ(list.size(), 2u) << "neither the field nor the runner";
  Vector3 beside = cam->WorldToScreenPoint({2.6f, 1, -3.5f});
  Rgb b = At(int(beside.x), int(beside.y));
  EXPECT_GT(b.b, b.r + 60) << "the box off the sight line is drawn opaque";
}

// Small rigid things are lit and shadowed together, a draw per material:
// each keeps its own colour, a mirrored one shows its outer faces as the
// plain one does, and each lays its own shadow.
TEST_F(Screenshot, SmallThingsKeepTheirColourAndShadowMirroredOrNot) {
  GameObject::Find("Runner")->transform()->SetPosition({0, 0, -40});  // behind the camera
  auto red = std::make_shared<Material>("Red"), green = std::make_shared<Material>("Green");
  red->SetColor(Color{0.9f, 0.1f, 0.1f, 1});
  green->SetColor(Color{0.1f, 0.8f, 0.1f, 1});
  struct Case {
    const char* name;
    float x;
    Vector3 scale;
    bool isRed;
  };
  const Case cases[] = {
      {"Red", -1.6f, {0.5f, 0.5f, 0.5f}, true},
      {"RedMirrored", 0, {-0.5f, 0.5f, 0.5f}, true},
      {"Green", 1.6f, {0.5f, 0.5f, 0.5f}, false},
      {"GreenMirroredTwice", 3.2f, {-0.5f, 0.5f, -0.5f}, false},
  };
  const float height = 0.7f, depth = 2;
  Vector3 sunFwd = GameObject::Find("Sun")->transform()->forward();
  std::vector<Transform*> boxes;
  for (const Case& c : cases) {
    auto* r = GameObject::Create(c.name)->AddComponent<MeshRenderer>();
    r->mesh = Mesh::Find("Cube");
    r->SetSharedMaterial(c.isRed ? red : green);
    r->transform()->SetPosition({c.x, height, depth});
    r->transform()->SetLocalScale(c.scale);
    boxes.push_back(r->transform());
  }
  Camera* cam = Camera::main();
  auto shadowOf = [&](const Case& c) {
    return cam->WorldToScreenPoint(Vector3{c.x, height, depth} + sunFwd * (height / -sunFwd.y));
  };
  Render();
  std::vector<Rgb> colour;
  std::vector<int> shaded;
  for (const Case& c : cases) {
    Vector3 s = cam->WorldToScreenPoint({c.x, height, depth});
    colour.push_back(At(int(s.x), int(s.y)));
    shaded.push_back(Brightness(shadowOf(c), 2));
  }
  for (Transform* t : boxes) t->SetPosition({0, 0, -40});
  Render();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Rgb k = colour[i];
    if (c.isRed)
      EXPECT_TRUE(k.r > 2 * k.g && k.r > 2 * k.b) << c.name << ": " << k.r << " " << k.g << " " << k.b;
    else
      EXPECT_TRUE(k.g > 2 * k.r && k.g > 2 * k.b) << c.name << ": " << k.r << " " << k.g << " " << k.b;
    const Rgb plain = colour[c.isRed ? 0 : 2];
    EXPECT_NEAR(k.r + k.g + k.b, plain.r + plain.g + plain.b, 6) << c.name << ": the faces seen, as unmirrored";
    EXPECT_LT(shaded[i] * 100, Brightness(shadowOf(c), 2) * 85) << c.name << ": its shadow";
  }
}

TEST_F(Screenshot, PngIsWritten) {
  Render();
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(gfx->WritePng(dir.file("shot.png"), &error)) << error;
  std::ifstream in(dir.file("shot.png"), std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
  EXPECT_FALSE(gfx->WritePng("/nonexistent/dir/shot.png", &error));
  EXPECT_EQ(error, "/nonexistent/dir/shot.png: cannot write the screenshot");
}

}  // namespace
}  // namespace endzone
