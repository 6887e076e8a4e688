// A planet's corona ring: its scattering texture (glow colour and opacity)
// lit by the corona material, self-illumination as ambient.
#include "common.fxh"

glsl {
vec4 PS_Corona() {
    vec4 t = texture(DiffuseSampler, v_UV);
    vec3 n = normalize(v_Normal);
    vec3 light = vec3(0.0);
    for (int i = 0; i < 8; ++i) {
        vec3 l = normalize(LightPositions[i].xyz - v_WorldPos);
        light += LightColors[i].rgb * max(dot(n, l), 0.0);
    }
    return vec4(t.rgb * (MaterialAmbient.rgb + MaterialDiffuse.rgb * light), t.a);
}
}

technique Corona <string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { ZWriteEnable = False; CullMode = None; VertexShader = VS_Mesh; PixelShader = PS_Corona; }
}
