// Meshes made in code. Shapes are built from a few primitives; the body is
// one capsule or ellipsoid per bone, skinned rigidly to that bone.
#include <epoxy/gl.h>

#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include "platform/rendering.h"
#include "platform/window.h"

namespace endzone {

Mesh::~Mesh() {
  if (vao && glContext == GraphicsContext::Serial()) {
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ibo);
  }
}

void Mesh::RecalculateBounds() {
  if (vertices.empty()) {
    boundsMin = boundsMax = Vector3::zero();
    return;
  }
  boundsMin = boundsMax = vertices[0].position;
  for (const Vertex& v : vertices) {
    boundsMin = Vector3::Min(boundsMin, v.position);
    boundsMax = Vector3::Max(boundsMax, v.position);
  }
}

namespace {

constexpr float kTau = 2.0f * Mathf::PI;

}  // namespace

MeshBuilder::MeshBuilder(std::string name) : mesh_(std::make_shared<Mesh>()) {
  mesh_->name = std::move(name);
}
// Starts the next material slot.
void MeshBuilder::Slot(int slot) {
  while (int(mesh_->subMeshes.size()) <= slot) mesh_->subMeshes.push_back({uint32_t(mesh_->indices.size()), 0});
  current_ = slot;
}
uint32_t MeshBuilder::V(Vector3 p, Vector3 n, Vector2 uv) {
  mesh_->vertices.push_back({p, n.normalized(), uv, bone_});
  return uint32_t(mesh_->vertices.size() - 1);
}
void MeshBuilder::Tri(uint32_t a, uint32_t b, uint32_t c) {
  // One winding for every shape (as Face makes it), so back faces can be
  // culled: the front is the side the vertex normals point to.
  const auto& v = mesh_->vertices;
  Vector3 pa = v[a].position, pb = v[b].position, pc = v[c].position;
  const Vector3 n = Vector3::Cross(pb - pa, pc - pa);
  // A pole's row of a sphere or capsule has one corner twice: nothing to
  // see, and llvmpipe would still set the triangle up.
  if (n.sqrMagnitude() < 1e-14f) return;
  if (Vector3::Dot(n, v[a].normal + v[b].normal + v[c].normal) < 0) std::swap(b, c);
  // Keep each slot's indices contiguous: slots are filled in order.
  mesh_->indices.insert(mesh_->indices.end(), {a, b, c});
  mesh_->subMeshes[size_t(current_)].count += 3;
}
// Clockwise seen from the front (left-handed, as the engine's frame).
void MeshBuilder::Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  Tri(a, b, c);
  Tri(a, c, d);
}
void MeshBuilder::Bone(int b) {
  bone_ = float(b);
}

