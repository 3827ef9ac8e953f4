/*
 * Carries the conditions of a run through a recording and back. On the way out, DescribeRun turns
 * the options and the save's bytes into JSON text. On the way in, ReadRecordedRun checks that JSON
 * and fills a RecordedRun, which ApplyRecordedRun then merges under the command line's own flags.
 * The save travels as base64 because JSON text cannot hold arbitrary bytes. No state is kept
 * between calls, and failures come back as false with a line in `error`.
 */
#include "app/recording.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/json.h"

namespace endzone {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool ReadWhole(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *bytes = ss.str();
  return true;
}

bool Given(const Options& o, std::string_view flag) {
  return std::find(o.given.begin(), o.given.end(), flag) != o.given.end();
}

}  // namespace

// Three bytes become four characters, and a short last group is filled up with '='. "Ma" packs to
// 0x4D6100, whose six-bit pieces 19, 22 and 4 give "TWE=".
std::string Base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to uint8_t comes first: where char is signed, a byte of 128 or more would otherwise
    // spread ones over the higher bits.
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 2]));
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// Strict: no line breaks, and a length that is a multiple of four. On false, `bytes` may already
// hold the groups decoded so far.
bool FromBase64(std::string_view text, std::string* bytes) {
  if (text.size() % 4 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t v = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      size_t d = 0;
      // Padding counts only in the last two places of the last group; once one '=' is seen,
      // anything but another fails, so "TW=E" is refused.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pad;
      } else if (pad || (d = kAlphabet.find(c)) == std::string_view::npos) {
        return false;
      }
      v = v << 6 | uint32_t(d);
    }
    bytes->push_back(char(v >> 16));
    if (pad < 2) bytes->push_back(char(v >> 8 & 255));
    if (pad < 1) bytes->push_back(char(v & 255));
  }
  return true;
}

bool DescribeRun(const Options& o, const std::string& saveFile, std::string* json, std::string* error) {
  Json args =
      Json::array({"--ads", o.ads, "--ads-answer", o.adsAnswer, "--remote-delay", std::to_string(o.remoteDelay)});
  if (o.remoteFail) args.push_back("--remote-fail");
  if (!o.contentDir.empty()) args.insert(args.end(), {"--content", o.contentDir});
  Json run = {{"args", args}, {"answeredInWindow", !o.headless}};
  if (!o.remoteConfig.empty()) {
    std::string text;
    if (!ReadWhole(o.remoteConfig, &text)) {
      *error = "--remote-config " + o.remoteConfig + ": cannot read the file to record it";
      return false;
    }
    run["remoteConfig"] = text;
  }
  // A save that cannot be read is no error: the member is left out, which stands for a player
  // without one.
  if (std::string bytes; ReadWhole(saveFile, &bytes)) run["save"] = Base64(bytes);
  *json = run.dump();
  return true;
}

// Each member of "run" is optional, but one of the wrong type fails with its place in the text.
// `out` may be partly filled by then.
bool ReadRecordedRun(std::string_view text, const std::string& name, RecordedRun* out, std::string* error) {
  JsonDocument doc;
  if (!doc.Parse(text, name, error)) return false;
  const Json& root = doc.root();
  if (!root.is_object() || !root.contains("run")) return true;
  const Json& run = root["run"];
  auto fail = [&](const Json& at, const std::string& what) {
    *error = doc.Where(at) + ": " + what;
    return false;
  };
  if (!run.is_object()) return fail(run, "\"run\" is an object of what the recording was played with");
  if (run.contains("args")) {
    if (!run["args"].is_array()) return fail(run["args"], "\"args\" is a list of command-line words");
    for (const Json& a : run["args"]) {
      if (!a.is_string()) return fail(a, "a command-line word is text");
      out->args.push_back(a.get<std::string>());
    }
  }
  if (run.contains("remoteConfig")) {
    if (!run["remoteConfig"].is_string())
      return fail(run["remoteConfig"], "\"remoteConfig\" is the remote file's text");
    out->remoteConfigText = run["remoteConfig"].get<std::string>();
  }
  if (run.contains("save")) {
    std::string bytes;
    if (!run["save"].is_string() || !FromBase64(run["save"].get<std::string>(), &bytes))
      return fail(run["save"], "\"save\" is the save file in base64");
    out->save = std::move(bytes);
  }
  if (run.contains("answeredInWindow")) {
    if (!run["answeredInWindow"].is_boolean())
      return fail(run["answeredInWindow"], "\"answeredInWindow\" is true or false");
    out->answeredInWindow = run["answeredInWindow"].get<bool>();
  }
  return true;
}

bool ApplyRecordedRun(const RecordedRun& run, Options& o, std::vector<std::string>* notes, std::string* error) {
  std::vector<std::string> words;
  for (size_t i = 0; i < run.args.size(); ++i) {
    const std::string& flag = run.args[i];
    // A word starting with "--" is the next flag, not a value: "--remote-fail" before "--content"
    // stands alone, while "--remote-delay" takes the number after it.
    const bool takesValue = i + 1 < run.args.size() && run.args[i + 1].rfind("--", 0) != 0;
    if (Given(o, flag)) {
      notes->push_back(flag + " from the command line, not the recording's" +
                       (takesValue ? " " + run.args[i + 1] : std::string()));
    } else {
      words.push_back(flag);
      if (takesValue) words.push_back(run.args[i + 1]);
    }
    if (takesValue) ++i;
  }
  // Parsing over a copy keeps what the recording doesn't mention, and leaves `o` untouched on
  // failure.
  Options recorded = o;
  recorded.given.clear();
  if (ParseOptions(words, recorded, error) != 0) {
    *error = "the recording's options: " + *error;
    return false;
  }
  // `given` goes on naming the command line's flags alone.
  recorded.given = o.given;
  o = recorded;
  return true;
}

}  // namespace endzone
