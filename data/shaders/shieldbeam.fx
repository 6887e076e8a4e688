// A shield under beam fire: the shield texture tinted by the shield colour
// and the shield material's diffuse colour,
// brightest at the impact point and rippling with time.
#include "common.fxh"

float3 ShieldImpactPoint : Quarn3D_ShieldImpactPoint = {0, 0, 0};
float4 ShieldColor : Quarn3D_ShieldColor = {0.3, 0.6, 1.0, 1.0};
float ShieldCoverage : Quarn3D_ShieldCoverage = 1.0;
float ShieldElapsedTime : Quarn3D_ShieldElapsedTime = 0.0;

glsl {
vec4 PS_ShieldBeam() {
    float d = distance(v_WorldPos, ShieldImpactPoint);
    float glow = clamp(1.0 - d * 0.02, 0.0, 1.0) * (0.75 + 0.25 * sin(ShieldElapsedTime * 12.0 - d * 0.5));
    vec4 t = texture(DiffuseSampler, v_UV + vec2(ShieldElapsedTime * 0.1, 0.0));
    float a = glow * ShieldCoverage * ShieldColor.a;
    return vec4(t.rgb * ShieldColor.rgb * MaterialDiffuse.rgb * glow, a);
}
}

technique ShieldBeam <string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_ShieldBeam; }
}
