/*
 * Builds the log text by appending to a caller's string; the returning form wraps that around an
 * empty one.
 */
#include "flow/JsonUtils.h"

#include "platform/engine.h"

namespace endzone {

void JsonUtils::AppendJsonString(std::string& out, const AnalyticsParams* parameters) {
  if (!parameters) {
    out.append("NULL");
    return;
  }
  out.append("{ ");
  bool first = true;
  for (const auto& [key, value] : *parameters) {
    // The separator goes before a pair, not after, so no comma trails the last one.
    if (!first) out.append(", ");
    first = false;
    out.push_back('"');
    out.append(key);
    out.append("\": \"");
    std::visit([&out](const auto& v) { AppendText(out, v); }, value);
    out.push_back('"');
  }
  out.append(" }");
}

std::string JsonUtils::ToJsonString(const AnalyticsParams* parameters) {
  std::string s;
  AppendJsonString(s, parameters);
  return s;
}

}  // namespace endzone
