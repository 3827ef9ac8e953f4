#include "props/UNOShaderData.h"

#include "platform/registration.h"
#include "platform/rendering.h"

namespace endzone {

void UNOShaderData::Start() {
  Shader::SetGlobalColor("_UNOShaderShadowColor", UNOShaderShadowColor);
  Shader::SetGlobalFloat("_UNOShaderLightmapOpacity", UNOShaderLightmapOpacity);
  Shader::SetGlobalFloat("_UNOShaderShadowFalloff", UNOShaderShadowFalloff);
}

}  // namespace endzone

using endzone::UNOShaderData;
ENDZONE_REGISTER(UNOShaderData, t) {
  t.Field("UNOShaderShadowColor", &UNOShaderData::UNOShaderShadowColor);
  t.Field("UNOShaderLightmapOpacity", &UNOShaderData::UNOShaderLightmapOpacity);
  t.Field("UNOShaderShadowFalloff", &UNOShaderData::UNOShaderShadowFalloff);
}
