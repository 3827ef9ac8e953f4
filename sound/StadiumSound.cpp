#include "sound/StadiumSound.h"

#include <algorithm>
#include <cmath>

#include "flow/DataContainer.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "player/PlayerTrigger.h"
#include "player/Projectile.h"
#include "player/PuppetLocomotion.h"
#include "player/Shield.h"
#include "props/PunchDummy.h"
#include "sound/SoundBank.h"
#include "ui/GameplayUI.h"

namespace endzone {

namespace {
constexpr float kCrowdOpen = 0.25f, kCrowdEndZone = 0.55f, kCrowdCheer = 0.6f, kCrowdDown = 0.2f;
constexpr float kBed = 0.15f;     // the loader's murmur, under the stands' own
constexpr float kHitGap = 0.12f;  // a pile-up is one thud, not a drum roll
constexpr int kMaxTicks = 12;

bool Shown(const Ref<GameObject>& go) {
  return go && go->activeInHierarchy();
}

int CurrentScore() {
  const DataContainer* store = DataContainer::inst.get();
  return store ? store->GetScore() : 0;
}
}  // namespace

StadiumSound* StadiumSound::Install() {
  if (StadiumSound* s = Object::FindObjectOfType<StadiumSound>(true)) return s;
  GameObject* go = GameObject::Create("StadiumSound");
  Object::DontDestroyOnLoad(go);
  return go->AddComponent<StadiumSound>();
}

void StadiumSound::Awake() {
  ear_.owner = this;
  SoundBank::Load();
  if (const KeyValueStore* store = KeyValueStore::Current())
    Audio::SetMasterVolume(store->HasKey("Volume") ? float(std::clamp(store->GetInt("Volume"), 0, 100)) / 100.0f
                                                   : 1.0f);
  clicks_ = UI::clickCount();
}

void StadiumSound::OnEnable() {
  if (PhysicsWorld* physics = Engine::Get().GetSystem<PhysicsWorld>()) physics->AddListener(&ear_);
}

void StadiumSound::OnDisable() {
  if (PhysicsWorld* physics = Engine::Get().GetSystem<PhysicsWorld>()) physics->RemoveListener(&ear_);
  if (Audio* audio = Audio::Get()) {
    audio->Stop(crowd_);
    audio->Stop(hum_);
    audio->Stop(flight_);
    audio->Stop(bed_);
  }
}

void StadiumSound::Ear::ContactEntered(Collider* self, const Collision& c) {
  StadiumSound& s = *owner;
  if (!s.started_ || !c.gameObject) return;
  const MuscleHitReceiver* mine = self->gameObject()->GetComponent<MuscleHitReceiver>();
  const MuscleHitReceiver* theirs = c.gameObject->GetComponent<MuscleHitReceiver>();
  // Only bodies of characters thud; the ground under a running leg is a step.
  if (!mine && !theirs) return;
  if (mine && theirs && mine->rig.get() == theirs->rig.get()) return;
  const MuscleHitReceiver* body = mine ? mine : theirs;
  const bool leg = body->bone == int(Bone::LeftLowerLeg) || body->bone == int(Bone::RightLowerLeg);
  const PlayerTrigger* p = s.player_.get();
  const bool upright = p && p->puppet && p->puppet->state() == BalanceState::Puppet;
  if (leg && !c.rigidbody && upright) return;
  // The first touch's normal is often a corner's, not the approach's: the
  // whole relative speed says better how hard they met.
  const float speed = c.relativeVelocity.magnitude();
  if (speed < s.hitThreshold || speed <= s.hitSpeed_) return;
  s.hitSpeed_ = speed;
  s.hitAt_ = c.contactCount > 0 ? c.GetContact(0).point : self->transform()->position();
}

void StadiumSound::BeginLevel(PlayerTrigger* p) {
  Audio* audio = Audio::Get();
  if (audio) {
    audio->Stop(hum_);
    audio->Stop(flight_);
  }
  player_ = p;
  started_ = finished_ = lost_ = shield_ = flying_ = false;
  grabs_ = 0;
  crowdTarget_ = 0.0f;
  ticksOwed_ = 0;
  score_ = CurrentScore();
  hitSpeed_ = 0.0f;
  stepTimer_ = 0.0f;
  if (!p || !audio) return;
  // The level's first frame: the stands are there and the whistle opens it.
  started_ = true;
  SoundBank::Fire(Cue::Whistle);
  if (!audio->IsPlaying(crowd_)) {
    crowd_ = SoundBank::Fire(Cue::Crowd);
    crowdGain_ = 0.0f;
    audio->SetVolume(crowd_, 0.0f);
  }
}

void StadiumSound::Update() {
  Audio* audio = Audio::Get();
  if (!audio) return;
  // Game time: behind a pause or a cover the stadium waits as the game does.
  const float dt = Time::deltaTime();

  if (const int clicks = UI::clickCount(); clicks != clicks_) {
    clicks_ = clicks;
    SoundBank::Fire(Cue::Click);
  }
  // The punch practice's dummy, knocked by a fist (no runner there to start the level).
  if (const int knocks = PunchDummy::hitCount(); knocks != knocks_) {
    if (knocks_ >= 0) SoundBank::FireHit(PunchDummy::lastHitPoint(), 2.0f * PunchDummy::lastHitSpeed());
    knocks_ = knocks;
  }

  PlayerTrigger* p = PlayerTrigger::instance.get();
  if (p != player_.get()) BeginLevel(p);
  Bed(dt, !p);
  if (!p) {
    crowdTarget_ = 0.0f;
    Crowd(dt);
    return;
  }

  const Vector3 at = p->transform()->position();
  const float progress = std::clamp(p->progress(), 0.0f, 1.0f);
  crowdTarget_ = kCrowdOpen + (kCrowdEndZone - kCrowdOpen) * progress * progress;

  if (p->finished() && !finished_) {
    finished_ = true;
    SoundBank::Fire(Cue::Cheer);
  }
  const GameplayUI* hud = GameplayUI::inst.get();
  const bool down = hud && (Shown(hud->losePopup) || Shown(hud->revivePopup));
  if (down && !lost_) SoundBank::Fire(Cue::WhistleLong);
  lost_ = down;
  if (finished_) crowdTarget_ = kCrowdCheer;
  if (lost_) crowdTarget_ = kCrowdDown;

  const bool shield = p->shield && p->shield->isOn();
  if (shield && !shield_) {
    SoundBank::Fire(Cue::Boost);
    hum_ = SoundBank::Fire(Cue::ShieldHum, at);
  } else if (!shield && shield_) {
    audio->Stop(hum_);
  }
  shield_ = shield;
  if (shield_) audio->SetPosition(hum_, at);

  // A chaser's hand holds on through a joint it registers with the carrier.
  const size_t grabs = p->configurableJoints.size();
  if (grabs > grabs_) SoundBank::Fire(Cue::Grab, at);
  grabs_ = grabs;

  if (!finished_ && !lost_) Footsteps(*p, Time::deltaTime());
  Ball();

  if (const int score = CurrentScore(); score != score_) {
    if (score > score_) ticksOwed_ = std::min(kMaxTicks, ticksOwed_ + std::max(1, (score - score_) / 100));
    score_ = score;
  }
  tickTimer_ -= dt;
  if (ticksOwed_ > 0 && tickTimer_ <= 0.0f) {
    SoundBank::Fire(Cue::Tick);
    --ticksOwed_;
    tickTimer_ = 0.05f;
  }

  if (hitSpeed_ > 0.0f) {
    const float now = Time::time();
    if (now - lastHitTime_ >= kHitGap || hitSpeed_ > 1.5f * lastHitSpeed_) {
      SoundBank::FireHit(hitAt_, hitSpeed_);
      lastHitTime_ = now;
      lastHitSpeed_ = hitSpeed_;
    }
    hitSpeed_ = 0.0f;
  }
  Crowd(dt);
}

void StadiumSound::Footsteps(PlayerTrigger& p, float dt) {
  const PuppetLocomotion* m = p.motion.get();
  const bool upright = p.puppet && p.puppet->state() == BalanceState::Puppet;
  // The pace the body runs at, in m/s: a runner standing still makes no step.
  const float speed = m && m->isActiveAndEnabled() ? std::fabs(m->drive() * m->moveSpeed) : 0.0f;
  if (!upright || speed < 0.6f) {
    stepTimer_ = 0.0f;
    return;
  }
  stepTimer_ -= dt;
  if (stepTimer_ > 0.0f) return;
  // Cadence rises with pace: about 2.8 steps a second at 4 m/s.
  stepTimer_ += 1.0f / (1.4f + 0.35f * speed);
  SoundBank::Fire(Cue::Step, p.transform()->position(), std::min(1.0f, 0.55f + 0.08f * speed));
}

void StadiumSound::Ball() {
  Audio* audio = Audio::Get();
  const Projectile* ball = Projectile::inst.get();
  const bool flying = ball && ball->parabolaPathTime > 0.0f;
  if (flying && !flying_) {
    // Past the end zone the only flight left is the field-goal kick.
    kickFlight_ = finished_;
    const Vector3 at = ball->transform()->position();
    SoundBank::Fire(kickFlight_ ? Cue::Kick : Cue::PassWhoosh, at);
    flight_ = SoundBank::Fire(Cue::BallFlight, at);
  } else if (!flying && flying_) {
    audio->Stop(flight_);
    if (kickFlight_)
      SoundBank::Fire(Cue::Cheer);
    else if (ball)
      SoundBank::Fire(Cue::Catch, ball->transform()->position());
  }
  flying_ = flying;
  if (flying_) audio->SetPosition(flight_, ball->transform()->position());
}

void StadiumSound::Bed(float dt, bool on) {
  Audio* audio = Audio::Get();
  if (on && !audio->IsPlaying(bed_)) {
    bed_ = SoundBank::Fire(Cue::LoaderBed);
    bedGain_ = 0.0f;
    audio->SetVolume(bed_, 0.0f);
  }
  if (!audio->IsPlaying(bed_)) return;
  const float rate = kBed * 2.0f * dt;  // half a second across
  bedGain_ = std::clamp(bedGain_ + (on ? rate : -rate), 0.0f, kBed);
  audio->SetVolume(bed_, bedGain_);
  if (bedGain_ <= 0.0f) audio->Stop(bed_);
}

void StadiumSound::Crowd(float dt) {
  Audio* audio = Audio::Get();
  if (!audio->IsPlaying(crowd_)) return;
  const float rate = 0.6f * dt;  // about a second from murmur to roar
  crowdGain_ += std::clamp(crowdTarget_ - crowdGain_, -rate, rate);
  audio->SetVolume(crowd_, crowdGain_);
  if (crowdGain_ <= 0.0f && crowdTarget_ <= 0.0f) audio->Stop(crowd_);
}

}  // namespace endzone

using endzone::StadiumSound;
ENDZONE_REGISTER(StadiumSound, t) {
  t.Field("hitThreshold", &StadiumSound::hitThreshold,
          "impacts below this relative speed, in metres per second, make no sound");
}
