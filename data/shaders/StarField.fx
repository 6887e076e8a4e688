// Catalogue stars: one triangle per star and colour channel, pre-sized and
// pre-coloured (the vertex colour is the star's brightness), the glow
// sprite's texture added over the sky.
float4x4 WorldViewProjection : WorldViewProjection;

texture DiffuseTexture : Quarn3D_DiffuseTexture;

sampler2D GlowSampler {
    Texture = <DiffuseTexture>;
    MipFilter = Linear;
    MinFilter = Linear;
    MagFilter = Linear;
    AddressU = Clamp;
    AddressV = Clamp;
};

glsl {
varying vec4 v_Color;
varying vec2 v_UV;

vec4 VS_Star() {
    v_Color = in_Color;
    v_UV = in_TexCoord0;
    return WorldViewProjection * vec4(in_Position.xyz, 1.0);
}

vec4 PS_Star() {
    vec4 t = texture(GlowSampler, v_UV);
    return vec4(v_Color.rgb * t.rgb * t.a, 1.0);
}
}

technique Stars <string Quarn3D_VertexFormat = "kPosColorTex1";> {
    pass P0 {
        ZEnable = True;
        ZWriteEnable = False;
        CullMode = None;
        AlphaBlendEnable = True;
        SrcBlend = One;
        DestBlend = One;
        VertexShader = VS_Star;
        PixelShader = PS_Star;
    }
}
