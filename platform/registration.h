// Registration: how a component type becomes known by name to scene files,
// Invoke, buttons and rig events. Part of the engine's public API; include it
// in the component's .cpp only.
//
//   ENDZONE_REGISTER(Shuttle, t) {
//     t.Field("speed", &Shuttle::speed, "travel speed in metres per second");
//     t.Op("Reverse", &Shuttle::Reverse, "turns back towards the other end");
//   }
//   ENDZONE_REGISTER_DERIVED(BoxCollider, Collider, t) { ... }  // inherits Collider's
//   ENDZONE_ENUM(Condition, {{"newLevel", 0}, {"RetryLevel", 1}})
//
// Field types with a codec: bool, int, float, std::string, Vector2, Vector3,
// Quaternion (Euler degrees [x,y,z] or [x,y,z,w]), Color ([r,g,b(,a)] or
// "#rrggbb(aa)"), registered enums (member name or number), Ref<T> (scene
// reference "id" or "id/child/path"), and std::vector of any of these.
// Another kind adds a codec by specialising FieldCodec<T> (see below).
#pragma once

#include "platform/engine.h"

#include <functional>
#include <type_traits>

namespace endzone {

// Reads a field from its scene value (r.Fail on a wrong one) and writes it
// back into `out`. The plain kinds' codecs are compiled once, in the engine:
// registering a component needs no JSON parser, which would double the
// compile time of every file that registers one. A codec that builds JSON
// itself includes platform/json.h in its .cpp.
template <class T, class Enable = void>
struct FieldCodec;

#define ENDZONE_PLAIN_CODEC(T, name)                       \
  template <>                                              \
  struct FieldCodec<T> {                                   \
    static std::string Name() { return name; }             \
    static void Read(const Json& j, T& v, FieldReader& r); \
    static void Write(const T& v, Json& out);              \
  };
ENDZONE_PLAIN_CODEC(bool, "bool")
ENDZONE_PLAIN_CODEC(int, "int")
ENDZONE_PLAIN_CODEC(float, "float")
ENDZONE_PLAIN_CODEC(std::string, "string")
ENDZONE_PLAIN_CODEC(Vector2, "Vector2")
ENDZONE_PLAIN_CODEC(Vector3, "Vector3")
ENDZONE_PLAIN_CODEC(Quaternion, "Quaternion")
ENDZONE_PLAIN_CODEC(Color, "Color")
ENDZONE_PLAIN_CODEC(Ref<GameObject>, "Ref<GameObject>")
#undef ENDZONE_PLAIN_CODEC

bool ParseHexColor(std::string_view s, Color& out);

// What the templated codecs below need of a JSON value, out of line.
namespace detail {
int ReadEnum(const Json& j, const EnumInfo* info, FieldReader& r);
void WriteEnum(const EnumInfo* info, int v, Json& out);
// False for null; otherwise `set` runs once the scene's objects exist.
bool ReadReference(const Json& j, FieldReader& r, std::function<std::string(GameObject*)> set);
void WriteNull(Json& out);
size_t ReadListSize(const Json& j, FieldReader& r);
const Json& ListElement(const Json& j, size_t i);
void StartList(Json& out);
Json& AddToList(Json& out);  // a new null element
}  // namespace detail

template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static const EnumInfo* Info() { return Registry::FindEnum(std::type_index(typeid(E))); }
  static std::string Name() { return Info() ? Info()->name : std::string("enum"); }
  static void Read(const Json& j, E& v, FieldReader& r) { v = static_cast<E>(detail::ReadEnum(j, Info(), r)); }
  static void Write(const E& v, Json& out) { detail::WriteEnum(Info(), int(v), out); }
};

template <class T>
struct FieldCodec<Ref<T>> {
  static std::string Name() {
    const TypeInfo* t = Registry::Find(std::type_index(typeid(T)));
    return "Ref<" + (t ? t->name : std::string("?")) + ">";
  }
  static void Read(const Json& j, Ref<T>& v, FieldReader& r) {
    const bool set = detail::ReadReference(j, r, [&v](GameObject* go) -> std::string {
      T* c = go->GetComponent<T>();
      if (!c) return "'" + go->name + "' has no " + Name().substr(4, Name().size() - 5);
      v = c;
      return {};
    });
    if (!set) v = nullptr;
  }
  static void Write(const Ref<T>& v, Json& out) {
    if (v)
      FieldCodec<std::string>::Write(v->name(), out);
    else
      detail::WriteNull(out);
  }
};

template <class T>
struct FieldCodec<std::vector<T>> {
  static std::string Name() { return "list of " + FieldCodec<T>::Name(); }
  static void Read(const Json& j, std::vector<T>& v, FieldReader& r) {
    const size_t n = detail::ReadListSize(j, r);
    v.clear();
    v.resize(n);  // sized first: references resolve into the elements later
    for (size_t i = 0; i < n; ++i) FieldCodec<T>::Read(detail::ListElement(j, i), v[i], r);
  }
  static void Write(const std::vector<T>& v, Json& out) {
    detail::StartList(out);
    for (const auto& e : v) FieldCodec<T>::Write(e, detail::AddToList(out));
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

  // `description`: what the field means and its unit, one short line; a
  // test fails on a registered field without one.
  template <class F>
  TypeBuilder& Field(std::string name, F T::*member, std::string description = {}) {
    using Codec = FieldCodec<F>;
    info_.fields.push_back(FieldInfo{
        std::move(name), &Codec::Name,
        [member](Component* c, const Json& j, FieldReader& r) { Codec::Read(j, static_cast<T*>(c)->*member, r); },
        [member](const Component* c, Json& out) { Codec::Write(static_cast<const T*>(c)->*member, out); },
        std::type_index(typeid(F)), [member](Component* c) -> void* { return &(static_cast<T*>(c)->*member); },
        std::move(description)});
    return *this;
  }

  TypeBuilder& Op(std::string name, void (T::*fn)(), std::string description = {}) {
    info_.ops.push_back(OpInfo{std::move(name), ArgKind::None, typeid(void),
                               [fn](Component* c, const OpArg&) { (static_cast<T*>(c)->*fn)(); },
                               std::move(description)});
    return *this;
  }

  template <class A>
  TypeBuilder& Op(std::string name, void (T::*fn)(A), std::string description = {}) {
    using Plain = std::remove_cvref_t<A>;
    ArgKind kind;
    if constexpr (std::is_enum_v<Plain>)
      kind = ArgKind::Enum;
    else
      kind = detail::OpArgOf<Plain>::kind;
    // Enums are looked up at call time: their registration may come later.
    info_.ops.push_back(OpInfo{std::move(name), kind, std::type_index(typeid(Plain)),
                               [fn](Component* c, const OpArg& a) {
                                 const EnumInfo* info = Registry::FindEnum(std::type_index(typeid(Plain)));
                                 (static_cast<T*>(c)->*fn)(detail::ConvertArg<Plain>(a, info));
                               },
                               std::move(description)});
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
    info.calls = CallsOf<T>();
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
