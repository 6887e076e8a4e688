// Damage decals: the scorch texture lit like the hull it lies on, with the
// animated spark and fire layers added over it. The decal material hands
// the base texture in the diffuse slot, the spark in the normal slot and
// the two fire layers in the specular and detail slots.
#include "common.fxh"

glsl {
vec4 DecalBase() {
    vec3 n = normalize(v_Normal);
    vec3 light = MaterialAmbient.rgb;
    for (int i = 0; i < 8; ++i) {
        vec3 l = normalize(LightPositions[i].xyz - v_WorldPos);
        light += LightColors[i].rgb * max(dot(n, l), 0.0);
    }
    vec4 base = texture(DiffuseSampler, v_UV) * MaterialDiffuse;
    return vec4(base.rgb * light, base.a);
}

// A glowing layer: added by its own alpha, and it shows where the scorch does not.
vec4 AddLayer(vec4 c, vec4 layer) {
    return vec4(c.rgb + layer.rgb * layer.a, max(c.a, layer.a));
}

vec4 PS_BaseOnly() { return DecalBase(); }
vec4 PS_BaseSpark() { return AddLayer(DecalBase(), texture(NormalSampler, v_UV)); }
vec4 PS_BaseFire1() { return AddLayer(DecalBase(), texture(SpecularSampler, v_UV)); }
vec4 PS_BaseFire2() {
    return AddLayer(AddLayer(DecalBase(), texture(SpecularSampler, v_UV)), texture(DetailSampler, v_UV));
}
vec4 PS_BaseSparkFire2() {
    return AddLayer(PS_BaseFire2(), texture(NormalSampler, v_UV));
}
}

technique BaseOnly <int SupportedLightsMin = 0; int SupportedLightsMax = 8; int Quality = 1;
                    string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_BaseOnly; }
}
technique BaseSpark <int SupportedLightsMin = 0; int SupportedLightsMax = 8; int Quality = 0;
                     string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_BaseSpark; }
}
technique BaseFire1 <int SupportedLightsMin = 0; int SupportedLightsMax = 8; int Quality = 0;
                     string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_BaseFire1; }
}
technique BaseFire2 <int SupportedLightsMin = 0; int SupportedLightsMax = 8; int Quality = 0;
                     string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_BaseFire2; }
}
technique BaseSparkFire2 <int SupportedLightsMin = 0; int SupportedLightsMax = 8; int Quality = 0;
                          string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_BaseSparkFire2; }
}
