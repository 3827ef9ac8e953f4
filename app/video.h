// VideoRecorder: a headless run's frames, and then its sound, into an MP4.
// Frames go as raw RGBA over a pipe into Debian's ffmpeg, started with an
// argument vector (no shell; file names are passed as "file:" paths so
// neither a shell nor ffmpeg reads anything into them). Finish muxes the
// run's WAV in with a second ffmpeg and removes the video-only file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace endzone {

class VideoRecorder {
 public:
  ~VideoRecorder();
  // False with one line in `error` when the file cannot be written or
  // ffmpeg cannot be started.
  bool Start(const std::string& path, int width, int height, int fps, std::string* error);
  // Rows bottom first, as GL reads them. False once ffmpeg has gone.
  bool AddFrame(const std::vector<uint8_t>& rgba);
  // Ends the video; with `wavFile` non-empty, adds it as the sound track.
  bool Finish(const std::string& wavFile, std::string* error);
  int frames() const { return frames_; }

 private:
  void Abandon();

  std::string path_, videoOnly_;
  int width_ = 0, height_ = 0;
  int fd_ = -1;
  pid_t pid_ = -1;
  int frames_ = 0;
  bool broken_ = false;
  bool finished_ = false;
};

}  // namespace endzone
