// JsonUtils: one line of text for a report's parameters, for the log only.
// Not JSON proper: every value is quoted and nothing is escaped.
#pragma once

#include <string>

#include "platform/analytics.h"

namespace endzone {

class JsonUtils {
 public:
  // "{ "key": "value", ... }"; "NULL" for no dictionary; "{  }" when empty.
  // Integers in decimal, booleans as True or False, null as nothing. A nested
  // dictionary is its own text and a list "[ a, b ]", neither quoted; a
  // list's plain elements are not quoted either.
  static std::string ToJsonString(const AnalyticsParams* parameters);
  static std::string ToJsonString(const AnalyticsParams& parameters) { return ToJsonString(&parameters); }
  // Appends the same text to `out` (no allocation once `out` has grown).
  static void AppendJsonString(std::string& out, const AnalyticsParams* parameters);
};

}  // namespace endzone
