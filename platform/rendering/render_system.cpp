// The forward renderer: one lit pass, the casters' shadows laid on the
// ground, then particles, trails and the canvas on top.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/rendering.h"
#include "platform/rendering/programs.h"
#include "platform/rendering/shaders.h"
#include "platform/ui/ui_layer.h"
#include "platform/window.h"

namespace endzone {

namespace {

// A renderer whose box is less tall than a fifth of the screen is small:
// it is drawn from its mesh's coarse make.
constexpr int kSmallFraction = 5;
// Steps down a mesh's chain of makes: a shadow takes the plainest there is.
constexpr int kPlainest = 8;
// The casters' shadows drawn together, at most this many vertices.
constexpr size_t kBatchVertices = 1 << 16;
// A mesh this small is moved into the world on the CPU and lit in a batch:
// cheaper than a draw of its own.
constexpr size_t kBatchMeshVertices = 512;

// Whether a transform mirrors what it draws, which turns its winding round.
bool Mirrors(const Matrix4x4& model) {
  const auto& a = model.m;
  const float det = a[0][0] * (a[1][1] * a[2][2] - a[2][1] * a[1][2]) -
                    a[1][0] * (a[0][1] * a[2][2] - a[2][1] * a[0][2]) +
                    a[2][0] * (a[0][1] * a[1][2] - a[1][1] * a[0][2]);
  return det < 0;
}

// What turns a rigid renderer's normals into the world: its rotation over
// its scale.
Matrix4x4 NormalMatrix(const Transform* t) {
  const Vector3 s = t->lossyScale();
  auto inv = [](float v) { return std::fabs(v) > 1e-8f ? 1.0f / v : 0.0f; };
  return Matrix4x4::TRS(Vector3::zero(), t->rotation(), {inv(s.x), inv(s.y), inv(s.z)});
}

// The material of a renderer's submesh `i`: the last one serves the rest.
const Material* SlotMaterial(const Renderer* r, int i) {
  const auto& mats = r->materialList;
  return mats.empty() ? nullptr : mats[size_t(std::min(i, int(mats.size()) - 1))].get();
}

struct FlatVertex {
  Vector3 p;
  Color c;
};

// A rectangle of pixels, bottom-left origin as glScissor takes it.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  PixelRect Intersect(const PixelRect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
};

// The "Frame" block of the shaders, laid out as std140.
struct FrameBlock {
  Matrix4x4 viewProj;
  float sunDir[4], sunColor[4], skyAmbient[4], groundAmbient[4], fogColor[4], camPos[4], camForward[4], shadowColor[4],
      params[4], params2[4], ground[4];
};
static_assert(sizeof(FrameBlock) == 60 * sizeof(float));

// What a lit variant is built with; the bits become the shaders' defines.
constexpr unsigned kSkinned = 1, kMainTex = 2, kEmissionMap = 4, kLit = 8;
constexpr unsigned kVariantCount = 16;

struct LitProgram {
  GLuint id = 0;
  bool tried = false;  // a variant that failed to build is not retried every draw
  GLint model = -1, normalMat = -1, bones = -1, color = -1, mainTexOpacity = -1, emission = -1;
};

}  // namespace

struct RenderSystem::Impl {
  GraphicsContext* ctx = nullptr;
  uint32_t serial = 0;
  bool failed = false;
  std::array<LitProgram, kVariantCount> lit{};
  std::array<LitProgram, 2> flatten{};  // shadows: static, skinned
  GLuint flat = 0;
  GLuint frameUbo = 0;
  FrameBlock frame{};
  bool stencil = false;  // the target has one: shadows need it
  GLuint flatVao = 0, flatVbo = 0;
  std::vector<FlatVertex> flatVerts;
  // The casters' shadows, in world space, drawn together: a draw per
  // caster cost more than the few vertices moved here.
  GLuint batchVao = 0, batchVbo = 0;
  std::vector<Vertex> batchVerts;
  // Small rigid things (helmets, pads, balls) lit in the world's space, a
  // draw per material and variant instead of one per thing and slot.
  struct LitBatch {
    const Material* material = nullptr;
    unsigned bits = 0;
    std::vector<Vertex> verts;
  };
  std::vector<LitBatch> litBatches;  // the first `litBatchCount` are this frame's
  size_t litBatchCount = 0;
  std::vector<Vertex> litVerts;  // the batches end to end, as uploaded
  GLuint litVao = 0, litVbo = 0;
  std::shared_ptr<Texture> white;
  std::vector<Renderer*> opaque, transparent;
  std::vector<Renderer*> faded;  // in the camera's way: drawn see-through after the opaque
  float fade = 1;                // what the draws multiply their alpha by
  bool sortSlots = false;        // the opaque pass: a renderer's slots may be drawn in any order
  // Where each renderer lands on screen, and where any shadow can fall.
  std::vector<PixelRect> opaqueRects, transparentRects, fadedRects;
  struct Box {
    Vector3 lo, hi;
    bool known = false;
  };
  std::vector<Box> opaqueBoxes;  // world boxes, as the rectangles were made from
  std::vector<Box> fadedBoxes;
  std::vector<uint8_t> shadowSeen;  // per opaque renderer: a caster whose shadow is on screen
  std::vector<uint8_t> fadedSeen;   // the same per faded one
  std::vector<uint8_t> ground;      // per opaque renderer: it is the ground shadows fall on
  float groundHeight = 0;
  Color groundEmission;        // what the ground glows with, under its shadows too
  bool groundShadows = false;  // some shadow can be seen this frame
  // The first frame of a scene also draws what is off screen: llvmpipe
  // compiles a shader's code for each state it is drawn in, and uploads a
  // texture, at its first draw, which made a frame 10-15 ms longer when
  // something came into view mid-level (a frame with nothing to shade).
  bool prime = true;
  GLuint boundProgram = 0;
  std::vector<ParticleBurst*> bursts;
  std::vector<Trail*> trails;
  std::array<Matrix4x4, kBoneCount> boneMats;
  UiLayer ui;
  float lastTime = 0;

