/*
 * Plays sounds through OpenAL Soft, either on a real device or into a loopback mix that is pulled
 * once per frame. The output opens lazily, on the first CreateSound or on the first frame once a
 * WAV file is open, so Configure has to come before both. CreateSound turns float samples into
 * 16-bit buffers. Play puts a buffer on one of a fixed set of sources and returns a slot plus a
 * serial, which later calls check before they touch the source. AfterLateUpdate then applies
 * pause, gain and listener, in that order, before it renders the loopback up to the frame's time.
 */
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/audio.h"
#include "platform/rendering.h"

namespace endzone {

namespace {

constexpr int kVoices = 32;
// The longest mix one call renders; longer frames render in several calls.
constexpr int kBlockFrames = 4096;

// Lives outside Impl so the setting outlasts any one engine. Changing it touches no OpenAL state;
// AfterLateUpdate notices the difference and applies it.
float g_masterVolume = 1.0f;

// The engine's world is left-handed (Z forward, +X right); OpenAL's is
// right-handed (-Z forward). Mirroring Z maps one onto the other.
void ToAl(Vector3 v, float out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = -v.z;
}

struct Sound {
  std::string name;
  ALuint buffer = 0;
  int channels = 1;
  int plays = 0;
  int64_t lastStart = -1;
};

struct VoiceSlot {
  ALuint source = 0;
  // Kept after the voice falls idle, so Play can find a source that already holds the buffer.
  int sound = -1;  // bound buffer's sound index
  // Raised by Play and by Stop, which makes every handle given out earlier for this slot stale.
  uint32_t serial = 0;
  int priority = 0;
  uint64_t startedAt = 0;  // play order, for stealing the oldest
  bool loop = false;
  bool pausesWithGame = true;
  bool waiting = false;  // paused (or not yet started) until game time moves
};

// A 16-bit stereo WAV streamed with fwrite; the sizes are patched at close.
class WavWriter {
 public:
  ~WavWriter() { Close(nullptr); }
  bool Open(const std::string& path, std::string* error) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
      if (error) *error = path + ": cannot open for writing (" + std::strerror(errno) + ")";
      return false;
    }
    // Reserves the 44 header bytes with a data size of zero; Close writes over them once the
    // length is known.
    WriteHeader(0);
    return !std::ferror(file_) || Fail(error);
  }
  bool open() const { return file_ != nullptr; }
  // The caller must pass at most kBlockFrames frames, the capacity of pcm_. Render keeps to this
  // by splitting its work into blocks.
  void Write(const float* interleaved, int frames) {
    if (!file_) return;
    for (int i = 0; i < frames * 2; ++i) {
      // The loopback runs with its limiter off, so loud mixes can pass 1. Clamping keeps the
      // product within 16 bits: 1.3 becomes 32767 instead of overflowing.
      const float x = std::clamp(interleaved[i], -1.0f, 1.0f);
      pcm_[size_t(i)] = int16_t(std::lrint(x * 32767.0f));
    }
    std::fwrite(pcm_.data(), sizeof(int16_t), size_t(frames) * 2, file_);
    // Two channels of two bytes make 4 bytes a frame, so a full block of 4096 frames adds 16384.
    bytes_ += uint32_t(frames) * 4;
  }
  // With no file open this succeeds and does nothing, so an explicit close followed by the
  // destructor's is harmless.
  bool Close(std::string* error) {
    if (!file_) return true;
    std::fseek(file_, 0, SEEK_SET);
    WriteHeader(bytes_);
    const bool bad = std::ferror(file_) != 0;
    // Buffered data may reach the disk only here, so a full disk can first show up as a failing
    // fclose.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (bad || !closed) {
      if (error) *error = path_ + ": writing the sound failed";
      return false;
    }
    return true;
  }

 private:
  bool Fail(std::string* error) {
    if (error) *error = path_ + ": cannot write";
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  void WriteHeader(uint32_t dataBytes) {
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file_); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file_); };
    std::fwrite("RIFF", 1, 4, file_);
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 is 36, plus the
    // samples.
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file_);
    u32(16);
    u16(1);  // PCM
    u16(2);
    u32(kAudioSampleRate);
    u32(kAudioSampleRate * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, file_);
    u32(dataBytes);
  }

  std::string path_;
  std::FILE* file_ = nullptr;
  uint32_t bytes_ = 0;
  std::array<int16_t, kBlockFrames * 2> pcm_{};
};

