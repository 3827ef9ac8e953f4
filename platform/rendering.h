// Rendering: cameras, the sun, meshes made in code, materials with named
// properties, global shader values, skinned bodies, particle bursts, trails.
//
// Owns: meshes, textures and materials (shared, by name or made in code) and
// their GL copies; renderers own their per-renderer material copies. Units:
// world units and degrees; screen points are pixels from the bottom-left
// corner, z = distance in front of the camera.
// Called by: the game's components (colours, textures, bones, bursts) and by
// the engine frame (the Renderer system draws in Render()).
// Never: draws or touches GL without a context (headless runs have none);
// allocates in a steady frame; reads model files (everything is made here).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"
#include "platform/registration.h"
#include "platform/skeleton.h"

namespace endzone {

// ---------------------------------------------------------------------------
// Screen: the size of the frame in pixels; 1280x720 without a context.
namespace Screen {
int width();
int height();
// Used when there is no context (headless UI layout, tests).
void SetHeadlessSize(int width, int height);
}  // namespace Screen

struct Ray {
  Vector3 origin;
  Vector3 direction;  // unit length
  Vector3 GetPoint(float d) const { return origin + direction * d; }
};

// ---------------------------------------------------------------------------
// Assets made in code

// How a texture is sampled up close. Point keeps each texel a sharp block
// (pixel art, and a cheaper sample on llvmpipe); both use mipmaps far away.
enum class FilterMode { Point, Bilinear };

class Texture {
 public:
  Texture(int width, int height);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  int width() const { return width_; }
  int height() const { return height_; }
  const std::string& name() const { return name_; }
  // RGBA8, top row first.
  std::vector<uint8_t>& pixels() { return pixels_; }
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  void SetPixel(int x, int y, Color c);
  void Fill(Color c);
  // Call after changing pixels so the GPU copy is refreshed.
  void Apply() { ++version_; }
  FilterMode filterMode = FilterMode::Bilinear;
  uint32_t version() const { return version_; }

  // A generated texture by recipe name: the engine's "white", "grid",
  // "number_0".."number_99" (shirt numbers drawn with the font), or one the
  // game added. Made on first use; null for an unknown name.
  static std::shared_ptr<Texture> Find(std::string_view name);
  // The names Find knows, "number_N" standing for the shirt numbers.
  static std::vector<std::string> BuiltInNames();
  // Adds a generated texture by name, made by `make` on its first Find. The
  // game adds its own from static objects, before any scene loads.
  static void AddBuiltIn(std::string name, std::function<std::shared_ptr<Texture>()> make);
  // Blends `digits` in `c` over the pixels, centred at (cx, cy) pixels from
  // the top-left, glyphs `height` pixels tall (the UI font's digits);
  // `upsideDown` mirrors them top to bottom about cy. Returns the columns
  // drawn, [first, end); empty when nothing was.
  struct Columns {
    int first = 0, end = 0;
  };
  Columns DrawDigits(std::string_view digits, float cx, float cy, float height, Color c, bool upsideDown = false);

  // The renderer's copy: valid while glContext is the live context's serial.
  unsigned glId = 0;
  uint32_t glVersion = 0;
  uint32_t glContext = 0;
  int glFilter = -1;  // the filterMode the copy samples with

 private:
  friend std::shared_ptr<Texture> MakeNamedTexture(std::string_view);
  int width_, height_;
  std::string name_;
  std::vector<uint8_t> pixels_;
  uint32_t version_ = 1;
};

struct Vertex {
  Vector3 position;
  Vector3 normal;
  Vector2 uv;
  float bone = 0;  // index into the skinned renderer's bone list
};

class Mesh {
 public:
  std::string name;
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
  // One index range per material slot.
  struct SubMesh {
    uint32_t first = 0, count = 0;
  };
  std::vector<SubMesh> subMeshes;
  Vector3 boundsMin, boundsMax;
  // A plainer make of the same thing with the same slots, or null: drawn
  // where this one is small on screen. Its own coarse make, if it has one, is
  // plainer still: a shadow is laid from the plainest make down the chain.
  std::shared_ptr<Mesh> coarse;

  int subMeshCount() const { return int(subMeshes.size()); }
  int triangleCount() const { return int(indices.size() / 3); }
  void RecalculateBounds();

