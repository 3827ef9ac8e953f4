/*
 * Keeps the process-wide tables of component types and enums, and converts field values between
 * JSON and C++. Registrations fill the tables through Add and AddEnum; the lookups hand out
 * pointers to the stored records, or null for an unknown name or type. A FieldCodec pairs a Read,
 * which reports bad input through FieldReader::Fail and does not continue past it, with a Write.
 * Object references take a second step: Read queues a setter, which runs once the objects exist.
 */
#include "platform/engine/registry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "platform/engine.h"
#include "platform/json.h"
#include "platform/registration.h"

namespace endzone {
namespace {
// Constructed on first use: registrars run during static initialisation.
struct Tables {
  // The name maps own the records and the type maps point into them. Records sit behind
  // unique_ptr, so their addresses hold as the maps grow. std::less<> lets a string_view be looked
  // up without building a string.
  std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> byName;
  std::unordered_map<std::type_index, TypeInfo*> byType;
  std::map<std::string, std::unique_ptr<EnumInfo>, std::less<>> enumsByName;
  std::unordered_map<std::type_index, EnumInfo*> enumsByType;
};
Tables& tables() {
  static Tables t;
  return t;
}
}  // namespace

const TypeInfo* Registry::Find(std::string_view name) {
  auto& t = tables();
  auto it = t.byName.find(name);
  return it == t.byName.end() ? nullptr : it->second.get();
}

const TypeInfo* Registry::Find(std::type_index type) {
  auto& t = tables();
  auto it = t.byType.find(type);
  return it == t.byType.end() ? nullptr : it->second;
}

const EnumInfo* Registry::FindEnum(std::type_index type) {
  auto& t = tables();
  auto it = t.enumsByType.find(type);
  return it == t.enumsByType.end() ? nullptr : it->second;
}

// The map is ordered, so the list is sorted by name, whatever order the registrations ran in.
std::vector<const TypeInfo*> Registry::All() {
  std::vector<const TypeInfo*> out;
  for (auto& [n, info] : tables().byName) out.push_back(info.get());
  return out;
}

TypeInfo& Registry::Add(std::string name, std::type_index type) {
  auto& t = tables();
  // The name serves as the key here before it is moved from below. Registering a name again
  // returns the existing record with its fields and operations kept, and points the new type at
  // it.
  auto& slot = t.byName[name];
  if (!slot) slot = std::make_unique<TypeInfo>();
  slot->name = std::move(name);
  slot->type = type;
  t.byType[type] = slot.get();
  return *slot;
}

EnumInfo& Registry::AddEnum(std::string name, std::type_index type) {
  auto& t = tables();
  auto& slot = t.enumsByName[name];
  if (!slot) slot = std::make_unique<EnumInfo>();
  slot->name = std::move(name);
  t.enumsByType[type] = slot.get();
  return *slot;
}

const TypeInfo* TypeInfo::base() const {
  // void marks a type without a base. The lookup is made at each call because a base may register
  // after the type derived from it; until then this returns null.
  return baseType == std::type_index(typeid(void)) ? nullptr : Registry::Find(baseType);
}

const FieldInfo* TypeInfo::FindField(std::string_view n) const {
  // The type's own fields come first, so a field declared again in a derived type hides the base's
  // field of that name.
  for (const TypeInfo* t = this; t; t = t->base())
    for (const FieldInfo& f : t->fields)
      if (f.name == n) return &f;
  return nullptr;
}

const OpInfo* TypeInfo::FindOp(std::string_view n) const {
  for (const TypeInfo* t = this; t; t = t->base())
    for (const OpInfo& o : t->ops)
      if (o.name == n) return &o;
  return nullptr;
}

const EnumInfo* OpInfo::enumInfo() const {
  return Registry::FindEnum(enumType);
}

// A number must belong to a member too: with members 0 and 1, the int 2 is refused. On failure out
// is left as it was.
bool EnumInfo::Parse(const OpArg& arg, int& out) const {
  if (auto* s = std::get_if<std::string>(&arg)) {
    for (const auto& [n, v] : members)
      if (n == *s) {
        out = v;
        return true;
      }
    return false;
  }
  if (auto* i = std::get_if<int>(&arg)) {
    for (const auto& [n, v] : members)
      if (v == *i) {
        out = v;
        return true;
      }
  }
  return false;
}

std::string_view EnumInfo::NameOf(int value) const {
  for (const auto& [n, v] : members)
    if (v == value) return n;
  return {};
}

bool OpInfo::Accepts(const OpArg& a) const {
  switch (arg) {
    case ArgKind::None:
      return std::holds_alternative<std::monostate>(a);
    // Either number type suits an Int or Float operation; a bool is a separate alternative of the
    // variant and does not.
    case ArgKind::Int:
    case ArgKind::Float:
      return std::holds_alternative<int>(a) || std::holds_alternative<float>(a);
    case ArgKind::Bool:
      return std::holds_alternative<bool>(a);
    case ArgKind::String:
      return std::holds_alternative<std::string>(a);
    case ArgKind::Enum: {
      const EnumInfo* e = enumInfo();
      int v = 0;
      return e && e->Parse(a, v);
    }
  }
  return false;
}

bool ParseHexColor(std::string_view s, Color& out) {
  if (s.empty() || s[0] != '#' || (s.size() != 7 && s.size() != 9)) return false;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  float ch[4] = {0, 0, 0, 1};
  // "#ff8000" stops after three pairs, since 7 < 7 fails, and alpha keeps its 1; nine characters
  // give a fourth pair. The pair 80 is 8 * 16 + 0 = 128, or about 0.502. The colour is stored
  // after the loop, so a bad digit leaves out unchanged.
  for (size_t i = 0; i * 2 + 1 < s.size(); ++i) {
    int hi = hex(s[1 + i * 2]), lo = hex(s[2 + i * 2]);
    if (hi < 0 || lo < 0) return false;
    ch[i] = float(hi * 16 + lo) / 255.0f;
  }
  out = {ch[0], ch[1], ch[2], ch[3]};
  return true;
}

void FieldCodec<bool>::Read(const Json& j, bool& v, FieldReader& r) {
  if (!j.is_boolean()) r.Fail(j, "expected true or false");
  v = j.get<bool>();
}
void FieldCodec<bool>::Write(const bool& v, Json& out) {
  out = v;
}

void FieldCodec<int>::Read(const Json& j, int& v, FieldReader& r) {
  if (!j.is_number_integer()) r.Fail(j, "expected a whole number");
  // Read at 64 bits so that 3000000000 is seen whole and refused, not wrapped to a negative int.
  int64_t x = j.get<int64_t>();
  if (x < INT32_MIN || x > INT32_MAX) r.Fail(j, "the number does not fit a 32-bit integer");
  v = int(x);
}
void FieldCodec<int>::Write(const int& v, Json& out) {
  out = v;
}

namespace {
// A number past float's range would turn into infinity, and a body into NaN
// from its first step.
float ToFloat(const Json& j, FieldReader& r) {
  const double d = j.get<double>();
  // Written as a negated <= so that NaN, for which the comparison is false, is refused along with
  // 1e39.
  if (!(std::fabs(d) <= double(std::numeric_limits<float>::max())))
    r.Fail(j, "the number is beyond the range of a float");
  return float(d);
}

template <size_t N>
void ReadFloats(const Json& j, float (&out)[N], size_t minCount, FieldReader& r, const char* what) {
  // Lists may be shorter than N, down to minCount, and the rest of out keeps the caller's
  // defaults: a colour [1, 0.5, 0] leaves alpha at 1.
  if (!j.is_array() || j.size() < minCount || j.size() > N) r.Fail(j, std::string("expected ") + what);
  for (size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_number()) r.Fail(j[i], std::string("expected ") + what);
    out[i] = ToFloat(j[i], r);
  }
}
}  // namespace