// Without a sound card and a sound server, OpenAL's ALSA backend still
// initialises and prints a screenful of errors before failing; ask first.
bool MayHaveDevice() {
  // The overloads taking an error code report an unreadable path as absent instead of throwing.
  std::error_code ec;
  if (std::getenv("PULSE_SERVER") || std::filesystem::exists("/dev/snd", ec)) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && (std::filesystem::exists(std::string(runtime) + "/pulse/native", ec) ||
                     std::filesystem::exists(std::string(runtime) + "/pipewire-0", ec));
}

}  // namespace

struct Audio::Impl {
  AudioSettings settings;
  bool tried = false;  // Open ran (it runs once)
  bool loopback = false;
  bool warmed = false;  // every voice has played once
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
  std::vector<Sound> sounds;
  std::array<VoiceSlot, kVoices> voices{};
  uint64_t playCounter = 0;
  int64_t mixed = 0;  // frames rendered by the loopback
  // No real gain is negative, so the first frame always sends the listener gain.
  float appliedGain = -1.0f;
  bool held = false;  // game time stood still at the last mix
  WavWriter wav;
  std::array<float, kBlockFrames * 2> block{};

  bool ready() const { return context != nullptr; }
  // Gives null for a missing output, a default handle (slot -1) or an outdated serial, and the
  // callers then do nothing. A voice that ran to its end keeps its serial until the slot is played
  // again, so its handle still resolves and Playing has to ask the source.
  VoiceSlot* Live(Voice v) {
    if (!ready() || v.slot < 0 || v.slot >= kVoices) return nullptr;
    VoiceSlot& s = voices[size_t(v.slot)];
    return s.serial == v.serial ? &s : nullptr;
  }
  bool Playing(const VoiceSlot& s) const {
    // OpenAL does not report a paused or unstarted source as playing. Without this test Play would
    // treat a waiting voice as idle and take it over.
    if (s.waiting) return true;
    ALint state = AL_STOPPED;
    alGetSourcei(s.source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
  }
  // Game time stopped: the game's voices pause where they are; it moved
  // again: they go on, and those played meanwhile start.
  void Hold(bool hold) {
    // Pausing is needed only when the hold begins, because Play marks game sounds started during
    // it as waiting.
    if (hold && !held)
      for (VoiceSlot& v : voices)
        if (v.pausesWithGame && !v.waiting && Playing(v)) {
          alSourcePause(v.source);
          v.waiting = true;
        }
    // Runs on every moving frame, not just when a hold ends: a sound played at time scale 0 may be
    // waiting even if the scale was restored before any mix saw it. alSourcePlay resumes a paused
    // source where it was and starts a stopped one from the beginning.
    if (!hold)
      for (VoiceSlot& v : voices)
        if (v.waiting) {
          alSourcePlay(v.source);
          v.waiting = false;
        }
    held = hold;
  }
  // Splits the request by the size of `block`: 10000 frames render as 4096, 4096 and 1808. `mixed`
  // counts these frames and is the clock that AfterLateUpdate compares with game time.
  void Render(int frames) {
    while (frames > 0) {
      const int n = std::min(frames, kBlockFrames);
      renderSamples(device, block.data(), n);
      wav.Write(block.data(), n);
      mixed += n;
      frames -= n;
    }
  }
  // The loopback functions belong to an extension, so they are looked up at run time. A failure
  // may leave `device` set; Open then calls CloseDevice to release it.
  bool OpenLoopback() {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
    auto openLoopback =
        reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
        alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!openLoopback || !supported || !renderSamples) return false;
    device = openLoopback(nullptr);
    if (!device) return false;
    if (!supported(device, kAudioSampleRate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) return false;
    // Float output with the limiter off: no dither, no delay, silence is 0.
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                            ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT,
                            ALC_FLOAT_SOFT,
                            ALC_FREQUENCY,
                            kAudioSampleRate,
                            ALC_HRTF_SOFT,
                            ALC_FALSE,
                            ALC_OUTPUT_LIMITER_SOFT,
                            ALC_FALSE,
                            0};
    context = alcCreateContext(device, attrs);
    loopback = context != nullptr;
    return loopback;
  }
  // Copes with a half-opened output. The order matters: a context must stop being current before
  // it is destroyed, and must be gone before its device closes.
  void CloseDevice() {
    if (context) {
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(context);
    }
    if (device) alcCloseDevice(device);
    context = nullptr;
    device = nullptr;
  }
};

