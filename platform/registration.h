// Registration: how a component type becomes known by name to scene files,
// Invoke, buttons and rig events. Part of the engine's public API; include it
// in the component's .cpp only.
//
//   ENDZONE_REGISTER(Shuttle, t) {
//     t.Field("speed", &Shuttle::speed);
//     t.Op("Reverse", &Shuttle::Reverse);
//   }
//   ENDZONE_REGISTER_DERIVED(BoxCollider, Collider, t) { ... }  // inherits Collider's
//   ENDZONE_ENUM(Condition, {{"newLevel", 0}, {"RetryLevel", 1}})
//
// Field types with a codec: bool, int, float, std::string, Vector2, Vector3,
// Quaternion (Euler degrees [x,y,z] or [x,y,z,w]), Color ([r,g,b(,a)] or
// "#rrggbb(aa)"), registered enums (member name or number), Ref<T> (scene
// reference "id" or "id/child/path"), and std::vector of any of these.
// Another kind adds a codec by specialising FieldCodec<T>.
#pragma once

#include "platform/engine.h"
#include "platform/json.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace endzone {

template <class T, class Enable = void>
struct FieldCodec;

template <>
struct FieldCodec<bool> {
  static std::string Name() { return "bool"; }
  static void Read(const Json& j, bool& v, FieldReader& r) {
    if (!j.is_boolean()) r.Fail(j, "expected true or false");
    v = j.get<bool>();
  }
  static Json Write(const bool& v) { return v; }
};

template <>
struct FieldCodec<int> {
  static std::string Name() { return "int"; }
  static void Read(const Json& j, int& v, FieldReader& r) {
    if (!j.is_number_integer()) r.Fail(j, "expected a whole number");
    int64_t x = j.get<int64_t>();
    if (x < INT32_MIN || x > INT32_MAX) r.Fail(j, "the number does not fit a 32-bit integer");
    v = int(x);
  }
  static Json Write(const int& v) { return v; }
};

namespace detail {
// A number past float's range would turn into infinity, and a body into NaN
// from its first step.
inline float ToFloat(const Json& j, FieldReader& r) {
  const double d = j.get<double>();
  if (!(std::fabs(d) <= double(std::numeric_limits<float>::max())))
    r.Fail(j, "the number is beyond the range of a float");
  return float(d);
}
}  // namespace detail

template <>
struct FieldCodec<float> {
  static std::string Name() { return "float"; }
  static void Read(const Json& j, float& v, FieldReader& r) {
    if (!j.is_number()) r.Fail(j, "expected a number");
    v = detail::ToFloat(j, r);
  }
  static Json Write(const float& v) { return v; }
};

template <>
struct FieldCodec<std::string> {
  static std::string Name() { return "string"; }
  static void Read(const Json& j, std::string& v, FieldReader& r) {
    if (!j.is_string()) r.Fail(j, "expected a string");
    v = j.get<std::string>();
  }
  static Json Write(const std::string& v) { return v; }
};

namespace detail {
template <size_t N>
void ReadFloats(const Json& j, float (&out)[N], size_t minCount, FieldReader& r, const char* what) {
  if (!j.is_array() || j.size() < minCount || j.size() > N) r.Fail(j, std::string("expected ") + what);
  for (size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_number()) r.Fail(j[i], std::string("expected ") + what);
    out[i] = ToFloat(j[i], r);
  }
}
}  // namespace detail

template <>
struct FieldCodec<Vector2> {
  static std::string Name() { return "Vector2"; }
  static void Read(const Json& j, Vector2& v, FieldReader& r) {
    float f[2] = {0, 0};
    detail::ReadFloats(j, f, 2, r, "[x, y]");
    v = {f[0], f[1]};
  }
  static Json Write(const Vector2& v) { return Json::array({v.x, v.y}); }
};

template <>
struct FieldCodec<Vector3> {
  static std::string Name() { return "Vector3"; }
  static void Read(const Json& j, Vector3& v, FieldReader& r) {
    float f[3] = {0, 0, 0};
    detail::ReadFloats(j, f, 3, r, "[x, y, z]");
    v = {f[0], f[1], f[2]};
  }
  static Json Write(const Vector3& v) { return Json::array({v.x, v.y, v.z}); }
};