  bool Init(GraphicsContext* c) {
    ctx = c;
    serial = GraphicsContext::Serial();
    lit = {};
    flatten = {};
    std::string error;
    flat = shaders::Link("", shaders::kFlatVertex, shaders::kFlatFragment, &error);
    if (!flat) {
      Debug::LogError("renderer: a shader does not build: ", error);
      return false;
    }
    // The commonest variants are built now, so a broken driver shows at once.
    if (!Lit(kLit | kMainTex) || !Flatten(false)) return false;
    glGenBuffers(1, &frameUbo);
    glBindBuffer(GL_UNIFORM_BUFFER, frameUbo);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(FrameBlock), nullptr, GL_STREAM_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, frameUbo);

    // A shadow marks the stencil so that another over it leaves the ground
    // as it is: without one there are no shadows.
    c->BindTarget();
    GLint fb = 0, bits = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, fb ? GL_DEPTH_STENCIL_ATTACHMENT : GL_STENCIL,
                                          GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &bits);
    stencil = bits > 0;
    if (!stencil) Debug::LogWarning("renderer: the framebuffer has no stencil, so nothing casts a shadow");

    glGenVertexArrays(1, &flatVao);
    glGenBuffers(1, &flatVbo);
    glBindVertexArray(flatVao);
    glBindBuffer(GL_ARRAY_BUFFER, flatVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(FlatVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(FlatVertex), reinterpret_cast<void*>(sizeof(Vector3)));
    for (auto [vao, vbo] : {std::pair{&batchVao, &batchVbo}, std::pair{&litVao, &litVbo}}) {
      glGenVertexArrays(1, vao);
      glGenBuffers(1, vbo);
      glBindVertexArray(*vao);
      glBindBuffer(GL_ARRAY_BUFFER, *vbo);
      SetVertexLayout();
    }
    glBindVertexArray(0);
    litVerts.reserve(kBatchVertices);
    litBatches.reserve(32);
    flatVerts.reserve(4096);
    batchVerts.reserve(kBatchVertices);
    opaque.reserve(512);
    transparent.reserve(64);
    faded.reserve(64);
    fadedBoxes.reserve(64);
    fadedRects.reserve(64);
    opaqueRects.reserve(512);
    shadowSeen.reserve(512);
    ground.reserve(512);
    fadedSeen.reserve(64);
    opaqueBoxes.reserve(512);
    transparentRects.reserve(64);
    white = Texture::Find("white");
    if (!ui.Init(c)) Debug::LogWarning("renderer: the canvas cannot be drawn");
    return true;
  }

  // A lit variant, built on first use: llvmpipe compiles its code at the
  // first draw anyway, so a variant no scene uses costs nothing.
  LitProgram* Build(LitProgram& p, unsigned bits, bool flattened) {
    if (p.id) return &p;
    if (p.tried) return nullptr;
    p.tried = true;
    std::string defines;
    if (bits & kSkinned) defines += "#define SKINNED 1\n";
    if (bits & kMainTex) defines += "#define MAIN_TEX 1\n";
    if (bits & kEmissionMap) defines += "#define EMISSION_MAP 1\n";
    if (bits & kLit) defines += "#define LIT 1\n";
    if (flattened) defines += "#define FLATTEN 1\n";
    std::string error;
    p.id = shaders::Link(defines.c_str(), shaders::kLitVertex,
                         flattened ? shaders::kShadowFragment : shaders::kLitFragment, &error);
    if (!p.id) {
      Debug::LogError("renderer: shader variant ", bits, " does not build: ", error);
      return nullptr;
    }
    auto L = [&p](const char* n) { return glGetUniformLocation(p.id, n); };
    p.model = L("uModel");
    p.normalMat = L("uNormalMat");
    p.bones = L("uBones");
    p.color = L("_Color");
    p.mainTexOpacity = L("_MainTexOpacity");
    p.emission = L("_EmissionColor");
    glUseProgram(p.id);
    glUniform1i(L("_MainTex"), 0);
    glUniform1i(L("_EmissionMap"), 1);
    return &p;
  }
  LitProgram* Lit(unsigned bits) { return Build(lit[bits % kVariantCount], bits, false); }
  LitProgram* Flatten(bool skinned) { return Build(flatten[skinned], skinned ? kSkinned : 0, true); }

  void Shutdown() {
    if (!serial || GraphicsContext::Serial() != serial) return;  // the context went first, taking its objects
    for (const LitProgram& p : lit)
      if (p.id) glDeleteProgram(p.id);
    for (const LitProgram& p : flatten)
      if (p.id) glDeleteProgram(p.id);
    glDeleteProgram(flat);
    glDeleteBuffers(1, &frameUbo);
    glDeleteVertexArrays(1, &flatVao);
    glDeleteBuffers(1, &flatVbo);
    glDeleteVertexArrays(1, &batchVao);
    glDeleteBuffers(1, &batchVbo);
    glDeleteVertexArrays(1, &litVao);
    glDeleteBuffers(1, &litVbo);
  }

  // The attributes of a `Vertex` buffer, for the bound vertex array.
  static void SetVertexLayout() {
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, bone)));
  }

  void Upload(Mesh& m) {
    if (m.vao && m.glContext == serial) return;
    m.glContext = serial;
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ibo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.vertices.size() * sizeof(Vertex)), m.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indices.size() * 4), m.indices.data(), GL_STATIC_DRAW);
    SetVertexLayout();
    glBindVertexArray(0);
  }

  void Bind(Texture* t, int unit) {
    if (!t) t = white.get();
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    if (t->glContext != serial) {
      t->glId = 0;  // made under an earlier context, which took it along
      t->glContext = serial;
    }
    if (!t->glId || t->glVersion != t->version()) {
      if (!t->glId) glGenTextures(1, &t->glId);
      glBindTexture(GL_TEXTURE_2D, t->glId);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width(), t->height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   t->pixels().data());
      glGenerateMipmap(GL_TEXTURE_2D);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
      t->glVersion = t->version();
      t->glFilter = -1;
    }
    glBindTexture(GL_TEXTURE_2D, t->glId);
    if (t->glFilter != int(t->filterMode)) {
      // One filter for near and far: llvmpipe samples a texture whose two
      // filters differ at the cost of both.
      const bool point = t->filterMode == FilterMode::Point;
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                      point ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, point ? GL_NEAREST : GL_LINEAR);
      t->glFilter = int(t->filterMode);
    }
  }

  // The mesh a renderer draws, `plainer` steps down its chain of coarse
  // makes (as far as the chain goes), and for a skinned one its bone
  // matrices.
  Mesh* Prepare(Renderer* r, int plainer, bool& skinned) {
    skinned = false;
    std::shared_ptr<Mesh>* mesh = nullptr;
    if (auto* mr = dynamic_cast<MeshRenderer*>(r)) {
      mesh = &mr->mesh;
    } else if (auto* sr = dynamic_cast<SkinnedMeshRenderer*>(r)) {
      mesh = &sr->sharedMesh;
      const auto& bones = sr->bones();
      if (int(bones.size()) < kBoneCount) return nullptr;
      for (int i = 0; i < kBoneCount; ++i) {
        Transform* b = bones[size_t(i)].get();
        if (!b) return nullptr;
        Vector3 bind;  // rest-pose joint position in the body's space
        for (Bone x = Bone(i);; x = kBones[size_t(x)].parent) {
          bind += kBones[size_t(x)].restLocal;
          if (x == Bone::Hips) break;
        }
        Matrix4x4 m = b->localToWorldMatrix();
        Matrix4x4 unbind;
        unbind.m[3][0] = -bind.x;
        unbind.m[3][1] = -bind.y;
        unbind.m[3][2] = -bind.z;
        boneMats[size_t(i)] = m * unbind;
      }
      skinned = true;
    }
    if (!mesh || !*mesh) return nullptr;
    Mesh* m = mesh->get();
    for (int k = 0; k < plainer && m->coarse; ++k) m = m->coarse.get();
    Upload(*m);
    return m;
  }

  void Collect(const Camera& cam) {
    opaque.clear();
    transparent.clear();
    faded.clear();
    bursts.clear();
    trails.clear();
    // The lists by type are kept between frames: a cast per component of
    // the scene, every frame, was main-thread time taken from llvmpipe.
    for (Renderer* r : detail::LiveOfType<Renderer>()) {
      if (!r->isActiveAndEnabled()) continue;
      bool t = false;
      for (const auto& m : r->materialList) t = t || (m && m->transparent);
      (t ? transparent : opaque).push_back(r);
    }
    // Each opaque box is made once a frame: the fading below and the
    // rectangles and shadow sweep of ComputeRects read the same ones.
    opaqueBoxes.clear();
    fadedBoxes.clear();
    for (Renderer* r : opaque) {
      Box b;
      b.known = WorldBox(r, b.lo, b.hi);
      opaqueBoxes.push_back(b);
    }
    if (Transform* target = cam.occlusionTarget.get(); cam.fadeOccluders && target) {
      Vector3 eye = cam.transform()->position(), at = target->position();
      size_t kept = 0;
      for (size_t i = 0; i < opaque.size(); ++i) {
        if (Occludes(opaque[i], opaqueBoxes[i], eye, at, cam.occluderRadius, cam.occluderNearShare)) {
          faded.push_back(opaque[i]);
          fadedBoxes.push_back(opaqueBoxes[i]);
        } else {
          opaque[kept] = opaque[i];
          opaqueBoxes[kept++] = opaqueBoxes[i];
        }
      }
      opaque.resize(kept);
      opaqueBoxes.resize(kept);
    }
    for (ParticleBurst* b : detail::LiveOfType<ParticleBurst>())
      if (b->isActiveAndEnabled() && b->isPlaying()) bursts.push_back(b);
    for (Trail* tr : detail::LiveOfType<Trail>())
      if (tr->isActiveAndEnabled() && tr->pointCount() > 1) trails.push_back(tr);
  }

  // The world box of what a renderer draws: its mesh's bounds, or for a
  // skinned body the span of its bones plus the flesh around them.
  bool WorldBox(Renderer* r, Vector3& lo, Vector3& hi) const {
    if (auto* sr = dynamic_cast<SkinnedMeshRenderer*>(r)) {
      bool any = false;
      for (const auto& b : sr->bones()) {
        Transform* t = b.get();
        if (!t) continue;
        Vector3 p = t->position();
        lo = any ? Vector3::Min(lo, p) : p;
        hi = any ? Vector3::Max(hi, p) : p;
        any = true;
      }
      const Vector3 flesh{0.45f, 0.45f, 0.45f};  // a bone's tip and the limb's radius
      lo -= flesh;
      hi += flesh;
      return any;
    }
    auto* mr = dynamic_cast<MeshRenderer*>(r);
    if (!mr || !mr->mesh) return false;
    Matrix4x4 m = r->transform()->localToWorldMatrix();
    const Mesh& mesh = *mr->mesh;
    for (int i = 0; i < 8; ++i) {
      Vector3 c{i & 1 ? mesh.boundsMax.x : mesh.boundsMin.x, i & 2 ? mesh.boundsMax.y : mesh.boundsMin.y,
                i & 4 ? mesh.boundsMax.z : mesh.boundsMin.z};
      Vector3 p = m.MultiplyPoint(c);
      lo = i ? Vector3::Min(lo, p) : p;
      hi = i ? Vector3::Max(hi, p) : p;
    }
    return true;
  }

  // Whether a plain mesh's box, widened by `radius`, crosses a sight line
  // from the eye to the target's body (feet, waist, head). Bodies are never
  // in the way; nor is the ground: a box the target stands in or on, or one
  // as big as a field.
  bool Occludes(Renderer* r, const Box& box, Vector3 eye, Vector3 target, float radius, float nearShare) const {
    if (!box.known || !dynamic_cast<MeshRenderer*>(r)) return false;
    Vector3 lo = box.lo, hi = box.hi;
    constexpr float kGroundSize = 40;
    Vector3 size = hi - lo;
    if (std::max({size.x, size.y, size.z}) > kGroundSize) return false;
    // A helmet, a pad or the ball hides nothing of a body; faded, the
    // runner's own looked like a ghost's. Measured on the mesh, as a box
    // turned with a running body is wider than the thing.
    constexpr float kSmallerThanABody = 0.6f;
    const Mesh& mesh = *static_cast<MeshRenderer*>(r)->mesh;
    const Vector3 own = Vector3::Scale(mesh.boundsMax - mesh.boundsMin, r->transform()->lossyScale());
    if (std::max({std::fabs(own.x), std::fabs(own.y), std::fabs(own.z)}) < kSmallerThanABody) return false;
    const Vector3 under{0, 0.3f, 0};  // the ground a runner's feet stand on
    auto inside = [&](Vector3 p) {
      return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
    };
    if (inside(target) || inside(target - under)) return false;
    // Near the camera, anything fills the picture (a spinner's bar sweeping
    // past below the sight line): seen through it at once, not after it has.
    if (nearShare > 0) {
      const Vector3 closest = Vector3::Max(lo, Vector3::Min(eye, hi));
      if ((closest - eye).sqrMagnitude() < (target - eye).sqrMagnitude() * nearShare * nearShare) return true;
    }
    lo -= Vector3{radius, radius, radius};
    hi += Vector3{radius, radius, radius};
    constexpr float kSpan[3] = {0.3f, 1.0f, 1.7f};  // heights above the target's root
    for (float h : kSpan) {
      Vector3 end = target + Vector3{0, h, 0};
      Vector3 d = end - eye;
      float t0 = 0, t1 = 1;
      bool hit = true;
      for (int k = 0; k < 3 && hit; ++k) {
        float o = k == 0 ? eye.x : k == 1 ? eye.y : eye.z;
        float v = k == 0 ? d.x : k == 1 ? d.y : d.z;
        float a = k == 0 ? lo.x : k == 1 ? lo.y : lo.z;
        float b = k == 0 ? hi.x : k == 1 ? hi.y : hi.z;
        if (std::fabs(v) < 1e-6f) {
          hit = o >= a && o <= b;
          continue;
        }
        float ta = (a - o) / v, tb = (b - o) / v;
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        hit = t0 <= t1;
      }
      if (hit) return true;
    }
    return false;
  }

  // The pixels a world box can cover. The part behind the camera is cut
  // off at the near plane first, where a projection says nothing.
  static PixelRect ProjectBox(Vector3 lo, Vector3 hi, const Matrix4x4& viewProj, int w, int h) {
    const auto& m = viewProj.m;
    float cx[8], cy[8], cw[8];
    for (int i = 0; i < 8; ++i) {
      Vector3 p{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
      cx[i] = m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0];
      cy[i] = m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1];
      cw[i] = m[0][3] * p.x + m[1][3] * p.y + m[2][3] * p.z + m[3][3];
    }
    constexpr float kNear = 1e-3f;
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    auto add = [&](float x, float y, float wv) {
      x0 = std::min(x0, x / wv);
      x1 = std::max(x1, x / wv);
      y0 = std::min(y0, y / wv);
      y1 = std::max(y1, y / wv);
    };
    for (int i = 0; i < 8; ++i) {
      if (cw[i] >= kNear) add(cx[i], cy[i], cw[i]);
      for (int bit = 1; bit < 8; bit <<= 1) {  // the box's edges that cross the near plane
        int j = i | bit;
        if (j == i || (cw[i] >= kNear) == (cw[j] >= kNear)) continue;
        float t = (kNear - cw[i]) / (cw[j] - cw[i]);
        add(cx[i] + (cx[j] - cx[i]) * t, cy[i] + (cy[j] - cy[i]) * t, kNear);
      }
    }
    if (x0 > x1) return {};  // wholly behind the camera
    auto px = [](float ndc, int size) { return (std::clamp(ndc, -2.0f, 2.0f) * 0.5f + 0.5f) * float(size); };
    PixelRect r{int(std::floor(px(x0, w))) - 1, int(std::floor(px(y0, h))) - 1, int(std::ceil(px(x1, w))) + 1,
                int(std::ceil(px(y1, h))) + 1};
    return r.Intersect({0, 0, w, h});
  }

  // Every renderer's rectangle and the ground; then, with shadows, the
  // casters whose shadow can be seen: each within reach of the
  // camera, its box swept along the sun down to the ground on screen.
  // Returns whether any shadow can be seen.
  bool ComputeRects(const Matrix4x4& viewProj, Vector3 eye, Vector3 forward, Vector3 sunFwd, bool shadows, float reach,
                    int w, int h) {
    const PixelRect screen{0, 0, w, h};
    // `boxes`: the list's boxes as Collect made them; none: made here.
    auto rectsOf = [&](const std::vector<Renderer*>& list, std::vector<PixelRect>& out, const std::vector<Box>* boxes) {
      out.clear();
      for (size_t i = 0; i < list.size(); ++i) {
        Box b;
        if (boxes)
          b = (*boxes)[i];
        else
          b.known = WorldBox(list[i], b.lo, b.hi);
        out.push_back(b.known ? ProjectBox(b.lo, b.hi, viewProj, w, h) : screen);
      }
    };
    rectsOf(transparent, transparentRects, nullptr);
    rectsOf(faded, fadedRects, &fadedBoxes);
    rectsOf(opaque, opaqueRects, &opaqueBoxes);
    shadowSeen.assign(opaque.size(), 0);
    fadedSeen.assign(faded.size(), 0);
    ground.assign(opaque.size(), 0);

    // The ground: flat receivers (a plain mesh whose box has no height), the
    // widest of them and any other at its height. `ground` first marks every
    // flat receiver, then keeps those at the ground's height.
    auto area = [&](size_t i) {
      const Box& b = opaqueBoxes[i];
      return (b.hi.x - b.lo.x) * (b.hi.z - b.lo.z);
    };
    float widest = 0;
    for (size_t i = 0; i < opaque.size(); ++i) {
      const Box& b = opaqueBoxes[i];
      ground[i] =
          b.known && opaque[i]->receiveShadows && b.hi.y - b.lo.y < 1e-3f && dynamic_cast<MeshRenderer*>(opaque[i]);
      if (ground[i]) widest = std::max(widest, area(i));
    }
    if (widest <= 0) return false;
    // Of the widest (an old field laid over the new one), the top one: it
    // would hide a shadow laid on the other.
    size_t top = 0;
    groundHeight = -1e30f;
    for (size_t i = 0; i < opaque.size(); ++i)
      if (ground[i] && area(i) * 2 >= widest && opaqueBoxes[i].lo.y > groundHeight) {
        groundHeight = opaqueBoxes[i].lo.y;
        top = i;
      }
    const Material* field = SlotMaterial(opaque[top], 0);
    groundEmission = field ? field->resolved().emission : Color{0, 0, 0, 1};
    constexpr float kSameHeight = 0.05f;
    for (size_t i = 0; i < opaque.size(); ++i)
      ground[i] = ground[i] && std::fabs(opaqueBoxes[i].lo.y - groundHeight) < kSameHeight;
    // The sun at the horizon would stretch shadows without end.
    if (!shadows || sunFwd.y > -0.05f) return false;

    const bool lowSun = sunFwd.y > -0.1f;  // it stretches shadows across everything
    // A caster a little past the reach still throws its shadow back inside it.
    const float casterReach = reach + 2;
    bool any = false;
    auto sweep = [&](const Box& b) {
      if (!b.known) return any = true;
      const Vector3 &lo = b.lo, &hi = b.hi;
      float nearest = 1e30f;
      for (int k = 0; k < 8; ++k) {
        Vector3 c{k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z};
        nearest = std::min(nearest, Vector3::Dot(c - eye, forward));
      }
      if (nearest > casterReach || hi.y <= groundHeight) return false;
      if (lowSun) return any = true;
      float drop = std::clamp((hi.y - groundHeight) / -sunFwd.y, 0.0f, casterReach);
      Vector3 far = sunFwd * drop;
      bool seen = !ProjectBox(Vector3::Min(lo, lo + far), Vector3::Max(hi, hi + far), viewProj, w, h).empty();
      any = any || seen;
      return seen;
    };
    for (size_t i = 0; i < opaque.size(); ++i)
      if (opaque[i]->castShadows && !ground[i]) shadowSeen[i] = sweep(opaqueBoxes[i]);
    for (size_t i = 0; i < faded.size(); ++i)
      if (faded[i]->castShadows) fadedSeen[i] = sweep(fadedBoxes[i]);
    return any;
  }

  // The shadows, after the opaque pass: every caster whose shadow can be
  // seen is laid flat on the ground along the sun's rays and blended over
  // it. The depth test hides a shadow behind what stands on the ground;
  // the stencil keeps it to the ground (which set it) and lets only the
  // first shadow over a pixel darken it.
  int DrawShadows(int& triangles) {
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_EQUAL, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    glDepthMask(GL_FALSE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.0f, -2.0f);  // on the ground, in front of it
    // Laid flat and seen from above, a body's faces towards the sun cover
    // its shadow once and keep their winding; the faces away from the sun
    // cover the same pixels again, so they are culled as usual.
    glEnable(GL_BLEND);
#ifdef __EMSCRIPTEN__
    // WebGL has no dual-source blending: the keep per channel, the make-up one share of it.
    glBlendFunc(GL_SRC_ALPHA, GL_SRC_COLOR);
#else
    glBlendFunc(GL_ONE, GL_SRC1_COLOR);
#endif
    int calls = 0;
    batchVerts.clear();
    for (size_t i = 0; i < opaque.size(); ++i)
      if (shadowSeen[i] && !Batch(opaque[i], triangles)) calls += DrawOne(opaque[i], true, kPlainest, triangles);
    for (size_t i = 0; i < faded.size(); ++i)  // see-through, but its shadow stays
      if (fadedSeen[i] && !Batch(faded[i], triangles)) calls += DrawOne(faded[i], true, kPlainest, triangles);
    // The stencil lets one shadow darken a pixel whichever draw it came
    // in, so the batch looks as the casters one by one did.
    if (!batchVerts.empty()) {
      if (const LitProgram* p = Flatten(false)) {
        if (p->id != boundProgram) glUseProgram(boundProgram = p->id);
        const Matrix4x4 identity;
        glUniformMatrix4fv(p->model, 1, GL_FALSE, &identity.m[0][0]);
        glUniform4f(p->emission, groundEmission.r, groundEmission.g, groundEmission.b, 1);
        glBindVertexArray(batchVao);
        glBindBuffer(GL_ARRAY_BUFFER, batchVbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(batchVerts.size() * sizeof(Vertex)), batchVerts.data(),
                     GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(batchVerts.size()));
        ++calls;
      }
    }
    glDisable(GL_BLEND);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDepthMask(GL_TRUE);
    glDisable(GL_STENCIL_TEST);
    return calls;
  }

  // Adds a caster's shadow, its plainest make moved into the world (a
  // body's by its bones), to the frame's batch; false when the batch is full.
  bool Batch(Renderer* r, int& triangles) {
    bool skinned = false;
    const Mesh* m = Prepare(r, kPlainest, skinned);
    if (!m) return true;  // nothing to lay down, as a draw of its own would find
    uint32_t first = ~0u, end = 0;
    for (const Mesh::SubMesh& sm : m->subMeshes)
      if (sm.count) {
        first = std::min(first, sm.first);
        end = std::max(end, sm.first + sm.count);
      }
    if (end <= first) return true;
    if (batchVerts.size() + (end - first) > kBatchVertices) return false;
    const Matrix4x4 model = r->transform()->localToWorldMatrix();
    // A mirrored transform turns the winding round: so do its triangles here.
    const bool mirrored = !skinned && Mirrors(model);
    const uint32_t second = mirrored ? 2 : 1, third = mirrored ? 1 : 2;
    for (uint32_t t = first; t + 2 < end; t += 3)
      for (uint32_t corner : {0u, second, third}) {
        const Vertex& from = m->vertices[m->indices[t + corner]];
        Vertex v;
        v.position =
            skinned
                ? boneMats[size_t(std::clamp(int(from.bone + 0.5f), 0, kBoneCount - 1))].MultiplyPoint(from.position)
                : model.MultiplyPoint(from.position);
        v.normal = Vector3(0, 1, 0);
        batchVerts.push_back(v);
      }
    triangles += int((end - first) / 3);
    return true;
  }

  // Draws one renderer: its shadow, laid flat (`shadow`), or its lit
  // materials. On llvmpipe every triangle costs the main thread its setup
  // and binning, however few pixels it covers, so what is small on screen
  // is drawn from a plainer make (`plainer` steps down the chain), and every
  // shadow from the plainest. Returns the draw calls made.
  int DrawOne(Renderer* r, bool shadow, int plainer, int& triangles) {
    bool skinned = false;
    Mesh* mesh = Prepare(r, plainer, skinned);
    if (!mesh) return 0;
    Transform* t = r->transform();
    Matrix4x4 model = t->localToWorldMatrix();
    float n3[9] = {};
    if (!skinned && !shadow) {  // a shadow needs no normals
      const Matrix4x4 n = NormalMatrix(t);
      const float v[9] = {n.m[0][0], n.m[0][1], n.m[0][2], n.m[1][0], n.m[1][1],
                          n.m[1][2], n.m[2][0], n.m[2][1], n.m[2][2]};
      std::copy(v, v + 9, n3);
    }
    // The per-object values go to whichever variant draws a submesh; a
    // renderer's submeshes mostly share one, so they are sent once.
    const LitProgram* loaded = nullptr;
    auto load = [&](const LitProgram* p) {
      if (p->id != boundProgram) glUseProgram(boundProgram = p->id);
      if (p == loaded) return;
      loaded = p;
      if (skinned) {
        glUniformMatrix4fv(p->bones, kBoneCount, GL_FALSE, &boneMats[0].m[0][0]);
      } else {
        glUniformMatrix4fv(p->model, 1, GL_FALSE, &model.m[0][0]);
        if (p->normalMat >= 0) glUniformMatrix3fv(p->normalMat, 1, GL_FALSE, n3);
      }
    };
    const bool mirrored = !skinned && Mirrors(model);
    if (mirrored) glFrontFace(GL_CCW);
    glBindVertexArray(mesh->vao);
    int calls = 0;
    if (shadow) {
      // A shadow needs no materials: the submeshes lie end to end, one draw.
      if (const LitProgram* p = Flatten(skinned)) {
        load(p);
        glUniform4f(p->emission, groundEmission.r, groundEmission.g, groundEmission.b, 1);
        uint32_t first = ~0u, end = 0;
        for (const Mesh::SubMesh& sm : mesh->subMeshes)
          if (sm.count) {
            first = std::min(first, sm.first);
            end = std::max(end, sm.first + sm.count);
          }
        if (end > first) {
          glDrawElements(GL_TRIANGLES, GLsizei(end - first), GL_UNSIGNED_INT,
                         reinterpret_cast<void*>(size_t(first) * 4));
          triangles += int((end - first) / 3);
          ++calls;
        }
      }
    } else {
      auto drawSlot = [&](int i, unsigned bits) {
        const Mesh::SubMesh& sm = mesh->subMeshes[size_t(i)];
        const Material* mat = SlotMaterial(r, i);
        Material::Resolved res = mat ? mat->resolved() : Material::Resolved{};
        const LitProgram* p = Lit(bits);
        if (!p) return;
        load(p);
        glUniform4f(p->color, res.color.r, res.color.g, res.color.b, res.color.a * fade);
        glUniform4f(p->emission, res.emission.r, res.emission.g, res.emission.b, 1);
        if (bits & kMainTex) {
          glUniform1f(p->mainTexOpacity, res.mainTexOpacity);
          Bind(res.mainTex, 0);
        }
        if (bits & kEmissionMap) Bind(res.emissionMap, 1);
        glDrawElements(GL_TRIANGLES, GLsizei(sm.count), GL_UNSIGNED_INT, reinterpret_cast<void*>(size_t(sm.first) * 4));
        triangles += int(sm.count / 3);
        ++calls;
      };
      // Opaque slots go grouped by variant: each switch of program sends a
      // body's thirteen bones again. Blended ones keep their order.
      std::array<std::pair<unsigned, int>, 16> order;
      const int slots = mesh->subMeshCount();
      int n = 0;
      const bool grouped = sortSlots && slots <= int(order.size());
      for (int i = 0; i < slots; ++i) {
        if (mesh->subMeshes[size_t(i)].count == 0) continue;
        const unsigned bits = (skinned ? kSkinned : 0) | PlainBits(SlotMaterial(r, i));
        if (!grouped) {
          drawSlot(i, bits);
          continue;
        }
        int k = n++;
        for (; k > 0 && order[size_t(k - 1)].first > bits; --k) order[size_t(k)] = order[size_t(k - 1)];
        order[size_t(k)] = {bits, i};
      }
      for (int k = 0; k < n; ++k) drawSlot(order[size_t(k)].second, order[size_t(k)].first);
    }
    if (mirrored) glFrontFace(GL_CW);
    return calls;
  }

  // The variant a submesh of a plain (not skinned) mesh is lit with.
  static unsigned PlainBits(const Material* mat) {
    Material::Resolved res = mat ? mat->resolved() : Material::Resolved{};
    return (res.mainTex && res.mainTexOpacity > 0 ? kMainTex : 0) | (res.emissionMap ? kEmissionMap : 0) |
           (mat && mat->unlit ? 0 : kLit);
  }

  // Puts a small rigid renderer's submeshes, moved into the world, into
  // the frame's lit batches; false when it is drawn on its own instead.
  bool BatchLit(Renderer* r, int plainer, int& triangles) {
    auto* mr = dynamic_cast<MeshRenderer*>(r);
    if (!mr || !mr->mesh) return false;
    const Mesh* m = mr->mesh.get();
    for (int k = 0; k < plainer && m->coarse; ++k) m = m->coarse.get();
    if (m->vertices.size() > kBatchMeshVertices || m->indices.size() > kBatchVertices) return false;
    Transform* t = r->transform();
    const Matrix4x4 model = t->localToWorldMatrix();
    const Matrix4x4 normal = NormalMatrix(t);
    const bool mirrored = Mirrors(model);
    const uint32_t second = mirrored ? 2 : 1, third = mirrored ? 1 : 2;
    for (int i = 0; i < m->subMeshCount(); ++i) {
      const Mesh::SubMesh& sm = m->subMeshes[size_t(i)];
      if (sm.count == 0) continue;
      const Material* mat = SlotMaterial(r, i);
      const unsigned bits = PlainBits(mat);
      if (!Lit(bits)) continue;  // as a draw of its own would skip it
      LitBatch* b = nullptr;
      for (size_t k = 0; k < litBatchCount && !b; ++k)
        if (litBatches[k].material == mat && litBatches[k].bits == bits) b = &litBatches[k];
      if (!b) {
        if (litBatchCount == litBatches.size()) litBatches.emplace_back();
        b = &litBatches[litBatchCount++];
        b->material = mat;
        b->bits = bits;
        b->verts.clear();
      }
      for (uint32_t k = sm.first; k + 2 < sm.first + sm.count; k += 3)
        for (uint32_t corner : {0u, second, third}) {
          Vertex v = m->vertices[m->indices[k + corner]];
          v.position = model.MultiplyPoint(v.position);
          v.normal = normal.MultiplyVector(v.normal);
          b->verts.push_back(v);
        }
      triangles += int(sm.count / 3);
    }
    return true;
  }

  // Draws the frame's lit batches and empties them; returns the draws made.
  int DrawLitBatches() {
    litVerts.clear();
    for (size_t k = 0; k < litBatchCount; ++k)
      litVerts.insert(litVerts.end(), litBatches[k].verts.begin(), litBatches[k].verts.end());
    if (litVerts.empty()) return litBatchCount = 0;
    glBindVertexArray(litVao);
    glBindBuffer(GL_ARRAY_BUFFER, litVbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(litVerts.size() * sizeof(Vertex)), litVerts.data(), GL_STREAM_DRAW);
    const Matrix4x4 identity;
    const float identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int calls = 0;
    size_t first = 0;
    for (size_t k = 0; k < litBatchCount; ++k) {
      const LitBatch& b = litBatches[k];
      const LitProgram* p = Lit(b.bits);
      const size_t count = b.verts.size();
      const size_t at = first;
      first += count;  // the batches lie end to end, drawn or not
      if (!p || count == 0) continue;
      if (p->id != boundProgram) glUseProgram(boundProgram = p->id);
      glUniformMatrix4fv(p->model, 1, GL_FALSE, &identity.m[0][0]);
      if (p->normalMat >= 0) glUniformMatrix3fv(p->normalMat, 1, GL_FALSE, identity3);
      Material::Resolved res = b.material ? b.material->resolved() : Material::Resolved{};
      glUniform4f(p->color, res.color.r, res.color.g, res.color.b, res.color.a * fade);
      glUniform4f(p->emission, res.emission.r, res.emission.g, res.emission.b, 1);
      if (b.bits & kMainTex) {
        glUniform1f(p->mainTexOpacity, res.mainTexOpacity);
        Bind(res.mainTex, 0);
      }
      if (b.bits & kEmissionMap) Bind(res.emissionMap, 1);
      glDrawArrays(GL_TRIANGLES, GLint(at), GLsizei(count));
      ++calls;
    }
    litBatchCount = 0;
    return calls;
  }

  // The lit pass; the ground marks the stencil where shadows may fall.
  // `batch`: a small rigid renderer may go into the frame's lit batches.
  int DrawReceiver(Renderer* r, const PixelRect& rc, bool isGround, int& triangles, bool batch = false) {
    const int plainer = (rc.y1 - rc.y0) * kSmallFraction < ctx->height() ? 1 : 0;
    if (batch && !isGround && BatchLit(r, plainer, triangles)) return 0;
    if (!isGround || !groundShadows) return DrawOne(r, false, plainer, triangles);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    int calls = DrawOne(r, false, plainer, triangles);
    glDisable(GL_STENCIL_TEST);
    return calls;
  }

  // `isGround`: per renderer of the list, or none for lists without ground.
  int DrawLit(const std::vector<Renderer*>& list, const std::vector<PixelRect>& rects,
              const std::vector<uint8_t>* isGround, int& triangles) {
    const int64_t screenArea = int64_t(ctx->width()) * ctx->height();
    int calls = 0, unflushed = 0;
    // The ground goes last: the depth test then spares llvmpipe shading the
    // ground hidden under whatever stands on it.
    for (bool groundPass : {false, true}) {
      if (groundPass && !isGround) break;
      if (groundPass) {  // what was batched, before the ground it stands on
        if (int n = DrawLitBatches()) {
          calls += n;
          glFlush();
          unflushed = 0;
        }
      }
      for (size_t i = 0; i < list.size(); ++i) {
        const PixelRect& rc = rects[i];
        const bool g = isGround && (*isGround)[i];
        if (g != groundPass) continue;
        if (rc.empty()) {  // off screen
          int uncounted = 0;
          if (prime) DrawReceiver(list[i], rc, g, uncounted);
          continue;
        }
        int n = DrawReceiver(list[i], rc, g, triangles, isGround != nullptr);
        calls += n;
        unflushed += n;
        // llvmpipe shades nothing until a flush: handing it each big surface
        // and every few dozen draws lets its threads shade while this one is
        // still preparing the rest of the frame.
        if (unflushed >= 48 || int64_t(rc.x1 - rc.x0) * (rc.y1 - rc.y0) * 4 >= screenArea) {
          glFlush();
          unflushed = 0;
        }
      }
    }
    return calls;
  }

  // Camera-facing quads for particles and ribbons for trails.
  void BuildFlat(const Camera& cam) {
    flatVerts.clear();
    Vector3 right = cam.transform()->right(), up = cam.transform()->up(), fwd = cam.transform()->forward();
    auto quad = [&](Vector3 a, Vector3 b, Vector3 c, Vector3 d, Color ca, Color cb) {
      flatVerts.push_back({a, ca});
      flatVerts.push_back({b, ca});
      flatVerts.push_back({c, cb});
      flatVerts.push_back({a, ca});
      flatVerts.push_back({c, cb});
      flatVerts.push_back({d, cb});
    };
    for (ParticleBurst* b : bursts)
      for (const auto& p : b->particles()) {
        if (p.age >= p.life) continue;
        float k = p.age / p.life;
        Color c = Color::Lerp(b->startColor, b->endColor, k);
        float h = b->size * 0.5f * (1.0f - 0.5f * k);
        Vector3 r = right * h, u2 = up * h;
        quad(p.position - r - u2, p.position + r - u2, p.position + r + u2, p.position - r + u2, c, c);
      }
    float now = Time::time();
    for (Trail* t : trails) {
      int n = t->pointCount();
      for (int i = 0; i + 1 < n; ++i) {
        Trail::Point a = t->point(i), b = t->point(i + 1);
        Vector3 dir = b.position - a.position;
        Vector3 side = Vector3::Cross(dir, fwd).normalized();
        auto width = [&](const Trail::Point& p) {
          float k = Mathf::Clamp01((now - p.time) / std::max(t->time, 1e-3f));
          return Mathf::LerpUnclamped(t->startWidth, t->endWidth, k) * 0.5f;
        };
        auto colour = [&](const Trail::Point& p) {
          Color c = t->color;
          c.a *= 1.0f - Mathf::Clamp01((now - p.time) / std::max(t->time, 1e-3f));
          return c;
        };
        float wa = width(a), wb = width(b);
        quad(a.position - side * wa, a.position + side * wa, b.position + side * wb, b.position - side * wb, colour(a),
             colour(b));
      }
    }
  }
};

