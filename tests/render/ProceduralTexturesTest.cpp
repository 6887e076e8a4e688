// Procedural noise: the base noise and its sums, the generated texture files
// and their cache, and the splat shapes.
#include <cmath>
#include <filesystem>

#include "ShaderFixture.h"
#include "platform/PlatImage.h"
#include "render/Quarn3D_ProceduralTextures.h"
#include "services/MemTrack.h"

using namespace plat::gfx;

TEST(ProceduralNoise, LatticePointsAreZeroAndOtherPointsMatchGoldenValues) {
    Quarn3D_InitNoiseTable();
    for (int i = -3; i <= 3; ++i)
        EXPECT_EQ(Quarn3D_Noise4(float(i), float(2 * i), float(-i), 5.0f), 0.0f) << i;
    // The table comes from a fixed private sequence, so these hold everywhere.
    const struct {
        float x, y, z, w, value;
    } golden[] = {
        {0.5f, 0.25f, 0.75f, 0.1f, -0.31157717f},
        {1.3f, -2.7f, 4.1f, 0.0f, 0.15083849f},
        {-0.45f, 10.6f, 3.3f, 7.7f, -0.43740195f},
    };
    for (const auto& g : golden) EXPECT_NEAR(Quarn3D_Noise4(g.x, g.y, g.z, g.w), g.value, 1e-6f);
    // Continuous across zero and the negative cells (the floor rule).
    EXPECT_NEAR(Quarn3D_Noise4(1e-4f, 0.3f, 0.3f, 0.3f), Quarn3D_Noise4(-1e-4f, 0.3f, 0.3f, 0.3f), 1e-3f);
}

TEST(ProceduralNoise, TileableNoiseRepeatsWithItsPeriodAndSumsBehave) {
    for (float p : {2.0f, 4.0f, 8.0f}) {
        for (float t : {0.3f, 1.7f, 2.9f}) {
            const float a = Quarn3D_TileableNoise(t, t * 0.5f, t * 0.25f, 0.4f, p);
            EXPECT_NEAR(Quarn3D_TileableNoise(t + p, t * 0.5f, t * 0.25f, 0.4f, p), a, 1e-4f);
            EXPECT_NEAR(Quarn3D_TileableNoise(t, t * 0.5f + p, t * 0.25f, 0.4f, p), a, 1e-4f);
            EXPECT_NEAR(Quarn3D_TileableNoise(t, t * 0.5f, t * 0.25f + 2 * p, 0.4f, p), a, 1e-4f);
        }
    }
    for (float x = 0.05f; x < 1.0f; x += 0.1f) {
        const float n = Quarn3D_Noise01(x, 0.3f, 0.6f, 0.0f, 4.0f, 0.0f);
        EXPECT_GE(n, 0.0f);
        EXPECT_LE(n, 1.0f);
        EXPECT_GE(Quarn3D_Turbulence(x, 0.3f, 0.6f, 0.0f, 4.0f, 0.0f, 3, 2.0f), 0.0f);
        // One octave of the fractal sum is the plain [0, 1] noise.
        EXPECT_NEAR(Quarn3D_FractalNoise(x, 0.3f, 0.6f, 0.0f, 4.0f, 0.0f, 1, 2.0f), n, 1e-6f);
    }
}

TEST(ProceduralNoise, OctaveLimitsAndFileNames) {
    const struct {
        int octaves;
        uint32_t size;
        int expected;
    } cases[] = {{10, 64, 6}, {10, 256, 8}, {10, 2, 1},          {10, 3, 1}, {10, 4, 2},
                 {3, 256, 3}, {10, 1, 10},  {2000000000, 1, 32}, {40, 0, 32}};
    for (const auto& c : cases) EXPECT_EQ(Quarn3D_LimitOctaves(c.octaves, c.size), c.expected) << c.size;
    EXPECT_EQ(Quarn3D_ProceduralFileName("nebula", 1, 64, 64, 2, 2, 1), "nebula16464221.dds");
}

