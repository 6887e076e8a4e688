// The portal's face: the diffuse texture swirling with time.
#include "common.fxh"

glsl {
vec4 PS_Portal() {
    vec2 c = v_UV - 0.5;
    float a = ElapsedTime * 0.5 + length(c) * 6.0;
    vec2 uv = vec2(cos(a) * c.x - sin(a) * c.y, sin(a) * c.x + cos(a) * c.y) + 0.5;
    return TextureColor(texture(DiffuseSampler, uv)) * MaterialDiffuse;
}
}

technique Portal <string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_Portal; }
}
