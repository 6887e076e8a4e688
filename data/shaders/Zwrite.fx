// Shadow maps: the light-space depth of each pixel (0 at the light's near
// plane, 1 at its far plane) goes to the red channel of a one-float target,
// nearest surface winning; nothing is blended. The light's projection is
// orthographic, so depth interpolates linearly across a face.
#include "common.fxh"

glsl {
varying float v_Depth;

vec4 VS_Depth() {
    vec4 p = VS_Mesh();
    v_Depth = p.z / p.w;
    return p;
}

vec4 PS_Depth() { return vec4(v_Depth, 0.0, 0.0, 1.0); }
}

technique Depth <string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { AlphaBlendEnable = false; VertexShader = VS_Depth; PixelShader = PS_Depth; }
}
