// Memory reports: sizes from the device's own descriptions, the resource,
// geometry and particle tables, the log report against a golden text, and
// the engine's own resources reported.
#include <string>

#include "TextFixture.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_Texture.h"
#include "services/MemTrack.h"
#include "support/LogCapture.h"

using namespace plat::gfx;

namespace {

// Identities for records that stand for no live object.
const void* Key(uint64_t v) { return reinterpret_cast<const void*>(uintptr_t(v)); }

// Starts each test with empty tables. Tests either track real textures, which the fixture owns, or
// made-up keys, since the tables use a pointer only as an identity when a description is handed in
// with it.
class MemTrackTest : public TextFixture {
protected:
    void SetUp() override {
        TextFixture::SetUp();
        MemTrackInit();
    }
    // The order matters: the textures go back while the device still exists, and the tables are
    // shut down last because the engine removes its own records as it stops.
    void TearDown() override {
        for (Texture* t : m_textures) t->Release();
        m_textures.clear();
        g_bDebugMemStats = 0;
        TextFixture::TearDown();
        MemTrackShutdown();
    }
    // Any usage flag selects the default pool, because render targets cannot live in the managed
    // pool under Direct3D 9 rules. The fixture keeps the reference and releases it in TearDown, so
    // callers must not. A failure is reported here but does not end the test, hence the null
    // checks in the callers.
    Texture* MakeTexture(uint32_t w, uint32_t h, uint32_t levels, Format format, uint32_t usage = 0) {
        Texture* t = nullptr;
        EXPECT_EQ(Dev()->CreateTexture(w, h, levels, usage, format, usage ? POOL_DEFAULT : POOL_MANAGED, &t),
                  S_OK);
        if (t) m_textures.push_back(t);
        return t;
    }
    // Writes the report and returns only its messages, without the source header and the doubled
    // line ends.
    static std::string ReportText() {
        LogCapture capture({LogCapture::FindSource("Textures")});
        MemTrackWriteReport();
        std::string text = capture.Finish();
        const std::string header = "[Textures]\n";
        if (text.compare(0, header.size(), header) == 0) text.erase(0, header.size());
        // The debugger copy ends each message with a line end of its own.
        std::string messages;
        // Of two line ends in a row one is dropped: "a\n\n" becomes "a\n". A blank line in the
        // report arrives as "\n\n" and is kept as a single "\n".
        for (size_t i = 0; i < text.size(); ++i) {
            messages += text[i];
            if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        }
        return messages;
    }
    // Holds one reference to each texture made by MakeTexture.
    std::vector<Texture*> m_textures;
};

TEST_F(MemTrackTest, SizesComeFromTheDeviceDescriptions) {
    Start(64, 48);
    MemTrackInit();  // the engine's own resources out of the way
    // Nine levels from 256x256 down to 1x1 have 87381 texels. At 4 bits each that is 43690.5
    // bytes, counted as 43690, so small levels are not rounded up to whole DXT blocks.
    Texture* dxt = MakeTexture(256, 256, 9, FMT_DXT1);
    ASSERT_NE(dxt, nullptr);
    MemTrackAddTexture("dxt", dxt);
    EXPECT_EQ(MemTrackGetTotal(MEMTRACK_TEXTURE), 43690u);
    // The pointer identifies the record, so a second name for the same texture adds nothing.
    MemTrackAddTexture("dxt again", dxt);
    EXPECT_EQ(MemTrackGetTotal(MEMTRACK_TEXTURE), 43690u) << "one texture counts once";
    EXPECT_EQ(MemTrackGetResourceCount(), 1);

    Texture* target = MakeTexture(512, 512, 1, FMT_A8R8G8B8, USAGE_RENDERTARGET);
    ASSERT_NE(target, nullptr);
    Surface* surface = nullptr;
    // GetSurfaceLevel hands out a reference that this test has to release. The surface, not its
    // texture, is the key under which the target is tracked and later removed.
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), S_OK);
    MemTrackAddRenderTarget("target", surface);
    // 512 * 512 texels of 4 bytes.
    EXPECT_EQ(MemTrackGetTotal(MEMTRACK_RENDERTARGET), 1048576u);

    Texture* rgb565 = MakeTexture(16, 16, 1, FMT_R5G6B5);
    ASSERT_NE(rgb565, nullptr);
    MemTrackAddShadowMap("shadow", rgb565);
    EXPECT_EQ(MemTrackGetTotal(MEMTRACK_SHADOWMAP), 16u * 16u * 2u);

    // Unknown and null keys are ignored; the totals and the count of three, one per category, must
    // not move.
    MemTrackRemoveResource(Key(0x1234560));  // not tracked
    MemTrackRemoveResource(nullptr);
    EXPECT_EQ(MemTrackGetTotal(MEMTRACK_TEXTURE), 43690u);
    EXPECT_EQ(MemTrackGetResourceCount(), 3);
    MemTrackRemoveResource(surface);
    EXPECT_EQ(MemTrackGetTotal(MEMTRACK_RENDERTARGET), 0u);
    surface->Release();
    MemTrackRemoveResource(dxt);
    EXPECT_EQ(MemTrackGetTotal(MEMTRACK_TEXTURE), 0u);
}

