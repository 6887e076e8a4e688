// The glow pass of a surface with a glow texture: the texture scaled by the
// glow factor.
#include "common.fxh"

glsl {
vec4 PS_Glow() { return TextureColor(texture(DiffuseSampler, v_UV)) * GlowFactor; }
}

technique Glow <string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_Glow; }
}
