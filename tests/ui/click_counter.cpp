/*
 * Registers Hit by name, so that a button's operation string can reach it.
 */
#include "tests/ui/click_counter.h"

#include "platform/registration.h"

namespace endzone::test {
ENDZONE_REGISTER(ClickCounter, t) {
  t.Op("Hit", &ClickCounter::Hit);
}
}  // namespace endzone::test
