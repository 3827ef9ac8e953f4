/*
 * Registers the component's four key names as fields, so they can be reached by name; it registers
 * no operations.
 */
#include "flow/RemoteConfigHelperTest.h"

#include "platform/registration.h"

namespace endzone {

ENDZONE_REGISTER(RemoteConfigHelperTest, t) {
  t.Field("intKey", &RemoteConfigHelperTest::intKey);
  t.Field("stringKey", &RemoteConfigHelperTest::stringKey);
  t.Field("boolKey", &RemoteConfigHelperTest::boolKey);
  t.Field("floatKey", &RemoteConfigHelperTest::floatKey);
}

}  // namespace endzone
