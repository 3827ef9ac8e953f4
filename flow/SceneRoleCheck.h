// Says at load, in one line, when a scene cannot do its part in the start-up
// chain or in play: a loader that never moves on, a main scene or router that
// never opens a level, a level without the HUD that counts score, level and
// the win. Without it such a scene just sits there, even with --verbose.
#pragma once

#include <string>

#include "platform/engine.h"

namespace endzone {

class SceneRoleCheck final : public System {
 public:
  void SceneLoaded(const Scene& scene) override;

  // What the scene's role needs and lacks; empty when it has all of it (or
  // has no role in the chain).
  static std::string Missing(const Scene& scene);
};

}  // namespace endzone