void FieldCodec<float>::Read(const Json& j, float& v, FieldReader& r) {
  if (!j.is_number()) r.Fail(j, "expected a number");
  v = ToFloat(j, r);
}
void FieldCodec<float>::Write(const float& v, Json& out) {
  out = v;
}

void FieldCodec<std::string>::Read(const Json& j, std::string& v, FieldReader& r) {
  if (!j.is_string()) r.Fail(j, "expected a string");
  v = j.get<std::string>();
}
void FieldCodec<std::string>::Write(const std::string& v, Json& out) {
  out = v;
}

void FieldCodec<Vector2>::Read(const Json& j, Vector2& v, FieldReader& r) {
  float f[2] = {0, 0};
  ReadFloats(j, f, 2, r, "[x, y]");
  v = {f[0], f[1]};
}
void FieldCodec<Vector2>::Write(const Vector2& v, Json& out) {
  out = Json::array({v.x, v.y});
}

void FieldCodec<Vector3>::Read(const Json& j, Vector3& v, FieldReader& r) {
  float f[3] = {0, 0, 0};
  ReadFloats(j, f, 3, r, "[x, y, z]");
  v = {f[0], f[1], f[2]};
}
void FieldCodec<Vector3>::Write(const Vector3& v, Json& out) {
  out = Json::array({v.x, v.y, v.z});
}

