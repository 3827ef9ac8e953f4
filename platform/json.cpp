// A small recursive-descent reader: nlohmann's own parser knows positions only
// for syntax errors, and content errors need the line of every value.
#include "platform/json.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <unordered_set>
#include <vector>

namespace endzone {
namespace {

// Carries an error out of any depth of the recursion. Parse catches it and turns it into a false
// return and a "name:line: message" text, so it does not reach the callers of JsonDocument.
struct ParseFailure {
  int line;
  std::string message;
};

// Walks the text once, from front to back. Each value method starts with p_ on the value's first
// byte and leaves it just past the last one, so callers skip space before looking for a comma or a
// closing bracket. One Reader reads one document.
class Reader {
 public:
  Reader(std::string_view text, std::vector<int>& lines) : s_(text), lines_(lines) {}

  Json Document() {
    SkipSpace();
    Json v = Value(0);
    SkipSpace();
    if (p_ < s_.size()) Fail("unexpected text after the end of the document");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& m) { throw ParseFailure{line_, m}; }

  void SkipSpace() {
    while (p_ < s_.size()) {
      char c = s_[p_];
      if (c == '\n') {
        ++line_;
        ++p_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++p_;
      } else {
        break;
      }
    }
  }

  // Gives a zero byte at the end of the text, which matches no token, so callers need no bounds
  // check of their own. Found tells the real end apart by position.
  char Peek() { return p_ < s_.size() ? s_[p_] : '\0'; }

  void Expect(char c, const char* what) {
    SkipSpace();
    if (Peek() != c) Fail(std::string("expected ") + what + Found());
    ++p_;
  }

  std::string Found() {
    if (p_ >= s_.size()) return " but the file ended";
    return std::string(" but found '") + s_[p_] + "'";
  }

  // The document is depth 0 and each container passes depth + 1, so a value at depth 200 is read
  // and one at 201 is refused. The limit also bounds the recursion in AssignLines.
  Json Value(int depth) {
    if (depth > 200) Fail("nesting is too deep");
    SkipSpace();
    // Only the line is kept here: the value's address is not final until it has been moved into
    // its parent and the parent into root_. {"a": [1, 2]} pushes four lines, for the object, the
    // list, 1 and 2.
    lines_.push_back(line_);  // pre-order, matched to values after the build
    char c = Peek();
    if (c == '{') return Object(depth);
    if (c == '[') return Array(depth);
    if (c == '"') return Json(String());
    if (c == 't' || c == 'f' || c == 'n') return Literal();
    if (c == '-' || (c >= '0' && c <= '9')) return Number();
    Fail(std::string("expected a value") + Found());
  }

  Json Object(int depth) {
    ++p_;
    Json obj = Json::object();
    SkipSpace();
    if (Peek() == '}') {
      ++p_;
      return obj;
    }
    // ordered_json finds keys by walking its list: append directly and keep
    // our own set for the twice-written check, or a large object is quadratic.
    auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(obj.get_ref<Json::object_t&>());
    std::unordered_set<std::string> seen;
    for (;;) {
      SkipSpace();
      if (Peek() != '"') Fail(std::string("expected a key in quotes") + Found());
      int keyLine = line_;
      std::string key = String();
      // Refusing the repeat also keeps one member for each value read, which the line matching in
      // AssignLines depends on.
      if (!seen.insert(key).second) throw ParseFailure{keyLine, "the key \"" + key + "\" appears twice"};
      Expect(':', "':' after a key");
      // std::move is only a cast here: the key is moved from inside emplace_back, after Value has
      // returned.
      members.emplace_back(std::move(key), Value(depth + 1));
      SkipSpace();
      if (Peek() == ',') {
        // Going round again demands another key, so a comma before the closing brace is an error.
        ++p_;
        continue;
      }
      if (Peek() == '}') {
        ++p_;
        return obj;
      }
      Fail(std::string("expected ',' or '}' in an object") + Found());
    }
  }

