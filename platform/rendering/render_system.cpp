// The forward renderer: a shadow map from the sun, one lit pass, then
// particles, trails and the canvas on top.
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>

#include "platform/rendering.h"
#include "platform/rendering/shaders.h"
#include "platform/ui/ui_layer.h"
#include "platform/window/gl_context.h"

namespace endzone {

namespace {

constexpr int kShadowSize = 1024;

GLuint Compile(GLenum type, const char* const (&parts)[4], std::string* error) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 4, parts, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    *error = log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint Link(const char* defines, const char* vs, const char* fs, std::string* error) {
  const char* vsParts[] = {"#version 330 core\n", defines, shaders::kFrameBlock, vs};
  const char* fsParts[] = {"#version 330 core\n", defines, shaders::kFrameBlock, fs};
  GLuint v = Compile(GL_VERTEX_SHADER, vsParts, error);
  GLuint f = v ? Compile(GL_FRAGMENT_SHADER, fsParts, error) : 0;
  if (!v || !f) {
    if (v) glDeleteShader(v);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    *error = log;
    glDeleteProgram(p);
    return 0;
  }
  GLuint block = glGetUniformBlockIndex(p, "Frame");
  if (block != GL_INVALID_INDEX) glUniformBlockBinding(p, block, 0);
  return p;
}

Matrix4x4 Ortho(float halfW, float halfH, float n, float f) {
  Matrix4x4 p;
  p.m[0][0] = 1 / halfW;
  p.m[1][1] = 1 / halfH;
  p.m[2][2] = -2 / (f - n);
  p.m[3][2] = -(f + n) / (f - n);
  return p;
}

// The GL view of a pose looking along its +Z.
Matrix4x4 ViewOf(Vector3 pos, Quaternion rot) {
  Quaternion inv = Quaternion::Inverse(rot);
  Matrix4x4 r = Matrix4x4::TRS(Vector3::zero(), inv, Vector3::one());
  Vector3 t = inv * -pos;
  r.m[3][0] = t.x;
  r.m[3][1] = t.y;
  r.m[3][2] = t.z;
  for (int c = 0; c < 4; ++c) r.m[c][2] = -r.m[c][2];
  return r;
}

struct FlatVertex {
  Vector3 p;
  Color c;
};

// The "Frame" block of the shaders, laid out as std140.
struct FrameBlock {
  Matrix4x4 viewProj, lightViewProj;
  float sunDir[4], sunColor[4], skyAmbient[4], groundAmbient[4], fogColor[4], camPos[4], camForward[4],
      shadowColor[4], params[4], params2[4];
};
static_assert(sizeof(FrameBlock) == 72 * sizeof(float));

// What a lit variant is built with; the bits become the shaders' defines.
constexpr unsigned kSkinned = 1, kMainTex = 2, kEmissionMap = 4, kLit = 8, kShadows = 16;
constexpr unsigned kVariantCount = 32;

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
  std::array<LitProgram, 2> depth{};  // static, skinned
  GLuint flat = 0;
  GLuint frameUbo = 0;
  FrameBlock frame{};
  GLuint shadowFbo = 0, shadowTex = 0;
  GLuint flatVao = 0, flatVbo = 0;
  std::vector<FlatVertex> flatVerts;
  std::shared_ptr<Texture> white;
  std::vector<Renderer*> opaque, transparent;
  std::vector<ParticleBurst*> bursts;
  std::vector<Trail*> trails;
  std::array<Matrix4x4, kBoneCount> boneMats;
  UiLayer ui;
  float lastTime = 0;

  bool Init(GraphicsContext* c) {
    ctx = c;
    serial = GraphicsContext::Serial();
    lit = {};
    depth = {};
    std::string error;
    flat = Link("", shaders::kFlatVertex, shaders::kFlatFragment, &error);
    if (!flat) {
      Debug::LogError("renderer: a shader does not build: ", error);
      return false;
    }
    // The commonest variants are built now, so a broken driver shows at once.
    if (!Lit(kLit | kShadows | kMainTex) || !Depth(false)) return false;
    glGenBuffers(1, &frameUbo);
    glBindBuffer(GL_UNIFORM_BUFFER, frameUbo);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(FrameBlock), nullptr, GL_STREAM_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, frameUbo);

