/*
 * Records a path of local positions and later walks the same transform along it. Record adds a
 * point per call until its time is spent, then puts the target back at the first point and reports
 * the hand ready. PlayBack makes one small move per call and keeps its place in posIndex, so it
 * must be called repeatedly until it cancels itself.
 */
#include "ui/RecordPositionOverTime.h"

#include "platform/animation.h"
#include "platform/registration.h"
#include "ui/IKControlPoint.h"
#include "ui/LeftRightHandler.h"

namespace endzone {

void RecordPositionOverTime::Record() {
  Transform* t = transform();
  // The time is tested before the frame is added: with a limit of 1 s and frames of 0.25 s, five
  // points are stored and the sixth call ends the recording.
  if (timeSpent <= timeToRecord) {
    timeSpent += Time::deltaTime();
    positions.push_back(t->localPosition());
    return;
  }
  if (IKControlPoint* handle = ik.get()) handle->gameObject()->SetActive(false);
  if (PositionConstraint* c = positionConstraint.get()) c->SetActive(false);
  if (!positions.empty()) t->SetLocalPosition(positions[0]);
  if (LeftRightHandler* h = lrHandler.get()) h->HandReady();
}

void RecordPositionOverTime::PlayBack() {
  // A path needs two points to go out and back; a shorter one (a tap on the
  // handle) passes the turn on at once instead of reading past its end.
  if (positions.size() < 2) {
    CancelInvoke();
    if (LeftRightHandler* h = lrHandler.get()) h->SwitchHand(this);
    return;
  }
  Transform* t = transform();
  const Vector3 goal = positions[size_t(posIndex)];
  t->SetLocalPosition(Vector3::MoveTowards(t->localPosition(), goal, punchSpeed * Time::deltaTime()));
  // A squared distance, so a point counts as reached within 0.00001 units.
  if ((t->localPosition() - goal).sqrMagnitude() >= 1e-10f) return;
  if (posIndex < int(positions.size()) - 1) {
    // Index 0 is the last stop of a round: three points are visited as 1, 2, 0. The index then
    // moves to 1, ready for the next replay, before the turn passes on.
    const bool backAtStart = posIndex == 0;
    ++posIndex;
    if (backAtStart) {
      CancelInvoke();
      if (LeftRightHandler* h = lrHandler.get()) h->SwitchHand(this);
    }
  } else {
    posIndex = 0;
  }
}

}  // namespace endzone

using endzone::RecordPositionOverTime;
ENDZONE_REGISTER(RecordPositionOverTime, t) {
  t.Field("positions", &RecordPositionOverTime::positions);
  t.Field("positionConstraint", &RecordPositionOverTime::positionConstraint);
  t.Field("ik", &RecordPositionOverTime::ik);
  t.Field("lrHandler", &RecordPositionOverTime::lrHandler);
  t.Field("timeToRecord", &RecordPositionOverTime::timeToRecord);
  t.Field("timeSpent", &RecordPositionOverTime::timeSpent);
  t.Field("punchSpeed", &RecordPositionOverTime::punchSpeed);
  t.Op("Record", &RecordPositionOverTime::Record);
  t.Op("PlayBack", &RecordPositionOverTime::PlayBack);
}
