// The shader family, kept in the binary so a run never depends on the
// working directory: the lit variants, a depth-only program for the sun's
// shadow map, and a flat colour program for particles and trails. Sources
// carry no #version line; the renderer puts it and the defines in front.
#pragma once

namespace endzone::shaders {

// Per-frame values shared by every variant, one buffer bound once a frame.
inline constexpr const char* kFrameBlock = R"(
layout(std140) uniform Frame {
  mat4 uViewProj;
  mat4 uLightViewProj;
  vec4 uSunDir;        // xyz towards the sun
  vec4 uSunColor;
  vec4 uSkyAmbient;
  vec4 uGroundAmbient;
  vec4 uFogColor;
  vec4 uCamPos;
  vec4 uCamForward;
  vec4 uShadowColor;
  vec4 uParams;        // fog start, fog end, shadow strength, shadow fall-off
  vec4 uParams2;       // lightmap opacity
};
)";

// The lit family is built in variants, selected by defines put in front:
// SKINNED, MAIN_TEX, EMISSION_MAP, LIT and SHADOWS (DEPTH_ONLY for the
// shadow map). llvmpipe runs both sides
// of every branch, so a feature left out costs nothing only when it is not
// in the program at all.
inline constexpr const char* kLitVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
layout(location = 3) in float aBone;
#ifdef SKINNED
uniform mat4 uBones[13];
#else
uniform mat4 uModel;
uniform mat3 uNormalMat;
#endif
out vec2 vUV;
out vec3 vLit;     // the light on a surface in the sun
out vec3 vDark;    // and in full shadow, the shadow strength applied
out vec3 vLight;   // shadow map coordinates, biased depth
out float vFog;
void main() {
#ifdef SKINNED
  mat4 b = uBones[int(aBone + 0.5)];
  vec4 w = b * vec4(aPos, 1.0);
  vec3 n = normalize(mat3(b) * aNormal);
#else
  vec4 w = uModel * vec4(aPos, 1.0);
  vec3 n = normalize(uNormalMat * aNormal);
#endif
  // Everything linear in the shadow term is worked out here, so a pixel is
  // left with one lookup and one mix: light, fog and the shadow map
  // coordinates all vary linearly across a triangle (the sun's projection
  // is orthographic).
  float ndl = max(dot(n, uSunDir.xyz), 0.0);
  vec3 sky = mix(uGroundAmbient.rgb, uSkyAmbient.rgb, n.y * 0.5 + 0.5);
  vec3 ambient = mix(vec3(0.45), sky, clamp(uParams2.x, 0.0, 1.0));
  vec3 direct = ambient * (1.0 - uShadowColor.rgb) + uSunColor.rgb * ndl;
  vLit = ambient * uShadowColor.rgb + direct;
  vDark = ambient * uShadowColor.rgb + direct * (1.0 - uParams.z);
  vFog = (dot(w.xyz - uCamPos.xyz, uCamForward.xyz) - uParams.x) / max(uParams.y - uParams.x, 0.001);
  vUV = aUV;
  vec4 l = uLightViewProj * w;
  // The bias grows on grazing faces and with the fall-off, which softens
  // where shadows start.
  float bias = (0.0008 + 0.0015 * (1.0 - ndl)) * max(uParams.w, 0.25);
  vLight = l.xyz * 0.5 + 0.5 - vec3(0.0, 0.0, bias);
#ifdef DEPTH_ONLY
  gl_Position = l;  // the sun's shadow map
#else
  gl_Position = uViewProj * w;
#endif
}
)";

inline constexpr const char* kLitFragment = R"(
in vec2 vUV;
in vec3 vLit;
in vec3 vDark;
in vec3 vLight;
in float vFog;
uniform vec4 _Color;
uniform vec4 _EmissionColor;
#ifdef MAIN_TEX
uniform sampler2D _MainTex;
uniform float _MainTexOpacity;
#endif
#ifdef EMISSION_MAP
uniform sampler2D _EmissionMap;
#endif
#ifdef SHADOWS
uniform sampler2DShadow uShadowMap;  // clamps to a lit border
#endif
out vec4 fragColor;

void main() {
  vec4 albedo = _Color;
#ifdef MAIN_TEX
  albedo *= mix(vec4(1.0), texture(_MainTex, vUV), _MainTexOpacity);
#endif
  vec3 col = albedo.rgb;
#if defined(LIT) && defined(SHADOWS)
  col *= mix(vDark, vLit, texture(uShadowMap, vLight));
#elif defined(LIT)
  col *= vLit;
#endif
#ifdef EMISSION_MAP
  col += _EmissionColor.rgb * texture(_EmissionMap, vUV).rgb;
#else
  col += _EmissionColor.rgb;
#endif
  fragColor = vec4(mix(col, uFogColor.rgb, clamp(vFog, 0.0, 1.0)), albedo.a);
}
)";

inline constexpr const char* kDepthFragment = R"(
void main() {}
)";

inline constexpr const char* kFlatVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
out vec4 vColor;
void main() {
  vColor = aColor;
  gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

inline constexpr const char* kFlatFragment = R"(
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

}  // namespace endzone::shaders
