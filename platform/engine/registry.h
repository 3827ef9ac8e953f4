// Type registry: what scene files, scheduled calls, buttons and rig events may
// name. Each component class registers once, in its .cpp, next to its code:
//
//   ENDZONE_REGISTER(Shuttle, t) {
//     t.Field("speed", &Shuttle::speed, "travel speed in metres per second");
//     t.Op("Reverse", &Shuttle::Reverse, "turns back towards the other end");
//   }
//
// Every field says what it means and its unit; an operation may say what it
// does. Defaults are the member initialisers. Operations take no argument or one
// int, float, bool, string or registered enum. Lookups by name are for load
// time and for Invoke; nothing here runs per frame except a short name scan.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

namespace endzone {

class Component;
class GameObject;
using Json = nlohmann::ordered_json;

// What a scene file reader offers a field codec.
class FieldReader {
 public:
  virtual ~FieldReader() = default;
  // Throws a content error located at `at` (the reader knows its line).
  [[noreturn]] virtual void Fail(const Json& at, const std::string& message) = 0;
  // `ref` names an object of the scene ("id" or "id/child/path"). `set` runs
  // once every object exists; it returns an error text or "".
  virtual void ResolveLater(const Json& at, std::string ref, std::function<std::string(GameObject*)> set) = 0;
};

struct FieldInfo {
  std::string name;
  // Asked when needed, not at registration: a reference's type name comes
  // from the registry, which static registrations fill in no fixed order.
  std::string (*typeName)();
  std::function<void(Component*, const Json&, FieldReader&)> read;
  std::function<void(const Component*, Json&)> write;  // the value, into a JSON value
  std::type_index type = typeid(void);                 // the member's C++ type
  std::function<void*(Component*)> address;            // the member in a component of this type
  std::string description;                             // what it means, with its unit (--describe)
};

enum class ArgKind { None, Int, Float, Bool, String, Enum };
using OpArg = std::variant<std::monostate, int, float, bool, std::string>;

struct EnumInfo {
  std::string name;
  std::vector<std::pair<std::string, int>> members;
  // Accepts a member name or its number; false when neither.
  bool Parse(const OpArg& arg, int& out) const;
  std::string_view NameOf(int value) const;
};

struct OpInfo {
  std::string name;
  ArgKind arg = ArgKind::None;
  std::type_index enumType = typeid(void);
  std::function<void(Component*, const OpArg&)> call;
  const EnumInfo* enumInfo() const;
  // True when `a` can be passed to this operation (converted if need be).
  bool Accepts(const OpArg& a) const;
  std::string description;  // what it does (--describe); may be empty
};

struct TypeInfo {
  std::string name;
  std::type_index type = typeid(void);
  std::function<std::unique_ptr<Component>()> create;
  std::vector<FieldInfo> fields;
  std::vector<OpInfo> ops;
  std::type_index baseType = typeid(void);  // a registered base: its fields and ops are inherited
  uint8_t calls = 7;                        // the per-frame callbacks it overrides (ComponentCalls)

  const TypeInfo* base() const;
  const FieldInfo* FindField(std::string_view n) const;
  const OpInfo* FindOp(std::string_view n) const;
};

namespace Registry {
const TypeInfo* Find(std::string_view name);
const TypeInfo* Find(std::type_index type);
const EnumInfo* FindEnum(std::type_index type);
std::vector<const TypeInfo*> All();
TypeInfo& Add(std::string name, std::type_index type);
EnumInfo& AddEnum(std::string name, std::type_index type);
}  // namespace Registry

}  // namespace endzone