// A face with corner p, edges u and v (u x v = outward normal in a
// left-handed frame means we pass the normal explicitly).
void MeshBuilder::Face(Vector3 p, Vector3 u, Vector3 v, Vector3 n, Vector2 uvScale) {
  uint32_t a = V(p, n, {0, 0}), b = V(p + v, n, {0, uvScale.y}), c = V(p + u + v, n, {uvScale.x, uvScale.y}),
           d = V(p + u, n, {uvScale.x, 0});
  if (Vector3::Dot(Vector3::Cross(v, u), n) > 0)
    Quad(a, b, c, d);
  else
    Quad(a, d, c, b);
}
void MeshBuilder::Box(Vector3 c, Vector3 s) {
  Vector3 h = s * 0.5f;
  Vector3 X{s.x, 0, 0}, Y{0, s.y, 0}, Z{0, 0, s.z};
  Vector3 o = c - h;
  Face(o, X, Y, {0, 0, -1});
  Face(o + Z, X, Y, {0, 0, 1});
  Face(o, Z, Y, {-1, 0, 0});
  Face(o + X, Z, Y, {1, 0, 0});
  Face(o, X, Z, {0, -1, 0});
  Face(o + Y, X, Z, {0, 1, 0});
}
// An ellipsoid with radii r around c; v of the UV runs from bottom to top,
// u around the Y axis with the front (+Z) at 0.75.
void MeshBuilder::Ellipsoid(Vector3 c, Vector3 r, int seg, int rings, float yFrom) {
  uint32_t base = uint32_t(mesh_->vertices.size());
  int first = int(std::floor(yFrom * rings));
  for (int i = first; i <= rings; ++i) {
    float th = Mathf::PI * i / rings;  // 0 bottom .. pi top
    float y = -std::cos(th), rr = std::sin(th);
    for (int j = 0; j <= seg; ++j) {
      float ph = kTau * j / seg;
      Vector3 unit{rr * std::sin(ph - 0.75f * kTau), y, rr * std::cos(ph - 0.75f * kTau)};
      Vector3 p{c.x + unit.x * r.x, c.y + unit.y * r.y, c.z + unit.z * r.z};
      Vector3 n{unit.x / r.x, unit.y / r.y, unit.z / r.z};
      V(p, n, {float(j) / seg, float(i) / rings});
    }
  }
  Grid(base, rings - first, seg);
}
// A capsule from a to b with radius r (caps are half spheres).
void MeshBuilder::Capsule(Vector3 a, Vector3 b, float r, int seg, int capRings) {
  Vector3 axis = (b - a);
  float len = axis.magnitude();
  Vector3 dir = len > 1e-6f ? axis / len : Vector3::up();
  Quaternion q = Quaternion::FromToRotation(Vector3::up(), dir);
  uint32_t base = uint32_t(mesh_->vertices.size());
  int rows = 0;
  for (int half = 0; half < 2; ++half)
    for (int i = 0; i <= capRings; ++i) {
      float th = (Mathf::PI * 0.5f) * (half == 0 ? float(i) / capRings : 1.0f + float(i) / capRings);
      float y = -std::cos(th), rr = std::sin(th);
      float off = half == 0 ? 0.0f : len;
      for (int j = 0; j <= seg; ++j) {
        float ph = kTau * j / seg;
        Vector3 unit{rr * std::sin(ph - 0.75f * kTau), y, rr * std::cos(ph - 0.75f * kTau)};
        Vector3 local{unit.x * r, unit.y * r + off, unit.z * r};
        V(a + q * local, q * unit, {float(j) / seg, (local.y + r) / (len + 2 * r)});
      }
      ++rows;
    }
  Grid(base, rows - 1, seg);
}
void MeshBuilder::Cylinder(Vector3 a, Vector3 b, float r, int seg, bool caps) {
  Vector3 axis = b - a;
  float len = axis.magnitude();
  Quaternion q = Quaternion::FromToRotation(Vector3::up(), len > 1e-6f ? axis / len : Vector3::up());
  uint32_t base = uint32_t(mesh_->vertices.size());
  for (int i = 0; i <= 1; ++i)
    for (int j = 0; j <= seg; ++j) {
      float ph = kTau * j / seg;
      Vector3 unit{std::sin(ph), 0, std::cos(ph)};
      V(a + q * Vector3{unit.x * r, len * i, unit.z * r}, q * unit, {float(j) / seg, float(i)});
    }
  Grid(base, 1, seg);
  if (!caps) return;
  for (int end = 0; end < 2; ++end) {
    Vector3 n = q * Vector3{0, end ? 1.0f : -1.0f, 0};
    uint32_t centre = V(end ? b : a, n, {0.5f, 0.5f});
    uint32_t ring = uint32_t(mesh_->vertices.size());
    for (int j = 0; j <= seg; ++j) {
      float ph = kTau * j / seg;
      V((end ? b : a) + q * Vector3{std::sin(ph) * r, 0, std::cos(ph) * r}, n,
        {0.5f + 0.5f * std::sin(ph), 0.5f + 0.5f * std::cos(ph)});
    }
    for (int j = 0; j < seg; ++j)
      if (end)
        Tri(centre, ring + j, ring + j + 1);
      else
        Tri(centre, ring + j + 1, ring + j);
  }
}
std::shared_ptr<Mesh> MeshBuilder::Done() {
  mesh_->RecalculateBounds();
  return mesh_;
}

// Rows of (seg + 1) vertices from base; faces outward for rings going up.
void MeshBuilder::Grid(uint32_t base, int rows, int seg) {
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < seg; ++j) {
      uint32_t a = base + i * (seg + 1) + j, b = a + 1, c = a + (seg + 1), d = c + 1;
      Quad(a, c, d, b);
    }
}

