// Damage marks: the lit surface darkened around the damage spot and along
// the damage streak.
#include "common.fxh"

float4 DamagedSpot : Quarn3D_DamagedSpot = {0, 0, 0, 0};
float3 DamageStreakPos : Quarn3D_DamageStreakPos = {0, 0, 0};
float3 DamageStreakDir : Quarn3D_DamageStreakDir = {1, 0, 0};

glsl {
vec4 PS_Damaged() {
    vec4 c = PS_Lit();
    float spot = DamagedSpot.w > 0.0 ? clamp(1.0 - distance(v_WorldPos, DamagedSpot.xyz) / DamagedSpot.w, 0.0, 1.0)
                                      : 0.0;
    vec3 rel = v_WorldPos - DamageStreakPos;
    vec3 dir = length(DamageStreakDir) > 0.0 ? normalize(DamageStreakDir) : vec3(1.0, 0.0, 0.0);
    float off = length(rel - dir * dot(rel, dir));
    float streak = clamp(1.0 - off * 0.2, 0.0, 1.0) * step(0.0, dot(rel, dir));
    c.rgb *= 1.0 - 0.8 * max(spot, streak);
    return c;
}
}

technique Damaged <int SupportedLightsMin = 0; int SupportedLightsMax = 8; int Quality = 1;
                   string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_Damaged; }
}