    glGenTextures(1, &shadowTex);
    glBindTexture(GL_TEXTURE_2D, shadowTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadowFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex, 0);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);

    glGenVertexArrays(1, &flatVao);
    glGenBuffers(1, &flatVbo);
    glBindVertexArray(flatVao);
    glBindBuffer(GL_ARRAY_BUFFER, flatVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(FlatVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(FlatVertex), reinterpret_cast<void*>(sizeof(Vector3)));
    glBindVertexArray(0);
    flatVerts.reserve(4096);
    opaque.reserve(512);
    transparent.reserve(64);
    white = Texture::Find("white");
    if (!ui.Init(c)) Debug::LogWarning("renderer: the canvas cannot be drawn");
    return true;
  }

  // A lit variant, built on first use: llvmpipe compiles its code at the
  // first draw anyway, so a variant no scene uses costs nothing.
  LitProgram* Build(LitProgram& p, unsigned bits, bool depthOnly) {
    if (p.id) return &p;
    if (p.tried) return nullptr;
    p.tried = true;
    std::string defines;
    if (bits & kSkinned) defines += "#define SKINNED 1\n";
    if (bits & kMainTex) defines += "#define MAIN_TEX 1\n";
    if (bits & kEmissionMap) defines += "#define EMISSION_MAP 1\n";
    if (bits & kLit) defines += "#define LIT 1\n";
    if (bits & kShadows) defines += "#define SHADOWS 1\n";
    if (depthOnly) defines += "#define DEPTH_ONLY 1\n";
    std::string error;
    p.id = Link(defines.c_str(), shaders::kLitVertex, depthOnly ? shaders::kDepthFragment : shaders::kLitFragment,
                &error);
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
    glUniform1i(L("uShadowMap"), 2);
    return &p;
  }
  LitProgram* Lit(unsigned bits) { return Build(lit[bits % kVariantCount], bits, false); }
  LitProgram* Depth(bool skinned) { return Build(depth[skinned], skinned ? kSkinned : 0, true); }

