// Volume and cube textures bound to effect samplers and drawn on llvmpipe:
// every texel comes back from the texel centre or direction that addresses
// it, DXT5 volumes and cubes loaded from DDS files included.
#include <cstring>
#include <string>

#include "RenderFixture.h"
#include "platform/PlatEffect.h"
#include "platform/PlatImage.h"

using namespace plat::gfx;

namespace {

// Both techniques pass clip positions straight through and hand the same constant, Where, to one
// texture fetch, so a whole draw shows a single sampled colour. Point filtering without mips makes
// that colour exactly one texel of level 0, with nothing blended in from its neighbours. The names
// Vol, Sky and Where are looked up by string in Bind and Sample, so they must be changed together.
const char* kSamplers = R"(
texture Vol : Quarn3D_VolumeTexture;
texture Sky : Quarn3D_DiffuseTexture;
float4 Where : Quarn3D_VolumeScale = {0.5, 0.5, 0.5, 0};
sampler3D VolSampler { Texture = <Vol>; MinFilter = Point; MagFilter = Point; MipFilter = None;
                       AddressU = Clamp; AddressV = Clamp; AddressW = Clamp; };
samplerCUBE SkySampler { Texture = <Sky>; MinFilter = Point; MagFilter = Point; MipFilter = None; };
glsl {
vec4 VS() { return in_Position; }
vec4 PSVolume() { return texture(VolSampler, Where.xyz); }
vec4 PSCube() { return texture(SkySampler, Where.xyz); }
}
technique Volume { pass P0 { CullMode = None; ZEnable = false; VertexShader = VS; PixelShader = PSVolume; } }
technique Cube { pass P0 { CullMode = None; ZEnable = false; VertexShader = VS; PixelShader = PSCube; } }
)";

struct V {
    float x, y, z, w;
};
// One float4 position at offset 0 matches the layout of V. The entry with stream 0xFF ends the
// list.
const VertexElement kDecl[] = {{0, 0, DECLTYPE_FLOAT4, 0, DECLUSAGE_POSITION, 0},
                               {0xFF, 0, DECLTYPE_UNUSED, 0, 0, 0}};

// A colour of its own for each texel of the test textures.
uint32_t Colour(uint32_t a, uint32_t b, uint32_t c) {
    // Colour(1, 0, 2) gives red 110, green 20 and blue 90, that is 0xFF6E145A. Each sum has to
    // stay within 255 or it spills into the channel above, so a and b may go up to 2 and c up to
    // 6; the tests stay below that, with cube faces reaching c = 5, blue 210.
    return 0xFF000000u | (a * 90u + 20u) << 16 | (b * 90u + 20u) << 8 | (c * 40u + 10u);
}

// Compares the four bytes one by one, alpha included, for texels that went through lossy DXT5
// compression. With a tolerance of 4, red 0xFB against 0xFF passes and 0xFA fails.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s < 32; s += 8) {
        // The bytes become signed before the subtraction; as unsigned values a smaller minus a
        // larger one would wrap to a huge number.
        const int d = static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

}  // namespace

class VolumeTextures : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Open(8, 8);
        std::string errors;
        const Macro macros[] = {{"_WIN32", "1"}, {nullptr, nullptr}};
        // If this assertion fails, gtest skips the test body but still runs TearDown, which is why
        // m_fx starts as null and is checked there. The compiler's messages are printed with the
        // failure.
        ASSERT_EQ(CreateEffect(Dev(), kSamplers, static_cast<uint32_t>(std::strlen(kSamplers)), macros,
                               nullptr, 0, &m_fx, &errors),
                  S_OK)
            << errors;
        VertexDeclaration* decl = nullptr;
        ASSERT_EQ(Dev()->CreateVertexDeclaration(kDecl, &decl), S_OK);
        Dev()->SetVertexDeclaration(decl);
        // Drops only this function's reference. The draws in Sample rely on the device keeping the
        // declaration set.
        decl->Release();
    }
    void TearDown() override {
        // The effect was created on the fixture's device, so it goes before the base class tears
        // down.
        if (m_fx) m_fx->Release();
        EngineFixture::TearDown();
    }
    // The colour the technique reads at (x, y, z), drawn over the target.
    uint32_t Sample(const char* technique, float x, float y, float z) {
        Device* d = Dev();
        d->BeginScene();
        // Clearing first keeps the colour of an earlier call from being read back as the result of
        // this one.
        d->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        m_fx->SetTechnique(m_fx->GetTechniqueByName(technique));
        const float where[4] = {x, y, z, 0};
        // The coordinate is set before Begin, so the pass already starts with it.
        m_fx->SetValue(m_fx->GetParameterByName(nullptr, "Where"), where, sizeof(where));
        // The corners span clip space from -1 to 1 with w = 1, so the two triangles of the fan
        // cover the whole target. Winding does not matter because both passes turn culling off.
        const V quad[4] = {{-1, -1, 0, 1}, {-1, 1, 0, 1}, {1, 1, 0, 1}, {1, -1, 0, 1}};
        uint32_t passes = 0;
        m_fx->Begin(&passes, 0);
        m_fx->BeginPass(0);
        // EXPECT and not ASSERT, since gtest's fatal assertions can only be used in functions that
        // return void.
        EXPECT_EQ(d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(V)), S_OK);
        m_fx->EndPass();
        m_fx->End();
        d->EndScene();
        // Any pixel would do, as they all sample the same coordinate; (4, 4) lies well inside the
        // 8 by 8 target.
        return BackBufferPixel(d, 4, 4);
    }
    void Bind(const char* parameter, Texture* texture) {
        // A failure here returns from Bind only, and the calling test goes on. A null texture is
        // accepted and empties the sampler.
        ASSERT_EQ(m_fx->SetTexture(m_fx->GetParameterByName(nullptr, parameter), texture), S_OK);
    }
    Effect* m_fx = nullptr;
};

