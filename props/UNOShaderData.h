// UNOShaderData: hands the scene's shadow tint, sky-light strength and
// shadow softness to every shader once, on its first frame.
#pragma once

#include "platform/engine.h"

namespace endzone {

class UNOShaderData : public Component {
 public:
  Color UNOShaderShadowColor{0.35f, 0.38f, 0.5f, 1};
  float UNOShaderLightmapOpacity = 1.0f;
  float UNOShaderShadowFalloff = 1.0f;

 protected:
  void Start() override;
};

}  // namespace endzone