template <>
struct FieldCodec<Quaternion> {
  static std::string Name() { return "Quaternion"; }
  static void Read(const Json& j, Quaternion& v, FieldReader& r) {
    float f[4] = {0, 0, 0, 1};
    detail::ReadFloats(j, f, 3, r, "Euler degrees [x, y, z] or a quaternion [x, y, z, w]");
    if (j.size() == 3) {
      v = Quaternion::Euler(f[0], f[1], f[2]);
      return;
    }
    // In double: the squares of large parts overflow a float.
    const double m = std::sqrt(double(f[0]) * f[0] + double(f[1]) * f[1] + double(f[2]) * f[2] + double(f[3]) * f[3]);
    if (!(m > 1e-12)) r.Fail(j, "a quaternion [x, y, z, w] cannot be all zeros");
    v = Quaternion{float(f[0] / m), float(f[1] / m), float(f[2] / m), float(f[3] / m)};
  }
  static Json Write(const Quaternion& v) {
    Vector3 e = v.eulerAngles();
    return Json::array({e.x, e.y, e.z});
  }
};

bool ParseHexColor(std::string_view s, Color& out);

template <>
struct FieldCodec<Color> {
  static std::string Name() { return "Color"; }
  static void Read(const Json& j, Color& v, FieldReader& r) {
    if (j.is_string()) {
      if (!ParseHexColor(j.get<std::string>(), v)) r.Fail(j, "expected a colour \"#rrggbb\" or \"#rrggbbaa\"");
      return;
    }
    float f[4] = {0, 0, 0, 1};
    detail::ReadFloats(j, f, 3, r, "a colour [r, g, b] or [r, g, b, a] in 0..1, or \"#rrggbb\"");
    v = {f[0], f[1], f[2], f[3]};
  }
  static Json Write(const Color& v) { return Json::array({v.r, v.g, v.b, v.a}); }
};

template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static const EnumInfo* Info() { return Registry::FindEnum(std::type_index(typeid(E))); }
  static std::string Name() { return Info() ? Info()->name : std::string("enum"); }
  static void Read(const Json& j, E& v, FieldReader& r) {
    const EnumInfo* info = Info();
    int out = 0;
    OpArg a = j.is_string() ? OpArg(j.get<std::string>()) : j.is_number_integer() ? OpArg(j.get<int>()) : OpArg();
    if (!info || !info->Parse(a, out)) {
      std::string names;
      if (info)
        for (const auto& m : info->members) names += (names.empty() ? "" : ", ") + m.first;
      r.Fail(j, "expected one of: " + names);
    }
    v = static_cast<E>(out);
  }
  static Json Write(const E& v) {
    const EnumInfo* info = Info();
    return info ? Json(std::string(info->NameOf(int(v)))) : Json(int(v));
  }
};

template <class T>
struct FieldCodec<Ref<T>> {
  static std::string Name() {
    const TypeInfo* t = Registry::Find(std::type_index(typeid(T)));
    return "Ref<" + (t ? t->name : std::string(std::is_same_v<T, GameObject> ? "GameObject" : "?")) + ">";
  }
  static void Read(const Json& j, Ref<T>& v, FieldReader& r) {
    if (j.is_null()) {
      v = nullptr;
      return;
    }
    if (!j.is_string()) r.Fail(j, "expected a reference \"id\" or \"id/child/path\", or null");
    r.ResolveLater(j, j.get<std::string>(), [&v](GameObject* go) -> std::string {
      if constexpr (std::is_same_v<T, GameObject>) {
        v = go;
      } else {
        T* c = go->GetComponent<T>();
        if (!c) return "'" + go->name + "' has no " + Name().substr(4, Name().size() - 5);
        v = c;
      }
      return {};
    });
  }
  static Json Write(const Ref<T>& v) { return v ? Json(v->name()) : Json(nullptr); }
};

template <>
struct FieldCodec<Ref<GameObject>> {
  static std::string Name() { return "Ref<GameObject>"; }
  static void Read(const Json& j, Ref<GameObject>& v, FieldReader& r) {
    if (j.is_null()) {
      v = nullptr;
      return;
    }
    if (!j.is_string()) r.Fail(j, "expected a reference \"id\" or \"id/child/path\", or null");
    r.ResolveLater(j, j.get<std::string>(), [&v](GameObject* go) -> std::string {
      v = go;
      return {};
    });
  }
  static Json Write(const Ref<GameObject>& v) { return v ? Json(v->name) : Json(nullptr); }
};

template <class T>
struct FieldCodec<std::vector<T>> {
  static std::string Name() { return "list of " + FieldCodec<T>::Name(); }
  static void Read(const Json& j, std::vector<T>& v, FieldReader& r) {
    if (!j.is_array()) r.Fail(j, "expected a list");
    v.clear();
    v.resize(j.size());  // sized first: references resolve into the elements later
    for (size_t i = 0; i < j.size(); ++i) FieldCodec<T>::Read(j[i], v[i], r);
  }
  static Json Write(const std::vector<T>& v) {
    Json a = Json::array();
    for (const auto& e : v) a.push_back(FieldCodec<T>::Write(e));
    return a;
  }
};

