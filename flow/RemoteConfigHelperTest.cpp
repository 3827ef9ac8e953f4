/*
 * Registers four text fields holding remote keys, one for each typed getter, with descriptions
 * that mark them as for use by hand; no remote value is read here, and the component's Start is
 * empty.
 */
#include "flow/RemoteConfigHelperTest.h"

#include "platform/registration.h"

namespace endzone {

ENDZONE_REGISTER(RemoteConfigHelperTest, t) {
  t.Field("intKey", &RemoteConfigHelperTest::intKey, "remote key to try as an int by hand; takes no part in start-up");
  t.Field("stringKey", &RemoteConfigHelperTest::stringKey,
          "remote key to try as text by hand; takes no part in start-up");
  t.Field("boolKey", &RemoteConfigHelperTest::boolKey,
          "remote key to try as a bool by hand; takes no part in start-up");
  t.Field("floatKey", &RemoteConfigHelperTest::floatKey,
          "remote key to try as a float by hand; takes no part in start-up");
}

}  // namespace endzone
