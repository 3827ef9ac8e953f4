#include "app/autopilot.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "characters/NavMeshPuppet.h"
#include "characters/NavMeshPuppetAlly.h"
#include "platform/ads.h"
#include "platform/joystick.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "player/PlayerTrigger.h"
#include "player/PuppetLocomotion.h"
#include "props/MovingHazard.h"
#include "ui/GameplayUI.h"

namespace endzone {
namespace {

bool g_enabled = false;
Skill g_skill;
uint64_t g_seed = 1;

// Buttons it presses when they show, first match first. A win goes on to
// the next level; a loss takes the revive when offered, else retries.
const char* const kButtons[] = {"FullscreenButtonWin", "FullscreenButtonGoKick", "ButtonNextLevel",
                                "ButtonSkipDefense",   "ButtonRevive",           "ButtonRetry",
                                "ButtonTapToContinue"};

bool Visible(GameObject* go) {
  return go && go->activeInHierarchy();
}

Vector3 Ground(Vector3 v) {
  return {v.x, 0.0f, v.z};
}

}  // namespace

void Autopilot::Enable(bool on, const Skill& skill, uint64_t seed) {
  g_enabled = on;
  g_skill = skill;
  g_seed = seed;
}
bool Autopilot::enabled() {
  return g_enabled;
}
const Skill& Autopilot::skill() {
  return g_skill;
}

void Autopilot::SceneLoaded(const Scene&) {
  diveStarts_.clear();
  passLiftUntil_ = 0.0f;
  passRetryAfter_ = 0.0f;
  finger_ = Finger::Up;
  nextClickAt_ = 0.0f;
  kickAim_ = {};
  defense_.Reset();
  heldDirection_ = Vector3::zero();
  nextLookAt_ = 0.0f;
  wobbleSeeded_ = false;  // the first scene loads before the run's seed is given
}

void Autopilot::Release() {
  if (finger_ != Finger::Up) {
    Vector3 at = Input::mousePosition();
    Input::SetPointer({at.x, at.y}, false);
  }
  finger_ = Finger::Up;
}

void Autopilot::AfterLateUpdate(float) {
  if (!g_enabled) return;
  if (finger_ == Finger::Clicking) {  // a click is a press, then a release the next frame
    Release();
    return;
  }
  // A full-screen advert takes the whole screen, as it does from a person:
  // the finger lifts and waits for it to go.
  if (AdsOverlay::Current()) {
    Release();
    return;
  }
  if (PlayKick()) return;
  if (ClickVisibleButton()) return;
  Steer();
}

bool Autopilot::PlayKick() {
  Vector2 tapAt;
  switch (PlanKick(kickAim_, &tapAt)) {
    case KickMove::NotShown:
      return false;
    case KickMove::Wait:
      if (finger_ == Finger::OnStick) Release();
      return true;
    case KickMove::Tap:
      Input::SetPointer(tapAt, true);
      finger_ = Finger::Clicking;
      Debug::Log("Autopilot: kick tap");
      return true;
  }
  return false;
}

bool Autopilot::ClickVisibleButton() {
  GameplayUI* hud = GameplayUI::inst.get();
  bool popupShown = hud && (Visible(hud->winPopup) || Visible(hud->losePopup) || Visible(hud->revivePopup) ||
                            Visible(hud->kickPop) || Visible(hud->defendPop) || Visible(hud->tapToContinuePop));
  if (!popupShown) return false;
  if (finger_ == Finger::OnStick) {
    Release();
    return true;
  }
  // Give a popup a moment on screen, as a person would.
  if (Time::time() < nextClickAt_ || KickCountUpRunning()) return true;
  for (const char* name : kButtons) {
    GameObject* go = UI::FindUiObject(name);
    if (!Visible(go)) continue;
    RectTransform* rect = go->GetComponent<RectTransform>();
    if (!rect) continue;
    Input::SetPointer(rect->screenRect().center(), true);
    finger_ = Finger::Clicking;
    nextClickAt_ = Time::time() + 0.75f;
    Debug::Log("Autopilot: click ", name);
    return true;
  }
  return true;
}

// Every moving hazard says where its striking part will sweep; grouped by
// kind, so the planner sees them in the same order run after run.
void Autopilot::GatherObstacles() {
  obstacles_.clear();
  hazards_.assign(MovingHazard::All().begin(), MovingHazard::All().end());
  std::stable_sort(hazards_.begin(), hazards_.end(),
                   [](const MovingHazard* x, const MovingHazard* y) { return x->hazardKind() < y->hazardKind(); });
  std::array<HazardSweep, kPlanSteps> sweep;
  for (const MovingHazard* h : hazards_) {
    ObstacleTrack t;
    t.radius = h->PredictSweeps(kPlanStepSeconds, sweep);
    if (t.radius <= 0.0f) continue;
    for (size_t k = 0; k < sweep.size(); ++k) {
      const bool reaches = sweep[k].reaches;
      t.a[k] = reaches ? sweep[k].a : Vector3{1e4f, 0, 1e4f};
      t.b[k] = reaches ? sweep[k].b : Vector3{1e4f, 0, 1e4f};
    }
    obstacles_.push_back(t);
  }
}

// A solid block that chasers run round (a wall) is a still obstacle.
void Autopilot::GatherWalls() {
  blockers_.clear();
  Object::FindObjectsOfType(blockers_);
  for (NavMeshObstacle* o : blockers_) {
    const BoxCollider* box = o->GetComponent<BoxCollider>();
    if (!box || box->isTrigger) continue;
    Transform* t = o->transform();
    const Vector3 scale = t->lossyScale();
    obstacles_.push_back(
        WallTrack(t->position(), t->right(), t->forward(), 0.5f * scale.x * box->size.x, 0.5f * scale.z * box->size.z));
  }
}

float& Autopilot::DiveStart(NavMeshPuppet* c) {
  for (auto& [who, at] : diveStarts_)
    if (who == c) return at;
  diveStarts_.emplace_back(c, -1.0f);
  return diveStarts_.back().second;
}

// Chasers on their feet run at him and dive; the planner replays that. One
// that is down is only in the way, but its hands still grab.
void Autopilot::GatherChasers() {
  pursuers_.clear();
  chasers_.clear();
  Object::FindObjectsOfType(chasers_);
  for (NavMeshPuppet* c : chasers_) {
    NavMeshAgent* agent = c->agent.get();
    RagdollRig* rig = c->pm.get();
    const BalanceBehaviour* balance = c->puppet.get();
    if (!agent || !rig || !balance || !rig->isAlive()) continue;
    const Vector3 hips = Ground(rig->bone(Bone::Hips)->position());
    // A chaser that cannot chase now (down, or its dive spent) is a still body.
    auto standStill = [&] {
      ObstacleTrack t;
      t.radius = 0.6f;
      t.a.fill(hips);
      t.b.fill(hips);
      obstacles_.push_back(t);
    };
    if (balance->state() != BalanceState::Puppet) {
      standStill();
      continue;
    }
    float& started = DiveStart(c);
    if (!c->triggeredNow())
      started = -1.0f;
    else if (started < 0.0f)
      started = Time::time();
    // A dive that is over leaves it standing where it landed until it is
    // knocked over and gets up.
    if (c->triggeredNow() && Time::time() - started > 1.5f) {
      standStill();
      continue;
    }
    Pursuer u;
    u.position = Ground(agent->transform()->position());
    u.speed = agent->speed;
    if (c->triggeredNow()) {
      u.diving = true;
      u.diveFrom = hips;
      u.diveDirection = Ground(agent->transform()->forward()).normalized();
      u.diveTime = Time::time() - started;
    }
    pursuers_.push_back(u);
  }
}

void Autopilot::Steer() {
  PlayerTrigger* player = PlayerTrigger::instance.get();
  PuppetLocomotion* motion = player ? player->motion.get() : nullptr;
  VirtualJoystick* stick = motion ? motion->stick.get() : nullptr;
  if (!motion || !motion->enabled() || !stick || !stick->gameObject()->activeInHierarchy()) {
    Release();
    return;
  }
  const Skill& skill = g_skill;
  const float now = Time::time();
  // Between looks the hand keeps doing what it was last told.
  if (finger_ == Finger::OnStick && now < nextLookAt_) {
    Push(stick, heldDirection_);
    return;
  }
  nextLookAt_ = now + skill.reactionSeconds;
  Vector3 at = Ground(motion->transform()->position());
  if (defense_.Active()) {
    heldDirection_ = Unsteady(defense_.Direction(at, motion->moveSpeed));
    Push(stick, heldDirection_);
    return;
  }
  GameObject* finish = GameObject::FindWithTag("Finish");
  if (!finish) {
    Release();
    return;
  }
  // Through the middle of the end zone's front edge, straight down the field.
  Vector3 goal = Ground(finish->transform()->position());
  goal.x = Mathf::Clamp(at.x, -4.0f, 4.0f);
  goal.z += 1.0f;
  // A boost close ahead and not far off the line is worth the detour.
  boosts_.clear();
  GameObject::FindGameObjectsWithTag("Boost", boosts_);
  float bestCost = 1e9f;
  for (GameObject* b : boosts_) {
    Vector3 p = Ground(b->transform()->position());
    float ahead = p.z - at.z, side = std::fabs(p.x - at.x);
    if (ahead < 0.5f || ahead > skill.boostReach || side > ahead * 0.8f + 1.0f) continue;
    float cost = ahead + side * 2.0f;
    if (cost < bestCost) {
      bestCost = cost;
      goal = p;
    }
  }
  // Held by a grab: a boost pickup breaks free, wherever it is.
  if (!player->configurableJoints.empty()) {
    float best = 1e9f;
    for (GameObject* b : boosts_) {
      if (!b->activeInHierarchy()) continue;
      float d = Vector3::Distance(Ground(b->transform()->position()), at);
      if (d < best && d < 25.0f) {
        best = d;
        goal = Ground(b->transform()->position());
      }
    }
  }
  GatherObstacles();
  GatherWalls();
  GatherChasers();
  goal = GoalWithReceiverAhead(GatherPassView(player, false), goal);
  PlanInput in;
  in.position = at;
  in.goal = goal;
  in.speed = std::max(motion->moveSpeed, 1.0f);
  in.clearance = skill.clearance;
  in.steps = std::clamp(int(std::lround(skill.lookAheadSeconds / kPlanStepSeconds)), 2, kPlanSteps);
  in.turnStep = skill.turnStepDegrees;
  in.obstacles = obstacles_;
  in.pursuers = pursuers_;
  Plan plan = PlanDirection(in);
  if (HoldForPass(player, plan.blocked)) {
    nextLookAt_ = now;  // the throw's finger is watched every frame
    return;
  }
  heldDirection_ = Unsteady(plan.direction);
  Push(stick, heldDirection_);
}

// The skill's wobble: the way meant, a little off.
Vector3 Autopilot::Unsteady(Vector3 direction) {
  if (g_skill.wobbleDegrees <= 0.0f || direction == Vector3::zero()) return direction;
  if (!wobbleSeeded_) {
    wobble_.Seed(g_seed);
    wobbleSeeded_ = true;
  }
  return Quaternion::AngleAxis(wobble_.Next(g_skill.wobbleDegrees), Vector3::up()) * direction;
}

void Autopilot::Push(VirtualJoystick* stick, Vector3 direction) {
  float yaw = 0.0f;
  if (Camera* cam = Camera::main()) yaw = cam->transform()->eulerAngles().y;
  // Waiting keeps the finger down inside the dead zone, so no pass starts.
  Vector2 push = direction == Vector3::zero() ? Vector2{} : StickFor(direction, yaw);

  if (finger_ != Finger::OnStick) {
    // A right thumb low on the screen, clear of the runner in the middle.
    Vector2 thumb{Screen::width() * 0.78f, Screen::height() * 0.2f};
    if (RectTransform* area = stick->GetComponent<RectTransform>()) {
      ScreenRect r = area->screenRect();
      thumb = {Mathf::Clamp(thumb.x, r.x + 1, r.x + r.width - 1), Mathf::Clamp(thumb.y, r.y + 1, r.y + r.height - 1)};
    }
    stickOrigin_ = thumb;
    Input::SetPointer(stickOrigin_, true);
    finger_ = Finger::OnStick;
    return;
  }
  float radius = 100.0f;
  if (stick->background) {
    ScreenRect r = stick->background->screenRect();
    radius = std::min(r.width, r.height) * 0.5f;
  }
  Input::SetPointer(stickOrigin_ + push * (radius * stick->handleRange), true);
}

PassView Autopilot::GatherPassView(PlayerTrigger* player, bool blocked) {
  PassView v;
  v.carrier = Ground(player->transform()->position());
  v.passing = player->isThrowing;
  v.canThrow = !player->disableThrow;
  v.blocked = blocked;
  v.grabbed = !player->configurableJoints.empty();
  const BalanceBehaviour* balance = player->puppet.get();
  v.down = balance && balance->state() != BalanceState::Puppet;
  v.habit = g_skill.pass;
  chaserSpots_.clear();
  for (NavMeshPuppet* c : chasers_) {
    const BalanceBehaviour* standing = c->puppet.get();
    if (c->agent && standing && standing->state() == BalanceState::Puppet)
      chaserSpots_.push_back(Ground(c->agent->transform()->position()));
  }
  v.chasers = chaserSpots_;
  for (NavMeshPuppet* c : chasers_) {
    const NavMeshAgent* agent = c->agent.get();
    const BalanceBehaviour* balance = c->puppet.get();
    if (!agent || !balance || !c->activeFollow || c->triggeredNow() || balance->state() != BalanceState::Puppet)
      continue;
    const Vector3 at = Ground(agent->transform()->position());
    const float d = Vector3::Distance(at, v.carrier);
    if (d >= v.threat) continue;
    v.threat = d;
    v.threatClosing = d > 1e-3f ? Vector3::Dot(Ground(agent->velocity()), (v.carrier - at) / d) : 0.0f;
  }
  allies_.clear();
  Object::FindObjectsOfType(allies_);
  mates_.clear();
  for (NavMeshPuppetAlly* a : allies_) {
    if (a->joined()) continue;
    mates_.push_back({Ground(a->transform()->position()), player->nextPlayer.get() == a});
  }
  v.mates = mates_;
  return v;
}

// A lift is seen by the locomotion only on a physics step with no finger on
// the stick, so the finger stays up a little, and through the throw.
bool Autopilot::HoldForPass(PlayerTrigger* player, bool blocked) {
  const float now = Time::time();
  if (player->isThrowing || now < passLiftUntil_) {
    Release();
    return true;
  }
  // A lift throws only after a run: one that threw nothing is not tried
  // again until the runner has run a while, or he stands and is hit.
  if (now < passRetryAfter_) return false;
  if (!ShouldLiftForPass(GatherPassView(player, blocked))) return false;
  passLiftUntil_ = now + 0.1f;
  passRetryAfter_ = now + 0.7f;
  if (NavMeshPuppetAlly* to = player->nextPlayer.get())
    Debug::Log("Autopilot: lift for a pass to '", to->transform()->root()->gameObject()->name, "'");
  Release();
  return true;
}

}  // namespace endzone

using endzone::Autopilot;
ENDZONE_SYSTEM(Autopilot, endzone::SystemOrder::Render - 1);