Audio::Audio() : impl_(std::make_unique<Impl>()) {}

Audio::~Audio() {
  CloseOutput(nullptr);
  if (impl_->ready()) {
    alcMakeContextCurrent(impl_->context);
    // Sources go before buffers, since OpenAL refuses to delete a buffer still attached to a
    // source.
    for (VoiceSlot& v : impl_->voices) {
      alSourceStop(v.source);
      alDeleteSources(1, &v.source);
    }
    for (Sound& s : impl_->sounds) alDeleteBuffers(1, &s.buffer);
  }
  impl_->CloseDevice();
}

Audio* Audio::Get() {
  Engine* e = Engine::Current();
  return e ? e->GetSystem<Audio>() : nullptr;
}

bool Audio::Configure(const AudioSettings& settings, std::string* error) {
  impl_->settings = settings;
  if (!settings.wavFile.empty() && !impl_->wav.Open(settings.wavFile, error)) return false;
  return true;
}

bool Audio::CloseOutput(std::string* error) {
  return impl_->wav.Close(error);
}

bool Audio::Open() {
  Impl& m = *impl_;
  // A failed attempt is remembered too, so later sounds and frames do not try the device again.
  if (m.tried) return m.ready();
  m.tried = true;
  // A file wants the mix; a mute run has nothing to play on a device.
  const bool wantDevice = m.settings.output == AudioOutput::Device && !m.settings.mute && !m.wav.open();
  if (wantDevice && !MayHaveDevice()) Debug::Log("Audio: no sound card or sound server; mixing silently");
  if (wantDevice && MayHaveDevice()) {
    m.device = alcOpenDevice(nullptr);
    if (m.device) m.context = alcCreateContext(m.device, nullptr);
    // Covers both a device that did not open and one that gave no context. CloseDevice resets both
    // pointers, so the loopback attempt below starts from nothing.
    if (!m.context) {
      m.CloseDevice();
      Debug::Log("Audio: no sound device; mixing silently");
    }
  }
  if (!m.context && !m.OpenLoopback()) {
    m.CloseDevice();
    Debug::LogWarning("Audio: OpenAL gives no output at all; the game is silent");
    return false;
  }
  alcMakeContextCurrent(m.context);
  // Gain falls as reference distance over distance. With the default 3 m and 60 m, a sound is at
  // half gain at 6 m and at 0.05 at 60 m, and stays at 0.05 beyond that instead of fading to
  // silence.
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  for (VoiceSlot& v : m.voices) alGenSources(1, &v.source);
  return true;
}

SoundId Audio::CreateSound(std::string_view name, const float* samples, size_t frames, int channels) {
  // The name alone decides: new samples under a known name are ignored.
  if (SoundId found = FindSound(name)) return found;
  if (!Open()) return {};
  Impl& m = *impl_;
  std::vector<int16_t> pcm(frames * size_t(channels));
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
  Sound s;
  s.name = std::string(name);
  s.channels = channels;
  alGenBuffers(1, &s.buffer);
  alBufferData(s.buffer, channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm.data(),
               ALsizei(pcm.size() * sizeof(int16_t)), kAudioSampleRate);
  m.sounds.push_back(std::move(s));
  const SoundId id{int(m.sounds.size() - 1)};

  // Binding a buffer and a source's first plays allocate inside OpenAL: do
  // them here, silently. Sound k gets voice k to itself, so even its first
  // play in a frame finds its buffer bound.
  const ALuint buffer = m.sounds.back().buffer;
  for (int i = 0; i < kVoices; ++i) {
    VoiceSlot& v = m.voices[size_t(i)];
    // Busy voices are skipped because OpenAL rejects a buffer change on a playing or paused
    // source. The first sound binds every voice; after that each new one claims only its own slot,
    // so sound 1 takes voice 1 and sound 33 takes it over, as 33 % 32 is 1.
    if (m.Playing(v) || (v.sound >= 0 && i != id.index % kVoices)) continue;
    alSourcei(v.source, AL_BUFFER, ALint(buffer));
    v.sound = id.index;
  }
  // Runs with the first sound made, before anything can have been played, so stopping every source
  // below cuts nothing off. The 64 frames bypass Render and so reach neither the WAV file nor
  // `mixed`. The zero gain does not linger, as Play sets the gain each time.
  if (m.loopback && !m.warmed) {
    m.warmed = true;
    for (VoiceSlot& v : m.voices) {
      if (m.Playing(v)) continue;
      alSourcef(v.source, AL_GAIN, 0.0f);
      alSourcePlay(v.source);
    }
    m.renderSamples(m.device, m.block.data(), 64);
    for (VoiceSlot& v : m.voices) alSourceStop(v.source);
  }
  return id;
}

