// Procedural noise: the base noise and its sums, the generated texture files
// and their cache, and the splat shapes.
#include <cmath>
#include <filesystem>

#include "ShaderFixture.h"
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
    } cases[] = {{10, 64, 6}, {10, 256, 8}, {10, 2, 1}, {10, 3, 1}, {10, 4, 2}, {3, 256, 3}, {10, 1, 10}};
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
