/*
 * Copies the component's three fields into the engine's render settings and into shader globals.
 * The work sits in Start, so a field changed after that reaches neither.
 */
#include "props/UNOShaderData.h"

#include "platform/registration.h"
#include "platform/rendering.h"

namespace endzone {

void UNOShaderData::Start() {
  // Taken by reference, so the assignments below change the shared settings and not a copy.
  RenderSettings::Values& rs = RenderSettings::values();
  rs.shadowColor = UNOShaderShadowColor;
  rs.skyLight = UNOShaderLightmapOpacity;
  rs.shadowFalloff = UNOShaderShadowFalloff;
  // Under the shader's own names too, for anything of the game that reads them.
  Shader::SetGlobalColor("_UNOShaderShadowColor", UNOShaderShadowColor);
  // Each value is published twice, so a field added here belongs in both groups.
  Shader::SetGlobalFloat("_UNOShaderLightmapOpacity", UNOShaderLightmapOpacity);
  Shader::SetGlobalFloat("_UNOShaderShadowFalloff", UNOShaderShadowFalloff);
}

}  // namespace endzone

using endzone::UNOShaderData;
ENDZONE_REGISTER(UNOShaderData, t) {
  t.Field("UNOShaderShadowColor", &UNOShaderData::UNOShaderShadowColor,
          "tint of shadowed surfaces, handed to every shader on the first frame");
  t.Field("UNOShaderLightmapOpacity", &UNOShaderData::UNOShaderLightmapOpacity,
          "strength of the sky light, 0-1 (1 full)");
  t.Field("UNOShaderShadowFalloff", &UNOShaderData::UNOShaderShadowFalloff,
          "how softly shadows fade at the end of their reach: over a quarter of the shadow distance times this");
}