SoundId Audio::FindSound(std::string_view name) const {
  for (size_t i = 0; i < impl_->sounds.size(); ++i)
    if (impl_->sounds[i].name == name) return SoundId{int(i)};
  return {};
}

Voice Audio::Play(SoundId sound, const PlayParams& p) {
  Impl& m = *impl_;
  if (!m.ready() || sound.index < 0 || sound.index >= int(m.sounds.size())) return {};
  // An idle voice already holding the buffer; else the idle voice that
  // played longest ago, so often-used sounds keep theirs (binding allocates).
  int pick = -1, idle = -1;
  for (int i = 0; i < kVoices && pick < 0; ++i) {
    const VoiceSlot& v = m.voices[size_t(i)];
    if (m.Playing(v)) continue;
    if (v.sound == sound.index) pick = i;
    // A voice never played has startedAt 0 and so goes before any used one.
    if (idle < 0 || v.startedAt < m.voices[size_t(idle)].startedAt) idle = i;
  }
  if (pick < 0) pick = idle;
  if (pick < 0) {
    for (int i = 0; i < kVoices; ++i) {
      const VoiceSlot& v = m.voices[size_t(i)];
      // Equal priority may be taken, higher may not. For a sound of priority 1 against voices of
      // priority 0 started 7th, 0 started 3rd and 2 started 1st, the one started 3rd is chosen.
      if (v.priority > p.priority) continue;
      if (pick < 0) {
        pick = i;
        continue;
      }
      const VoiceSlot& best = m.voices[size_t(pick)];
      if (v.priority < best.priority || (v.priority == best.priority && v.startedAt < best.startedAt)) pick = i;
    }
    // Every voice outranks the sound, so it is dropped and the caller gets a handle that all calls
    // ignore.
    if (pick < 0) return {};
  }
  VoiceSlot& v = m.voices[size_t(pick)];
  // Must come before the binding below, which OpenAL refuses on an active source. It also makes a
  // taken voice start the new sound from its beginning.
  alSourceStop(v.source);
  v.waiting = false;
  Sound& s = m.sounds[size_t(sound.index)];
  // Binding allocates in OpenAL: only when the buffer changes.
  if (v.sound != sound.index) {
    alSourcei(v.source, AL_BUFFER, ALint(s.buffer));
    v.sound = sound.index;
  }
  float pos[3] = {0, 0, 0};
  if (p.world) ToAl(p.position, pos);
  // A sound on the listener is placed at the origin relative to it, so it neither fades with
  // distance nor moves as the camera does.
  alSourcei(v.source, AL_SOURCE_RELATIVE, p.world ? AL_FALSE : AL_TRUE);
  alSourcefv(v.source, AL_POSITION, pos);
  alSourcef(v.source, AL_GAIN, std::max(0.0f, p.volume));
  alSourcef(v.source, AL_PITCH, std::clamp(p.pitch, 0.05f, 8.0f));
  alSourcei(v.source, AL_LOOPING, p.loop ? AL_TRUE : AL_FALSE);
  alSourcef(v.source, AL_REFERENCE_DISTANCE, p.refDistance);
  alSourcef(v.source, AL_MAX_DISTANCE, p.maxDistance);
  // Played while game time stands still, a sound of the game starts with it.
  v.waiting = p.pausesWithGame && Time::timeScale() <= 0.0f;
  if (!v.waiting) alSourcePlay(v.source);
  v.serial += 1;
  v.priority = p.priority;
  v.loop = p.loop;
  v.pausesWithGame = p.pausesWithGame;
  v.startedAt = ++m.playCounter;
  s.plays += 1;
  // Only the loopback advances `mixed`; on a real device this stays 0.
  s.lastStart = m.mixed;
  return Voice{pick, v.serial};
}

