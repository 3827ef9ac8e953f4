#include "props/BounceObstacle.h"

#include "platform/registration.h"

namespace endzone {

void BounceObstacle::Awake() {
  if (!randomStart) return;
  startAlong = Random::Range(0.0f, 1.0f);
  startTowardsA = Random::Range(0.0f, 1.0f) < 0.5f;
}

// Placed before the first physics step, so the block does not fly there;
// a start turned off before then keeps the scene's place.
void BounceObstacle::Start() {
  if (!randomStart || startAlong < 0.0f || !PointA || !PointB) return;
  transform()->SetPosition(Vector3::Lerp(PointA->position(), PointB->position(), startAlong));
  currentPoint = startTowardsA ? PointA : PointB;
}

void BounceObstacle::Update() {
  // Both ends are expected in the scene; without them there is no path.
  if (!PointA || !PointB) return;
  float step = speed * Time::deltaTime();
  if (!currentPoint) currentPoint = PointA;
  Transform* t = transform();
  if (Vector3::Distance(t->position(), currentPoint->position()) < 0.1f)
    currentPoint = currentPoint.get() == PointA.get() ? PointB : PointA;
  t->SetPosition(Vector3::MoveTowards(t->position(), currentPoint->position(), step));
}

}  // namespace endzone

using endzone::BounceObstacle;
ENDZONE_REGISTER(BounceObstacle, t) {
  t.Field("PointA", &BounceObstacle::PointA, "one end of the path; read every frame, so moving it moves the path");
  t.Field("PointB", &BounceObstacle::PointB, "the other end of the path");
  t.Field("speed", &BounceObstacle::speed,
          "travel speed along the path in metres per second; it turns within 0.1 m of an end");
  t.Field("randomStart", &BounceObstacle::randomStart,
          "start at a point of the path drawn from the seed, heading for either end");
}
