// The glow pass of a surface without a glow texture: black, so that it hides
// the glow behind it.
#include "common.fxh"

glsl {
vec4 PS_Black() { return vec4(0.0, 0.0, 0.0, 1.0); }
}

technique Black <string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_Black; }
}
