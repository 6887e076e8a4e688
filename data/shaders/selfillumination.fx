// Self-illuminated surfaces: the diffuse texture times the emissive colour,
// unlit.
#include "common.fxh"

glsl {
vec4 PS_SelfIllum() { return TextureColor(texture(DiffuseSampler, v_UV)) * MaterialEmissive; }
}

technique SelfIllumination <string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_SelfIllum; }
}
