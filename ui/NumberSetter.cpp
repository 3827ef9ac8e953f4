/*
 * Draws random indices into the texture list once, on Awake, and puts the second one's texture on
 * the body's material.
 */
#include "ui/NumberSetter.h"

#include "platform/registration.h"

namespace endzone {

void NumberSetter::Awake() {
  if (numbers.empty()) {
    Debug::LogError("NumberSetter on '", gameObject()->name, "': no shirt numbers to draw from");
    return;
  }
  // Range's upper bound is taken as exclusive, so the indices run from 0 to count - 1.
  const int count = int(numbers.size());
  number1 = Random::Range(0, count);
  number2 = Random::Range(0, count);
  SkinnedMeshRenderer* shirt = skinRend.get();
  if (!shirt || shirt->materialCount() == 0) return;
  // One or two materials use slot 0, four or more use slot 3.
  const int slot = shirt->materialCount() > 2 ? 3 : 0;
  if (slot >= shirt->materialCount()) return;  // three slots: no shirt slot to draw on
  shirt->material(slot)->SetTexture("_EmissionMap", numbers[size_t(number2)]);
}

ENDZONE_REGISTER(NumberSetter, t) {
  t.Field("numbers", &NumberSetter::numbers, "the shirt number textures one is drawn from");
  t.Field("skinRend", &NumberSetter::skinRend,
          "the body whose shirt material takes the drawn number as its emission map");
}

}  // namespace endzone
