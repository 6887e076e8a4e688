// The space background's sky box: its texture times the material's ambient
// colour (the background's intensity), unlit, seen from inside.
#include "common.fxh"

glsl {
vec4 PS_Sky() { return vec4(TextureColor(texture(DiffuseSampler, v_UV)).rgb * MaterialAmbient.rgb, 1.0); }
}

technique Sky <string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { ZWriteEnable = False; VertexShader = VS_Mesh; PixelShader = PS_Sky; }
}
