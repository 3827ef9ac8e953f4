#include "props/BounceObstacle.h"

#include "platform/registration.h"

namespace endzone {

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
  t.Field("PointA", &BounceObstacle::PointA);
  t.Field("PointB", &BounceObstacle::PointB);
  t.Field("speed", &BounceObstacle::speed);
}
