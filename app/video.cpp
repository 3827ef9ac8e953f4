#include "app/video.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace endzone {
namespace {

// Runs ffmpeg with `args`; its stdin is `inFd` (or /dev/null when -1).
// Returns the child's pid, or -1 with errno set.
pid_t Spawn(std::vector<std::string> args, int inFd) {
#ifdef __EMSCRIPTEN__
  (void)args, (void)inFd;
  errno = ENOSYS;  // a page starts no programs
  return -1;
#endif
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (inFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, inFd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

bool Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ffmpeg takes a plain argument starting with '-' or "name:" as an option or
// a protocol; "file:" makes it a path whatever it looks like.
std::string AsFile(const std::string& path) {
  return "file:" + path;
}

}  // namespace

VideoRecorder::~VideoRecorder() {
  Abandon();
  // A run that did not finish its video leaves no empty or partial file.
  if (!path_.empty() && !finished_) std::remove(path_.c_str());
}

void VideoRecorder::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (pid_ > 0) Wait(pid_);
  pid_ = -1;
  if (!videoOnly_.empty()) {
    std::error_code ec;
    std::filesystem::remove(videoOnly_, ec);
  }
}

bool VideoRecorder::Start(const std::string& path, int width, int height, int fps, std::string* error) {
  width_ = width;
  height_ = height;
  // Find out now, not after the run, that the file cannot be written.
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fclose(f);
  } else {
    *error = path + ": cannot open for writing (" + std::strerror(errno) + ")";
    return false;
  }
  path_ = path;  // ours from now on: removed again unless the video is finished
  videoOnly_ = path + ".video-only.mp4";
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = path + ": cannot make a pipe for ffmpeg (" + std::strerror(errno) + ")";
    return false;
  }
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  pid_ = Spawn({"ffmpeg",
                "-nostdin",
                "-hide_banner",
                "-loglevel",
                "error",
                "-y",
                "-f",
                "rawvideo",
                "-pix_fmt",
                "rgba",
                "-s",
                size,
                "-framerate",
                std::to_string(fps),
                "-i",
                "pipe:0",
                "-vf",
                "vflip",
                "-c:v",
                "libx264",
                "-preset",
                "veryfast",
                "-crf",
                "23",
                "-pix_fmt",
                "yuv420p",
                "-f",
                "mp4",
                AsFile(videoOnly_)},
               fds[0]);
  const int spawnErrno = errno;
  close(fds[0]);
  fd_ = fds[1];
  if (pid_ < 0) {
    close(fd_);
    fd_ = -1;
    videoOnly_.clear();
    *error = spawnErrno == ENOENT ? "--video needs ffmpeg, which is not installed (Debian package ffmpeg)"
                                  : std::string("--video: cannot start ffmpeg (") + std::strerror(spawnErrno) + ")";
    return false;
  }
  // A dead ffmpeg must end in an error message, not a killed game.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

bool VideoRecorder::AddFrame(const std::vector<uint8_t>& rgba) {
  if (fd_ < 0 || broken_) return false;
  const size_t want = size_t(width_) * size_t(height_) * 4;
  if (rgba.size() < want) return false;
  size_t done = 0;
  while (done < want) {
    const ssize_t n = write(fd_, rgba.data() + done, want - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken_ = true;
      return false;
    }
    done += size_t(n);
  }
  ++frames_;
  return true;
}

bool VideoRecorder::Finish(const std::string& wavFile, std::string* error) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  const bool encoded = pid_ > 0 && Wait(pid_) && !broken_;
  pid_ = -1;
  if (!encoded || frames_ == 0) {
    *error = path_ + ": ffmpeg could not encode the video";
    Abandon();
    return false;
  }
  bool ok = true;
  if (wavFile.empty()) {
    std::error_code ec;
    std::filesystem::rename(videoOnly_, path_, ec);
    ok = !ec;
  } else {
    const pid_t mux =
        Spawn({"ffmpeg", "-nostdin",      "-hide_banner", "-loglevel", "error",     "-y",  "-i",   AsFile(videoOnly_),
               "-i",     AsFile(wavFile), "-map",         "0:v",       "-map",      "1:a", "-c:v", "copy",
               "-c:a",   "aac",           "-b:a",         "160k",      "-shortest", "-f",  "mp4",  AsFile(path_)},
              -1);
    ok = mux > 0 && Wait(mux);
  }
  Abandon();
  finished_ = ok;
  if (!ok) *error = path_ + ": ffmpeg could not write the video";
  return ok;
}

}  // namespace endzone
