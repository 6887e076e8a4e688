// The bloom's bright pass: what of the scene lies above the threshold.
float BloomThreshold : Quarn3D_BloomThreshold = 0.08;
texture DiffuseTexture : Quarn3D_DiffuseTexture;
sampler2D SceneSampler {
    Texture = <DiffuseTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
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

vec4 PS_Bright() {
    vec3 c = texture(SceneSampler, v_UV).rgb;
    return vec4(max(c - vec3(BloomThreshold), vec3(0.0)), 1.0);
}
}

technique BrightPass <string Quarn3D_VertexFormat = "kPosRHWColorTex1";> {
    pass P0 {
        CullMode = None;
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        StencilEnable = false;
        VertexShader = VS_Quad;
        PixelShader = PS_Bright;
    }
}
