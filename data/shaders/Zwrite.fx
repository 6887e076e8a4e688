// Depth only: no colour is written.
#include "common.fxh"

glsl {
vec4 PS_Depth() { return vec4(0.0); }
}

technique Depth <string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { ColorWriteEnable = 0; VertexShader = VS_Mesh; PixelShader = PS_Depth; }
}
