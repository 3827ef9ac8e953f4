/*
 * Copies the animated "arrowY" value into the marker's vertical position and leaves x alone; other
 * properties and an unset marker are ignored.
 */
#include "ui/KickGaugeArrow.h"

#include "platform/registration.h"
#include "platform/ui.h"

namespace endzone {

void KickGaugeArrow::SetAnimatedFloat(std::string_view property, float value) {
  if (property != "arrowY") return;
  if (RectTransform* r = marker.get()) r->anchoredPosition.y = value;
}

ENDZONE_REGISTER(KickGaugeArrow, t) {
  t.Field("marker", &KickGaugeArrow::marker);
}

}  // namespace endzone
