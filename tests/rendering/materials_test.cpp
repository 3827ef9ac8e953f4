/*
 * Covers how materials, textures and skinned meshes are found by name and shared between
 * renderers. Materials come from a common pool, and a renderer gets a private copy of a slot when
 * it asks for that slot through material(). Skins are tied to skeletons by bone name, and scene
 * files that name unknown assets must fail to load with a message pointing at the line.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/rendering.h"
#include "tests/test_context.h"

namespace endzone {
namespace {

TEST(Materials, PerRendererCopiesNeverLeakIntoTheSharedMaterial) {
  test::TestContext ctx;
  MaterialPtr red = Material::Find("KitRed");
  ASSERT_TRUE(red);
  const Color original = red->color();
  auto* a = GameObject::Create("A")->AddComponent<MeshRenderer>();
  auto* b = GameObject::Create("B")->AddComponent<MeshRenderer>();
  // The same material fills both slots of A and the one slot of B, so a leak in any direction
  // would show.
  a->SetSharedMaterials({red, red});
  b->SetSharedMaterials({red});

  // The first call to material(1) makes the copy; the later ones return that same copy, so both
  // changes land on one object.
  a->material(1)->SetColor("_Color", Color{0, 1, 0, 1});
  a->material(1)->SetFloat("_MainTexOpacity", 1);
  EXPECT_EQ(a->material(1)->color(), (Color{0, 1, 0, 1}));
  EXPECT_EQ(a->material(1), a->material(1)) << "one copy per slot, made once";
  EXPECT_EQ(a->sharedMaterials()[0], red) << "untouched slots stay shared";
  EXPECT_EQ(b->material()->color(), original);
  EXPECT_EQ(red->color(), original);

  // Replacing the slot drops the private copy and puts the shared object itself there.
  a->SetMaterial(1, Material::Find("KitBlue"));  // a shared material again, no copy
  EXPECT_EQ(a->sharedMaterials()[1], Material::Find("KitBlue"));
}

TEST(Materials, PropertiesByNameAndGlobals) {
  Material m;
  m.SetColor("_EmissionColor", Color{0.5f, 0.5f, 0.5f, 1});
  m.SetFloat("_MainTexOpacity", 0.25f);
  m.SetTexture("_EmissionMap", Texture::Find("number_7"));
  EXPECT_EQ(m.resolved().emission, (Color{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(m.resolved().mainTexOpacity, 0.25f);
  EXPECT_EQ(m.resolved().emissionMap, Texture::Find("number_7").get());
  // A missing property reads as 0, so only HasProperty() can tell it from one that was set to 0.
  EXPECT_EQ(m.GetFloat("_Missing"), 0.0f);
  EXPECT_FALSE(m.HasProperty("_Missing"));
  EXPECT_EQ(m.GetColor("_EmissionMap"), Color::black()) << "a texture is not a colour";

  Shader::SetGlobalFloat("_UNOShaderShadowFalloff", 2.5f);
  Shader::SetGlobalColor("_UNOShaderShadowColor", Color{0.1f, 0.2f, 0.3f, 1});
  EXPECT_EQ(Shader::GetGlobalFloat("_UNOShaderShadowFalloff"), 2.5f);
  EXPECT_EQ(Shader::GetGlobalColor("_UNOShaderShadowColor"), (Color{0.1f, 0.2f, 0.3f, 1}));
  // Shader globals belong to no object and outlive this test, so the falloff is set to 1 for
  // whatever runs next.
  Shader::SetGlobalFloat("_UNOShaderShadowFalloff", 1.0f);
}

TEST(Textures, ShirtNumbersAreDrawnForZeroToNinetyNine) {
  for (const char* name : {"number_0", "number_42", "number_99"}) {
    auto t = Texture::Find(name);
    ASSERT_TRUE(t) << name;
    int lit = 0;
    // Pixels take four bytes each; only the first byte of each is looked at, and those above 200
    // count as part of the digits.
    for (size_t i = 0; i < t->pixels().size(); i += 4) lit += t->pixels()[i] > 200;
    EXPECT_GT(lit, 100) << name << " has its digits";
  }
  // A number above 99, a suffix that is no number and an unknown name all give null.
  EXPECT_FALSE(Texture::Find("number_100"));
  EXPECT_FALSE(Texture::Find("number_x"));
  EXPECT_FALSE(Texture::Find("plaid"));
}

TEST(SkinnedMeshRenderer, FindsBonesByNameMakesMissingOnesAndRebinds) {
  test::TestContext ctx;
  GameObject* body = GameObject::Create("Body");
  auto* r = body->AddComponent<SkinnedMeshRenderer>();
  // The body had no skeleton, so adding the renderer must have created every bone, in the order of
  // kBones.
  ASSERT_EQ(int(r->bones().size()), kBoneCount);
  for (int i = 0; i < kBoneCount; ++i) {
    ASSERT_TRUE(r->bones()[size_t(i)]);
    EXPECT_EQ(r->bones()[size_t(i)]->gameObject()->name, kBones[size_t(i)].name);
  }
  EXPECT_EQ(body->transform()->Find("character_Hips_W/mixamorig1:Spine1"), r->bones()[size_t(Bone::Spine)].get());

  // A helmet worn on the body's own head bone.
  GameObject* helmet = GameObject::Create("Helmet");
  // false keeps the helmet's local placement instead of its place in the world, so the offset set
  // next is measured from the head.
  helmet->transform()->SetParent(r->bones()[size_t(Bone::Head)].get(), false);
  helmet->transform()->SetLocalPosition({0, 0.1f, 0});

  // Another skeleton with the same names: rebinding moves the skin onto it,
  // and what the old bones wore with it.
  GameObject* other = GameObject::Create("Other");
  std::array<Transform*, kBoneCount> made{};
  BuildSkeleton(other->transform(), made);
  r->RebindBones(other->transform());
  // The bones are matched by name, and each must end up at the same index, since the mesh's
  // vertices refer to bones by index.
  for (int i = 0; i < kBoneCount; ++i) EXPECT_EQ(r->bones()[size_t(i)].get(), made[size_t(i)]);
  EXPECT_EQ(helmet->transform()->parent(), made[size_t(Bone::Head)]);
  // The offset from the head survives the move, so the helmet sits on the new head as it did on
  // the old one.
  EXPECT_EQ(helmet->transform()->localPosition(), Vector3(0, 0.1f, 0));

  auto mesh = r->sharedMesh;
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->subMeshCount(), 5) << "skin and four kit parts";
  // A larger index would reach past the end of the bone list.
  for (const Vertex& v : mesh->vertices) ASSERT_LT(int(v.bone), kBoneCount);
  EXPECT_NEAR(mesh->boundsMax.y, 1.8f, 0.1f) << "about 1.8 units tall";
  EXPECT_NEAR(mesh->boundsMin.y, 0.0f, 0.03f) << "feet on the ground";
}

TEST(SceneFields, BadAssetNamesAreLoadErrorsWithTheLine) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.file("scenes"));
  std::ofstream(dir.file("scenes/bad.json")) << "{\"objects\": [\n{\"components\": [\n{\"type\": \"MeshRenderer\", "
                                                "\"mesh\": \"Cube\", \"materials\": [\"Plaid\"]}]}]}";
  std::ofstream(dir.file("scenes/badmesh.json"))
      << "{\"objects\": [\n{\"components\": [\n{\"type\": \"MeshRenderer\", \"mesh\": \"Teapot\"}]}]}";
  // The temporary folder is the content root here, so the relative scene paths below resolve
  // inside it.
  test::TestContext ctx(1, dir.path());
  std::string error;
  EXPECT_FALSE(ctx.engine().LoadSceneFile("scenes/bad.json", &error));
  // rfind with position 0 matches only at the start, so this tests the beginning of the message
  // and leaves the rest free.
  EXPECT_EQ(error.rfind("scenes/bad.json:3: MeshRenderer.materials: unknown material \"Plaid\"", 0), 0u) << error;
  EXPECT_FALSE(ctx.engine().LoadSceneFile("scenes/badmesh.json", &error));
  EXPECT_EQ(error.rfind("scenes/badmesh.json:3: MeshRenderer.mesh: unknown mesh \"Teapot\"", 0), 0u) << error;
}

}  // namespace
}  // namespace endzone
