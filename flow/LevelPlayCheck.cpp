#include "flow/LevelPlayCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "characters/HandCatch.h"
#include "characters/NavMeshPuppet.h"
#include "flow/SceneContract.h"
#include "flow/SceneRoleCheck.h"
#include "platform/joystick.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "player/PlayClock.h"
#include "player/PlayerTrigger.h"
#include "player/PuppetLocomotion.h"
#include "props/BounceObstacle.h"

namespace endzone {

namespace {

constexpr int kFirstLevelBuildIndex = 1;
constexpr float kRayHeight = 0.5f;         // a runner's knees: what stops him
constexpr int kMaxReachCells = 400 * 400;  // the navmesh's own limit
constexpr float kUprightDegrees = 45.0f;
constexpr float kMaxMoverSpeedOverRunner = 4.0f;
constexpr float kMaxCharacterPart =
    4.0f;  // a body part or a hand's reach, in units  // the shipped shuttles run at about his speed

struct Box {
  Vector3 min{INFINITY, INFINITY, INFINITY};
  Vector3 max{-INFINITY, -INFINITY, -INFINITY};
  void Add(Vector3 p) {
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
  }
  void Add(const Box& b) {
    Add(b.min);
    Add(b.max);
  }
  bool empty() const { return !(min.x <= max.x); }
  bool Finite() const {
    return std::isfinite(min.x) && std::isfinite(min.y) && std::isfinite(min.z) && std::isfinite(max.x) &&
           std::isfinite(max.y) && std::isfinite(max.z);
  }
};

// The world box of a local box on a transform.
Box WorldBox(const Transform* t, Vector3 center, Vector3 size) {
  Box b;
  for (int i = 0; i < 8; ++i)
    b.Add(t->TransformPoint(center + Vector3{size.x * ((i & 1) ? 0.5f : -0.5f), size.y * ((i & 2) ? 0.5f : -0.5f),
                                             size.z * ((i & 4) ? 0.5f : -0.5f)}));
  return b;
}

std::string Num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", double(v));
  return buf;
}
std::string Point(Vector3 p) {
  return "(" + Num(p.x) + ", " + Num(p.y) + ", " + Num(p.z) + ")";
}

// A collider's box and its smallest and largest side, world units.
struct Trigger {
  Box box;
  float smallest = 0, largest = 0;
};
bool ReadTrigger(const Collider* c, Trigger& out) {
  const Transform* t = c->transform();
  const Vector3 s = t->lossyScale();
  const float scale = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
  if (auto* b = dynamic_cast<const BoxCollider*>(c)) {
    const Vector3 side{b->size.x * std::fabs(s.x), b->size.y * std::fabs(s.y), b->size.z * std::fabs(s.z)};
    out.smallest = std::min({side.x, side.y, side.z});
    out.largest = std::max({side.x, side.y, side.z});
    out.box = WorldBox(t, b->center, b->size);
  } else if (auto* sp = dynamic_cast<const SphereCollider*>(c)) {
    out.smallest = out.largest = 2 * sp->radius * scale;
    out.box = WorldBox(t, sp->center, Vector3::one() * (2 * sp->radius));
  } else if (auto* cap = dynamic_cast<const CapsuleCollider*>(c)) {
    out.smallest = 2 * cap->radius * scale;
    out.largest = std::max(cap->height, 2 * cap->radius) * scale;
    out.box = WorldBox(t, cap->center, Vector3::one() * std::max(cap->height, 2 * cap->radius));
  } else {
    return false;  // a mesh: its size is its own
  }
  return true;
}

// Whether a runner at knee height gets from a to b: only what never moves
// (a collider without a body) stops him; bodies are passed through.
bool Open(Vector3 a, Vector3 b) {
  Vector3 dir = b - a;
  float left = dir.magnitude();
  dir = dir / left;
  // From a little behind: a ray that starts on a wall's face misses it.
  constexpr float kBehind = 0.1f;
  a = a - dir * kBehind;
  left += 2 * kBehind;
  for (int i = 0; i < 16 && left > 0; ++i) {
    RaycastHit hit;
    if (!Physics::Raycast(a, dir, hit, left, Physics::DefaultRaycastLayers, false)) return true;
    if (!hit.rigidbody) return false;
    const float step = hit.distance + 0.01f;
    a = a + dir * step;
    left -= step;
  }
  return true;
}

// Flood fills the field's grid from the runner's start; true when a cell
// inside the finish's footprint is reached. `reached` is the nearest the
// runner got to the finish's centre.
bool Reaches(const Box& field, float ground, Vector3 start, const Box& finish, float* reached) {
  const float cell = LevelPlayCheck::kReachCell;
  const double wx = std::ceil(double(field.max.x - field.min.x) / cell);
  const double wz = std::ceil(double(field.max.z - field.min.z) / cell);
  if (!(wx * wz <= kMaxReachCells)) return true;  // too big to tell; the navmesh says so itself
  const int nx = std::max(1, int(wx)), nz = std::max(1, int(wz));
  auto centre = [&](int i, int k) {
    return Vector3{field.min.x + (float(i) + 0.5f) * cell, ground + kRayHeight, field.min.z + (float(k) + 0.5f) * cell};
  };
  const Vector3 goal = {(finish.min.x + finish.max.x) / 2, 0, (finish.min.z + finish.max.z) / 2};
  auto inFinish = [&](Vector3 p) {
    const float slack = cell / 2;
    return p.x >= finish.min.x - slack && p.x <= finish.max.x + slack && p.z >= finish.min.z - slack &&
           p.z <= finish.max.z + slack;
  };
  std::vector<uint8_t> seen(size_t(nx) * size_t(nz), 0);
  std::vector<std::pair<int, int>> todo;
  const int si = std::clamp(int((start.x - field.min.x) / cell), 0, nx - 1);
  const int sk = std::clamp(int((start.z - field.min.z) / cell), 0, nz - 1);
  todo.emplace_back(si, sk);
  seen[size_t(sk) * size_t(nx) + size_t(si)] = 1;
  *reached = INFINITY;
  while (!todo.empty()) {
    auto [i, k] = todo.back();
    todo.pop_back();
    const Vector3 here = centre(i, k);
    *reached = std::min(*reached, Vector3::Distance({here.x, 0, here.z}, goal));
    if (inFinish(here)) return true;
    const int di[] = {1, -1, 0, 0}, dk[] = {0, 0, 1, -1};
    for (int d = 0; d < 4; ++d) {
      const int ni = i + di[d], nk = k + dk[d];
      if (ni < 0 || nk < 0 || ni >= nx || nk >= nz) continue;
      uint8_t& s = seen[size_t(nk) * size_t(nx) + size_t(ni)];
      if (s || !Open(here, centre(ni, nk))) continue;
      s = 1;
      todo.emplace_back(ni, nk);
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> LevelPlayCheck::Faults(const Scene& scene) {
  std::vector<std::string> out;
  if (scene.buildIndex < kFirstLevelBuildIndex || scene.buildIndex > kDefenceBuildIndex) return out;
  // A scene the role check finds lacking has had its line (and the router and
  // main scene are no levels, wherever the build puts them).
  if (scene.name == "MainScene" || scene.name == "LevelRouter" || !SceneRoleCheck::Missing(scene).empty()) return out;
  // The defence level turns the roles round: no finish, the opponents run.
  const bool defence = scene.buildIndex == kDefenceBuildIndex;
  const std::string name = scene.path.empty() ? scene.name : scene.path;
  const PlayerTrigger* runner = Object::FindObjectOfType<PlayerTrigger>();
  if (!runner) {
    out.push_back(name +
                  ": a level needs its runner (PlayerTrigger, in the Player prefab); it has none, so it cannot "
                  "be played");
    return out;
  }
  const Vector3 start = runner->transform()->position();
  std::vector<PlayerTrigger*> runners;
  Object::FindObjectsOfType(runners);
  if (runners.size() > 1)
    out.push_back(name + ": the level holds " + std::to_string(runners.size()) +
                  " runners (PlayerTrigger); the chasers and the camera follow one of them only");
  // The on-screen stick is the player's one way to steer.
  if (!Object::FindObjectOfType<VirtualJoystick>(true))
    out.push_back(name +
                  ": the level has no on-screen joystick (VirtualJoystick, in the HUD prefab), so the runner "
                  "cannot be steered");
  // One stadium walls the field of play; a second one's walls stand inside it.
  std::vector<PlayClock*> stadiums;
  Object::FindObjectsOfType(stadiums, true);
  if (stadiums.size() > 1)
    out.push_back(name + ": the level holds " + std::to_string(stadiums.size()) +
                  " stadiums (the Stadium prefab, with its PlayClock); the walls of all but one stand in the field "
                  "of play");

  // The field: the walkable boxes, where the runner can run.
  std::vector<NavMeshSurface*> surfaces;
  Object::FindObjectsOfType(surfaces);
  Box field;
  float ground = -INFINITY;
  for (const NavMeshSurface* s : surfaces) {
    Box b = WorldBox(s->transform(), s->center, s->size);
    field.Add(b);
    ground = std::max(ground, b.max.y);
  }
  if (surfaces.empty())
    out.push_back(name +
                  ": the level has no walkable ground (NavMeshSurface, in the Stadium prefab); no chaser can "
                  "move, so it cannot be played");
  // Boxes out of range are the navmesh's own line to say; nothing to measure here.
  if (!field.Finite()) field = Box{};

  // What the runner starts on: the field's ground, where the chasers walk.
  if (!field.empty()) {
    RaycastHit hit;
    Vector3 from = {start.x, std::max(start.y, ground) + 50.0f, start.z};
    bool found = false;
    for (int i = 0; i < 16; ++i) {
      if (!Physics::Raycast(from, Vector3::down(), hit, 200.0f, Physics::DefaultRaycastLayers, false)) break;
      if (!hit.rigidbody) {
        found = true;
        break;
      }
      from = hit.point + Vector3::down() * 0.01f;
    }
    if (!found)
      out.push_back(name + ": nothing is under the runner's start " + Point(start) + "; he falls from the field");
    else if (std::fabs(hit.point.y - ground) > 1.0f)
      out.push_back(name + ": the runner starts on \"" + hit.collider->gameObject()->name + "\" at height " +
                    Num(hit.point.y) + ", not on the walkable ground at " + Num(ground) + " where the chasers walk");
  }

  // A moving body wider than the field sweeps the runner off it wherever he goes.
  if (!field.empty()) {
    const float narrowest = std::min(field.max.x - field.min.x, field.max.z - field.min.z);
    std::vector<Collider*> colliders;
    Object::FindObjectsOfType(colliders);
    for (const Collider* c : colliders) {
      const Rigidbody* body = c->attachedRigidbody();
      if (!body || !body->isKinematic() || !c->enabled()) continue;  // its hit trigger too
      Trigger t;
      if (!ReadTrigger(c, t) || t.largest <= narrowest) continue;
      out.push_back(name + ": the moving \"" + c->gameObject()->name + "\" is " + Num(t.largest) +
                    " units across, wider than the field (" + Num(narrowest) + "): the runner cannot get past it");
      break;
    }
    // An obstacle cut out of the walkable ground right through the field
    // parts it in two: the chasers cannot cross it.
    std::vector<NavMeshObstacle*> obstacles;
    Object::FindObjectsOfType(obstacles);
    for (const NavMeshObstacle* o : obstacles) {
      if (!o->carve || !o->enabled()) continue;
      const Box b = WorldBox(o->transform(), o->center, o->size);
      // Across from touchline to touchline, or down the whole length, with ground left on both sides.
      const float edge = 1.0f;
      const bool across = b.min.x <= field.min.x && b.max.x >= field.max.x && b.min.z > field.min.z + edge &&
                          b.max.z < field.max.z - edge;
      const bool along = b.min.z <= field.min.z && b.max.z >= field.max.z && b.min.x > field.min.x + edge &&
                         b.max.x < field.max.x - edge;
      if (across || along) {
        out.push_back(name + ": the obstacle \"" + o->gameObject()->name + "\" is cut out of the walkable ground " +
                      (across ? "from touchline to touchline" : "down the whole field") + " (x " + Num(b.min.x) +
                      " to " + Num(b.max.x) + ", z " + Num(b.min.z) + " to " + Num(b.max.z) +
                      "): the chasers cannot cross it");
        break;
      }
    }
  }

  if (defence) {
    // The runner stops an opponent with his hands: they must grab what the opponents are made of.
    std::vector<HandCatch*> hands;
    Object::FindObjectsOfType(hands);
    Transform* player = runner->transform()->root();
    int handCount = 0, grabbing = 0;
    const HandCatch* idle = nullptr;
    std::vector<GameObject*> enemies;
    GameObject::FindGameObjectsWithTag("Enemy", enemies);
    for (const HandCatch* h : hands) {
      if (!h->transform()->IsChildOf(player)) continue;
      ++handCount;
      bool grabs = false;
      for (const GameObject* e : enemies) grabs = grabs || e->layer() == h->grabLayer;
      if (grabs)
        ++grabbing;
      else
        idle = h;
    }
    auto layerOf = [](const HandCatch* h) {
      return h->grabLayer < 0 ? std::string("no layer") : "layer " + std::to_string(h->grabLayer);
    };
    if (handCount > 0 && grabbing == 0)
      out.push_back(name + ": the runner's hands grab " + layerOf(idle) +
                    ", and no opponent (tagged \"Enemy\") is on it; he can stop none, so the level cannot be won");
    else if (idle)
      out.push_back(name + ": the runner's \"" + idle->gameObject()->name + "\" grabs " + layerOf(idle) +
                    ", which no opponent is on, while his other hand grabs them; it catches nobody");
  }

  // A shuttling block much faster than the runner cannot be timed: he never gets past it.
  {
    float runnerSpeed = 0;
    std::vector<PuppetLocomotion*> legs;
    Object::FindObjectsOfType(legs);
    for (const PuppetLocomotion* l : legs)
      if (l->transform()->IsChildOf(runner->transform()->root())) runnerSpeed = std::max(runnerSpeed, l->moveSpeed);
    std::vector<BounceObstacle*> shuttles;
    Object::FindObjectsOfType(shuttles);
    for (const BounceObstacle* b : shuttles)
      if (runnerSpeed > 0 && !(std::fabs(b->speed) <= kMaxMoverSpeedOverRunner * runnerSpeed)) {
        out.push_back(name + ": \"" + b->gameObject()->name + "\" shuttles at " + Num(b->speed) +
                      " units a second, more than " + Num(kMaxMoverSpeedOverRunner) + " times the runner's " +
                      Num(runnerSpeed) + ": he cannot time a way past it");
        break;
      }
  }

  // The finish: a trigger on an object tagged "Finish", big enough to touch, on the field.
  std::vector<GameObject*> finishes;
  if (!defence) GameObject::FindGameObjectsWithTag("Finish", finishes);
  bool reachable = false;
  std::string why;
  for (GameObject* f : finishes) {
    std::vector<Collider*> colliders;
    f->GetComponents(colliders);
    bool anyTrigger = false;
    for (const Collider* c : colliders) {
      if (!c->enabled() || !c->isTrigger) continue;
      anyTrigger = true;
      Trigger t;
      if (!ReadTrigger(c, t)) {
        reachable = true;
        continue;
      }
      const std::string what = "the finish \"" + f->name + "\"";
      if (!(t.smallest >= kMinFinishSide)) {
        why = what + " has no size (its smallest side is " + Num(t.smallest) + ")";
      } else if (!(t.largest <= kMaxFinishSide) || !t.box.Finite()) {
        why =
            what + " is " + Num(t.largest) + " units across, more than the " + Num(kMaxFinishSide) + " a finish may be";
      } else if (!field.empty() &&
                 (t.box.max.x < field.min.x || t.box.min.x > field.max.x || t.box.max.z < field.min.z ||
                  t.box.min.z > field.max.z || t.box.max.y < ground || t.box.min.y > ground + 2.5f)) {
        why = what + " at " + Point(f->transform()->position()) + " lies outside the field (x " + Num(field.min.x) +
              " to " + Num(field.max.x) + ", z " + Num(field.min.z) + " to " + Num(field.max.z) +
              ", within 2.5 units above the ground)";
      } else if (float nearest = 0; !field.empty() && !Reaches(field, ground, start, t.box, &nearest)) {
        why = what +
              " cannot be reached from the runner's start: walls close the way (the nearest the runner gets "
              "is " +
              Num(nearest) + " units from it)";
      } else {
        reachable = true;
      }
    }
    if (!anyTrigger) why = "the finish \"" + f->name + "\" has no trigger collider for the runner to enter";
  }
  if (finishes.empty()) why = "no object is tagged \"Finish\"";
  if (!reachable && !defence) out.push_back(name + ": " + why + "; the level cannot be won");

  // A way to lose: a chaser near enough to wake when the runner stands still.
  std::vector<NavMeshPuppet*> chasers;
  Object::FindObjectsOfType(chasers);
  const NavMeshPuppet* nearest = nullptr;
  float nearestDistance = INFINITY;
  // A grab holds the runner; only a killing one (inevitableKill) brings down one who stands still.
  std::vector<HandCatch*> allHands;
  Object::FindObjectsOfType(allHands);
  bool nearKiller = false;
  for (const NavMeshPuppet* c : chasers) {
    const float d = Vector3::Distance(c->transform()->position(), start);
    if (d < nearestDistance) nearestDistance = d, nearest = c;
    if (!(d <= NavMeshPuppet::kWakeDistance)) continue;
    Transform* body = c->transform()->root();
    for (const HandCatch* h : allHands)
      nearKiller = nearKiller || (h->inevitableKill && h->transform()->IsChildOf(body));
  }
  // (The defence level is lost when an opponent gets past him.)
  if (!defence && !nearest)
    out.push_back(name +
                  ": no chaser (NavMeshPuppet) is in the level; nothing can bring the runner down, so it "
                  "cannot be lost");
  else if (!defence && !(nearestDistance <= NavMeshPuppet::kWakeDistance))
    out.push_back(name + ": no chaser starts within " + Num(NavMeshPuppet::kWakeDistance) +
                  " units of the runner (the nearest, \"" + nearest->gameObject()->name + "\", is " +
                  Num(nearestDistance) + " away); a runner who stands still never loses");
  else if (!defence && !nearKiller)
    out.push_back(name + ": no chaser within " + Num(NavMeshPuppet::kWakeDistance) +
                  " units of the runner's start has a killing catch (HandCatch.inevitableKill); their grabs hold a "
                  "runner who stands still but never bring him down, so standing still never loses");

  // Characters stand up at the start; one placed lying down flails instead.
  std::vector<RagdollRig*> rigs;
  Object::FindObjectsOfType(rigs);
  // And each part of one is a body part's size: a hand's reach of a hundred units grabs anyone anywhere.
  {
    std::vector<Collider*> colliders;
    Object::FindObjectsOfType(colliders);
    for (const Collider* c : colliders) {
      Trigger t;
      if (!c->enabled() || !ReadTrigger(c, t) || t.largest <= kMaxCharacterPart) continue;
      const RagdollRig* owner = nullptr;
      for (const RagdollRig* r : rigs)
        if (c->transform()->IsChildOf(r->transform()->root())) owner = r;
      if (!owner) continue;
      out.push_back(name + ": \"" + c->gameObject()->name + "\" of \"" +
                    owner->transform()->root()->gameObject()->name + "\" is " + Num(t.largest) +
                    " units across, more than the " + Num(kMaxCharacterPart) +
                    " a character's part may be: it reaches (or hits) what is far away");
      break;
    }
  }
  const float upright = std::cos(kUprightDegrees * 3.14159265f / 180.0f);
  for (const RagdollRig* r : rigs) {
    const float up = Vector3::Dot(r->transform()->up(), Vector3::up());
    if (!(up >= upright))
      out.push_back(name + ": \"" + r->gameObject()->name + "\" is placed " +
                    Num(std::round(std::acos(std::clamp(up, -1.0f, 1.0f)) * 180.0f / 3.14159265f)) +
                    " degrees from upright; a character starts standing");
  }
  return out;
}

void LevelPlayCheck::SceneLoaded(const Scene& scene) {
  // What makes the level unplayable reaches the terminal; the rest the log.
  for (const std::string& line : Faults(scene))
    if (line.find("cannot be") != std::string::npos)
      Debug::LogError(line);
    else
      Debug::LogWarning(line);
}

// After the physics: its world holds the scene's colliders by then.
ENDZONE_SYSTEM(LevelPlayCheck, SystemOrder::Physics + 1);

}  // namespace endzone
