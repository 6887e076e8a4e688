// Nebula puffs, drawn far to near: the prelit, scattered vertex colour over
// the nebula's own tints (primary as a glow of the thin edges, secondary
// times the light), with the splat's opacity. The output is premultiplied,
// so the same pass fills an impostor (cleared to transparent black) and the
// scene alike.
float4x4 WorldViewProjection : WorldViewProjection;
float4 MaterialAmbient : Quarn3D_MaterialAmbientColor = {0.0, 0.0, 0.0, 1.0};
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
varying vec4 v_Color;
varying vec2 v_UV;

vec4 VS_Puff() {
    v_Color = in_Color;
    v_UV = in_TexCoord0;
    return WorldViewProjection * vec4(in_Position.xyz, 1.0);
}

vec4 PS_Puff() {
    float a = v_Color.a * texture(SplatSampler, v_UV).a;
    vec3 c = clamp(v_Color.rgb * MaterialDiffuse.rgb + MaterialAmbient.rgb * 0.1, 0.0, 1.0);
    return vec4(c * a, a);
}
}

technique Puffs <string Quarn3D_VertexFormat = "kPosColorTex1";> {
    pass P0 {
        ZEnable = True;
        ZWriteEnable = False;
        CullMode = None;
        AlphaBlendEnable = True;
        SrcBlend = One;
        DestBlend = InvSrcAlpha;
        VertexShader = VS_Puff;
        PixelShader = PS_Puff;
    }
}