TEST(ProceduralShapes, GaussianAndDamageSpotProfiles) {
    EXPECT_EQ(Quarn3D_GaussianValue(0.0f), 1.0f);
    EXPECT_EQ(Quarn3D_GaussianValue(1.0f), 0.0f);
    EXPECT_EQ(Quarn3D_GaussianValue(1.5f), 0.0f);
    EXPECT_NEAR(Quarn3D_GaussianValue(0.5f), 0.5f, 1e-6f);
    // The border of two voxels and the rim stay 0; the middle is solid.
    const int n = 64;
    for (int i : {0, 1, n - 2, n - 1}) {
        EXPECT_EQ(Quarn3D_DamageSpotValue(i, n / 2, n / 2, n), 0.0f);
        EXPECT_EQ(Quarn3D_DamageSpotValue(n / 2, i, n / 2, n), 0.0f);
        EXPECT_EQ(Quarn3D_DamageSpotValue(n / 2, n / 2, i, n), 0.0f);
    }
    EXPECT_EQ(Quarn3D_DamageSpotValue(2, 2, 2, n), 0.0f);  // a corner lies beyond radius 1
    EXPECT_GT(Quarn3D_DamageSpotValue(n / 2, n / 2, n / 2, n), 0.9f);
}

namespace {

std::string AnnotatedEffect(const char* name, int depth, int kind) {
    return std::string("texture Noise : Quarn3D_DiffuseTexture <string TextureName = \"") + name +
           "\"; int PerlinScale = 4; int TextureSize = 16; int TextureFormat = 0; int NoiseType = " +
           std::to_string(kind) + "; int TextureDepth = " + std::to_string(depth) +
           "; int Octaves = 2;>;\n"
           "texture Partial : Quarn3D_NormalTexture <string TextureName = \"partial\"; int PerlinScale = "
           "4;>;\n"
           "sampler2D S { Texture = <Noise>; };\n"
           "glsl { vec4 VS() { return in_Position; } vec4 PS() { return texture(S, vec2(0.5)); } }\n"
           "technique T { pass P { VertexShader = VS; PixelShader = PS; } }\n";
}

uint32_t Texel(Texture* t, uint32_t level, uint32_t x, uint32_t y) {
    LockedRect r;
    if (t->LockRect(level, &r, nullptr, 0) != S_OK) return 0xDEADBEEF;
    std::vector<uint32_t> pixels(t->Width(level) * t->Height(level));
    if (t->GetFormat() == FMT_DXT5) {
        DecodeDXT(FMT_DXT5, static_cast<const uint8_t*>(r.bits), t->Width(level), t->Height(level),
                  pixels.data());
    } else {
        for (uint32_t row = 0; row < t->Height(level); ++row)
            std::memcpy(&pixels[row * t->Width(level)], static_cast<const uint8_t*>(r.bits) + row * r.pitch,
                        t->Width(level) * 4);
    }
    t->UnlockRect(level);
    return pixels[y * t->Width(level) + x];
}

}  // namespace

class ProceduralTextureFixture : public ShaderFixture {
protected:
    void TearDown() override {
        Quarn3D_ReleaseAllProceduralTextures();
        ShaderFixture::TearDown();
    }
    bool OnDisk(const std::string& file) const {
        return std::filesystem::exists(std::filesystem::current_path() / "textures/dds/Procedural" / file);
    }
};