  void Shutdown() {
    if (!serial || GraphicsContext::Serial() != serial) return;  // the context went first, taking its objects
    for (const LitProgram& p : lit)
      if (p.id) glDeleteProgram(p.id);
    for (const LitProgram& p : depth)
      if (p.id) glDeleteProgram(p.id);
    glDeleteProgram(flat);
    glDeleteBuffers(1, &frameUbo);
    glDeleteFramebuffers(1, &shadowFbo);
    glDeleteTextures(1, &shadowTex);
    glDeleteVertexArrays(1, &flatVao);
    glDeleteBuffers(1, &flatVbo);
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
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, bone)));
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
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
      t->glVersion = t->version();
    }
    glBindTexture(GL_TEXTURE_2D, t->glId);
  }

  // The mesh a renderer draws and, for a skinned one, its bone matrices.
  Mesh* Prepare(Renderer* r, bool& skinned) {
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
    Upload(**mesh);
    return mesh->get();
  }

  void Collect() {
    opaque.clear();
    transparent.clear();
    bursts.clear();
    trails.clear();
    for (Component* c : Engine::Get().liveComponents()) {
      if (!c || !c->isActiveAndEnabled()) continue;
      if (auto* r = dynamic_cast<Renderer*>(c)) {
        bool t = false;
        for (const auto& m : r->materialList) t = t || (m && m->transparent);
        (t ? transparent : opaque).push_back(r);
      } else if (auto* b = dynamic_cast<ParticleBurst*>(c)) {
        if (b->isPlaying()) bursts.push_back(b);
      } else if (auto* tr = dynamic_cast<Trail*>(c)) {
        if (tr->pointCount() > 1) trails.push_back(tr);
      }
    }
  }

  // Draws a list with the variant each material needs; `shadows` adds the
  // shadow lookup to lit materials. Returns the draw calls made.
  int DrawRenderers(const std::vector<Renderer*>& list, bool depthPass, bool shadows, int& triangles) {
    int calls = 0;
    GLuint bound = 0;
    auto use = [&bound](const LitProgram* p) {
      if (p->id != bound) glUseProgram(bound = p->id);
    };
    for (Renderer* r : list) {
      if (depthPass && !r->castShadows) continue;
      bool skinned = false;
      Mesh* mesh = Prepare(r, skinned);
      if (!mesh) continue;
      Transform* t = r->transform();
      Matrix4x4 model = t->localToWorldMatrix();
      float n3[9];
      if (!skinned) {
        Vector3 s = t->lossyScale();
        auto inv = [](float v) { return std::fabs(v) > 1e-8f ? 1.0f / v : 0.0f; };
        Matrix4x4 n = Matrix4x4::TRS(Vector3::zero(), t->rotation(), {inv(s.x), inv(s.y), inv(s.z)});
        const float v[9] = {n.m[0][0], n.m[0][1], n.m[0][2], n.m[1][0], n.m[1][1], n.m[1][2], n.m[2][0], n.m[2][1], n.m[2][2]};
        std::copy(v, v + 9, n3);
      }
      // The per-object values go to whichever variant draws a submesh; a
      // renderer's submeshes mostly share one, so they are sent once.
      const LitProgram* loaded = nullptr;
      auto load = [&](const LitProgram* p) {
        use(p);
        if (p == loaded) return;
        loaded = p;
        if (skinned) {
          glUniformMatrix4fv(p->bones, kBoneCount, GL_FALSE, &boneMats[0].m[0][0]);
        } else {
          glUniformMatrix4fv(p->model, 1, GL_FALSE, &model.m[0][0]);
          if (p->normalMat >= 0) glUniformMatrix3fv(p->normalMat, 1, GL_FALSE, n3);
        }
      };
      // A mirrored transform turns the winding round.
      float det = model.m[0][0] * (model.m[1][1] * model.m[2][2] - model.m[2][1] * model.m[1][2]) -
                  model.m[1][0] * (model.m[0][1] * model.m[2][2] - model.m[2][1] * model.m[0][2]) +
                  model.m[2][0] * (model.m[0][1] * model.m[1][2] - model.m[1][1] * model.m[0][2]);
      bool mirrored = !skinned && det < 0;
      if (mirrored) glFrontFace(GL_CCW);
      glBindVertexArray(mesh->vao);
      for (int i = 0; i < mesh->subMeshCount(); ++i) {
        const Mesh::SubMesh& sm = mesh->subMeshes[size_t(i)];
        if (sm.count == 0) continue;
        if (depthPass) {
          const LitProgram* p = Depth(skinned);
          if (!p) break;
          load(p);
        } else {
          const auto& mats = r->materialList;
          const Material* mat = mats.empty() ? nullptr : mats[size_t(std::min(i, int(mats.size()) - 1))].get();
          Material::Resolved res = mat ? mat->resolved() : Material::Resolved{};
          bool lit = !(mat && mat->unlit);
          unsigned bits = (skinned ? kSkinned : 0) | (res.mainTex && res.mainTexOpacity > 0 ? kMainTex : 0) |
                          (res.emissionMap ? kEmissionMap : 0) | (lit ? kLit : 0) | (lit && shadows ? kShadows : 0);
          const LitProgram* p = Lit(bits);
          if (!p) continue;
          load(p);
          glUniform4f(p->color, res.color.r, res.color.g, res.color.b, res.color.a);
          glUniform4f(p->emission, res.emission.r, res.emission.g, res.emission.b, 1);
          if (bits & kMainTex) {
            glUniform1f(p->mainTexOpacity, res.mainTexOpacity);
            Bind(res.mainTex, 0);
          }
          if (bits & kEmissionMap) Bind(res.emissionMap, 1);
        }
        glDrawElements(GL_TRIANGLES, GLsizei(sm.count), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(size_t(sm.first) * 4));
        triangles += int(sm.count / 3);
        ++calls;
      }
      if (mirrored) glFrontFace(GL_CW);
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
RenderSystem::~RenderSystem() { impl_->Shutdown(); }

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
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (cam) {
    I.Collect();
    Light* sun = Light::sun();
    Vector3 sunFwd = sun ? sun->transform()->forward() : Vector3(0.3f, -1, 0.4f).normalized();
    Matrix4x4 view = cam->worldToCameraMatrix(), proj = cam->projectionMatrix();
    Matrix4x4 viewProj = proj * view;

    // The shadow map covers a square in front of the camera, snapped to its
    // texels so shadows do not crawl as the camera moves.
    float shadowStrength = sun && sun->shadows && rs.shadows ? sun->shadowStrength : 0.0f;
    float half = rs.shadowDistance * 0.6f;
    Quaternion lightRot = Quaternion::LookRotation(sunFwd, std::fabs(sunFwd.y) > 0.99f ? Vector3::forward() : Vector3::up());
    Vector3 centre = cam->transform()->position() + cam->transform()->forward() * (rs.shadowDistance * 0.45f);
    Vector3 lc = Quaternion::Inverse(lightRot) * centre;
    float texel = 2 * half / kShadowSize;
    lc.x = std::floor(lc.x / texel) * texel;
    lc.y = std::floor(lc.y / texel) * texel;
    centre = lightRot * lc;
    Matrix4x4 lightViewProj = Ortho(half, half, 0.5f, 300.0f) * ViewOf(centre - sunFwd * 150.0f, lightRot);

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
    f.lightViewProj = lightViewProj;
    Vector3 toSun = -sunFwd;
    put(f.sunDir, toSun.x, toSun.y, toSun.z, 0);
    Color sunColor = sun ? sun->color * sun->intensity : Color{0.9f, 0.9f, 0.9f, 1};
    put(f.sunColor, sunColor.r, sunColor.g, sunColor.b, 1);
    put(f.skyAmbient, rs.skyAmbient.r, rs.skyAmbient.g, rs.skyAmbient.b, 1);
    put(f.groundAmbient, rs.groundAmbient.r, rs.groundAmbient.g, rs.groundAmbient.b, 1);
    put(f.fogColor, rs.fogColor.r, rs.fogColor.g, rs.fogColor.b, 1);
    Vector3 cp = cam->transform()->position(), cf = cam->transform()->forward();
    put(f.camPos, cp.x, cp.y, cp.z, 1);
    put(f.camForward, cf.x, cf.y, cf.z, 0);
    Color sc = Shader::GetGlobalColor("_UNOShaderShadowColor");
    put(f.shadowColor, sc.r, sc.g, sc.b, sc.a);
    put(f.params, rs.fogStart, rs.fogEnd, shadowStrength, Shader::GetGlobalFloat("_UNOShaderShadowFalloff"));
    put(f.params2, Shader::GetGlobalFloat("_UNOShaderLightmapOpacity"), 0, 0, 0);
    glBindBuffer(GL_UNIFORM_BUFFER, I.frameUbo);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(FrameBlock), &f);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, I.frameUbo);

    if (shadowStrength > 0) {
      glBindFramebuffer(GL_FRAMEBUFFER, I.shadowFbo);
      glViewport(0, 0, kShadowSize, kShadowSize);
      glClear(GL_DEPTH_BUFFER_BIT);
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(1.5f, 2.0f);
      int tris = 0;
      drawCalls_ += I.DrawRenderers(I.opaque, true, false, tris);
      triangles_ += tris;
      glDisable(GL_POLYGON_OFFSET_FILL);
      ctx->BindTarget();
    }

    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, I.shadowTex);
    const bool shadows = shadowStrength > 0;
    int tris = 0;
    drawCalls_ += I.DrawRenderers(I.opaque, false, shadows, tris);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    drawCalls_ += I.DrawRenderers(I.transparent, false, shadows, tris);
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
  }
  I.ui.Draw(dt > 0 ? dt : 1.0f / 60.0f);
}

ENDZONE_SYSTEM(RenderSystem, SystemOrder::Render);

}  // namespace endzone
