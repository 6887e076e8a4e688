// Prelighting of nebula puffs: each puff, drawn nearest to the light first
// into a target cleared to white, lets through only the light its splat
// does not absorb (premultiplied "over" of the draw colour).
float4x4 WorldViewProjection : WorldViewProjection;
float4 MaterialDiffuse : Quarn3D_MaterialDiffuseColor = {1.0, 1.0, 1.0, 1.0};
float3 VolumeScale : Quarn3D_VolumeScale = {1.0, 1.0, 1.0};

texture DiffuseTexture : Quarn3D_DiffuseTexture;
texture VolumeTexture : Quarn3D_VolumeTexture;

sampler2D SplatSampler {
    Texture = <DiffuseTexture>;
    MipFilter = Linear;
    MinFilter = Linear;
    MagFilter = Linear;
    AddressU = Clamp;
    AddressV = Clamp;
};

glsl {
varying vec2 v_UV;

vec4 VS_Puff() {
    v_UV = in_TexCoord0;
    return WorldViewProjection * vec4(in_Position.xyz, 1.0);
}

vec4 PS_Puff() {
    float a = MaterialDiffuse.a * texture(SplatSampler, v_UV).a;
    return vec4(MaterialDiffuse.rgb * a, a);
}
}

technique Prelight <string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 {
        ZEnable = False;
        ZWriteEnable = False;
        CullMode = None;
        AlphaBlendEnable = True;
        SrcBlend = One;
        DestBlend = InvSrcAlpha;
        VertexShader = VS_Puff;
        PixelShader = PS_Puff;
    }
}