TEST_F(ProceduralTextureFixture, EqualAnnotationsShareOneTextureWrittenOnceAndLoadedNextTime) {
    m_tree.Write("shaders/noiseA.fx", AnnotatedEffect("clouds", 1, 0));
    m_tree.Write("shaders/noiseB.fx", AnnotatedEffect("other", 7, 0));
    // The engine may load every effect of the tree as it starts.
    const int generated = Quarn3D_ProceduralGeneratedCount();
    Start();
    Quarn3D_Effect* a = Quarn3D_AcquireEffect("noiseA");
    Quarn3D_Effect* b = Quarn3D_AcquireEffect("noiseB");
    Texture* ta = nullptr;
    Texture* tb = nullptr;
    ASSERT_EQ(a->m_dxEffect->GetTexture(a->m_dxEffect->GetParameterByName(nullptr, "Noise"), &ta), S_OK);
    ASSERT_EQ(b->m_dxEffect->GetTexture(b->m_dxEffect->GetParameterByName(nullptr, "Noise"), &tb), S_OK);
    ASSERT_NE(ta, nullptr);
    EXPECT_EQ(ta, tb);  // names and depths differ, the rest is equal
    EXPECT_EQ(Quarn3D_ProceduralRefCount(ta), 2);
    // The parameter without all seven annotations got nothing.
    Texture* partial = nullptr;
    a->m_dxEffect->GetTexture(a->m_dxEffect->GetParameterByName(nullptr, "Partial"), &partial);
    EXPECT_EQ(partial, nullptr);
    EXPECT_EQ(Quarn3D_ProceduralGeneratedCount(), generated + 1);
    EXPECT_TRUE(OnDisk("clouds0161420.dds"));
    EXPECT_EQ(ta->GetFormat(), FMT_A8R8G8B8);
    EXPECT_EQ(ta->GetLevelCount(), 5u);  // 16 down to 1
    const uint32_t sample = Texel(ta, 0, 3, 5);
    // GetTexture hands out no reference of its own.
    Quarn3D_ReleaseEffect(a);
    Quarn3D_ReleaseEffect(b);

    // Gone from the cache: the next request loads the file.
    Quarn3D_ReleaseAllProceduralTextures();
    EXPECT_EQ(Quarn3D_ProceduralCacheCount(), 0);
    Texture* again = Quarn3D_GetProceduralTexture(0, 16, 1, "clouds", 4, 2, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Quarn3D_ProceduralGeneratedCount(), generated + 1);
    EXPECT_EQ(Texel(again, 0, 3, 5), sample);
    Quarn3D_ReleaseProceduralTexture(&again);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(Quarn3D_ProceduralCacheCount(), 0);
}

TEST_F(ProceduralTextureFixture, NamesKindsAndVolumeDepthsAreCheckedAndKeyed) {
    Start();
    HookRecorder::Clear();
    int size = 4;
    for (const char* bad : {"../escape", "sub/dir", "c:drive", ".hidden", "a\\b"}) {
        // Each its own request: the name alone does not tell cache entries apart.
        EXPECT_EQ(Quarn3D_GetProceduralTexture(0, ++size, 1, bad, 2, 1, 0), nullptr) << bad;
        EXPECT_TRUE(HookRecorder::WarnedWith("not a bare file name")) << bad;
        HookRecorder::Clear();
    }
    // A kind above 5 is made, zero-filled, saved and cached.
    Texture* blank = Quarn3D_GetProceduralTexture(0, 8, 1, "blank", 2, 1, 6);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(Texel(blank, 0, 4, 4), 0u);
    EXPECT_TRUE(OnDisk("blank081216.dds"));
    // Volumes of two depths are two entries; 2D requests of two depths share.
    const int before = Quarn3D_ProceduralCacheCount();
    Quarn3D_GetProceduralTexture(1, 8, 8, "vol", 2, 1, 0);
    Quarn3D_GetProceduralTexture(1, 8, 16, "vol", 2, 1, 0);
    EXPECT_EQ(Quarn3D_ProceduralCacheCount(), before + 2);
    Texture* flat = Quarn3D_GetProceduralTexture(0, 8, 3, "blank", 2, 1, 6);
    EXPECT_EQ(flat, blank);
    EXPECT_EQ(Quarn3D_ProceduralRefCount(blank), 2);
}