TEST_F(VolumeTextures, EveryVoxelIsReadAtItsCentreAndRelocksShowAtTheNextDraw) {
    Texture* vol = nullptr;
    ASSERT_EQ(Dev()->CreateVolumeTexture(2, 2, 3, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &vol), S_OK);
    EXPECT_EQ(vol->GetType(), TEXTYPE_VOLUME);
    EXPECT_EQ(vol->Depth(), 3u);
    LockedRect flat;
    EXPECT_EQ(vol->LockRect(0, &flat, nullptr, 0), D3DERR_INVALIDCALL) << "a volume is not locked as 2D";
    LockedBox box;
    ASSERT_EQ(vol->LockBox(0, &box, nullptr, 0), S_OK);
    // Two texels of 4 bytes make a row of 8 bytes, and two rows make a slice of 16.
    EXPECT_EQ(box.rowPitch, 8);
    EXPECT_EQ(box.slicePitch, 16);
    // The refused lock is given the same box the loop below writes through, so it must leave the
    // pointer and pitches of the first lock as they were.
    EXPECT_EQ(vol->LockBox(0, &box, nullptr, 0), D3DERR_INVALIDCALL) << "locked already";
    for (uint32_t z = 0; z < 3; ++z)
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x) {
                const uint32_t c = Colour(x, y, z);
                // Voxel (1, 1, 2) lands at 2 * 16 + 1 * 8 + 1 * 4 = 44, the last 4 of the 48
                // bytes.
                std::memcpy(static_cast<uint8_t*>(box.bits) + z * box.slicePitch + y * box.rowPitch + x * 4,
                            &c, 4);
            }
    ASSERT_EQ(vol->UnlockBox(0), S_OK);
    Bind("Vol", vol);
    // A centre is (index + 0.5) / size: x = 1 of 2 gives 0.75 and z = 2 of 3 gives 0.833. That is
    // as far from the neighbouring voxels as possible, so rounding cannot pick the wrong one.
    for (uint32_t z = 0; z < 3; ++z)
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x)
                EXPECT_EQ(Sample("Volume", (x + 0.5f) / 2, (y + 0.5f) / 2, (z + 0.5f) / 3), Colour(x, y, z))
                    << x << "," << y << "," << z;
    // A box lock of one voxel; the next draw sees it.
    const Box one{1, 0, 2, 1, 2, 3};
    // The box runs from its first three edges up to but not including the opposite ones: x 1 to 2,
    // y 0 to 1, z 2 to 3. That is voxel (1, 0, 2) alone, and box.bits points right at it, so the
    // write needs no offset.
    ASSERT_EQ(vol->LockBox(0, &box, &one, 0), S_OK);
    const uint32_t white = 0xFFFFFFFFu;
    std::memcpy(box.bits, &white, 4);
    ASSERT_EQ(vol->UnlockBox(0), S_OK);
    EXPECT_EQ(Sample("Volume", 0.75f, 0.25f, 5.0f / 6), white);
    // The neighbour in the same row keeps its colour, so the partial lock changed nothing beside
    // its box.
    EXPECT_EQ(Sample("Volume", 0.25f, 0.25f, 5.0f / 6), Colour(0, 0, 2));
    // Its back edge of 4 lies past the depth of 3.
    const Box outside{0, 0, 1, 1, 3, 4};
    EXPECT_EQ(vol->LockBox(0, &box, &outside, 0), D3DERR_INVALIDCALL);
    vol->Release();
    // An empty volume sampler reads white, as an empty 2D one does.
    Bind("Vol", nullptr);
    EXPECT_EQ(Sample("Volume", 0.5f, 0.5f, 0.5f), white);
}

