// Scene-file codec of rig event bindings. Include in .cpp files only.
#pragma once

#include "platform/json.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"

namespace endzone {

// Converts a rig event binding between its scene JSON object and a RigEvent value. Read checks the
// shape of the object first and only then fills the value, leaving target and component to the
// codecs of their own types. Write emits the same three keys that Read accepts.
template <>
struct FieldCodec<RigEvent> {
  static std::string Name() { return "RigEvent"; }
  static void Read(const Json& j, RigEvent& v, FieldReader& r) {
    if (!j.is_object()) r.Fail(j, "expected {\"target\": \"id\", \"component\": \"Type\", \"operation\": \"Name\"}");
    // Since "component" is optional, a misspelt key would otherwise pass unnoticed; here it is
    // reported by name.
    for (auto it = j.begin(); it != j.end(); ++it)
      if (it.key() != "target" && it.key() != "component" && it.key() != "operation")
        r.Fail(it.value(), "unknown key '" + it.key() + "' in a rig event");
    if (!j.contains("operation") || !j["operation"].is_string() || j["operation"].get<std::string>().empty())
      r.Fail(j, "a rig event needs an \"operation\" name");
    if (!j.contains("target")) r.Fail(j, "a rig event needs a \"target\" object");
    v.operation = j["operation"].get<std::string>();
    if (j.contains("component")) FieldCodec<std::string>::Read(j["component"], v.component, r);
    FieldCodec<Ref<GameObject>>::Read(j["target"], v.target, r);
  }
  static void Write(const RigEvent& v, Json& out) {
    out = Json::object();
    FieldCodec<Ref<GameObject>>::Write(v.target, out["target"]);
    out["component"] = v.component;
    out["operation"] = v.operation;
  }
};

}  // namespace endzone