// These values scale every size in the reports. DXT1 packs a texel into half the bits of the other
// DXT formats, and FMT_R3G3B2 is counted at 32.
TEST_F(MemTrackTest, BitsPerTexelByFormat) {
    const struct {
        uint32_t format;
        int bits;
    } cases[] = {{FMT_DXT1, 4},      {FMT_DXT2, 8},      {FMT_DXT3, 8},      {FMT_DXT4, 8},
                 {FMT_DXT5, 8},      {FMT_R8G8B8, 24},   {FMT_R5G6B5, 16},   {FMT_X1R5G5B5, 16},
                 {FMT_A1R5G5B5, 16}, {FMT_A4R4G4B4, 16}, {FMT_A8R8G8B8, 32}, {FMT_R3G3B2, 32}};
    for (const auto& c : cases) EXPECT_EQ(MemTrackBitsPerTexel(c.format), c.bits) << c.format;
}

TEST_F(MemTrackTest, CubesCountSixFacesAndVolumesTheirDepth) {
    MemTrackAddCubeTexture("cube", Key(0x100), MemTrackDescribeChain(FMT_A8R8G8B8, 2, 8, 8));
    // Two levels, 64 + 16 texels, of 4 bytes on six faces: 1920 bytes.
    EXPECT_EQ(MemTrackGetTotal(MEMTRACK_TEXTURE), (8u * 8u + 4u * 4u) * 4u * 6u);
    MemTrackRemoveResource(Key(0x100));
    MemTrackAddVolumeTexture("volume", Key(0x200), MemTrackDescribeChain(FMT_A8R8G8B8, 2, 8, 8, 4));
    // Depth halves along with width and height, from 4 to 2, so the levels hold 256 and 32 texels,
    // 1152 bytes together.
    EXPECT_EQ(MemTrackGetTotal(MEMTRACK_TEXTURE), (8u * 8u * 4u + 4u * 4u * 2u) * 4u);
}

// Both keys end in the same low 32 bits, 0x40. A table that cut pointers to 32 bits would merge
// the two records, or drop one when asked to remove Key(0x40). The geometry table is checked the
// same way.
TEST_F(MemTrackTest, KeysDifferingAboveTheLow32BitsStayApart) {
    const void* a = Key(0x100000040ull);
    const void* b = Key(0x200000040ull);
    // One level of 4x4 texels at 4 bytes: 64 bytes per record.
    const MemTrackTextureDesc one = MemTrackDescribeChain(FMT_A8R8G8B8, 1, 4, 4);
    MemTrackAddVolumeTexture("a", a, one);
    MemTrackAddVolumeTexture("b", b, one);
    EXPECT_EQ(MemTrackGetResourceCount(), 2) << "not taken for one texture";
    MemTrackRemoveResource(b);
    EXPECT_EQ(MemTrackGetTotal(MEMTRACK_TEXTURE), 64u);
    MemTrackRemoveResource(Key(0x40));
    EXPECT_EQ(MemTrackGetTotal(MEMTRACK_TEXTURE), 64u);
    MemTrackRemoveResource(a);
    EXPECT_EQ(MemTrackGetTotal(MEMTRACK_TEXTURE), 0u);

    MemTrackAddGeometry("g1", 100, a);
    MemTrackAddGeometry("g2", 50, b);
    MemTrackRemoveGeometry(b);
    EXPECT_EQ(MemTrackGetGeometryTotal(), 100u);
    MemTrackRemoveGeometry(Key(0x40));
    EXPECT_EQ(MemTrackGetGeometryTotal(), 100u);
}

