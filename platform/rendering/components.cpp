/*
 * Keeps the state behind what is drawn: camera transforms and matrices, material lists, bone
 * bindings, particles and trail points. Camera conversions work in a local space with +Z ahead,
 * scaled by the tangent of half the vertical field of view; only the view matrix flips Z.
 * Renderers hold materials as shared until a caller asks for a private copy, tracked by a flag per
 * slot. A skinned body looks its bones up by name when it wakes, then moves worn props over.
 * Bursts are filled by Play and aged by Update, while trails drop and add points in LateUpdate.
 * The registrations at the end expose fields and operations by name.
 */
#include <cmath>

#include "platform/rendering.h"
#include "platform/window.h"

namespace endzone {

namespace {
int g_headlessW = 1280, g_headlessH = 720;
}

namespace Screen {
int width() {
  return GraphicsContext::Current() ? GraphicsContext::Current()->width() : g_headlessW;
}
int height() {
  return GraphicsContext::Current() ? GraphicsContext::Current()->height() : g_headlessH;
}
// Both sizes are held at 1 or more, so a zero or negative request still leaves a usable size. The
// values show only while no graphics context is current.
void SetHeadlessSize(int w, int h) {
  g_headlessW = std::max(1, w);
  g_headlessH = std::max(1, h);
}
}  // namespace Screen

// ---------------------------------------------------------------------------
// Camera

Camera* Camera::main() {
  // The list is static so that its storage is reused between calls; it is cleared first so that no
  // object from an earlier call is considered.
  static std::vector<GameObject*> found;
  found.clear();
  GameObject::FindGameObjectsWithTag("MainCamera", found);
  for (GameObject* go : found)
    if (Camera* c = go->GetComponent<Camera>(); c && c->isActiveAndEnabled()) return c;
  return nullptr;
}

// Converting to float before dividing keeps the fraction: 1280 by 720 gives about 1.78, not 1. The
// clamp avoids a division by zero for a window of no height.
float Camera::aspect() const {
  return float(pixelWidth()) / float(std::max(1, pixelHeight()));
}

// Divides the camera-space point by half the view's extent at its depth, then maps -1..1 to pixels
// with y growing upwards. With a 90 degree field of view and 1280 x 720 pixels, local (0, 5, 10)
// gives ny 0.5 and so (640, 540, 10). The returned z is the signed depth: a point behind the
// camera has it negative and its x and y mirrored, so test z before using them.
Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
  Vector3 local = Quaternion::Inverse(transform()->rotation()) * (world - transform()->position());
  float t = std::tan(fieldOfView * 0.5f * Mathf::Deg2Rad);
  float z = std::fabs(local.z) < 1e-6f ? 1e-6f : local.z;
  float nx = local.x / (z * t * aspect()), ny = local.y / (z * t);
  return {(nx + 1) * 0.5f * pixelWidth(), (ny + 1) * 0.5f * pixelHeight(), local.z};
}

// Reverses WorldToScreenPoint. s.z is depth along the camera's forward axis, not distance along
// the sight line: with the same 90 degree view, (640, 540, 10) returns to local (0, 5, 10). A
// depth of 0 gives the camera's own position for every pixel.
Vector3 Camera::ScreenToWorldPoint(Vector3 s) const {
  float t = std::tan(fieldOfView * 0.5f * Mathf::Deg2Rad);
  float nx = s.x / pixelWidth() * 2 - 1, ny = s.y / pixelHeight() * 2 - 1;
  Vector3 local{nx * t * aspect() * s.z, ny * t * s.z, s.z};
  return transform()->position() + transform()->rotation() * local;
}

// The ray starts on the near plane rather than at the camera. nearClipPlane must be above 0, since
// at 0 both points coincide and leave no direction.
Ray Camera::ScreenPointToRay(Vector3 s) const {
  Vector3 nearPoint = ScreenToWorldPoint({s.x, s.y, nearClipPlane});
  Vector3 dir = (nearPoint - transform()->position()).normalized();
  return {nearPoint, dir};
}

Matrix4x4 Camera::worldToCameraMatrix() const {
  // Inverse of the camera's pose (no scale), then Z flipped for GL.
  Quaternion inv = Quaternion::Inverse(transform()->rotation());
  Matrix4x4 r = Matrix4x4::TRS(Vector3::zero(), inv, Vector3::one());
  // The view transform is inv * (world - position), so the translation is the negated position
  // turned by the inverse rotation. The matrix is indexed column first, which puts it in m[3].
  Vector3 t = inv * -transform()->position();
  r.m[3][0] = t.x;
  r.m[3][1] = t.y;
  r.m[3][2] = t.z;
  // This has to follow the translation, whose z needs the flip too. An unrotated camera at z = -10
  // has t.z = 10, and the world origin ends at -10, in front of a GL camera.
  for (int c = 0; c < 4; ++c) r.m[c][2] = -r.m[c][2];
  return r;
}

