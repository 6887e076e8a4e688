// A cloaking surface: the scene behind it, bent by a wave, tinted with the
// cloak colour as the cloak comes on.
#include "common.fxh"

float CloakTime : Quarn3D_CloakTime = 0.0;
int EnableCloakDistortion : Quarn3D_EnableCloakDistortion = 1;
float4 CloakColor : Quarn3D_CloakColor = {0.5, 0.7, 1.0, 1.0};
float DistortionWaveAmplitude : Quarn3D_DistortionWaveAmplitude = 0.01;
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

vec4 VS_Cloak() {
    vec4 p = VS_Mesh();
    v_Clip = p;
    return p;
}

vec4 PS_Cloak() {
    vec2 screen = v_Clip.xy / max(v_Clip.w, 0.0001) * vec2(0.5, -0.5) + 0.5;
    if (EnableCloakDistortion != 0)
        screen += DistortionWaveAmplitude * vec2(sin(screen.y * 40.0 + ElapsedTime * 3.0), 0.0);
    vec3 behind = texture(BackBufferSampler, screen).rgb;
    float k = clamp(CloakTime, 0.0, 1.0);
    return vec4(mix(behind, behind * CloakColor.rgb, k), 1.0);
}
}

technique Cloak <string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Cloak; PixelShader = PS_Cloak; }
}