  // A built-in mesh: the engine's "Cube", "Sphere", "Cylinder", "Capsule",
  // "Plane", "Quad", "Cone", "Ring", "Arrow", "Octahedron", "Humanoid" (the
  // skinned body of the shared skeleton), or one the game added. Made on
  // first use; null when unknown.
  static std::shared_ptr<Mesh> Find(std::string_view name);
  static std::vector<std::string> BuiltInNames();
  // Adds a built-in mesh by name, made by `make` on its first Find. The game
  // adds its own from static objects, before any scene loads.
  static void AddBuiltIn(std::string name, std::function<std::shared_ptr<Mesh>()> make);

  // The renderer's copy: valid while glContext is the live context's serial.
  unsigned vao = 0, vbo = 0, ibo = 0;
  uint32_t glContext = 0;
  Mesh() = default;
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;
  ~Mesh();
};

// Builds a mesh from primitives, one material slot after another; the shapes
// the engine makes and the ones the game adds are built with it. Left-handed
// frame; the front of a face is the side its normals point to.
class MeshBuilder {
 public:
  explicit MeshBuilder(std::string name);
  // Starts material slot `slot`; fill slots in order.
  void Slot(int slot);
  // Vertices from here on follow bone `b` (an index into Bone).
  void Bone(int b);
  uint32_t V(Vector3 p, Vector3 n, Vector2 uv);
  void Tri(uint32_t a, uint32_t b, uint32_t c);
  void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  // A face with corner p and edges u and v, facing n.
  void Face(Vector3 p, Vector3 u, Vector3 v, Vector3 n, Vector2 uvScale = {1, 1});
  void Box(Vector3 centre, Vector3 size);
  // Radii r around c; from `yFrom` (0 bottom .. 1 top) upwards.
  void Ellipsoid(Vector3 c, Vector3 r, int segments, int rings, float yFrom = 0.0f);
  // From a to b with radius r; the caps are half spheres.
  void Capsule(Vector3 a, Vector3 b, float r, int segments, int capRings);
  void Cylinder(Vector3 a, Vector3 b, float r, int segments, bool caps = true);
  std::shared_ptr<Mesh> Done();