namespace {

std::shared_ptr<Mesh> Make(std::string_view name) {
  MeshBuilder m{std::string(name)};
  m.Slot(0);
  if (name == "Cube") {
    m.Box({0, 0, 0}, {1, 1, 1});
  } else if (name == "Sphere") {
    m.Ellipsoid({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 16, 10);
  } else if (name == "Cylinder") {  // height 2, radius 0.5, as the usual primitive
    m.Cylinder({0, -1, 0}, {0, 1, 0}, 0.5f, 16);
  } else if (name == "Capsule") {
    m.Capsule({0, -0.5f, 0}, {0, 0.5f, 0}, 0.5f, 16, 4);
  } else if (name == "Plane") {  // 1 x 1 in XZ, facing up
    m.Face({-0.5f, 0, -0.5f}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  } else if (name == "Quad") {  // 1 x 1 in XY, facing -Z (towards a default camera)
    m.Face({-0.5f, -0.5f, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
  } else if (name == "Cone") {
    uint32_t tip = m.V({0, 1, 0}, {0, 1, 0}, {0.5f, 1});
    for (int j = 0; j <= 16; ++j) {
      float ph = kTau * j / 16;
      m.V({0.5f * std::sin(ph), 0, 0.5f * std::cos(ph)}, {std::sin(ph), 0.5f, std::cos(ph)}, {float(j) / 16, 0});
    }
    for (int j = 0; j < 16; ++j) m.Tri(tip, tip + 1 + j, tip + 2 + j);
  } else if (name == "Ring") {  // flat ring on the ground, outer radius 0.5
    uint32_t base = 0;
    for (int j = 0; j <= 32; ++j) {
      float ph = kTau * j / 32;
      m.V({0.5f * std::sin(ph), 0, 0.5f * std::cos(ph)}, {0, 1, 0}, {float(j) / 32, 1});
      m.V({0.38f * std::sin(ph), 0, 0.38f * std::cos(ph)}, {0, 1, 0}, {float(j) / 32, 0});
    }
    for (int j = 0; j < 32; ++j) m.Quad(base + 2 * j, base + 2 * j + 2, base + 2 * j + 3, base + 2 * j + 1);
  } else if (name == "Arrow") {  // flat on the ground, pointing +Z, length 1
    m.Face({-0.12f, 0, -0.5f}, {0.24f, 0, 0}, {0, 0, 0.55f}, {0, 1, 0});
    uint32_t a = m.V({-0.3f, 0, 0.05f}, {0, 1, 0}, {0, 0}), b = m.V({0, 0, 0.5f}, {0, 1, 0}, {0.5f, 1}),
             c = m.V({0.3f, 0, 0.05f}, {0, 1, 0}, {1, 0});
    m.Tri(a, b, c);
  } else if (name == "Octahedron") {
    m.Ellipsoid({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 4, 2);
  } else if (name == "Humanoid" || name == "HumanoidCoarse" || name == "HumanoidPlain") {
    // Slots: 0 skin, 1 pants, 2 socks and shoes, 3 shirt, 4 sleeves. The
    // coarse one has about a third of the triangles, for a body seen small;
    // the plain one, for its shadow, three-sided limbs (a little wider, so
    // that their shadows are as wide) and no neck.
    const int detail = name == "Humanoid" ? 0 : name == "HumanoidCoarse" ? 1 : 2;
    auto n = [detail](int fine, int coarse, int plain) { return detail == 0 ? fine : detail == 1 ? coarse : plain; };
    auto at = [](Bone b) {
      Vector3 p;
      for (Bone x = b;; x = kBones[size_t(x)].parent) {
        p += kBones[size_t(x)].restLocal;
        if (x == Bone::Hips) break;
      }
      return p;
    };
    // `inset`: the capsule's round end stops at the bone's end (shins end
    // at the ankle, so feet stay on the ground).
    auto limb = [&](Bone b, int slot, float r, int seg, bool inset = false) {
      m.Slot(slot);
      m.Bone(int(b));
      Vector3 a = at(b), tip = kBones[size_t(b)].tip;
      const float rr = detail == 2 ? r * 1.15f : r;
      m.Capsule(a, a + tip - (inset ? tip.normalized() * r : Vector3::zero()), rr, seg, 1);
    };
    // Skin first so each slot's triangles stay contiguous.
    m.Slot(0);
    m.Bone(int(Bone::Head));
    m.Ellipsoid(at(Bone::Head) + Vector3{0, 0.11f, 0.0f}, {0.105f, 0.125f, 0.115f}, n(10, 6, 4), n(6, 3, 2));
    m.Bone(int(Bone::Spine));
    if (detail < 2)
      m.Cylinder(at(Bone::Spine) + Vector3{0, 0.3f, 0}, at(Bone::Head) + Vector3{0, 0.04f, 0}, 0.055f, n(6, 4, 4),
                 false);
    for (Bone b : {Bone::LeftLowerArm, Bone::RightLowerArm}) limb(b, 0, 0.048f, n(6, 4, 3));
    for (Bone b : {Bone::LeftHand, Bone::RightHand}) {
      m.Bone(int(b));
      Vector3 a = at(b) + kBones[size_t(b)].tip * 0.5f;
      m.Ellipsoid(a, {0.06f, 0.035f, 0.045f}, n(6, 4, 4), n(3, 2, 2));
    }
    m.Slot(1);
    m.Bone(int(Bone::Hips));
    m.Ellipsoid(at(Bone::Hips) + Vector3{0, 0.06f, 0}, {0.175f, 0.13f, 0.12f}, n(10, 6, 4), n(5, 3, 2));
    for (Bone b : {Bone::LeftUpperLeg, Bone::RightUpperLeg}) limb(b, 1, 0.082f, n(7, 4, 3));
    for (Bone b : {Bone::LeftLowerLeg, Bone::RightLowerLeg}) {
      limb(b, 2, 0.062f, n(6, 4, 3), true);
      Vector3 foot = at(b) + kBones[size_t(b)].tip + Vector3{0, 0.015f, 0.05f};
      m.Box(foot, {0.1f, 0.07f, 0.25f});
    }
    m.Slot(3);
    m.Bone(int(Bone::Spine));
    m.Ellipsoid(at(Bone::Spine) + Vector3{0, 0.17f, 0}, {0.2f, 0.24f, 0.13f}, n(12, 8, 6), n(6, 3, 2));
    for (Bone b : {Bone::LeftUpperArm, Bone::RightUpperArm}) limb(b, 4, 0.062f, n(6, 4, 3));
  } else {
    return nullptr;
  }
  std::shared_ptr<Mesh> mesh = m.Done();
  if (name == "Humanoid") mesh->coarse = Make("HumanoidCoarse");
  if (name == "HumanoidCoarse") mesh->coarse = Make("HumanoidPlain");
  return mesh;
}

}  // namespace

namespace {
std::map<std::string, std::function<std::shared_ptr<Mesh>()>, std::less<>>& MeshRecipes() {
  static std::map<std::string, std::function<std::shared_ptr<Mesh>()>, std::less<>> recipes;
  return recipes;
}
}  // namespace

void Mesh::AddBuiltIn(std::string name, std::function<std::shared_ptr<Mesh>()> make) {
  MeshRecipes().insert_or_assign(std::move(name), std::move(make));
}

std::vector<std::string> Mesh::BuiltInNames() {
  std::vector<std::string> names = {"Cube", "Sphere", "Cylinder", "Capsule",    "Plane",   "Quad",
                                    "Cone", "Ring",   "Arrow",    "Octahedron", "Humanoid"};
  for (const auto& [name, make] : MeshRecipes()) names.push_back(name);
  return names;
}

std::shared_ptr<Mesh> Mesh::Find(std::string_view name) {
  static std::map<std::string, std::shared_ptr<Mesh>, std::less<>> cache;
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  auto mesh = Make(name);
  if (!mesh)
    if (auto it = MeshRecipes().find(name); it != MeshRecipes().end()) mesh = it->second();
  if (mesh) cache.emplace(std::string(name), mesh);
  return mesh;
}

}  // namespace endzone
