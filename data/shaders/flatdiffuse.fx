// Unlit surfaces: the diffuse texture times the diffuse colour.
#include "common.fxh"

glsl {
vec4 PS_Flat() { return TextureColor(texture(DiffuseSampler, v_UV)) * MaterialDiffuse; }
}

technique Flat <string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_Flat; }
}