 private:
  void Grid(uint32_t base, int rows, int seg);
  std::shared_ptr<Mesh> mesh_;
  int current_ = 0;
  float bone_ = 0;
};

// Named colour, float and texture properties. The shader family reads
// "_Color", "_MainTex", "_MainTexOpacity", "_EmissionColor", "_EmissionMap";
// any other name is kept for game code and ignored by the shader.
class Material {
 public:
  Material() = default;
  explicit Material(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  void SetColor(std::string_view prop, Color c);
  Color GetColor(std::string_view prop) const;  // black with alpha 1 when unset
  void SetFloat(std::string_view prop, float v);
  float GetFloat(std::string_view prop) const;  // 0 when unset
  void SetTexture(std::string_view prop, std::shared_ptr<Texture> t);
  std::shared_ptr<Texture> GetTexture(std::string_view prop) const;
  bool HasProperty(std::string_view prop) const;

  Color color() const { return GetColor("_Color"); }
  void SetColor(Color c) { SetColor("_Color", c); }

  // Lit (sun, shadows, fog) or flat unlit colour (markers, indicators).
  bool unlit = false;
  bool transparent = false;  // alpha blended, drawn after opaque

  // A shared library material: the engine's "Default" or one the game
  // added; null when unknown.
  static std::shared_ptr<Material> Find(std::string_view name);
  static std::vector<std::string> LibraryNames();  // sorted
  // Adds library materials: `make` runs once, on the first Find, and its
  // materials are found by their names. The game adds its own from static
  // objects, before any scene loads.
  static void AddToLibrary(std::function<std::vector<std::shared_ptr<Material>>()> make);

  // The renderer's fast path for the five shader properties.
  struct Resolved {
    Color color{1, 1, 1, 1}, emission{0, 0, 0, 1};
    float mainTexOpacity = 1;
    Texture* mainTex = nullptr;
    Texture* emissionMap = nullptr;
  };
  const Resolved& resolved() const { return resolved_; }

 private:
  enum class Kind : uint8_t { Color, Float, Texture };
  struct Prop {
    std::string name;
    Kind kind;
    Color color;
    float value = 0;
    std::shared_ptr<Texture> texture;
  };
  Prop* FindProp(std::string_view n);
  const Prop* FindProp(std::string_view n) const;
  Prop& Touch(std::string_view n, Kind k);
  void Resolve();

  std::string name_;
  std::vector<Prop> props_;
  Resolved resolved_;
};

using MaterialPtr = std::shared_ptr<Material>;

// Global shader values by name, kept for game code; the renderer itself
// reads RenderSettings.
namespace Shader {
void SetGlobalColor(std::string_view name, Color c);
void SetGlobalFloat(std::string_view name, float v);
void SetGlobalTexture(std::string_view name, std::shared_ptr<Texture> t);
Color GetGlobalColor(std::string_view name);
float GetGlobalFloat(std::string_view name);
}  // namespace Shader

// Sky, ambient and fog of the frame.
namespace RenderSettings {
struct Values {
  Color skyColor{0.45f, 0.68f, 0.92f, 1};
  Color groundAmbient{0.32f, 0.36f, 0.30f, 1};
  Color skyAmbient{0.55f, 0.62f, 0.75f, 1};
  Color fogColor{0.70f, 0.80f, 0.92f, 1};
  float fogStart = 60, fogEnd = 220;
  bool shadows = true;
  float shadowDistance = 45;                 // shadows reach this far from the camera
  Color shadowColor{0.35f, 0.38f, 0.5f, 1};  // what a full shadow tints towards
  float skyLight = 1.0f;                     // strength of the sky light
  float shadowFalloff = 1.0f;                // how gradually shadows fade out towards their reach
};
Values& values();
}  // namespace RenderSettings

// ---------------------------------------------------------------------------
// Components

class Camera final : public Component {
 public:
  float fieldOfView = 60;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 400;
  Color backgroundColor{0.45f, 0.68f, 0.92f, 1};
  // Mesh renderers standing between the camera and `occlusionTarget` (its
  // body from feet to head, widened by occluderRadius) are drawn see-through
  // at occluderOpacity after the opaque pass, so the runner is never hidden.
  // Bodies, and the ground the target stands on, are never faded.
  bool fadeOccluders = false;
  float occluderOpacity = 0.3f;
  float occluderRadius = 0.35f;
  // Also faded: whatever comes nearer the camera than this share of the
  // way to the target, on the sight lines or not (0: only what is on them).
  float occluderNearShare = 0.0f;
  Ref<Transform> occlusionTarget;  // set by the camera director to what it follows

  // The enabled camera on the object tagged "MainCamera"; null when none.
  static Camera* main();

  int pixelWidth() const { return Screen::width(); }
  int pixelHeight() const { return Screen::height(); }
  float aspect() const;
  // Pixels from the bottom-left, z = distance along the view direction.
  Vector3 WorldToScreenPoint(Vector3 world) const;
  // z = distance in front of the camera.
  Vector3 ScreenToWorldPoint(Vector3 screen) const;
  Ray ScreenPointToRay(Vector3 screen) const;
  // OpenGL's right-handed view: Z is flipped here.
  Matrix4x4 worldToCameraMatrix() const;
  Matrix4x4 projectionMatrix() const;
};

class Light final : public Component {
 public:
  Color color{1.0f, 0.96f, 0.88f, 1};
  float intensity = 1.1f;
  bool shadows = true;
  float shadowStrength = 0.75f;
  // The enabled light drawn as the sun (the first found); null when none.
  static Light* sun();
};

class Renderer : public Component {
 public:
  // Shared materials as set in the scene, one per sub-mesh.
  const std::vector<MaterialPtr>& sharedMaterials() const { return materialList; }
  void SetSharedMaterials(std::vector<MaterialPtr> m);
  MaterialPtr sharedMaterial() const { return materialList.empty() ? nullptr : materialList[0]; }
  void SetSharedMaterial(MaterialPtr m);
  // This renderer's own copies: made on first use, so changes never leak to
  // other renderers of the same shared material.
  Material* material();
  Material* material(int slot);
  const std::vector<MaterialPtr>& materials();
  // Replaces a slot with a shared material (no copy).
  void SetMaterial(int slot, MaterialPtr m);
  int materialCount() const { return int(materialList.size()); }

  bool castShadows = true;
  // Shadows fall on the ground: the flat surfaces (a box with no height)
  // that receive them, at the height of the widest. Off keeps them off one.
  bool receiveShadows = true;

