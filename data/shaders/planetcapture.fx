// A planet's capture overlay: the overlay texture the ground mesh's pass
// sets, lit like the atmosphere. Its alpha meets the alpha threshold the
// pass raises and lowers, so the overlay grows and recedes over the faces.
#include "common.fxh"

glsl {
vec4 PS_Capture() {
    vec4 t = texture(DiffuseSampler, v_UV);
    vec3 n = normalize(v_Normal);
    vec3 light = MaterialAmbient.rgb;
    for (int i = 0; i < 8; ++i) {
        vec3 l = normalize(LightPositions[i].xyz - v_WorldPos);
        light += LightColors[i].rgb * max(dot(n, l), 0.0);
    }
    return vec4(t.rgb * MaterialDiffuse.rgb * light, t.a);
}
}

technique Capture <int SupportedLightsMin = 0; int SupportedLightsMax = 8; int Quality = 1;
                   string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_Capture; }
}