TEST_F(ProceduralTextureFixture, GaussianSplatsAreBrightInTheMiddleAndDarkAtTheRim) {
    Start();
    Texture* big = Quarn3D_GetGaussianTexture();
    Texture* small = Quarn3D_GetSmallGaussianTexture();
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(big->GetFormat(), FMT_DXT5);
    EXPECT_EQ(big->Width(), 256u);
    EXPECT_EQ(big->GetLevelCount(), 9u);
    EXPECT_EQ(small->Width(), 16u);
    EXPECT_EQ(Quarn3D_GetGaussianTexture(), big);  // kept
    EXPECT_TRUE(OnDisk("gaussian.dds"));
    EXPECT_TRUE(OnDisk("gaussian_small.dds"));
    EXPECT_GE(Texel(big, 0, 128, 128) >> 24, 250u);
    EXPECT_LE(Texel(big, 0, 0, 128) >> 24, 3u);
    EXPECT_LE(Texel(big, 0, 128, 0) >> 24, 3u);
    EXPECT_GE(Texel(small, 0, 8, 8) & 0xFF, 240u);
    // Device loss drops the shared shapes; the next request loads the files.
    const int generated = Quarn3D_ProceduralGeneratedCount();
    Quarn3D_ReleaseSharedProceduralTextures();
    ASSERT_NE(Quarn3D_GetGaussianTexture(), nullptr);
    EXPECT_EQ(Quarn3D_ProceduralGeneratedCount(), generated);
}

TEST_F(ProceduralTextureFixture, GeneratedAndLoadedTexturesJoinAndLeaveTheMemoryStatistics) {
    Start();
    const int before = MemTrackGetResourceCount();
    Texture* made = Quarn3D_GetProceduralTexture(0, 8, 1, "tracked", 2, 1, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(MemTrackGetResourceCount(), before + 1);
    Quarn3D_ReleaseProceduralTexture(&made);
    EXPECT_EQ(MemTrackGetResourceCount(), before);
    // Loaded back from its file it is counted again, and the device's
    // release takes it out with the shared shapes.
    made = Quarn3D_GetProceduralTexture(0, 8, 1, "tracked", 2, 1, 0);
    ASSERT_NE(Quarn3D_GetGaussianTexture(), nullptr);
    EXPECT_EQ(MemTrackGetResourceCount(), before + 2);
    Quarn3D_ReleaseAllProceduralTextures();
    EXPECT_EQ(MemTrackGetResourceCount(), before);
}

namespace {

// Texel (x, y, z) of a volume level as an 0xAARRGGBB word.
uint32_t VolumeTexel(Texture* t, uint32_t level, uint32_t x, uint32_t y, uint32_t z) {
    LockedBox box;
    if (t->LockBox(level, &box, nullptr, 0) != S_OK) return 0xDEADBEEF;
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(box.bits) + z * box.slicePitch + y * box.rowPitch + x * 4, 4);
    t->UnlockBox(level);
    return v;
}

uint32_t CubeTexel(Texture* t, CubeFace face, uint32_t x, uint32_t y) {
    LockedRect r;
    if (t->LockRect(face, 0, &r, nullptr, 0) != S_OK) return 0xDEADBEEF;
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(r.bits) + y * r.pitch + x * 4, 4);
    t->UnlockRect(face, 0);
    return v;
}

}  // namespace

