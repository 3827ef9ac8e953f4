/*
 * Stores material properties by name, keeps a library of shared materials, and reads and writes
 * the material, mesh and texture fields of scenes as JSON. The property setters go through Touch
 * and then Resolve, which caches the few values the renderer needs at each draw. The library is
 * built once, on first use, from a default and the registered makers, so registration has to come
 * first. A scene field either names a library entry and shares it, or lists properties that pass
 * through the same setters onto a new material.
 */
#include <functional>
#include <map>

#include "platform/json.h"
#include "platform/rendering.h"

namespace endzone {

// ---------------------------------------------------------------------------
// Material

Material::Prop* Material::FindProp(std::string_view n) {
  // The result points into props_, so adding a property can invalidate it.
  for (Prop& p : props_)
    if (p.name == n) return &p;
  return nullptr;
}
const Material::Prop* Material::FindProp(std::string_view n) const {
  for (const Prop& p : props_)
    if (p.name == n) return &p;
  return nullptr;
}
// Finds or adds the entry and stamps it with the new kind. A name has one kind at a time: after
// SetColor("x", c) and SetFloat("x", 2), GetColor("x") gives black, though the old colour is still
// stored. Callers must run Resolve once the value is written.
Material::Prop& Material::Touch(std::string_view n, Kind k) {
  Prop* p = FindProp(n);
  if (!p) {
    props_.push_back(Prop{std::string(n), k, Color::black(), 0, nullptr});
    p = &props_.back();
  }
  p->kind = k;
  return *p;
}

void Material::SetColor(std::string_view prop, Color c) {
  Touch(prop, Kind::Color).color = c;
  Resolve();
}
Color Material::GetColor(std::string_view prop) const {
  const Prop* p = FindProp(prop);
  return p && p->kind == Kind::Color ? p->color : Color::black();
}
void Material::SetFloat(std::string_view prop, float v) {
  Touch(prop, Kind::Float).value = v;
  Resolve();
}
float Material::GetFloat(std::string_view prop) const {
  const Prop* p = FindProp(prop);
  return p && p->kind == Kind::Float ? p->value : 0.0f;
}
void Material::SetTexture(std::string_view prop, std::shared_ptr<Texture> t) {
  Touch(prop, Kind::Texture).texture = std::move(t);
  Resolve();
}
std::shared_ptr<Texture> Material::GetTexture(std::string_view prop) const {
  const Prop* p = FindProp(prop);
  return p && p->kind == Kind::Texture ? p->texture : nullptr;
}
// Ignores the kind, so a getter of another kind can still return its fallback when this is true.
bool Material::HasProperty(std::string_view prop) const {
  return FindProp(prop) != nullptr;
}

// Starts from a fresh Resolved, so a property that is absent or has changed kind falls back to the
// default there. The texture pointers are raw and props_ holds the owning references: without a
// new Resolve after each change, a replaced texture could leave one dangling.
void Material::Resolve() {
  Resolved r;
  if (const Prop* p = FindProp("_Color"); p && p->kind == Kind::Color) r.color = p->color;
  if (const Prop* p = FindProp("_EmissionColor"); p && p->kind == Kind::Color) r.emission = p->color;
  if (const Prop* p = FindProp("_MainTexOpacity"); p && p->kind == Kind::Float) r.mainTexOpacity = p->value;
  if (const Prop* p = FindProp("_MainTex"); p && p->kind == Kind::Texture) r.mainTex = p->texture.get();
  if (const Prop* p = FindProp("_EmissionMap"); p && p->kind == Kind::Texture) r.emissionMap = p->texture.get();
  resolved_ = r;
}

namespace {

std::vector<std::function<std::vector<MaterialPtr>()>>& Additions() {
  static std::vector<std::function<std::vector<MaterialPtr>()>> v;
  return v;
}

// Makers run in order of registration, and a later material replaces an earlier one of the same
// name, "Default" included. A maker must return no null entries, since name() is read from each,
// and must not call Find or LibraryNames, which would re-enter this initialisation.
std::map<std::string, MaterialPtr, std::less<>>& Library() {
  static std::map<std::string, MaterialPtr, std::less<>> lib = [] {
    std::map<std::string, MaterialPtr, std::less<>> l;
    auto defaults = std::make_shared<Material>("Default");
    defaults->SetColor("_Color", {0.8f, 0.8f, 0.8f, 1});
    // At opacity 0 the renderer picks a shader variant without the main texture.
    defaults->SetFloat("_MainTexOpacity", 0.0f);
    l.emplace(defaults->name(), defaults);
    for (const auto& make : Additions())
      for (MaterialPtr m : make()) l.insert_or_assign(m->name(), m);
    return l;
  }();
  return lib;
}

// One map per kind, so a name can hold a colour, a float and a texture at once.
struct Globals {
  std::map<std::string, Color, std::less<>> colors;
  std::map<std::string, float, std::less<>> floats;
  std::map<std::string, std::shared_ptr<Texture>, std::less<>> textures;
};
Globals& G() {
  static Globals g;
  return g;
}

}  // namespace

std::vector<std::string> Material::LibraryNames() {
  std::vector<std::string> out;
  for (const auto& [name, m] : Library()) out.push_back(name);
  return out;
}

// Only stores the maker: one added after the library is built is never run.
void Material::AddToLibrary(std::function<std::vector<MaterialPtr>()> make) {
  Additions().push_back(std::move(make));
}

// Hands out the library's own object, so a change made through it shows wherever that material is
// used.
MaterialPtr Material::Find(std::string_view name) {
  auto& lib = Library();
  auto it = lib.find(name);
  return it == lib.end() ? nullptr : it->second;
}

namespace Shader {
void SetGlobalColor(std::string_view name, Color c) {
  G().colors.insert_or_assign(std::string(name), c);
}
void SetGlobalFloat(std::string_view name, float v) {
  G().floats.insert_or_assign(std::string(name), v);
}
void SetGlobalTexture(std::string_view name, std::shared_ptr<Texture> t) {
  G().textures.insert_or_assign(std::string(name), std::move(t));
}
Color GetGlobalColor(std::string_view name) {
  auto it = G().colors.find(name);
  return it == G().colors.end() ? Color::black() : it->second;
}
float GetGlobalFloat(std::string_view name) {
  auto it = G().floats.find(name);
  return it == G().floats.end() ? 0.0f : it->second;
}
}  // namespace Shader

namespace RenderSettings {
// The reference is mutable and the renderer reads it anew each frame, so an edit shows in the next
// one.
Values& values() {
  static Values v;
  return v;
}
}  // namespace RenderSettings

// ---------------------------------------------------------------------------
// Scene fields

void FieldCodec<std::shared_ptr<Material>>::Read(const Json& j, std::shared_ptr<Material>& v, FieldReader& r) {
  if (j.is_null()) {
    v = nullptr;
    return;
  }
  if (j.is_string()) {
    v = Material::Find(j.get<std::string>());
    if (!v) r.Fail(j, "unknown material \"" + j.get<std::string>() + "\"");
    return;
  }
  if (!j.is_object()) r.Fail(j, "a material is a name or {\"_Color\": [r, g, b, a], ...}");
  MaterialPtr base;
  if (j.contains("base")) {
    if (!j["base"].is_string() || !(base = Material::Find(j["base"].get<std::string>())))
      r.Fail(j["base"], "\"base\" names a library material");
  }
  // The copy keeps the overrides below off the library material, which other fields may share.
  auto m = base ? std::make_shared<Material>(*base) : std::make_shared<Material>("inline");
  for (const auto& [key, val] : j.items()) {
    if (key == "base") continue;
    if (key == "unlit" || key == "transparent") {
      if (!val.is_boolean()) r.Fail(val, "\"" + key + "\" is true or false");
      (key == "unlit" ? m->unlit : m->transparent) = val.get<bool>();
    } else if (val.is_array()) {
      Color c;
      FieldCodec<Color>::Read(val, c, r);
      m->SetColor(key, c);
      // Alpha below 1, as in [1, 0, 0, 0.5], needs the blended pass, which the renderer chooses by
      // this flag. Alpha 1 does not clear a flag copied from the base, and a "transparent" key
      // read later overrides this.
      if (key == "_Color" && c.a < 1.0f) m->transparent = true;
    } else if (val.is_number()) {
      float f = 0;
      FieldCodec<float>::Read(val, f, r);
      m->SetFloat(key, f);
    } else if (val.is_string()) {
      auto t = Texture::Find(val.get<std::string>());
      if (!t) r.Fail(val, "unknown texture \"" + val.get<std::string>() + "\"");
      m->SetTexture(key, t);
      // Shows the texture even over a base with opacity 0, such as "Default". The test is on j,
      // not m, so an opacity in the same object wins whatever the key order, while one from the
      // base does not.
      if (key == "_MainTex" && !j.contains("_MainTexOpacity")) m->SetFloat("_MainTexOpacity", 1.0f);
    } else {
      r.Fail(val, "a material property is a colour [r, g, b, a], a number or a texture name");
    }
  }
  v = m;
}
void FieldCodec<std::shared_ptr<Material>>::Write(const std::shared_ptr<Material>& v, Json& out) {
  out = v ? Json(v->name()) : Json(nullptr);
}

void FieldCodec<std::shared_ptr<Mesh>>::Read(const Json& j, std::shared_ptr<Mesh>& v, FieldReader& r) {
  if (j.is_null()) {
    v = nullptr;
    return;
  }
  if (!j.is_string()) r.Fail(j, "a mesh is a built-in mesh name");
  // Find caches what it makes, so fields with the same name share one mesh. Names registered
  // through AddBuiltIn work here too.
  v = Mesh::Find(j.get<std::string>());
  if (!v) r.Fail(j, "unknown mesh \"" + j.get<std::string>() + "\"");
}
void FieldCodec<std::shared_ptr<Mesh>>::Write(const std::shared_ptr<Mesh>& v, Json& out) {
  out = v ? Json(v->name) : Json(nullptr);
}

void FieldCodec<std::shared_ptr<Texture>>::Read(const Json& j, std::shared_ptr<Texture>& v, FieldReader& r) {
  if (j.is_null()) {
    v = nullptr;
    return;
  }
  if (!j.is_string()) r.Fail(j, "a texture is a generated texture name");
  v = Texture::Find(j.get<std::string>());
  // A null from Find means an unknown name; a field left empty on purpose is JSON null and has
  // returned above.
  if (!v) r.Fail(j, "unknown texture \"" + j.get<std::string>() + "\"");
}
void FieldCodec<std::shared_ptr<Texture>>::Write(const std::shared_ptr<Texture>& v, Json& out) {
  out = v ? Json(v->name()) : Json(nullptr);
}

}  // namespace endzone
