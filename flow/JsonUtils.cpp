#include "flow/JsonUtils.h"

#include "platform/engine.h"

namespace endzone {

namespace {

void AppendValue(std::string& out, const ParamValue& value, bool quoted);

void AppendArray(std::string& out, const std::vector<ParamValue>* items) {
  out.append("[ ");
  if (items)
    for (size_t i = 0; i < items->size(); ++i) {
      if (i) out.append(", ");
      AppendValue(out, (*items)[i], /*quoted=*/false);
    }
  out.append(" ]");
}

// A nested dictionary or list is written as its own text, bare; any other
// value as its default text, quoted in a dictionary and bare in a list.
void AppendValue(std::string& out, const ParamValue& value, bool quoted) {
  if (const auto* d = std::get_if<ParamDict>(&value.base())) {
    JsonUtils::AppendJsonString(out, d->entries.get());
    return;
  }
  if (const auto* a = std::get_if<ParamArray>(&value.base())) {
    AppendArray(out, a->items.get());
    return;
  }
  if (quoted) out.push_back('"');
  if (const auto* t = std::get_if<std::string>(&value.base())) out.append(*t);
  if (const auto* i = std::get_if<int32_t>(&value.base())) AppendText(out, *i);
  if (const auto* b = std::get_if<bool>(&value.base())) AppendText(out, *b);
  if (quoted) out.push_back('"');
}

}  // namespace

void JsonUtils::AppendJsonString(std::string& out, const AnalyticsParams* parameters) {
  if (!parameters) {
    out.append("NULL");
    return;
  }
  out.append("{ ");
  bool first = true;
  for (const auto& [key, value] : *parameters) {
    if (!first) out.append(", ");
    first = false;
    out.push_back('"');
    out.append(key);
    out.append("\": ");
    AppendValue(out, value, /*quoted=*/true);
  }
  out.append(" }");
}

std::string JsonUtils::ToJsonString(const AnalyticsParams* parameters) {
  std::string s;
  AppendJsonString(s, parameters);
  return s;
}

}  // namespace endzone
