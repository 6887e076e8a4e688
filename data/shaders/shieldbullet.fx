// A shield struck by a bullet: a ring of the shield colour spreading from the
// impact point over the shield's elapsed time, faded by the coverage and
// tinted by the shield material's diffuse colour.
#include "common.fxh"

float3 ShieldImpactPoint : Quarn3D_ShieldImpactPoint = {0, 0, 0};
float4 ShieldColor : Quarn3D_ShieldColor = {0.3, 0.6, 1.0, 1.0};
float ShieldCoverage : Quarn3D_ShieldCoverage = 1.0;
float ShieldElapsedTime : Quarn3D_ShieldElapsedTime = 0.0;

glsl {
vec4 PS_ShieldBullet() {
    float d = distance(v_WorldPos, ShieldImpactPoint);
    float ring = clamp(1.0 - abs(d - ShieldElapsedTime * 40.0) * 0.05, 0.0, 1.0);
    float fade = clamp(1.0 - ShieldElapsedTime, 0.0, 1.0) * ShieldCoverage;
    return vec4(ShieldColor.rgb * MaterialDiffuse.rgb * ring * fade, ring * fade * ShieldColor.a);
}
}

technique ShieldBullet <string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_ShieldBullet; }
}