TEST_F(VolumeTextures, EveryCubeTexelIsReadAlongItsDirection) {
    Texture* cube = nullptr;
    // Zero levels asks for the full chain, which for an edge of 2 is 2 and 1. Only level 0 is
    // filled below, and that is enough because SkySampler uses no mips.
    ASSERT_EQ(Dev()->CreateCubeTexture(2, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, &cube), S_OK);
    EXPECT_EQ(cube->GetType(), TEXTYPE_CUBE);
    EXPECT_EQ(cube->GetLevelCount(), 2u);
    for (uint32_t f = 0; f < 6; ++f) {
        LockedRect r;
        ASSERT_EQ(cube->LockRect(static_cast<CubeFace>(f), 0, &r, nullptr, 0), S_OK);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x) {
                const uint32_t c = Colour(x, y, f);
                std::memcpy(static_cast<uint8_t*>(r.bits) + y * r.pitch + x * 4, &c, 4);
            }
        ASSERT_EQ(cube->UnlockRect(static_cast<CubeFace>(f), 0), S_OK);
    }
    EXPECT_EQ(cube->UnlockRect(CUBEMAP_FACE_POSITIVE_X, 0), D3DERR_INVALIDCALL) << "not locked";
    Bind("Sky", cube);
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x) {
                float dir[3];
                // The face number goes into the blue channel and the texel position into red and
                // green, so a swapped face or a flipped row would show up as a wrong colour.
                plat::image::CubeTexelDirection(static_cast<CubeFace>(f), x, y, 2, dir);
                EXPECT_EQ(Sample("Cube", dir[0], dir[1], dir[2]), Colour(x, y, f))
                    << "face " << f << " texel " << x << "," << y;
            }
    cube->Release();
}

TEST_F(VolumeTextures, Dxt5VolumesAndCubesFromDdsFilesDrawTheirTexels) {
    // Two slices (and six faces) of one colour each, compressed by the writer.
    plat::image::Image vol, cube, packed;
    // c[2] is the depth coordinate, so the slice in front of 0.5 becomes red and the one behind it
    // blue.
    plat::image::FillVolumeImage(
        &vol, 4, 4, 2,
        [](float o[4], const float c[3], const float*, void*) {
            o[0] = c[2] < 0.5f ? 1.0f : 0.0f;
            o[1] = 0.0f;
            o[2] = c[2] < 0.5f ? 0.0f : 1.0f;
            o[3] = 1.0f;
        },
        nullptr);
    // The mips are built before compression so that the packed image carries them: edges 4, 2 and
    // 1 give the 3 levels checked below.
    plat::image::RebuildMipsTriangle(&vol);
    ASSERT_TRUE(plat::image::CompressDXT5(vol, &packed));
    std::vector<uint8_t> file;
    ASSERT_TRUE(plat::image::WriteDDS(packed, &file));
    Texture* v = nullptr;
    ImageInfo info;
    ASSERT_EQ(CreateVolumeTextureFromFileInMemory(Dev(), file.data(), static_cast<uint32_t>(file.size()), &v,
                                                  &info),
              S_OK);
    EXPECT_EQ(info.type, TEXTYPE_VOLUME);
    EXPECT_EQ(info.depth, 2u);
    EXPECT_EQ(info.mipLevels, 3u);
    EXPECT_EQ(v->GetFormat(), FMT_DXT5);
    Texture* wrong = nullptr;
    EXPECT_NE(CreateCubeTextureFromFileInMemory(Dev(), file.data(), static_cast<uint32_t>(file.size()),
                                                &wrong, nullptr),
              S_OK)
        << "a volume file is no cube";
    EXPECT_NE(CreateTextureFromFileInMemory(Dev(), file.data(), static_cast<uint32_t>(file.size()), &wrong,
                                            nullptr),
              S_OK)
        << "nor a 2D texture";
    Bind("Vol", v);
    // Depths 0.25 and 0.75 are the centres of the two slices.
    EXPECT_TRUE(Near(Sample("Volume", 0.5f, 0.5f, 0.25f), 0xFFFF0000u, 4));
    EXPECT_TRUE(Near(Sample("Volume", 0.5f, 0.5f, 0.75f), 0xFF0000FFu, 4));
    v->Release();

    // c points from the cube's centre to the texel, with the face's own axis at 1 or -1. On a face
    // 4 texels wide the other two components stay within 0.75, so a limit of 0.99 picks out one
    // whole face.
    plat::image::FillCubeImage(
        &cube, 4,
        [](float o[4], const float c[3], const float*, void*) {
            o[0] = c[0] > 0.99f ? 1.0f : 0.0f;  // +X red, -Z green, the rest black
            o[1] = c[2] < -0.99f ? 1.0f : 0.0f;
            o[2] = 0.0f;
            o[3] = 1.0f;
        },
        nullptr);
    ASSERT_TRUE(plat::image::CompressDXT5(cube, &packed));
    ASSERT_TRUE(plat::image::WriteDDS(packed, &file));
    Texture* c = nullptr;
    ASSERT_EQ(
        CreateCubeTextureFromFileInMemory(Dev(), file.data(), static_cast<uint32_t>(file.size()), &c, &info),
        S_OK);
    EXPECT_EQ(info.type, TEXTYPE_CUBE);
    Bind("Sky", c);
    // The component of largest size chooses the face: here +X, then -Z, then -X, which was left
    // black.
    EXPECT_TRUE(Near(Sample("Cube", 1.0f, 0.1f, -0.2f), 0xFFFF0000u, 4));
    EXPECT_TRUE(Near(Sample("Cube", 0.1f, 0.2f, -1.0f), 0xFF00FF00u, 4));
    EXPECT_TRUE(Near(Sample("Cube", -1.0f, 0.0f, 0.1f), 0xFF000000u, 4));
    c->Release();
}
