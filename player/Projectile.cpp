#include "player/Projectile.h"

#include "characters/HitEnforceGroup.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "props/Rotator.h"

namespace endzone {

Ref<Projectile> Projectile::inst;

void Projectile::Awake() {
  inst = this;
  if (GameObject* gate = GameObject::Find("gate")) gates = gate->transform();
  rgbd = GetComponentInChildren<Rigidbody>(true);
  coll = GetComponentInChildren<CapsuleCollider>(true);
  // Carried, not flying: the spin waits for a throw.
  if (Rotator* r = rotatorBall.get()) r->SetEnabled(false);
}

}  // namespace endzone

using endzone::Projectile;
ENDZONE_REGISTER(Projectile, t) {
  t.Field("targetPos", &Projectile::targetPos);
  t.Field("parabolaPathTime", &Projectile::parabolaPathTime);
  t.Field("flightTime", &Projectile::flightTime);
  t.Field("rotatorBall", &Projectile::rotatorBall);
  t.Field("gates", &Projectile::gates);
  t.Field("enemyHitBone", &Projectile::enemyHitBone);
  t.Field("hit", &Projectile::hit);
  t.Field("pm", &Projectile::pm);
  t.Field("pupbeh", &Projectile::pupbeh);
}