TEST_F(ProceduralTextureFixture, VolumesAndCubesAreMadeSavedAndLoadedBackByName) {
    Start();
    const int generated = Quarn3D_ProceduralGeneratedCount();
    const uint64_t textureBytes = MemTrackGetTotal(MEMTRACK_TEXTURE);
    Texture* volume = Quarn3D_GetProceduralTexture(1, 8, 4, "nebula", 2, 2, 1);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->GetType(), TEXTYPE_VOLUME);
    EXPECT_EQ(volume->Width(), 8u);
    EXPECT_EQ(volume->Depth(), 4u);
    EXPECT_EQ(volume->GetLevelCount(), 4u);  // 8x8x4 down to 1x1x1
    EXPECT_EQ(volume->Depth(3), 1u);
    EXPECT_TRUE(OnDisk("nebula184221.dds"));
    // Turbulence is grey, each texel the fill at its centre.
    Quarn3D_NoiseParameters p;
    p.scale = 2.0f;
    p.size = 8;
    p.octaves = 2;
    float expected[4];
    Quarn3D_NoiseFill3D(expected, 1.5f / 8, 2.5f / 8, 3.5f / 4, 1, p);
    const uint32_t a = VolumeTexel(volume, 0, 1, 2, 3);
    EXPECT_EQ(a & 0xFF, (a >> 8) & 0xFF);
    EXPECT_EQ(a & 0xFF, a >> 24);
    EXPECT_EQ(a & 0xFF, static_cast<uint32_t>(std::lround(std::min(expected[0], 1.0f) * 255)));
    EXPECT_NE(VolumeTexel(volume, 0, 5, 6, 0), a);
    // The memory statistics count the volume with its depth: 8x8x4 + 4x4x2
    // + 2x2x1 + 1x1x1 texels of 4 bytes.
    EXPECT_EQ(MemTrackGetTotal(MEMTRACK_TEXTURE) - textureBytes, 4u * (256 + 32 + 4 + 1));

    Texture* cube = Quarn3D_GetProceduralTexture(2, 8, 1, "sky", 2, 2, 0);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetType(), TEXTYPE_CUBE);
    EXPECT_EQ(cube->GetLevelCount(), 4u);
    EXPECT_TRUE(OnDisk("sky281220.dds"));
    // Each face texel is the noise along its direction through the cube,
    // normalised first.
    p.normalise = 1;
    for (CubeFace face : {CUBEMAP_FACE_POSITIVE_X, CUBEMAP_FACE_NEGATIVE_Y, CUBEMAP_FACE_NEGATIVE_Z}) {
        float dir[3];
        plat::image::CubeTexelDirection(face, 2, 5, 8, dir);
        Quarn3D_NoiseFill3D(expected, dir[0], dir[1], dir[2], 0, p);
        EXPECT_EQ(CubeTexel(cube, face, 2, 5) & 0xFF, static_cast<uint32_t>(std::lround(expected[0] * 255)))
            << face;
    }
    // A cube request of another depth shares; a volume of another depth not.
    EXPECT_EQ(Quarn3D_GetProceduralTexture(2, 8, 9, "other", 2, 2, 0), cube);
    EXPECT_EQ(Quarn3D_ProceduralRefCount(cube), 2);
    Texture* deeper = Quarn3D_GetProceduralTexture(1, 8, 8, "nebula", 2, 2, 1);
    ASSERT_NE(deeper, nullptr);
    EXPECT_NE(deeper, volume);
    EXPECT_EQ(deeper->Depth(), 8u);
    EXPECT_EQ(Quarn3D_ProceduralGeneratedCount(), generated + 3);
    const uint32_t cubeSample = CubeTexel(cube, CUBEMAP_FACE_NEGATIVE_Y, 2, 5);

    // As on the next run: the cache is empty and the files are found.
    Quarn3D_ReleaseAllProceduralTextures();
    EXPECT_EQ(MemTrackGetTotal(MEMTRACK_TEXTURE), textureBytes);
    Texture* volumeAgain = Quarn3D_GetProceduralTexture(1, 8, 4, "nebula", 2, 2, 1);
    Texture* cubeAgain = Quarn3D_GetProceduralTexture(2, 8, 1, "sky", 2, 2, 0);
    ASSERT_NE(volumeAgain, nullptr);
    ASSERT_NE(cubeAgain, nullptr);
    EXPECT_EQ(Quarn3D_ProceduralGeneratedCount(), generated + 3);
    EXPECT_EQ(volumeAgain->GetType(), TEXTYPE_VOLUME);
    EXPECT_EQ(volumeAgain->Depth(), 4u);
    EXPECT_EQ(volumeAgain->GetLevelCount(), 4u);
    EXPECT_EQ(VolumeTexel(volumeAgain, 0, 1, 2, 3), a);
    EXPECT_EQ(cubeAgain->GetType(), TEXTYPE_CUBE);
    EXPECT_EQ(CubeTexel(cubeAgain, CUBEMAP_FACE_NEGATIVE_Y, 2, 5), cubeSample);
}

