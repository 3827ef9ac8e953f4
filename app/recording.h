// What a recording (--record) keeps besides the input, so that --input
// replays it as it was played: the options that shape the run, the remote
// configuration's text, the save it started from, and that a person in the
// window answered the adverts (their clicks are in the events).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/options.h"

namespace endzone {

struct RecordedRun {
  std::vector<std::string> args;  // the shaping options as command-line words
  std::optional<std::string> remoteConfigText;
  std::optional<std::string> save;  // save.db's bytes; none when the player had no save
  bool answeredInWindow = false;
};

// The "run" member of a recording: what `o` shapes, the remote file's text,
// the save in `saveFile` as it is now (read before the run touches it).
// False with a line when the remote file cannot be read.
bool DescribeRun(const Options& o, const std::string& saveFile, std::string* json, std::string* error);
// Reads the "run" member of a script's text (`name` in errors); a script
// without one leaves `out` empty.
bool ReadRecordedRun(std::string_view text, const std::string& name, RecordedRun* out, std::string* error);
// The recording's options for those the command line did not give; a line
// in `notes` for each that the command line overrides.
bool ApplyRecordedRun(const RecordedRun& run, Options& o, std::vector<std::string>* notes, std::string* error);

std::string Base64(std::string_view bytes);
bool FromBase64(std::string_view text, std::string* bytes);

}  // namespace endzone
