// Shared by the starter effects: the engine's parameters by semantic, the
// texture samplers (filters and addressing come from the material), and the
// mesh and screen-space stages. An effect defines BUMP, SPECULAR or DETAIL
// before including it to switch those layers on.

float4x4 WorldViewProjection : WorldViewProjection;
float4x4 World : World;
float3 CameraPosition : CameraPosition;

float4 LightPositions[8] : Quarn3D_LightPositionArray;
float4 LightColors[8] : Quarn3D_LightDiffuseColorArray;

float4 MaterialAmbient : Quarn3D_MaterialAmbientColor = {0.2, 0.2, 0.2, 1.0};
float4 MaterialDiffuse : Quarn3D_MaterialDiffuseColor = {1.0, 1.0, 1.0, 1.0};
float4 MaterialSpecular : Quarn3D_MaterialSpecularColor = {0.0, 0.0, 0.0, 1.0};
float MaterialSpecularPower : Quarn3D_MaterialSpecularColorPower = 10.0;
float4 MaterialEmissive : Quarn3D_MaterialEmissiveColor = {1.0, 1.0, 1.0, 1.0};
int UseTextureAlpha : Quarn3D_UseTextureAlpha = 0;
float GlowFactor : Quarn3D_GlowFactor = 1.0;
float ElapsedTime : Quarn3D_ElapsedTime = 0.0;

int MipFilterState : Quarn3D_MipFilter = 2;
int MinFilterState : Quarn3D_MinFilter = 2;
int MagFilterState : Quarn3D_MagFilter = 2;
int DiffuseUState : Quarn3D_DiffuseU = 1;
int DiffuseVState : Quarn3D_DiffuseV = 1;
int NormalUState : Quarn3D_NormalU = 1;
int NormalVState : Quarn3D_NormalV = 1;
int SpecularUState : Quarn3D_SpecularU = 1;
int SpecularVState : Quarn3D_SpecularV = 1;
int DetailUState : Quarn3D_DetailU = 1;
int DetailVState : Quarn3D_DetailV = 1;

float4 DetailColorOffset : Quarn3D_DetailColorOffset = {1.0, 1.0, 1.0, 1.0};
float4 DetailColorScalar : Quarn3D_DetailColorScalar = {0.0, 0.0, 0.0, 0.0};
float3 DetailTexCoordScalar : Quarn3D_DetailTexCoordScalar = {1.0, 1.0, 1.0};

texture DiffuseTexture : Quarn3D_DiffuseTexture;
texture NormalTexture : Quarn3D_NormalTexture;
texture SpecularTexture : Quarn3D_SpecularTexture;
texture DetailTexture : Quarn3D_DetailTexture;

sampler2D DiffuseSampler {
    Texture = <DiffuseTexture>;
    MipFilter = MipFilterState;
    MinFilter = MinFilterState;
    MagFilter = MagFilterState;
    AddressU = DiffuseUState;
    AddressV = DiffuseVState;
};
sampler2D NormalSampler {
    Texture = <NormalTexture>;
    MipFilter = MipFilterState;
    MinFilter = MinFilterState;
    MagFilter = MagFilterState;
    AddressU = NormalUState;
    AddressV = NormalVState;
};
sampler2D SpecularSampler {
    Texture = <SpecularTexture>;
    MipFilter = MipFilterState;
    MinFilter = MinFilterState;
    MagFilter = MagFilterState;
    AddressU = SpecularUState;
    AddressV = SpecularVState;
};
sampler2D DetailSampler {
    Texture = <DetailTexture>;
    MipFilter = MipFilterState;
    MinFilter = MinFilterState;
    MagFilter = MagFilterState;
    AddressU = DetailUState;
    AddressV = DetailVState;
};

glsl {
varying vec4 v_Color;
varying vec2 v_UV;
varying vec3 v_WorldPos;
varying vec3 v_Normal;
varying vec3 v_Tangent;
varying vec3 v_Binormal;

vec4 TextureColor(vec4 t) { return vec4(t.rgb, UseTextureAlpha != 0 ? t.a : 1.0); }

// Screen-space vertices come transformed.
vec4 VS_Screen() {
    v_Color = in_Color;
    v_UV = in_TexCoord0;
    return in_Position;
}

vec4 PS_Screen() { return v_Color * TextureColor(texture(DiffuseSampler, v_UV)); }

vec4 VS_Mesh() {
    vec4 p = vec4(in_Position.xyz, 1.0);
    v_WorldPos = (World * p).xyz;
    v_Normal = normalize((World * vec4(in_Normal, 0.0)).xyz);
    v_Tangent = (World * vec4(in_Tangent, 0.0)).xyz;
    v_Binormal = (World * vec4(in_Binormal, 0.0)).xyz;
    v_UV = in_TexCoord0;
    v_Color = vec4(1.0);
    return WorldViewProjection * p;
}

vec3 SurfaceNormal() {
#ifdef BUMP
    vec3 n = texture(NormalSampler, v_UV).xyz * 2.0 - 1.0;
    return normalize(n.x * normalize(v_Tangent) + n.y * normalize(v_Binormal) + n.z * normalize(v_Normal));
#else
    return normalize(v_Normal);
#endif
}

vec4 PS_Lit() {
    vec3 n = SurfaceNormal();
#ifdef SPECULAR
    vec3 toEye = normalize(CameraPosition - v_WorldPos);
#endif
    vec3 diffuse = MaterialAmbient.rgb;
    vec3 specular = vec3(0.0);
    for (int i = 0; i < 8; ++i) {
        vec3 l = normalize(LightPositions[i].xyz - v_WorldPos);
        float nl = max(dot(n, l), 0.0);
        diffuse += LightColors[i].rgb * nl;
#ifdef SPECULAR
        vec3 h = normalize(l + toEye);
        specular += LightColors[i].rgb * pow(max(dot(n, h), 0.0), MaterialSpecularPower) * step(0.0001, nl);
#endif
    }
    vec4 base = TextureColor(texture(DiffuseSampler, v_UV)) * MaterialDiffuse;
#ifdef DETAIL
    vec4 detail = texture(DetailSampler, v_UV * DetailTexCoordScalar.xy);
    base.rgb *= DetailColorOffset.rgb + detail.rgb * DetailColorScalar.rgb;
#endif
    vec4 c = vec4(base.rgb * diffuse, base.a);
#ifdef SPECULAR
    c.rgb += specular * MaterialSpecular.rgb * texture(SpecularSampler, v_UV).rgb;
#endif
    return c;
}
}