void Audio::Stop(Voice v) {
  if (VoiceSlot* s = impl_->Live(v)) {
    alSourceStop(s->source);
    // Otherwise the next Hold(false) would start the stopped voice again.
    s->waiting = false;
    s->serial += 1;
  }
}

bool Audio::IsPlaying(Voice v) const {
  const VoiceSlot* s = impl_->Live(v);
  return s && impl_->Playing(*s);
}

void Audio::SetVolume(Voice v, float volume) {
  if (VoiceSlot* s = impl_->Live(v)) alSourcef(s->source, AL_GAIN, std::max(0.0f, volume));
}

void Audio::SetPitch(Voice v, float pitch) {
  if (VoiceSlot* s = impl_->Live(v)) alSourcef(s->source, AL_PITCH, std::clamp(pitch, 0.05f, 8.0f));
}

void Audio::SetPosition(Voice v, Vector3 position) {
  if (VoiceSlot* s = impl_->Live(v)) {
    float pos[3];
    ToAl(position, pos);
    alSourcefv(s->source, AL_POSITION, pos);
  }
}

void Audio::SetMasterVolume(float volume) {
  g_masterVolume = std::clamp(volume, 0.0f, 1.0f);
}

float Audio::MasterVolume() {
  return g_masterVolume;
}

bool Audio::muted() const {
  return impl_->settings.mute;
}

int64_t Audio::framesMixed() const {
  return impl_->mixed;
}

int Audio::plays(SoundId sound) const {
  return sound.index >= 0 && sound.index < int(impl_->sounds.size()) ? impl_->sounds[size_t(sound.index)].plays : 0;
}

int64_t Audio::lastStartFrame(SoundId sound) const {
  return sound.index >= 0 && sound.index < int(impl_->sounds.size()) ? impl_->sounds[size_t(sound.index)].lastStart
                                                                     : -1;
}

bool Audio::hasDevice() const {
  return impl_->ready() && !impl_->loopback;
}

void Audio::AfterLateUpdate(float) {
  Impl& m = *impl_;
  // Nothing made a sound yet: the output is not even open.
  if (!m.tried && !m.wav.open()) return;
  if (!Open()) return;
  // Comes before rendering, so voices paused this frame add nothing to its mix.
  m.Hold(Time::timeScale() <= 0.0f);
  // Muting acts on the listener alone: voices still run, and IsPlaying and the play counts behave
  // as usual.
  const float gain = m.settings.mute ? 0.0f : g_masterVolume;
  if (gain != m.appliedGain) {
    alListenerf(AL_GAIN, gain);
    m.appliedGain = gain;
  }
  // Without a main camera the listener stays where it last was.
  if (const Camera* cam = Camera::main()) {
    const Transform* t = cam->transform();
    float pos[3], orient[6];
    ToAl(t->position(), pos);
    ToAl(t->forward(), orient);
    ToAl(t->up(), orient + 3);
    alListenerfv(AL_POSITION, pos);
    alListenerfv(AL_ORIENTATION, orient);
  }
  if (!m.loopback) return;
  // Up to the absolute time: per-frame counts would drift by their rounding.
  const int64_t target = Engine::Get().time().unscaledTime * kAudioSampleRate / kTicksPerSecond;
  // The cap keeps the count within an int; anything left over is rendered on later frames, because
  // the target is absolute.
  if (target > m.mixed) m.Render(int(std::min<int64_t>(target - m.mixed, 1 << 30)));
}

ENDZONE_SYSTEM(Audio, SystemOrder::Audio);

}  // namespace endzone
