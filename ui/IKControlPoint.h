// IKControlPoint: an on-screen handle for one hand. Dragging it moves the
// handle under the finger and its object's world transform onto the matching
// point of the plane through the handle that faces the camera; the hand's
// target follows that transform through a position constraint. Each drag
// event records one sample; lifting the finger ends the recording.
//
// The handle's RectTransform places what is drawn; its Transform is the
// world point the hand reaches for (a canvas lays out by rectangles only).
#pragma once

#include "platform/engine.h"

namespace endzone {

class RectTransform;
class RecordPositionOverTime;

class IKControlPoint : public Component {
 public:
  Ref<RecordPositionOverTime> rec;

  // Pointer events (the handle's PointerTarget): the event data is not read.
  void OnDrag();
  void OnRelease();

 protected:
  void Start() override;

 private:
  Ref<RectTransform> rectTransform;
};

}  // namespace endzone
