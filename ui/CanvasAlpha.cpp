/*
 * Passes an animated "alpha" value on to the Text and the Image of the same object, and ignores
 * other properties.
 */
#include "ui/CanvasAlpha.h"

#include "platform/registration.h"
#include "platform/ui.h"

namespace endzone {

void CanvasAlpha::SetAnimatedFloat(std::string_view property, float value) {
  if (property != "alpha") return;
  if (Text* t = GetComponent<Text>()) t->SetAlpha(value);
  if (Image* i = GetComponent<Image>()) i->SetAlpha(value);
}

ENDZONE_REGISTER(CanvasAlpha, t) {
  (void)t;
}

}  // namespace endzone