  // Scene field "materials"; change it through the calls above.
  std::vector<MaterialPtr> materialList;

 protected:
  std::vector<uint8_t> owned_;  // slot holds this renderer's own copy
};

class MeshRenderer final : public Renderer {
 public:
  std::shared_ptr<Mesh> mesh;  // scene field "mesh": a built-in mesh name
};

class SkinnedMeshRenderer final : public Renderer {
 public:
  std::shared_ptr<Mesh> sharedMesh;  // scene field "mesh", default "Humanoid"
  // Where bones are looked up by name; this object when unset.
  Ref<Transform> rootBone;

  // One transform per skeleton bone (indexed by Bone); found by name under
  // rootBone (or this object) when the renderer awakes, made in the rest
  // pose when missing.
  const std::vector<Ref<Transform>>& bones() const { return bones_; }
  void SetBones(std::vector<Ref<Transform>> bones);
  // Finds the bones again by name under `root`.
  void RebindBones(Transform* root);

 protected:
  void Awake() override;

 private:
  std::vector<Ref<Transform>> bones_;
};

// A one-shot burst of small particles (dust, confetti, sparks).
class ParticleBurst final : public Component {
 public:
  int count = 30;
  float speed = 4;
  float lifetime = 0.8f;
  float size = 0.12f;
  float gravity = 9.81f;
  Color startColor{1, 0.9f, 0.3f, 1};
  Color endColor{1, 0.5f, 0.1f, 0};
  bool playOnAwake = false;

  void Play();
  void Stop();
  bool isPlaying() const { return alive_ > 0; }
  int aliveCount() const { return alive_; }

  struct Particle {
    Vector3 position, velocity;
    float age, life;
  };
  const std::vector<Particle>& particles() const { return particles_; }

 protected:
  void Awake() override;
  void Update() override;

 private:
  std::vector<Particle> particles_;
  int alive_ = 0;
};

// A ribbon behind a moving object (the ball's flight).
class Trail final : public Component {
 public:
  float time = 0.4f;  // seconds a point stays
  float startWidth = 0.15f;
  float endWidth = 0.0f;
  Color color{1, 1, 1, 0.8f};
  bool emitting = true;
  float minVertexDistance = 0.1f;

  void Clear() { count_ = 0; }
  int pointCount() const { return count_; }
  struct Point {
    Vector3 position;
    float time;
  };
  // Oldest first.
  Point point(int i) const { return points_[size_t((head_ + kMax - count_ + i) % kMax)]; }
  static constexpr int kMax = 64;

 protected:
  void LateUpdate() override;

 private:
  std::array<Point, kMax> points_{};
  int head_ = 0, count_ = 0;
};

// ---------------------------------------------------------------------------
// The renderer system: draws every frame when a context exists.
class RenderSystem final : public System {
 public:
  RenderSystem();
  ~RenderSystem() override;
  void Render() override;
  void SceneLoaded(const Scene& scene) override;
  // Triangles and draw calls of the last frame.
  int lastTriangles() const { return triangles_; }
  int lastDrawCalls() const { return drawCalls_; }
  // The renderers drawn see-through last frame, standing in the camera's way.
  const std::vector<Renderer*>& lastFaded() const;
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  int triangles_ = 0, drawCalls_ = 0;
};

// ---------------------------------------------------------------------------
// Scene fields naming assets: a material is a library name or an inline
// {"_Color": [r,g,b,a], "_MainTex": "field", "unlit": true, ...}; meshes and
// textures are built-in names.
template <>
struct FieldCodec<std::shared_ptr<Material>> {
  static std::string Name() { return "material"; }
  static void Read(const Json& j, std::shared_ptr<Material>& v, FieldReader& r);
  static void Write(const std::shared_ptr<Material>& v, Json& out);
};
template <>
struct FieldCodec<std::shared_ptr<Mesh>> {
  static std::string Name() { return "mesh"; }
  static void Read(const Json& j, std::shared_ptr<Mesh>& v, FieldReader& r);
  static void Write(const std::shared_ptr<Mesh>& v, Json& out);
};
template <>
struct FieldCodec<std::shared_ptr<Texture>> {
  static std::string Name() { return "texture"; }
  static void Read(const Json& j, std::shared_ptr<Texture>& v, FieldReader& r);
  static void Write(const std::shared_ptr<Texture>& v, Json& out);
};

}  // namespace endzone
