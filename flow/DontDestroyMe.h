// DontDestroyMe: keeps its object alive across scene loads.
#pragma once

#include "platform/engine.h"

namespace endzone {

class DontDestroyMe : public Component {
 protected:
  void Awake() override { Object::DontDestroyOnLoad(gameObject()); }
};

}  // namespace endzone
