// What a level sounds like, read back from the loopback's WAV: the whistle
// and the crowd from its first frame, the murmur before a level, a thud
// within a few frames of a hit, the cheer at a touchdown, the stadium waiting
// with the game, and nothing at all when muted.
#include <gtest/gtest.h>

#include "platform/audio.h"
#include "platform/physics.h"
#include "player/Projectile.h"
#include "props/BounceObstacle.h"
#include "sound/SoundBank.h"
#include "sound/StadiumSound.h"
#include "tests/player/player_world.h"
#include "tests/support/wav.h"

namespace endzone::test {
namespace {

constexpr int kFrame = kAudioSampleRate / 60;  // mixed frames per game frame

struct SoundWorld {
  PlayerWorld w;
  Audio* audio = nullptr;
  std::string wav;
  StadiumSound* sound = nullptr;
  explicit SoundWorld(bool mute = false) {
    wav = w.ctx.dataDir().file("level.wav");
    audio = Audio::Get();
    std::string error;
    EXPECT_TRUE(audio->Configure(AudioSettings{AudioOutput::Loopback, mute, wav}, &error)) << error;
    sound = StadiumSound::Install();
  }
  int64_t Started(const char* name) const { return audio->lastStartFrame(audio->FindSound(name)); }
  int Plays(const char* name) const { return audio->plays(audio->FindSound(name)); }
  Wav Finish() {
    std::string error;
    EXPECT_TRUE(audio->CloseOutput(&error)) << error;
    Wav out;
    EXPECT_TRUE(ReadWav(wav, out));
    return out;
  }
};

TEST(StadiumSoundTest, AHitThudsWithinAFewFramesAndTheLevelSoundsFromItsFirstFrame) {
  SoundWorld s;
  s.w.ctx.Seconds(1.0);
  EXPECT_TRUE(s.sound->levelStarted()) << "before the runner has run";
  EXPECT_EQ(s.Plays("whistle"), 1);
  EXPECT_LT(s.Started("whistle"), 2 * kFrame) << "the whistle opens the level";
  EXPECT_EQ(s.Plays("step0") + s.Plays("step1"), 0) << "a runner standing still makes no step";
  s.w.Hold(0, 1);
  s.w.ctx.Seconds(0.6);
  s.w.Hold(0, 0);  // still held, in the dead zone: he slows to a stand
  s.w.ctx.Seconds(1.0);
  const Vector3 at = s.w.position();
  GameObject* shuttle = InstantiatePrefab("Shuttle", {0, 0, at.z}, Quaternion::identity());
  ASSERT_NE(shuttle, nullptr);
  // From the middle, where it is put, not from a seeded place on its path.
  shuttle->transform()->Find("Block")->gameObject()->GetComponent<BounceObstacle>()->randomStart = false;
  int64_t hitFrom = -1;
  for (int i = 0; i < 240 && hitFrom < 0; ++i) {
    const int64_t before = s.audio->framesMixed();
    s.w.ctx.Frames(1);
    if (s.w.ctx.log().Contains("hit the runner")) hitFrom = before;
  }
  ASSERT_GE(hitFrom, 0) << "the block never met the runner";
  // Read the thud before the fall that follows: the body meeting the ground
  // thuds again later.
  s.w.ctx.Frames(3);
  const int64_t thud = std::max(s.Started("tackle"), s.Started("tackle_heavy"));
  s.w.ctx.Seconds(1.0);
  ASSERT_GE(thud, hitFrom) << "no thud after the hit";
  EXPECT_LE(thud, hitFrom + 3 * kFrame) << "the thud came " << (thud - hitFrom) / kFrame << " frames late";

  Wav out = s.Finish();
  for (int half = 0; half < 2; ++half)
    EXPECT_GT(out.Rms(size_t(half) * 24000, size_t(half + 1) * 24000), 100) << "the crowd from the first frame";
  const size_t t = size_t(thud);
  EXPECT_GT(out.Rms(t, t + 4800), 2.0 * out.Rms(t - 4800, t)) << "the thud is not heard over the stadium";
}

TEST(StadiumSoundTest, ATouchdownCheersUnlessMuted) {
  for (bool mute : {false, true}) {
    SoundWorld s(mute);
    s.w.ctx.Seconds(0.5);
    s.w.Hold(0, 1);
    for (int i = 0; i < 60 * 20 && !s.w.player->finished(); ++i) s.w.ctx.Frames(1);
    ASSERT_TRUE(s.w.player->finished()) << "never reached the end zone";
    s.w.ctx.Seconds(2.0);
    EXPECT_EQ(s.Plays("cheer"), 1);
    EXPECT_GT(s.Plays("step0"), 3) << "steps while running";
    const int64_t cheer = s.Started("cheer");
    Wav out = s.Finish();
    const size_t c = size_t(cheer);
    if (mute) {
      EXPECT_EQ(out.Peak(0, out.frames()), 0) << "a muted run is silent";
    } else {
      EXPECT_GT(out.Rms(c + 12000, c + 60000), 2.0 * out.Rms(c - 48000, c)) << "the cheer is not heard";
    }
  }
}

// The ball's flight time alone says it flies: a pass during the run, the
// field-goal kick once the runner has reached the end zone.
TEST(StadiumSoundTest, AFlyingBallIsHeardLeavingInTheAirAndLanding) {
  struct Case {
    bool touchdownFirst;
    const char* leaves;
    const char* lands;
  } cases[] = {{false, "pass_whoosh", "catch"}, {true, "kick", "cheer"}};
  for (const Case& c : cases) {
    SoundWorld s;
    s.w.Hold(0, 1);
    s.w.ctx.Seconds(0.5);
    if (c.touchdownFirst)
      for (int i = 0; i < 60 * 20 && !s.w.player->finished(); ++i) s.w.ctx.Frames(1);
    s.w.ctx.Seconds(1.0);
    Projectile* ball = Projectile::inst.get();
    ASSERT_NE(ball, nullptr);
    const int landed = s.Plays(c.lands);
    EXPECT_EQ(s.Plays(c.leaves), 0) << c.leaves;
    ball->parabolaPathTime = 0.01f;
    s.w.ctx.Frames(30);
    EXPECT_EQ(s.Plays(c.leaves), 1) << c.leaves;
    EXPECT_EQ(s.Plays("ball_flight"), 1);
    EXPECT_EQ(s.Plays(c.lands), landed) << c.lands << ": still in the air";
    const int64_t left = s.Started(c.leaves);
    ball->parabolaPathTime = 0.0f;
    s.w.ctx.Frames(30);
    EXPECT_EQ(s.Plays(c.lands), landed + 1) << c.lands;
    EXPECT_EQ(s.Started(c.lands) - left, 30 * kFrame) << c.lands << " in the frame the flight ended";
  }
}

// No runner (the loader, the main scene): the stands murmur through the
// walls, quieter than a level's crowd, and a level takes over from them.
TEST(StadiumSoundTest, BeforeALevelTheStandsMurmur) {
  TestContext ctx;
  Audio* audio = Audio::Get();
  const std::string wav = ctx.dataDir().file("loader.wav");
  std::string error;
  ASSERT_TRUE(audio->Configure(AudioSettings{AudioOutput::Loopback, false, wav}, &error)) << error;
  StadiumSound::Install();
  ctx.Seconds(2.0);
  EXPECT_EQ(audio->plays(audio->FindSound("loader_bed")), 1);
  EXPECT_EQ(audio->plays(audio->FindSound("whistle")), 0);
  ASSERT_TRUE(audio->CloseOutput(&error)) << error;
  Wav out;
  ASSERT_TRUE(ReadWav(wav, out));
  for (size_t half = 0; half < 4; ++half) EXPECT_GT(out.Rms(half * 24000, (half + 1) * 24000), 50) << half;
  EXPECT_LT(out.Rms(48000, 96000), 1000) << "a quiet bed";
}

// Behind a pause or a cover the time scale is 0: the stadium's loops wait
// where they were, and no step, tick or thud piles up to sound after.
TEST(StadiumSoundTest, TheStadiumWaitsWithTheGame) {
  SoundWorld s;
  s.w.Hold(0, 1);
  s.w.ctx.Seconds(1.0);
  const int steps = s.Plays("step0") + s.Plays("step1") + s.Plays("step2") + s.Plays("step3");
  ASSERT_GT(steps, 0);
  const int64_t from = s.audio->framesMixed();
  Time::SetTimeScale(0.0f);
  s.w.ctx.Frames(60);
  const int64_t to = s.audio->framesMixed();
  EXPECT_EQ(s.Plays("step0") + s.Plays("step1") + s.Plays("step2") + s.Plays("step3"), steps);
  Time::SetTimeScale(1.0f);
  s.w.ctx.Seconds(0.5);
  Wav out = s.Finish();
  EXPECT_EQ(out.Peak(size_t(from) + 800, size_t(to)), 0) << "the stadium went on behind the cover";
  EXPECT_GT(out.Rms(size_t(to) + 800, size_t(to) + 24000), 100) << "and came back after it";
}

TEST(StadiumSoundTest, EachNewHandOnTheCarrierIsHeardOnce) {
  SoundWorld s;
  s.w.Hold(0, 1);
  s.w.ctx.Seconds(0.5);
  auto grab = [&] {
    GameObject* hand = GameObject::Create("Hand");
    hand->AddComponent<Rigidbody>();
    s.w.player->configurableJoints.emplace_back(hand->AddComponent<ConfigurableJoint>());
    s.w.ctx.Frames(2);
  };
  grab();
  EXPECT_EQ(s.Plays("grab"), 1);
  s.w.ctx.Seconds(0.5);
  EXPECT_EQ(s.Plays("grab"), 1) << "a hand still holding is not a new grab";
  grab();
  EXPECT_EQ(s.Plays("grab"), 2);
  s.w.player->Explode(false, true);  // the break-free lets every hand go
  s.w.ctx.Frames(2);
  grab();
  EXPECT_EQ(s.Plays("grab"), 3) << "a grab after breaking free";
}

}  // namespace
}  // namespace endzone::test