RenderSystem::RenderSystem() : impl_(std::make_unique<Impl>()) {}
RenderSystem::~RenderSystem() {
  impl_->Shutdown();
}

void RenderSystem::Render() {
  GraphicsContext* ctx = GraphicsContext::Current();
  if (!ctx) return;  // headless without pixels: nothing to draw
  Impl& I = *impl_;
  if (I.serial != GraphicsContext::Serial()) {
    if (I.failed) return;
    if (!I.Init(ctx)) {
      I.failed = true;
      return;
    }
  }
  triangles_ = drawCalls_ = 0;
  float dt = Time::unscaledTime() - I.lastTime;
  I.lastTime = Time::unscaledTime();

  const RenderSettings::Values& rs = RenderSettings::values();
  Camera* cam = Camera::main();
  ctx->BindTarget();
  Color bg = cam ? cam->backgroundColor : rs.skyColor;
  glClearColor(bg.r, bg.g, bg.b, 1);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  if (cam) {
    I.Collect(*cam);
    Light* sun = Light::sun();
    Vector3 sunFwd = sun ? sun->transform()->forward() : Vector3(0.3f, -1, 0.4f).normalized();
    Matrix4x4 view = cam->worldToCameraMatrix(), proj = cam->projectionMatrix();
    Matrix4x4 viewProj = proj * view;

    float shadowStrength = sun && sun->shadows && rs.shadows && I.stencil ? sun->shadowStrength : 0.0f;
    Vector3 cp = cam->transform()->position(), cf = cam->transform()->forward();
    I.boundProgram = 0;
    I.groundShadows =
        I.ComputeRects(viewProj, cp, cf, sunFwd, shadowStrength > 0, rs.shadowDistance, ctx->width(), ctx->height());

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Every built-in shape winds its fronts one way; dropping back faces
    // halves what llvmpipe has to rasterise on closed bodies.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    glDisable(GL_BLEND);
    // One upload of the frame's values serves every variant and both passes.
    FrameBlock& f = I.frame;
    auto put = [](float* d, float x, float y, float z, float w) {
      d[0] = x;
      d[1] = y;
      d[2] = z;
      d[3] = w;
    };
    f.viewProj = viewProj;
    Vector3 toSun = -sunFwd;
    put(f.sunDir, toSun.x, toSun.y, toSun.z, 0);
    Color sunColor = sun ? sun->color * sun->intensity : Color{0.9f, 0.9f, 0.9f, 1};
    put(f.sunColor, sunColor.r, sunColor.g, sunColor.b, 1);
    put(f.skyAmbient, rs.skyAmbient.r, rs.skyAmbient.g, rs.skyAmbient.b, 1);
    put(f.groundAmbient, rs.groundAmbient.r, rs.groundAmbient.g, rs.groundAmbient.b, 1);
    put(f.fogColor, rs.fogColor.r, rs.fogColor.g, rs.fogColor.b, 1);
    put(f.camPos, cp.x, cp.y, cp.z, 1);
    put(f.camForward, cf.x, cf.y, cf.z, 0);
    put(f.shadowColor, rs.shadowColor.r, rs.shadowColor.g, rs.shadowColor.b, rs.shadowColor.a);
    put(f.params, rs.fogStart, rs.fogEnd, shadowStrength, rs.shadowFalloff);
    put(f.params2, rs.skyLight, 0, 0, 0);
    // Shadows fade out over the last stretch of their reach, a longer one
    // the softer the fall-off.
    float fadeLength =
        std::clamp(rs.shadowDistance * 0.25f * rs.shadowFalloff, 0.5f, std::max(rs.shadowDistance, 0.5f));
    put(f.ground, I.groundHeight, rs.shadowDistance - fadeLength, 1 / fadeLength, 0);
    glBindBuffer(GL_UNIFORM_BUFFER, I.frameUbo);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(FrameBlock), &f);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, I.frameUbo);

    int tris = 0;
    I.sortSlots = true;
    drawCalls_ += I.DrawLit(I.opaque, I.opaqueRects, &I.ground, tris);
    I.sortSlots = false;
    if (I.groundShadows) drawCalls_ += I.DrawShadows(tris);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    I.fade = cam->occluderOpacity;
    drawCalls_ += I.DrawLit(I.faded, I.fadedRects, nullptr, tris);
    I.fade = 1;
    drawCalls_ += I.DrawLit(I.transparent, I.transparentRects, nullptr, tris);
    triangles_ += tris;

    glDisable(GL_CULL_FACE);  // particle quads and trail ribbons face either way
    I.BuildFlat(*cam);
    if (!I.flatVerts.empty()) {
      glUseProgram(I.flat);
      glBindVertexArray(I.flatVao);
      glBindBuffer(GL_ARRAY_BUFFER, I.flatVbo);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(I.flatVerts.size() * sizeof(FlatVertex)), I.flatVerts.data(),
                   GL_STREAM_DRAW);
      glDrawArrays(GL_TRIANGLES, 0, GLsizei(I.flatVerts.size()));
      ++drawCalls_;
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
    I.prime = false;
  }
  I.ui.Draw(dt > 0 ? dt : 1.0f / 60.0f);
  // The whole frame goes to the driver now: llvmpipe's threads rasterise
  // it while the next frame's game runs, before the frame is shown.
  glFlush();
}

void RenderSystem::SceneLoaded(const Scene&) {
  impl_->prime = true;
}

const std::vector<Renderer*>& RenderSystem::lastFaded() const {
  return impl_->faded;
}

ENDZONE_SYSTEM(RenderSystem, SystemOrder::Render);

}  // namespace endzone