void FieldCodec<Quaternion>::Read(const Json& j, Quaternion& v, FieldReader& r) {
  float f[4] = {0, 0, 0, 1};
  ReadFloats(j, f, 3, r, "Euler degrees [x, y, z] or a quaternion [x, y, z, w]");
  if (j.size() == 3) {
    v = Quaternion::Euler(f[0], f[1], f[2]);
    return;
  }
  // In double: the squares of large parts overflow a float.
  const double m = std::sqrt(double(f[0]) * f[0] + double(f[1]) * f[1] + double(f[2]) * f[2] + double(f[3]) * f[3]);
  // Four parts are scaled to unit length: [0, 0, 3, 4] has m = 5 and becomes [0, 0, 0.6, 0.8]. The
  // limit keeps the division away from zero.
  if (!(m > 1e-12)) r.Fail(j, "a quaternion [x, y, z, w] cannot be all zeros");
  v = Quaternion{float(f[0] / m), float(f[1] / m), float(f[2] / m), float(f[3] / m)};
}
void FieldCodec<Quaternion>::Write(const Quaternion& v, Json& out) {
  Vector3 e = v.eulerAngles();
  out = Json::array({e.x, e.y, e.z});
}

void FieldCodec<Color>::Read(const Json& j, Color& v, FieldReader& r) {
  if (j.is_string()) {
    if (!ParseHexColor(j.get<std::string>(), v)) r.Fail(j, "expected a colour \"#rrggbb\" or \"#rrggbbaa\"");
    return;
  }
  float f[4] = {0, 0, 0, 1};
  ReadFloats(j, f, 3, r, "a colour [r, g, b] or [r, g, b, a] in 0..1, or \"#rrggbb\"");
  v = {f[0], f[1], f[2], f[3]};
}
void FieldCodec<Color>::Write(const Color& v, Json& out) {
  out = Json::array({v.r, v.g, v.b, v.a});
}

void FieldCodec<Ref<GameObject>>::Read(const Json& j, Ref<GameObject>& v, FieldReader& r) {
  // The setter holds a reference to v, so the component must stay at its address until references
  // are resolved; v keeps its old value until then.
  const bool set = detail::ReadReference(j, r, [&v](GameObject* go) -> std::string {
    v = go;
    return {};
  });
  if (!set) v = nullptr;
}
void FieldCodec<Ref<GameObject>>::Write(const Ref<GameObject>& v, Json& out) {
  out = v ? Json(v->name) : Json(nullptr);
}

namespace detail {
int ReadEnum(const Json& j, const EnumInfo* info, FieldReader& r) {
  int out = 0;
  // Other JSON kinds become an empty OpArg, which Parse refuses, so they end in the same error
  // that lists the names.
  OpArg a = j.is_string() ? OpArg(j.get<std::string>()) : j.is_number_integer() ? OpArg(j.get<int>()) : OpArg();
  if (!info || !info->Parse(a, out)) {
    std::string names;
    if (info)
      for (const auto& m : info->members) names += (names.empty() ? "" : ", ") + m.first;
    r.Fail(j, "expected one of: " + names);
  }
  return out;
}
void WriteEnum(const EnumInfo* info, int v, Json& out) {
  out = info ? Json(std::string(info->NameOf(v))) : Json(v);
}

// Returns false for null, so that the caller can clear its field; true means that set is queued,
// not that the object was found.
bool ReadReference(const Json& j, FieldReader& r, std::function<std::string(GameObject*)> set) {
  if (j.is_null()) return false;
  if (!j.is_string()) r.Fail(j, "expected a reference \"id\" or \"id/child/path\", or null");
  r.ResolveLater(j, j.get<std::string>(), std::move(set));
  return true;
}
void WriteNull(Json& out) {
  out = nullptr;
}

size_t ReadListSize(const Json& j, FieldReader& r) {
  if (!j.is_array()) r.Fail(j, "expected a list");
  return j.size();
}
const Json& ListElement(const Json& j, size_t i) {
  return j[i];
}
void StartList(Json& out) {
  out = Json::array();
}
Json& AddToList(Json& out) {
  // The null is a placeholder for the caller to fill. The reference is good until the next element
  // is added, which may move the list's storage.
  out.push_back(nullptr);
  return out.back();
}
}  // namespace detail

// The engine's own types.
ENDZONE_REGISTER(Transform, t) {
  (void)t;
}

}  // namespace endzone
