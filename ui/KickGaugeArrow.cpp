/*
 * Takes the named float that an animator feeds in each time and writes it to the marker's vertical
 * position.
 */
#include "ui/KickGaugeArrow.h"

#include "platform/registration.h"
#include "platform/ui.h"

namespace endzone {

void KickGaugeArrow::SetAnimatedFloat(std::string_view property, float value) {
  // Other curve names are ignored, and x keeps its value.
  if (property != "arrowY") return;
  if (RectTransform* r = marker.get()) r->anchoredPosition.y = value;
}

ENDZONE_REGISTER(KickGaugeArrow, t) {
  t.Field(
      "marker", &KickGaugeArrow::marker,
      "the arrow marker the gauge's animator slides, by its `arrowY` curve in canvas units from the gauge's centre");
}

}  // namespace endzone