// Maps depth n to -1 and depth fa to 1 after the divide by w, so the two planes must differ. With
// n = 1 and fa = 3 the terms are -2 and -3: view z -1 gives -1 / 1, and view z -3 gives 3 / 3.
Matrix4x4 Camera::projectionMatrix() const {
  float f = 1.0f / std::tan(fieldOfView * 0.5f * Mathf::Deg2Rad);
  float n = nearClipPlane, fa = farClipPlane;
  Matrix4x4 p;
  p.m[0][0] = f / aspect();
  p.m[1][1] = f;
  p.m[2][2] = (fa + n) / (n - fa);
  p.m[2][3] = -1;
  p.m[3][2] = 2 * fa * n / (n - fa);
  p.m[3][3] = 0;
  return p;
}

// Only the one light the search returns is considered; if that is inactive or disabled the result
// is null, so callers must allow for no sun.
Light* Light::sun() {
  Light* l = Object::FindObjectOfType<Light>();
  return l && l->isActiveAndEnabled() ? l : nullptr;
}

// ---------------------------------------------------------------------------
// Renderers

void Renderer::SetSharedMaterials(std::vector<MaterialPtr> m) {
  materialList = std::move(m);
  // A flag of 0 means the slot's material is shared, 1 that it is this renderer's own copy. Using
  // assign rather than resize also clears flags left from the previous list.
  owned_.assign(materialList.size(), 0);
}
void Renderer::SetSharedMaterial(MaterialPtr m) {
  if (materialList.empty()) materialList.resize(1);
  owned_.resize(materialList.size(), 0);
  materialList[0] = std::move(m);
  owned_[0] = 0;
}
Material* Renderer::material() {
  return material(0);
}
// Copies the shared material on the first request for a slot, so edits through the pointer affect
// this renderer alone; later requests return the same copy. An empty slot gets a default material,
// so null means only that the slot is out of range.
Material* Renderer::material(int slot) {
  if (slot < 0 || slot >= int(materialList.size())) return nullptr;
  // materialList is also registered as a plain field and can change size without owned_, so the
  // flags are matched to it before they are indexed.
  owned_.resize(materialList.size(), 0);
  if (!owned_[size_t(slot)]) {
    const MaterialPtr& shared = materialList[size_t(slot)];
    materialList[size_t(slot)] = shared ? std::make_shared<Material>(*shared) : std::make_shared<Material>();
    owned_[size_t(slot)] = 1;
  }
  return materialList[size_t(slot)].get();
}
// Gives every slot a private copy, even if the caller only reads. Use materialList to look without
// ending the sharing.
const std::vector<MaterialPtr>& Renderer::materials() {
  for (int i = 0; i < int(materialList.size()); ++i) material(i);
  return materialList;
}
void Renderer::SetMaterial(int slot, MaterialPtr m) {
  if (slot < 0) return;
  // Slots skipped by the growth stay null: setting slot 2 on a list of one leaves slot 1 empty.
  if (slot >= int(materialList.size())) materialList.resize(size_t(slot) + 1);
  owned_.resize(materialList.size(), 0);
  materialList[size_t(slot)] = std::move(m);
  owned_[size_t(slot)] = 0;
}

namespace {
// Tests t itself first, then its children depth first, so with duplicate names the first in that
// order wins. t must not be null.
Transform* FindDeep(Transform* t, std::string_view name) {
  if (t->gameObject()->name == name) return t;
  for (int i = 0; i < t->childCount(); ++i)
    if (Transform* f = FindDeep(t->GetChild(i), name)) return f;
  return nullptr;
}
}  // namespace

void SkinnedMeshRenderer::Awake() {
  if (!sharedMesh) sharedMesh = Mesh::Find("Humanoid");
  // Bones given through SetBones before waking are kept; the name search runs only when there are
  // none.
  if (bones_.empty()) RebindBones(rootBone ? rootBone.get() : transform());
}

void SkinnedMeshRenderer::SetBones(std::vector<Ref<Transform>> bones) {
  bones_ = std::move(bones);
}

