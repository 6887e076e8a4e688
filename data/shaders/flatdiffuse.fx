// Unlit surfaces: the texture times the ambient colour (the lights' sum with
// no lights), its opacity times the diffuse alpha.
#include "common.fxh"

glsl {
vec4 PS_Flat() {
    vec4 t = texture(DiffuseSampler, v_UV);
    return vec4(t.rgb * clamp(MaterialAmbient.rgb, 0.0, 1.0), t.a * MaterialDiffuse.a);
}
}

technique Flat <string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_Flat; }
}
