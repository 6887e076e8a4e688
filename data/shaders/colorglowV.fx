// The glow blur's second half: the row-blurred glow blurred along columns
// back into the glow target, scaled by the glow strength.
// Nine taps of a gaussian; the offsets are in pixels, turned into texture
// coordinates by the engine for the size the pass draws at.
// Every tap lands on a texel's centre (the pass draws at the target's size,
// a whole pixel apart): point sampling reads what a linear filter would,
// at a fraction of the rasteriser's work.
float2 PixelOffsets[9] = {0, -4, 0, -3, 0, -2, 0, -1, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4};
float2 TexelOffsets[9] <string ConvertPixelsToTexels = "PixelOffsets";>;
float GlowFactor : Quarn3D_GlowFactor = 1.0;
texture DiffuseTexture : Quarn3D_DiffuseTexture;
sampler2D SourceSampler {
    Texture = <DiffuseTexture>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

glsl {
varying vec2 v_UV;

vec4 VS_Quad() {
    v_UV = in_TexCoord0;
    return in_Position;
}

vec4 PS_Blur() {
    const float weight[9] = float[9](0.02760, 0.06630, 0.12380, 0.18020, 0.20420, 0.18020, 0.12380, 0.06630, 0.02760);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 9; ++i) sum += texture(SourceSampler, v_UV + TexelOffsets[i]) * weight[i];
    return sum * GlowFactor;
}
}

technique Blur <string Quarn3D_VertexFormat = "kPosRHWColorTex1";> {
    pass P0 {
        CullMode = None;
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        StencilEnable = false;
        VertexShader = VS_Quad;
        PixelShader = PS_Blur;
    }
}
