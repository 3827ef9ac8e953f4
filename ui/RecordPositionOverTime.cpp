/*
 * Stores a path of local positions during a drag and later moves the same transform along it as a
 * punch. Record and PlayBack share `positions`, while posIndex keeps the replay's place between
 * calls. LeftRightHandler is told when the recording closes and again when a replay has come back
 * to its start.
 */
#include "ui/RecordPositionOverTime.h"

#include "platform/animation.h"
#include "platform/registration.h"
#include "ui/IKControlPoint.h"
#include "ui/LeftRightHandler.h"

namespace endzone {

void RecordPositionOverTime::Record() {
  Transform* t = transform();
  // The test comes before the time is added, so with a 1 s limit and 0.25 s frames five points are
  // stored (at 0, 0.25, 0.5, 0.75 and 1) and the sixth call closes the recording.
  if (timeSpent <= timeToRecord) {
    timeSpent += Time::deltaTime();
    positions.push_back(t->localPosition());
    return;
  }
  if (IKControlPoint* handle = ik.get()) handle->gameObject()->SetActive(false);
  // The constraint lets go before the target is moved, since it would otherwise hold the target on
  // the handle.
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
  // Within 0.01 mm counts as arrived. At most one point is reached per call, however long the
  // step.
  if ((t->localPosition() - goal).sqrMagnitude() >= 1e-10f) return;
  if (posIndex < int(positions.size()) - 1) {
    // With three points the goals run 1, 2, 0. Reaching 0 ends the turn and leaves posIndex at 1,
    // ready for the next replay.
    const bool backAtStart = posIndex == 0;
    ++posIndex;
    if (backAtStart) {
      // The repeat is cancelled before the turn is passed on, so anything SwitchHand schedules on
      // this component is not cancelled with it.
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
  t.Field("positions", &RecordPositionOverTime::positions,
          "the recorded points of the hand target, local metres; the drag fills it");
  t.Field("positionConstraint", &RecordPositionOverTime::positionConstraint,
          "the constraint that holds the hand target on the handle while drawing");
  t.Field("ik", &RecordPositionOverTime::ik, "the hand's on-screen handle, hidden once recorded");
  t.Field("lrHandler", &RecordPositionOverTime::lrHandler,
          "told when this hand's recording ends, and given the turn back after a replay");
  t.Field("timeToRecord", &RecordPositionOverTime::timeToRecord, "seconds of frames a recording may use");
  t.Field("timeSpent", &RecordPositionOverTime::timeSpent, "seconds of frames used so far; set by the recording");
  t.Field("punchSpeed", &RecordPositionOverTime::punchSpeed, "replay speed of the hand target, in metres per second");
  t.Op("Record", &RecordPositionOverTime::Record);
  t.Op("PlayBack", &RecordPositionOverTime::PlayBack);
}