  Json Array(int depth) {
    ++p_;
    Json arr = Json::array();
    SkipSpace();
    if (Peek() == ']') {
      ++p_;
      return arr;
    }
    for (;;) {
      // After a comma this must find a value, so [1,] fails on the ']'. The empty list is dealt
      // with before the loop for the same reason.
      arr.push_back(Value(depth + 1));
      SkipSpace();
      if (Peek() == ',') {
        ++p_;
        continue;
      }
      if (Peek() == ']') {
        ++p_;
        return arr;
      }
      Fail(std::string("expected ',' or ']' in a list") + Found());
    }
  }

  // Splits the code point into groups of six bits, lowest last, under a lead byte that tells the
  // length. U+00E9 takes the two-byte branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
  static void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }

  uint32_t Hex4() {
    if (p_ + 4 > s_.size()) Fail("a \\u escape needs four hex digits");
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[p_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= uint32_t(c - 'A' + 10);
      else
        Fail("a \\u escape needs four hex digits");
    }
    return v;
  }

  // One character written as UTF-8 bytes, copied when it is well formed:
  // the shortest form, no surrogates, nothing past U+10FFFF.
  void Utf8(std::string& out) {
    // Past the end this yields 0, which is outside every range below, so a character cut short by
    // the end of the text fails like any other bad byte.
    const auto at = [&](size_t i) { return i < s_.size() ? static_cast<unsigned char>(s_[i]) : 0u; };
    const unsigned lead = at(p_);
    int n = 0;
    unsigned lo = 0x80, hi = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
      n = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      n = 2;
      // The narrowed second byte does the checks a plain range misses: after E0 and F0 it rules
      // out longer forms than needed, after ED the surrogates, after F4 anything past U+10FFFF.
      // Leads C0 and C1 are left out above because they could only start overlong forms.
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      n = 3;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      Fail("a string holds bytes that are not UTF-8");
    }
    for (int k = 1; k <= n; ++k) {
      const unsigned b = at(p_ + size_t(k));
      if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) Fail("a string holds bytes that are not UTF-8");
    }
    out.append(s_.substr(p_, size_t(n) + 1));
    p_ += size_t(n) + 1;
  }

  std::string String() {
    ++p_;  // opening quote
    std::string out;
    for (;;) {
      if (p_ >= s_.size()) Fail("a string is not closed");
      char c = s_[p_++];
      if (c == '"') return out;
      // A raw newline is never accepted in a string, so line_ needs counting in SkipSpace alone.
      if (c == '\n') Fail("a string is not closed before the end of the line");
      if (static_cast<unsigned char>(c) < 0x20) Fail("a control character inside a string");
      if (static_cast<unsigned char>(c) >= 0x80) {
        // Utf8 expects p_ on the lead byte, which was already consumed.
        --p_;
        Utf8(out);
        continue;
      }
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (p_ >= s_.size()) Fail("a string is not closed");
      char e = s_[p_++];
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          uint32_t cp = Hex4();
          if (cp >= 0xD800 && cp < 0xDC00 && p_ + 1 < s_.size() && s_[p_] == '\\' && s_[p_ + 1] == 'u') {
            p_ += 2;
            uint32_t lo = Hex4();
            if (lo < 0xDC00 || lo > 0xDFFF) Fail("a broken surrogate pair in a \\u escape");
            // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          if (cp >= 0xD800 && cp <= 0xDFFF) Fail("a lone surrogate in a \\u escape");
          AppendUtf8(out, cp);
          break;
        }
        default:
          Fail(std::string("unknown escape \\") + e);
      }
    }
  }

  Json Literal() {
    auto take = [&](std::string_view w) {
      // substr shortens itself at the end of the text, so a cut-off word simply does not match. On
      // a mismatch p_ stays put and the error names the word's first letter.
      if (s_.substr(p_, w.size()) == w) {
        p_ += w.size();
        return true;
      }
      return false;
    };
    if (take("true")) return Json(true);
    if (take("false")) return Json(false);
    if (take("null")) return Json(nullptr);
    Fail(std::string("expected a value") + Found());
  }

  // JSON's own grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  Json Number() {
    size_t start = p_;
    auto digits = [&] {
      size_t from = p_;
      while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
      return p_ - from;
    };
    // Stretches the quoted text over every number-like character that follows, so 01.5 is shown
    // whole although reading stopped after the 0.
    auto bad = [&](const char* why) {
      size_t end = p_;
      while (end < s_.size() && std::string_view("0123456789.eE+-").find(s_[end]) != std::string_view::npos) ++end;
      Fail("\"" + std::string(s_.substr(start, end - start)) + "\" is not a number: " + why);
    };
    bool isFloat = false;
    if (Peek() == '-') ++p_;
    if (Peek() == '0') {
      ++p_;
      if (Peek() >= '0' && Peek() <= '9') bad("no leading zeros");
    } else if (digits() == 0) {
      bad("digits must follow '-'");
    }
    if (Peek() == '.') {
      ++p_;
      isFloat = true;
      if (digits() == 0) bad("digits must follow '.'");
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++p_;
      isFloat = true;
      if (Peek() == '+' || Peek() == '-') ++p_;
      if (digits() == 0) bad("digits must follow the exponent");
    }
    // Catches 1.2.3 or 1-2 here, where the message can quote the number. Other leftovers, as in
    // 12x, are left for the caller to refuse.
    if (Peek() == '.' || Peek() == 'e' || Peek() == 'E' || Peek() == '+' || Peek() == '-') bad("stray characters");
    std::string_view num = s_.substr(start, p_ - start);
    if (!isFloat) {
      int64_t v = 0;
      auto r = std::from_chars(num.data(), num.data() + num.size(), v);
      // An integer too large for 64 bits falls through and is read as a double:
      // 9223372036854775807 stays an integer, 9223372036854775808 does not.
      if (r.ec == std::errc() && r.ptr == num.data() + num.size()) return Json(v);
    }
    double d = 0;
    auto r = std::from_chars(num.data(), num.data() + num.size(), d);
    if (r.ec == std::errc::result_out_of_range) bad("too large or too small");
    if (r.ec != std::errc() || r.ptr != num.data() + num.size()) bad("unreadable");
    return Json(d);
  }

  std::string_view s_;
  size_t p_ = 0;
  // Counts from 1, which leaves 0 free to mean "unknown" in LineOf.
  int line_ = 1;
  std::vector<int>& lines_;
};