TEST_F(ProceduralTextureFixture, OversizedAndUnknownRequestsAreRefusedWithALogLine) {
    Start();
    HookRecorder::Clear();
    EXPECT_EQ(Quarn3D_GetProceduralTexture(1, 1024, 1024, "huge", 2, 1, 0), nullptr);
    EXPECT_TRUE(HookRecorder::WarnedWith("bad size"));
    HookRecorder::Clear();
    EXPECT_EQ(Quarn3D_GetProceduralTexture(1, 8, 0, "flat", 2, 1, 0), nullptr);
    EXPECT_TRUE(HookRecorder::WarnedWith("bad size"));
    HookRecorder::Clear();
    EXPECT_EQ(Quarn3D_GetProceduralTexture(3, 8, 1, "what", 2, 1, 0), nullptr);
    EXPECT_TRUE(HookRecorder::WarnedWith("unknown texture type"));
    // A volume kind above 5 is made, zero-filled.
    Texture* blank = Quarn3D_GetProceduralTexture(1, 4, 4, "blankvol", 2, 1, 7);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(VolumeTexel(blank, 0, 2, 2, 2), 0u);
}

TEST_F(ProceduralTextureFixture, DamageSpotIsASolidBlobWithAnEmptyRimAndLoadsBack) {
    Start();
    const int generated = Quarn3D_ProceduralGeneratedCount();
    Texture* spot = Quarn3D_GetDamageSpotTexture();
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(Quarn3D_GetDamageSpotTexture(), spot);  // kept
    EXPECT_EQ(spot->GetType(), TEXTYPE_VOLUME);
    EXPECT_EQ(spot->Width(), 64u);
    EXPECT_EQ(spot->Depth(), 64u);
    EXPECT_EQ(spot->GetLevelCount(), 7u);
    EXPECT_EQ(spot->GetFormat(), FMT_A8R8G8B8);
    EXPECT_TRUE(OnDisk("DamageSpot.dds"));
    EXPECT_EQ(Quarn3D_ProceduralGeneratedCount(), generated + 1);
    // Each voxel is the blob's value; the rim of two voxels is 0.
    for (uint32_t i : {0u, 1u, 62u, 63u}) {
        EXPECT_EQ(VolumeTexel(spot, 0, i, 32, 32), 0u) << i;
        EXPECT_EQ(VolumeTexel(spot, 0, 32, 32, i), 0u) << i;
    }
    const uint32_t centre = VolumeTexel(spot, 0, 32, 32, 32);
    EXPECT_EQ(centre >> 24,
              static_cast<uint32_t>(std::lround(Quarn3D_DamageSpotValue(32, 32, 32, 64) * 255)));
    EXPECT_EQ(centre & 0xFF, centre >> 24);
    const uint32_t off = VolumeTexel(spot, 0, 20, 40, 30);
    EXPECT_EQ(off >> 24, static_cast<uint32_t>(std::lround(Quarn3D_DamageSpotValue(20, 40, 30, 64) * 255)));

    // The device's loss drops it; the next request loads the file.
    Quarn3D_ReleaseSharedProceduralTextures();
    Texture* again = Quarn3D_GetDamageSpotTexture();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Quarn3D_ProceduralGeneratedCount(), generated + 1);
    EXPECT_EQ(VolumeTexel(again, 0, 32, 32, 32), centre);
}
