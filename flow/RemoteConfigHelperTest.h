// RemoteConfigHelperTest: a placeholder for trying the typed remote getters
// by hand; it takes no part in start-up.
#pragma once

#include <string>

#include "platform/engine.h"

namespace endzone {

class RemoteConfigHelperTest : public Component {
 public:
  std::string intKey = "_intKey";
  std::string stringKey = "_stringKey";
  std::string boolKey = "_boolKey";
  std::string floatKey = "_floatKey";

 protected:
  void Start() override {}
};

}  // namespace endzone
