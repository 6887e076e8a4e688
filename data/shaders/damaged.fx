// Damage marks: spots and streaks burnt into the hull. Their triangles lie
// on the hull's own faces and carry a volume coordinate whose centre (0.5)
// is the mark's middle; the damage-spot volume texture gives how dark each
// point is, fading to nothing at the mark's edge.
float4x4 WorldViewProjection : WorldViewProjection;

texture VolumeTexture : Quarn3D_VolumeTexture;

sampler3D VolumeSampler {
    Texture = <VolumeTexture>;
    // A mark's triangles are whole hull faces that may reach far past the
    // mark: no smaller mips, whose blur would bleed the blob outwards.
    MipFilter = None;
    MinFilter = Linear;
    MagFilter = Linear;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

glsl {
varying vec3 v_UVW;

vec4 VS_Mark() {
    v_UVW = in_UVW;
    return WorldViewProjection * vec4(in_Position.xyz, 1.0);
}

vec4 PS_Mark() {
    // Nothing outside the mark's own cube.
    vec3 inside = step(vec3(0.0), v_UVW) * step(v_UVW, vec3(1.0));
    float burn = texture(VolumeSampler, v_UVW).a * inside.x * inside.y * inside.z;
    return vec4(0.05, 0.04, 0.03, 0.85 * burn);
}
}

technique Damaged <string Quarn3D_VertexFormat = "kPosUVW";> {
    pass P0 {
        ZEnable = True;
        ZWriteEnable = False;
        ZFunc = LessEqual;
        AlphaBlendEnable = True;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = VS_Mark;
        PixelShader = PS_Mark;
    }
}