void SkinnedMeshRenderer::RebindBones(Transform* root) {
  if (!root) return;
  std::array<Transform*, kBoneCount> found{};
  bool all = true;
  for (int i = 0; i < kBoneCount; ++i) {
    found[size_t(i)] = FindDeep(root, kBones[size_t(i)].name);
    all = all && found[size_t(i)];
  }
  // The root may itself be bone 0, as FindDeep tests its starting object, so the build is given
  // that bone's parent when there is one.
  if (!all) BuildSkeleton(found[0] && found[0]->parent() ? found[0]->parent() : root, found);
  bones_.assign(found.begin(), found.end());
  // Props worn on this body's own bones (headgear, pads) go with the skin to
  // the skeleton it now follows, keeping their place on the bone.
  for (int i = 0; i < kBoneCount; ++i) {
    Transform* own = FindDeep(transform(), kBones[size_t(i)].name);
    Transform* target = found[size_t(i)];
    if (!own || !target || own == target) continue;
    // Counts down because SetParent takes the child out of this list; counting up would skip the
    // sibling that moves into its place.
    for (int c = own->childCount() - 1; c >= 0; --c) {
      Transform* child = own->GetChild(c);
      bool isBone = false;
      // Child bones stay where they are, otherwise moving the props would pull this body's own
      // skeleton apart.
      for (const BoneDef& b : kBones) isBone = isBone || child->gameObject()->name == b.name;
      if (!isBone) child->SetParent(target, false);
    }
  }
}

// ---------------------------------------------------------------------------
// Particles and trails

namespace {
// Must never be 0: the shifts and xors would keep it there, and the rejection loop in Play would
// then draw (-1, -1, -1) without end. All bursts share this state.
uint64_t g_particleSeed = 0x9E3779B97F4A7C15ull;
// Bursts keep their own generator: the look must not shift the game's draws.
float NextUnit() {
  g_particleSeed ^= g_particleSeed << 13;
  g_particleSeed ^= g_particleSeed >> 7;
  g_particleSeed ^= g_particleSeed << 17;
  // Keeps the top 24 bits, which a float holds exactly, so the result is at least 0 and stays
  // below 1.
  return float(g_particleSeed >> 40) / float(1 << 24);
}
}  // namespace

void ParticleBurst::Awake() {
  particles_.resize(size_t(std::max(0, count)));
  if (playOnAwake) Play();
}

void ParticleBurst::Play() {
  particles_.resize(size_t(std::max(0, count)));
  Vector3 origin = transform()->position();
  for (Particle& p : particles_) {
    Vector3 d;
    // Redraws until the point falls inside the unit ball, about two tries on average. Scaling a
    // cube's points directly would favour its corners.
    do d = {NextUnit() * 2 - 1, NextUnit() * 2 - 1, NextUnit() * 2 - 1};
    while (d.sqrMagnitude() > 1);
    p.position = origin;
    // With speed 4 the vertical launch speed lies between -2 and 6.
    p.velocity = d * speed + Vector3::up() * (speed * 0.5f);
    p.age = 0;
    p.life = lifetime * (0.6f + 0.4f * NextUnit());
  }
  alive_ = int(particles_.size());
}

void ParticleBurst::Stop() {
  alive_ = 0;
}

void ParticleBurst::Update() {
  if (alive_ == 0) return;
  float dt = Time::deltaTime();
  int alive = 0;
  for (Particle& p : particles_) {
    // Expired particles stay in the array, so age against life is what tells live from dead.
    if (p.age >= p.life) continue;
    p.age += dt;
    // Velocity is updated before position, so this frame's gravity already affects the move.
    p.velocity.y -= gravity * dt;
    p.position += p.velocity * dt;
    if (p.age < p.life) ++alive;
  }
  alive_ = alive;
}

void Trail::LateUpdate() {
  float now = Time::time();
  while (count_ > 0 && now - point(0).time > time) --count_;
  // Comes after the expiry loop so that a trail that has stopped emitting still loses its old
  // points.
  if (!emitting) return;
  Vector3 p = transform()->position();
  if (count_ > 0 && Vector3::Distance(point(count_ - 1).position, p) < minVertexDistance) {
    points_[size_t((head_ + kMax - 1) % kMax)].position = p;  // the head follows the object
    return;
  }
  // head_ is the next slot to write. Once kMax points are held, this overwrites the oldest and the
  // count stays at kMax.
  points_[size_t(head_)] = {p, now};
  head_ = (head_ + 1) % kMax;
  count_ = std::min(count_ + 1, kMax);
}