// Particle records have their own count, but their bytes go into the geometry total: 4096 + 2048 =
// 6144.
TEST_F(MemTrackTest, ParticlesCountInTheGeometryTotal) {
    MemTrackAddGeometry("StaticVB", 4096, Key(0x10));
    MemTrackAddParticles("sparks", 2048, Key(0x20));
    EXPECT_EQ(MemTrackGetGeometryTotal(), 6144u);
    EXPECT_EQ(MemTrackGetParticleCount(), 1);
    MemTrackRemoveParticles(Key(0x10));  // a geometry key is no particle record
    EXPECT_EQ(MemTrackGetParticleCount(), 1);
    MemTrackRemoveParticles(Key(0x20));
    EXPECT_EQ(MemTrackGetParticleCount(), 0);
    MemTrackRemoveGeometry(Key(0x10));
    EXPECT_EQ(MemTrackGetGeometryTotal(), 0u);
}

// Textures are listed by falling size, and particles follow after all of them, so "sparks" comes
// last despite its 3 KB. The summary adds the textures alone: 12 + 4 + 2 + 2 + 2 = 22.
TEST_F(MemTrackTest, TheReportMatchesItsGoldenText) {
    const MemTrackTextureDesc big = MemTrackDescribeChain(FMT_DXT5, 1, 64, 64);        // 4 KB
    const MemTrackTextureDesc small = MemTrackDescribeChain(FMT_A8R8G8B8, 1, 32, 16);  // 2 KB
    // Ties: equal sizes by name, greater first; equal names in the order added.
    MemTrackAddVolumeTexture("alpha", Key(0x1000), small);
    MemTrackAddVolumeTexture("zeta", Key(0x2000), small);
    MemTrackAddVolumeTexture("beta", Key(0x3000), big);
    // Six faces of 2 KB give 12 KB; the depth column shows the face count.
    MemTrackAddCubeTexture("sky", Key(0x4000), small);
    // Same name and size as the first "alpha" but with the sides swapped, so the report shows
    // which of the two came first.
    MemTrackAddVolumeTexture("alpha", Key(0x5000), MemTrackDescribeChain(FMT_A8R8G8B8, 1, 16, 32));
    MemTrackAddParticles("sparks", 3072, Key(0x6000));
    // Compared byte for byte, including the space at the end of each entry.
    const std::string want =
        "=================================================================\n"
        "Summary\n"
        "All Textures, 22\n"
        "All Video Surfaces, 0\n"
        "All RenderTargets, 0\n"
        "All Shadow Maps, 0\n"
        "--------------------------------\n"
        "Total :, 22\n"
        "=================================================================\n"
        "\n"
        "Texture Name,Size KB,Texture Type,Width,Heigth,Depth,Compression\n"
        "sky,12,Texture,32,16,6,uncompressed \n"
        "beta,4,Texture,64,64,1,compressed \n"
        "zeta,2,Texture,32,16,1,uncompressed \n"
        "alpha,2,Texture,32,16,1,uncompressed \n"
        "alpha,2,Texture,16,32,1,uncompressed \n"
        "sparks,3,Particle,0,0,0,false \n";
    EXPECT_EQ(ReportText(), want);
    // Writing the report must not change the tables or their order.
    EXPECT_EQ(ReportText(), want) << "the same every time";
}

TEST_F(MemTrackTest, TheEnginesOwnTexturesAndBuffersAreReported) {
    Start(64, 48);
    EXPECT_GT(MemTrackGetGeometryCount(), 0) << "the batches' dynamic buffers";
    EXPECT_GT(MemTrackGetGeometryTotal(), 0u);
    Quarn3D_Texture* pixel = Quarn3D_FindOrCreateTexture(nullptr, "pixel", 0);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel->EnsureLoaded(), 0);
    const std::string report = ReportText();
    // The leading line end makes the match start at a line, so a longer name ending in "pixel"
    // does not count. A 1x1 texture is below 1 KB and shows as 0.
    EXPECT_NE(report.find("\npixel,0,Texture,1,1,1,uncompressed \n"), std::string::npos) << report;
    Quarn3D_BufferHandle* vb = m_engine->CreateVertexBuffer(8192);
    // The engine's own buffers are in this total as well, so the check is for a drop of exactly
    // 8192 and not for an absolute value.
    const uint64_t withBuffer = MemTrackGetGeometryTotal();
    m_engine->ReleaseVertexBuffer(vb);
    EXPECT_EQ(MemTrackGetGeometryTotal(), withBuffer - 8192u);
    // Shutting down must take back every record the engine made, textures and buffers alike.
    m_engine->Shutdown();
    EXPECT_EQ(MemTrackGetResourceCount(), 0);
    EXPECT_EQ(MemTrackGetGeometryTotal(), 0u);
}

}  // namespace
