// The portal's face: the scene behind it (the engine's copy of the back
// buffer) swirling round the portal's middle with time, tinted by the
// portal's material and lit from within.
#include "common.fxh"

texture BackBufferTexture : Quarn3D_BackBufferTexture;
int BackBufferUState : Quarn3D_BackBufferU = 3;
int BackBufferVState : Quarn3D_BackBufferV = 3;
sampler2D BackBufferSampler {
    Texture = <BackBufferTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = BackBufferUState;
    AddressV = BackBufferVState;
};

glsl {
varying vec4 v_Clip;

vec4 VS_Portal() {
    vec4 p = VS_Mesh();
    v_Clip = p;
    return p;
}

vec4 PS_Portal() {
    vec2 screen = v_Clip.xy / max(v_Clip.w, 0.0001) * vec2(0.5, -0.5) + 0.5;
    float a = ElapsedTime * 1.5 + screen.x * 25.0 + screen.y * 19.0;
    vec2 swirl = screen + 0.015 * vec2(sin(a), cos(a));
    vec3 behind = texture(BackBufferSampler, swirl).rgb;
    vec3 tint = MaterialDiffuse.rgb;
    return vec4(mix(behind, tint, 0.45) + tint * 0.25, 1.0);
}
}

technique Portal <string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Portal; PixelShader = PS_Portal; }
}
