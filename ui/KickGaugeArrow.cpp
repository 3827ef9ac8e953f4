#include "ui/KickGaugeArrow.h"

#include "platform/registration.h"
#include "platform/ui.h"
#include "ui/PopupLayout.h"

namespace endzone {

void KickGaugeArrow::SetAnimatedFloat(std::string_view property, float value) {
  if (property != "arrowY") return;
  // The curve is in the gauge's units as laid out; a popup shrunk to fit
  // the window shrinks the gauge, and the arrow's travel with it.
  const PopupLayout* fit = GetComponentInParent<PopupLayout>();
  if (RectTransform* r = marker.get()) r->anchoredPosition.y = value * (fit ? fit->fitScale() : 1.0f);
}

ENDZONE_REGISTER(KickGaugeArrow, t) {
  t.Field(
      "marker", &KickGaugeArrow::marker,
      "the arrow marker the gauge's animator slides, by its `arrowY` curve in canvas units from the gauge's centre");
}

}  // namespace endzone