// ---------------------------------------------------------------------------

ENDZONE_REGISTER(Camera, t) {
  // Keep this strictly between 0 and 180: the matrices use the tangent of half of it, which is 0
  // at one end and unbounded at the other.
  t.Field("fieldOfView", &Camera::fieldOfView, "vertical field of view in degrees");
  t.Field("nearClipPlane", &Camera::nearClipPlane, "nearest distance drawn, in metres in front of the camera");
  t.Field("farClipPlane", &Camera::farClipPlane, "farthest distance drawn, in metres in front of the camera");
  t.Field("backgroundColor", &Camera::backgroundColor, "the sky colour behind everything drawn");
  t.Field("fadeOccluders", &Camera::fadeOccluders,
          "draw mesh renderers between the camera and the followed body see-through, so the runner is never hidden");
  t.Field("occluderOpacity", &Camera::occluderOpacity, "0-1 opacity of a faded occluder");
  t.Field("occluderRadius", &Camera::occluderRadius,
          "how far either side of the sight lines to the body an occluder is faded, in metres");
  t.Field("occluderNearShare", &Camera::occluderNearShare,
          "0-1 share of the way to the target within which anything is faded, on the sight lines or not; 0 only what "
          "is on them");
}
ENDZONE_REGISTER(Light, t) {
  t.Field("color", &Light::color, "the sun's colour, times `intensity`");
  t.Field("intensity", &Light::intensity, "brightness multiplier of the sun's colour (1 as given)");
  t.Field("shadows", &Light::shadows, "the sun casts shadows");
  t.Field("shadowStrength", &Light::shadowStrength, "0-1 darkness of the sun's shadows (0 none)");
}
ENDZONE_REGISTER(Renderer, t) {
  t.Field("materials", &Renderer::materialList,
          "shared materials, one per sub-mesh: library names or inline property objects");
  t.Field("castShadows", &Renderer::castShadows, "casts a shadow on the ground");
  t.Field("receiveShadows", &Renderer::receiveShadows,
          "a flat ground surface that shadows fall on; false keeps them off it");
}
ENDZONE_REGISTER_DERIVED(MeshRenderer, Renderer, t) {
  t.Field("mesh", &MeshRenderer::mesh, "the built-in mesh drawn (a name from the list below)");
}
ENDZONE_REGISTER_DERIVED(SkinnedMeshRenderer, Renderer, t) {
  t.Field("mesh", &SkinnedMeshRenderer::sharedMesh, "the built-in skinned mesh drawn (a name from the list below)");
  t.Field("rootBone", &SkinnedMeshRenderer::rootBone,
          "where the skeleton's bones are found by name; this object when unset");
}
ENDZONE_REGISTER(ParticleBurst, t) {
  // Read again by each Play, so a change takes effect at the next burst; a negative count gives no
  // particles.
  t.Field("count", &ParticleBurst::count, "particles per burst");
  t.Field("speed", &ParticleBurst::speed,
          "launch speed in metres per second: up to this in a random direction, plus half of it upward");
  t.Field("lifetime", &ParticleBurst::lifetime, "longest life of a particle in seconds (each lives 60-100% of it)");
  t.Field("size", &ParticleBurst::size, "a particle's width in metres at birth; it shrinks to half as it ages");
  t.Field("gravity", &ParticleBurst::gravity, "downward pull on the particles, in metres per second squared");
  t.Field("startColor", &ParticleBurst::startColor, "a particle's colour at birth");
  t.Field("endColor", &ParticleBurst::endColor, "a particle's colour at the end of its life, blended towards over it");
  t.Field("playOnAwake", &ParticleBurst::playOnAwake, "burst once as soon as the object wakes");
  t.Op("Play", &ParticleBurst::Play, "bursts `count` particles from the object's position");
  t.Op("Stop", &ParticleBurst::Stop, "removes every live particle at once");
}
ENDZONE_REGISTER(Trail, t) {
  t.Field("time", &Trail::time, "seconds a point of the ribbon stays before it is dropped");
  t.Field("startWidth", &Trail::startWidth, "width at the newest point, in metres");
  t.Field("endWidth", &Trail::endWidth, "width at a point `time` old, in metres");
  t.Field("color", &Trail::color, "the ribbon's colour and opacity");
  t.Field("emitting", &Trail::emitting, "adds points as the object moves; false lets the ribbon fade out");
  t.Op("Clear", &Trail::Clear, "drops the ribbon's points");
}

}  // namespace endzone
