// The shader family, kept in the binary so a run never depends on the
// working directory: the lit variants, a program that lays casters flat on
// the ground along the sun's rays (their shadows), and a flat colour program
// for particles and trails. Sources carry no #version line; the renderer
// puts it and the defines in front.
#pragma once

namespace endzone::shaders {

// The first line of every source: OpenGL 3.3 core on the desktop, OpenGL ES
// 3.0 (WebGL 2) in the browser, where a shadow's fog and glow are made up
// as one share of what it keeps (NO_DUAL_SOURCE), as WebGL blends with one
// source colour.
#ifdef __EMSCRIPTEN__
inline constexpr const char* kVersion =
    "#version 300 es\nprecision highp float;\nprecision highp int;\n#define NO_DUAL_SOURCE\n";
#else
inline constexpr const char* kVersion = "#version 330 core\n";
#endif

// Per-frame values shared by every variant, one buffer bound once a frame.
inline constexpr const char* kFrameBlock = R"(
layout(std140) uniform Frame {
  mat4 uViewProj;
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
  vec4 uGround;        // the ground's height; where shadows start to fade, 1 / the fade's length
};
)";

// The lit family is built in variants, selected by defines put in front:
// SKINNED, MAIN_TEX, EMISSION_MAP and LIT; FLATTEN makes a caster's shadow
// (with the shadow fragment shader). llvmpipe runs both sides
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
uniform vec4 _Color;
uniform vec4 _EmissionColor;
#ifdef MAIN_TEX
uniform float _MainTexOpacity;
#endif
out vec2 vUV;
out vec3 vLit;     // the light on a surface in the sun
out vec3 vDark;    // and in full shadow, the shadow strength applied
out float vFog;    // not yet clamped
// llvmpipe loads a uniform in a pixel shader lane by lane, each load
// checked against the buffer's size, which cost a lit pixel a third of its
// instructions; a flat input costs it one load. So the pixel shaders read
// no uniform: what they need comes flat from here.
flat out vec4 vColor;
flat out vec4 vEmission;  // rgb; a: the main texture's opacity
flat out vec3 vFogColor;
#ifdef FLATTEN
flat out vec3 vKeep;  // what the ground's colour keeps in shadow, per channel
out float vFade;      // where the shadow fades out towards its reach, not yet clamped
#endif
void main() {
#ifdef SKINNED
  mat4 b = uBones[int(aBone + 0.5)];
  vec4 w = b * vec4(aPos, 1.0);
  vec3 n = normalize(mat3(b) * aNormal);
#else
  vec4 w = uModel * vec4(aPos, 1.0);
  vec3 n = normalize(uNormalMat * aNormal);
#endif
#ifdef FLATTEN
  // A caster's shadow: each of its points slid down the sun's rays onto the
  // ground, which is flat, and lit as the ground there.
  float above = max(w.y - uGround.x, 0.0);
  w.xz -= uSunDir.xz * (above / max(uSunDir.y, 0.05));
  w.y = uGround.x;
  n = vec3(0.0, 1.0, 0.0);
#endif
  // Light and fog vary linearly across a triangle, so they are worked out
  // here: a pixel is left with its texture and one mix.
  float ndl = max(dot(n, uSunDir.xyz), 0.0);
  vec3 sky = mix(uGroundAmbient.rgb, uSkyAmbient.rgb, n.y * 0.5 + 0.5);
  vec3 ambient = mix(vec3(0.45), sky, clamp(uParams2.x, 0.0, 1.0));
  vec3 direct = ambient * (1.0 - uShadowColor.rgb) + uSunColor.rgb * ndl;
  vLit = ambient * uShadowColor.rgb + direct;
  vDark = ambient * uShadowColor.rgb + direct * (1.0 - uParams.z);
  float depth = dot(w.xyz - uCamPos.xyz, uCamForward.xyz);
  vFog = (depth - uParams.x) / max(uParams.y - uParams.x, 0.001);
#ifdef FLATTEN
  // On the flat ground the light is the same everywhere.
  vKeep = vDark / max(vLit, vec3(1e-4));
  vFade = (depth - uGround.y) * uGround.z;
#endif
  vColor = _Color;
  vEmission = vec4(_EmissionColor.rgb, 1.0);
#ifdef MAIN_TEX
  vEmission.a = _MainTexOpacity;
#endif
  vFogColor = uFogColor.rgb;
  vUV = aUV;
  gl_Position = uViewProj * w;
}
)";

inline constexpr const char* kLitFragment = R"(
in vec2 vUV;
in vec3 vLit;
in float vFog;
flat in vec4 vColor;
flat in vec4 vEmission;
flat in vec3 vFogColor;
#ifdef MAIN_TEX
uniform sampler2D _MainTex;
#endif
#ifdef EMISSION_MAP
uniform sampler2D _EmissionMap;
#endif
out vec4 fragColor;

void main() {
  vec4 albedo = vColor;
#ifdef MAIN_TEX
  albedo *= mix(vec4(1.0), texture(_MainTex, vUV), vEmission.a);
#endif
  vec3 col = albedo.rgb;
#ifdef LIT
  col *= vLit;
#endif
#ifdef EMISSION_MAP
  col += vEmission.rgb * texture(_EmissionMap, vUV).rgb;
#else
  col += vEmission.rgb;
#endif
  fragColor = vec4(mix(col, vFogColor, clamp(vFog, 0.0, 1.0)), albedo.a);
}
)";

// A shadow is blended over the sunlit ground already drawn: the ground's
// colour times what it keeps in shadow (per channel, the shadow's light over
// the sun's), plus what makes up the fog and glow over it again. The result
// is the ground as if it had been drawn in shadow.
inline constexpr const char* kShadowFragment = R"(
flat in vec3 vKeep;
in float vFog;
in float vFade;
flat in vec4 vEmission;  // the ground's
flat in vec3 vFogColor;
#ifdef NO_DUAL_SOURCE
layout(location = 0) out vec4 fragColor;
#else
layout(location = 0, index = 0) out vec4 fragColor;
layout(location = 0, index = 1) out vec4 fragKeep;
#endif
void main() {
  float fog = clamp(vFog, 0.0, 1.0);
  float fade = clamp(vFade, 0.0, 1.0);  // 0 where a shadow is whole
  vec3 keep = mix(vKeep, vec3(1.0), fade);
  vec3 over = mix(vEmission.rgb, vFogColor, fog);
#ifdef NO_DUAL_SOURCE
  // One source colour: the ground times what it keeps, per channel (the
  // blend's second factor), plus the make-up for fog and glow as one share
  // of that keep (alpha, the first factor): exact where there is none.
  vec3 add = (1.0 - keep) * over;
  float share = clamp(dot(add, vec3(1.0)) / max(dot(keep, vec3(1.0)), 1e-4), 0.0, 1.0);
  fragColor = vec4(keep, share);
#else
  fragColor = vec4((1.0 - keep) * over, 0.0);
  fragKeep = vec4(keep, 1.0);
#endif
}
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
