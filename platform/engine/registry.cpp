#include "platform/engine/registry.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "platform/engine.h"
#include "platform/registration.h"

namespace endzone {
namespace {
// Constructed on first use: registrars run during static initialisation.
struct Tables {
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

std::vector<const TypeInfo*> Registry::All() {
  std::vector<const TypeInfo*> out;
  for (auto& [n, info] : tables().byName) out.push_back(info.get());
  return out;
}

TypeInfo& Registry::Add(std::string name, std::type_index type) {
  auto& t = tables();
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
  return baseType == std::type_index(typeid(void)) ? nullptr : Registry::Find(baseType);
}

const FieldInfo* TypeInfo::FindField(std::string_view n) const {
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
  for (size_t i = 0; i * 2 + 1 < s.size(); ++i) {
    int hi = hex(s[1 + i * 2]), lo = hex(s[2 + i * 2]);
    if (hi < 0 || lo < 0) return false;
    ch[i] = float(hi * 16 + lo) / 255.0f;
  }
  out = {ch[0], ch[1], ch[2], ch[3]};
  return true;
}

// The engine's own types.
ENDZONE_REGISTER(Transform, t) {
  (void)t;
}

}  // namespace endzone
