// The shader family, kept in the binary so a run never depends on the
// working directory. One lit program (optionally skinned), a depth-only
// program for the sun's shadow map, and a flat colour program for particles
// and trails.
#pragma once

namespace endzone::shaders {

inline constexpr const char* kLitVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
layout(location = 3) in float aBone;
uniform mat4 uModel;
uniform mat3 uNormalMat;
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
uniform mat4 uBones[13];
uniform int uSkinned;
uniform vec3 uSunDir;
uniform vec3 uSkyAmbient;
uniform vec3 uGroundAmbient;
uniform vec3 uCamPos;
uniform vec3 uCamForward;
uniform vec2 uFog;
uniform float _UNOShaderLightmapOpacity;
out vec2 vUV;
out vec4 vLight;
out vec3 vAmbient;
out float vNdl;
out float vFog;
void main() {
  vec4 w;
  vec3 n;
  if (uSkinned == 1) {
    mat4 b = uBones[int(aBone + 0.5)];
    w = b * vec4(aPos, 1.0);
    n = mat3(b) * aNormal;
  } else {
    w = uModel * vec4(aPos, 1.0);
    n = uNormalMat * aNormal;
  }
  n = normalize(n);
  // Light and fog per vertex: view depth is linear across a triangle, so the
  // fog of a huge field quad stays exact; shadows stay per pixel.
  vNdl = max(dot(n, uSunDir), 0.0);
  vec3 sky = mix(uGroundAmbient, uSkyAmbient, n.y * 0.5 + 0.5);
  vAmbient = mix(vec3(0.45), sky, clamp(_UNOShaderLightmapOpacity, 0.0, 1.0));
  vFog = dot(w.xyz - uCamPos, uCamForward);
  vUV = aUV;
  vLight = uLightViewProj * w;
  gl_Position = uViewProj * w;
}
)";

inline constexpr const char* kLitFragment = R"(#version 330 core
in vec2 vUV;
in vec4 vLight;
in vec3 vAmbient;
in float vNdl;
in float vFog;
uniform vec4 _Color;
uniform sampler2D _MainTex;
uniform float _MainTexOpacity;
uniform vec4 _EmissionColor;
uniform sampler2D _EmissionMap;
uniform int uHasEmissionMap;
uniform vec4 _UNOShaderShadowColor;
uniform float _UNOShaderShadowFalloff;
uniform vec3 uSunColor;
uniform vec3 uFogColor;
uniform vec2 uFog;
uniform sampler2DShadow uShadowMap;
uniform float uShadowStrength;
uniform int uUnlit;
out vec4 fragColor;

float Shadow() {
  vec3 p = vLight.xyz / vLight.w * 0.5 + 0.5;
  if (uShadowStrength <= 0.0 || p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  // One hardware-filtered tap (a 2x2 compare); the fall-off scales the bias
  // that softens where shadows start.
  float bias = (0.0008 + 0.0015 * (1.0 - vNdl)) * max(_UNOShaderShadowFalloff, 0.25);
  return mix(1.0, texture(uShadowMap, vec3(p.xy, p.z - bias)), uShadowStrength);
}

void main() {
  vec4 albedo = _Color;
  if (_MainTexOpacity > 0.0) albedo *= mix(vec4(1.0), texture(_MainTex, vUV), _MainTexOpacity);
  vec3 col = albedo.rgb;
  if (uUnlit == 0) {
    float sh = Shadow();
    vec3 shade = mix(_UNOShaderShadowColor.rgb, vec3(1.0), sh);
    col = albedo.rgb * (vAmbient * shade + uSunColor * (vNdl * sh));
  }
  if (uHasEmissionMap == 1) col += _EmissionColor.rgb * texture(_EmissionMap, vUV).rgb;
  else col += _EmissionColor.rgb;
  float f = clamp((vFog - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0);
  fragColor = vec4(mix(col, uFogColor, f), albedo.a);
}
)";

inline constexpr const char* kDepthFragment = R"(#version 330 core
void main() {}
)";

inline constexpr const char* kFlatVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
uniform mat4 uViewProj;
out vec4 vColor;
void main() {
  vColor = aColor;
  gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

inline constexpr const char* kFlatFragment = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

}  // namespace endzone::shaders