// Repeats the order in which Value pushed its lines: a value first, then its children in file
// order. next is shared by the whole recursion and moves on once per value; any change to the
// order on one side shifts the lines of everything after it.
void AssignLines(const Json& v, const std::vector<int>& lines, size_t& next,
                 std::unordered_map<const Json*, int>& out) {
  if (next < lines.size()) out[&v] = lines[next];
  ++next;
  if (v.is_object()) {
    for (const auto& [k, child] : v.items()) AssignLines(child, lines, next, out);
  } else if (v.is_array()) {
    for (const Json& child : v) AssignLines(child, lines, next, out);
  }
}

}  // namespace

bool JsonDocument::Load(const std::string& path, const std::string& shownName, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = shownName + ": cannot open the file";
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    *error = shownName + ": cannot read the file";
    return false;
  }
  return Parse(ss.str(), shownName, error);
}

// The text is needed only during the call, since the values hold their own strings. On failure
// error must point to a string, root() becomes null and no lines are kept.
bool JsonDocument::Parse(std::string_view text, const std::string& shownName, std::string* error) {
  name_ = shownName;
  lines_.clear();
  std::vector<int> lines;
  try {
    Reader r(text, lines);
    root_ = r.Document();
  } catch (const ParseFailure& f) {
    *error = shownName + ":" + std::to_string(f.line) + ": " + f.message;
    root_ = nullptr;
    return false;
  }
  size_t next = 0;
  // Must follow the assignment to root_, because the map is keyed by the addresses of the values
  // in their final place.
  AssignLines(root_, lines, next, lines_);
  return true;
}

// Looks up by address, not by content: a copy of a value has no line and gives 0, and Where then
// returns the name alone.
int JsonDocument::LineOf(const Json& value) const {
  auto it = lines_.find(&value);
  return it == lines_.end() ? 0 : it->second;
}

std::string JsonDocument::Where(const Json& value) const {
  int line = LineOf(value);
  return line > 0 ? name_ + ":" + std::to_string(line) : name_;
}

}  // namespace endzone