namespace detail {
template <class A>
struct OpArgOf;
template <>
struct OpArgOf<int> {
  static constexpr ArgKind kind = ArgKind::Int;
};
template <>
struct OpArgOf<float> {
  static constexpr ArgKind kind = ArgKind::Float;
};
template <>
struct OpArgOf<bool> {
  static constexpr ArgKind kind = ArgKind::Bool;
};
template <>
struct OpArgOf<std::string> {
  static constexpr ArgKind kind = ArgKind::String;
};

template <class A>
A ConvertArg(const OpArg& a, const EnumInfo* info) {
  if constexpr (std::is_enum_v<A>) {
    int v = 0;
    if (info) info->Parse(a, v);
    return static_cast<A>(v);
  } else if constexpr (std::is_same_v<A, std::string>) {
    if (auto* s = std::get_if<std::string>(&a)) return *s;
    return {};
  } else {
    if (auto* i = std::get_if<int>(&a)) return static_cast<A>(*i);
    if (auto* f = std::get_if<float>(&a)) return static_cast<A>(*f);
    if (auto* b = std::get_if<bool>(&a)) return static_cast<A>(*b);
    return A{};
  }
}
}  // namespace detail

template <class T>
class TypeBuilder {
 public:
  explicit TypeBuilder(TypeInfo& info) : info_(info) {}

  template <class F>
  TypeBuilder& Field(std::string name, F T::*member) {
    using Codec = FieldCodec<F>;
    info_.fields.push_back(FieldInfo{
        std::move(name), &Codec::Name,
        [member](Component* c, const Json& j, FieldReader& r) { Codec::Read(j, static_cast<T*>(c)->*member, r); },
        [member](const Component* c) { return Codec::Write(static_cast<const T*>(c)->*member); },
        std::type_index(typeid(F)), [member](Component* c) -> void* { return &(static_cast<T*>(c)->*member); }});
    return *this;
  }

  TypeBuilder& Op(std::string name, void (T::*fn)()) {
    info_.ops.push_back(OpInfo{std::move(name), ArgKind::None, typeid(void),
                               [fn](Component* c, const OpArg&) { (static_cast<T*>(c)->*fn)(); }});
    return *this;
  }

  template <class A>
  TypeBuilder& Op(std::string name, void (T::*fn)(A)) {
    using Plain = std::remove_cvref_t<A>;
    ArgKind kind;
    if constexpr (std::is_enum_v<Plain>)
      kind = ArgKind::Enum;
    else
      kind = detail::OpArgOf<Plain>::kind;
    // Enums are looked up at call time: their registration may come later.
    info_.ops.push_back(
        OpInfo{std::move(name), kind, std::type_index(typeid(Plain)), [fn](Component* c, const OpArg& a) {
                 const EnumInfo* info = Registry::FindEnum(std::type_index(typeid(Plain)));
                 (static_cast<T*>(c)->*fn)(detail::ConvertArg<Plain>(a, info));
               }});
    return *this;
  }

  TypeInfo& info() { return info_; }

 private:
  TypeInfo& info_;
};

namespace detail {
template <class T>
struct Registrar {
  Registrar(const char* name, void (*describe)(TypeBuilder<T>&), std::type_index base) {
    TypeInfo& info = Registry::Add(name, std::type_index(typeid(T)));
    if constexpr (std::is_default_constructible_v<T>) info.create = [] { return std::make_unique<T>(); };
    info.baseType = base;
    TypeBuilder<T> b(info);
    describe(b);
  }
};
struct EnumRegistrar {
  EnumRegistrar(const char* name, std::type_index type, std::vector<std::pair<std::string, int>> members) {
    Registry::AddEnum(name, type).members = std::move(members);
  }
};
}  // namespace detail

}  // namespace endzone

#define ENDZONE_REGISTER_DERIVED(Type, Base, builder)                                                                 \
  static void Describe_##Type(::endzone::TypeBuilder<Type>& builder);                                                 \
  static ::endzone::detail::Registrar<Type> registrar_##Type(#Type, &Describe_##Type, std::type_index(typeid(Base))); \
  static void Describe_##Type(::endzone::TypeBuilder<Type>& builder)

#define ENDZONE_REGISTER(Type, builder) ENDZONE_REGISTER_DERIVED(Type, void, builder)

#define ENDZONE_ENUM(Type, ...) \
  static ::endzone::detail::EnumRegistrar enum_registrar_##Type(#Type, std::type_index(typeid(Type)), __VA_ARGS__);
