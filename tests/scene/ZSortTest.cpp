// The depth-sorted batch: bucket order, the item limit, buffer growth, the
// refused oversized fan, drawing at once while disabled and the
// back-to-front flush on llvmpipe; the rectangle overlap, the device matrix
// form and the shadow switch.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "render/Quarn3D_QuadBatch.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "render/ShaderFixture.h"
#include "core/Matrix44.h"
#include "scene/Quarn3D_ZSort.h"
#include "core/Rect2f.h"

using namespace plat::gfx;

namespace {

// Batches come from Create and have to go back through Destroy, so the default delete of
// unique_ptr won't do.
struct BatchDeleter {
    void operator()(Quarn3D_ZSort* z) const { Quarn3D_ZSort::Destroy(z); }
};
using Batch = std::unique_ptr<Quarn3D_ZSort, BatchDeleter>;

// The submission number rides in the texture field.
Quarn3D_Texture* Tag(int i) { return reinterpret_cast<Quarn3D_Texture*>(uintptr_t(i + 1)); }
// Tag adds 1 so that submission 0 doesn't become a null texture, and this takes it off again. The
// pointer is never followed.
int TagOf(const Quarn3D_ZSortPrimitive* r) { return int(reinterpret_cast<uintptr_t>(r->m_texture)) - 1; }

// The depth is given at allocation, but the record joins the batch only on Submit, after its
// fields are filled in. A failed assertion here returns from this helper only, not from the
// calling test.
void SubmitAt(Quarn3D_ZSort& z, float depth, int tag, int vertices = 4) {
    Quarn3D_ZSortPrimitive* r = z.AllocPrimitive(depth, vertices, 0);
    ASSERT_NE(r, nullptr);
    r->m_texture = Tag(tag);
    z.Submit(r);
}

// Every record from the last bucket to the first, chains in order.
std::vector<const Quarn3D_ZSortPrimitive*> Walk(const Quarn3D_ZSort& z) {
    std::vector<const Quarn3D_ZSortPrimitive*> out;
    // Higher buckets hold greater depths, so counting down visits records from far to near, the
    // order needed for blending.
    for (int b = z.GetBucketsUsed() - 1; b >= 0; --b)
        for (const Quarn3D_ZSortPrimitive* r = z.GetBucketHead(b); r; r = z.GetNext(r)) out.push_back(r);
    return out;
}

}  // namespace

TEST(ZSortTest, BucketsWalkFarToNearWithLaterEqualDepthsFirst) {
    Batch z(Quarn3D_ZSort::Create(300));
    // Spread depths, repeats among them, and the extremes more than once.
    const float depths[] = {5.0f, 1.0f, 9.0f, 5.0f, 3.5f, 9.0f, 1.0f, 7.25f, 5.0f,  2.0f,
                            8.0f, 3.5f, 6.0f, 1.0f, 4.0f, 9.0f, 0.5f, 5.0f,  7.25f, 2.0f};
    const int n = int(std::size(depths));
    for (int i = 0; i < n; ++i) SubmitAt(*z, depths[i], i);
    ASSERT_EQ(z->GetItemCount(), n);
    EXPECT_EQ(z->GetNearest(), 0.5f);
    EXPECT_EQ(z->GetFarthest(), 9.0f);
    z->SortIntoBuckets();
    EXPECT_EQ(z->GetBucketsUsed(), 30);  // trunc(20 x 1.5)
    // The scale is the number of buckets over the depth range, 30 / (9.0 - 0.5). By that scale the
    // farthest depth comes out at 30, one past the last bucket, yet the walk must still find it.
    EXPECT_FLOAT_EQ(z->GetBucketScale(), 30.0f / 8.5f);
    const auto order = Walk(*z);
    ASSERT_EQ(int(order.size()), n) << "every record in exactly one chain";
    // A bucket spans about 0.28 in depth and different depths here are at least 0.5 apart, so
    // records share a bucket only when their depths are equal. The tag check then tests the order
    // inside a chain.
    for (size_t k = 1; k < order.size(); ++k) {
        ASSERT_GE(order[k - 1]->m_depth, order[k]->m_depth) << "position " << k;
        if (order[k - 1]->m_depth == order[k]->m_depth) {
            EXPECT_GT(TagOf(order[k - 1]), TagOf(order[k])) << "equal depths: the later submission first";
        }
    }
    EXPECT_EQ(order.front()->m_depth, 9.0f);
    EXPECT_EQ(order.back()->m_depth, 0.5f);
}

TEST(ZSortTest, EqualDepthsLandInBucketZeroAndTheSurplusIsDropped) {
    // 30 buckets hold 20 items.
    Batch z(Quarn3D_ZSort::Create(30));
    ASSERT_EQ(z->GetItemCapacity(), 20);
    for (int i = 0; i < 20; ++i) SubmitAt(*z, 42.0f, i);
    // Past the capacity: dropped, and its depth widens nothing; the buffer
    // does not grow for it either.
    const int used = z->GetBytesUsed();
    // SubmitAt asserts a non-null record, so even past the limit AllocPrimitive gives the caller
    // something to write to. It is Submit that must leave no trace of it.
    SubmitAt(*z, 1000.0f, 20);
    SubmitAt(*z, -1000.0f, 21);
    EXPECT_EQ(z->GetItemCount(), 20);
    EXPECT_EQ(z->GetBytesUsed(), used);
    EXPECT_EQ(z->GetNearest(), 42.0f);
    EXPECT_EQ(z->GetFarthest(), 42.0f);
    z->SortIntoBuckets();
    // With nearest equal to farthest the depth range is 0 and can't be divided by, so the records
    // must all go to bucket 0.
    for (int b = 1; b < z->GetBucketsUsed(); ++b) EXPECT_EQ(z->GetBucketHead(b), nullptr) << "bucket " << b;
    const auto order = Walk(*z);
    ASSERT_EQ(order.size(), 20u);
    // Later submissions come first among equal depths, so the tags run from 19 down to 0.
    for (int k = 0; k < 20; ++k) EXPECT_EQ(TagOf(order[size_t(k)]), 19 - k);

    // A single primitive: nearest equals farthest as well.
    z->Clear();
    SubmitAt(*z, 7.0f, 0);
    z->SortIntoBuckets();
    ASSERT_NE(z->GetBucketHead(0), nullptr);
    EXPECT_EQ(TagOf(z->GetBucketHead(0)), 0);
}

TEST(ZSortTest, ALargeRecordAndTheRecordsBeforeItSurviveGrowth) {
    Batch z(Quarn3D_ZSort::Create(300));
    ASSERT_EQ(z->GetCapacity(), 74000);
    auto fill = [](Quarn3D_ZSortPrimitive* r, int tag) {
        auto* v = static_cast<uint8_t*>(r->Vertices());
        const size_t bytes = size_t(r->m_vertexCount) * 28;
        // The pattern depends on both the tag and the byte's place, so a record that was shifted,
        // or mixed up with its neighbour, no longer matches.
        for (size_t i = 0; i < bytes; ++i) v[i] = uint8_t(tag * 31 + i * 7);
    };
    auto intact = [](const Quarn3D_ZSortPrimitive* r, int tag) {
        auto* v = static_cast<const uint8_t*>(r->Vertices());
        const size_t bytes = size_t(r->m_vertexCount) * 28;
        for (size_t i = 0; i < bytes; ++i)
            if (v[i] != uint8_t(tag * 31 + i * 7)) return false;
        return true;
    };
    // These ten records take 28,000 bytes of vertices and fit the initial 74,000. The big one adds
    // over 100,000, so the buffer must grow while it already holds data.
    for (int i = 0; i < 10; ++i) {
        Quarn3D_ZSortPrimitive* r = z->AllocPrimitive(float(i), 100, 0);
        ASSERT_NE(r, nullptr);
        r->m_texture = Tag(i);
        fill(r, i);
        z->Submit(r);
    }
    // 3,571 vertices of 28 bytes and the header: above 100,000 bytes, more
    // than one growth step.
    Quarn3D_ZSortPrimitive* big = z->AllocPrimitive(50.0f, 3571, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_GE(Quarn3D_ZSortPrimitive::RecordSize(3571, 0), 100000u);
    EXPECT_GE(z->GetCapacity(), z->GetBytesUsed());
    big->m_texture = Tag(10);
    fill(big, 10);
    z->Submit(big);
    ASSERT_EQ(z->GetItemCount(), 11);
    for (int i = 0; i < 11; ++i) {
        // Records are fetched anew by index, because growing the buffer may have moved them and
        // left the earlier pointers stale.
        const Quarn3D_ZSortPrimitive* r = z->GetItem(i);
        EXPECT_EQ(TagOf(r), i);
        EXPECT_EQ(r->m_depth, i < 10 ? float(i) : 50.0f);
        EXPECT_EQ(r->m_vertexCount, i < 10 ? 100 : 3571);
        EXPECT_TRUE(intact(r, i)) << "record " << i;
    }
    z->SortIntoBuckets();
    const auto order = Walk(*z);
    ASSERT_EQ(order.size(), 11u);
    EXPECT_EQ(TagOf(order.front()), 10);
}

TEST(ZSortTest, RectangleIntersection) {
    struct Case {
        Rect2f other;
        bool overlaps;
        Rect2f result;
    };
    const Rect2f r(10, 20, 30, 40);  // x 10..40, y 20..60
    const Case cases[] = {
        {{50, 20, 10, 10}, false, r},  // disjoint, right
        {{0, 0, 5, 5}, false, r},      // disjoint, above left
        {{40, 20, 10, 10}, false, r},  // touching the right edge
        {{0, 20, 10, 10}, false, r},   // touching the left edge
        {{10, 60, 30, 5}, false, r},   // touching the bottom edge
        {{10, 10, 30, 10}, false, r},  // touching the top edge
        {{30, 50, 20, 20}, true, {30, 50, 10, 10}},
        {{0, 0, 100, 100}, true, r},             // containing
        {{15, 25, 5, 5}, true, {15, 25, 5, 5}},  // contained
    };
    // Rectangles that only touch don't overlap, and a failed Intersect must leave the rectangle as
    // it was. For {30, 50, 20, 20}, x 30..50 cut with 10..40 gives 30..40, and y 50..70 cut with
    // 20..60 gives 50..60.
    for (const Case& c : cases) {
        Rect2f a = r;
        EXPECT_EQ(a.Intersect(c.other), c.overlaps) << c.other.x << "," << c.other.y;
        EXPECT_EQ(a.x, c.result.x);
        EXPECT_EQ(a.y, c.result.y);
        EXPECT_EQ(a.width, c.result.width);
        EXPECT_EQ(a.height, c.result.height);
    }
}

TEST(ZSortTest, DeviceMatrixRows) {
    Matrix34 m;
    // Each element gets its own value, such as 22 at row 2, column 1, so swapped rows and columns
    // would show.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = float(i * 10 + j + 1);
    Matrix44 out;
    // The output starts out filled with -7, so an element the conversion failed to write can't
    // pass for a correct 0.
    for (auto& row : out.m)
        for (float& v : row) v = -7.0f;
    Matrix34ToD3DMatrix(out, m);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(out.m[i][j], float(i * 10 + j + 1));
        // The fourth column is 0, 0, 0, 1, which completes the 4x3 matrix to an affine 4x4 one.
        EXPECT_EQ(out.m[i][3], i == 3 ? 1.0f : 0.0f);
    }
}

namespace {

// The state sits in function-local statics so that hook lambdas without captures can use it. It
// persists between tests and has to be reset before use.
struct ShadowLog {
    static std::vector<std::string>& Calls() {
        static std::vector<std::string> s;
        return s;
    }
    static bool& SetUp() {
        static bool s = false;
        return s;
    }
};

class ZSortDeviceTest : public ShaderFixture {
protected:
    void TearDown() override {
        // The batching switch and the shadow hooks are global, so they return to their defaults
        // before the device goes away.
        g_bBatchZSorter = 1;
        Quarn3D_SetShadowSwitchHooks({});
        ShaderFixture::TearDown();
    }
    Quarn3D_ZSort* Z() { return m_engine->m_device->m_zSort; }
    // The alpha byte is masked off, so tests compare red, green and blue only.
    uint32_t Pixel(int x, int y) { return BackBufferPixel(Dev(), x, y) & 0x00FFFFFFu; }
    void Begin() {
        ASSERT_EQ(Dev()->BeginScene(), S_OK);
        const Viewport whole{0, 0, 64, 48, 0.0f, 1.0f};
        ASSERT_EQ(Dev()->SetViewport(whole), S_OK);
        Dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    }
    // A clip-space square from (x0, y0) to (x1, y1) in one colour, corners
    // clockwise on the screen from (x0, y0) when y0 is the top.
    static void Square(void* to, uint8_t kind, float x0, float y0, float x1, float y1, uint32_t color) {
        const float xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        auto* p = static_cast<uint8_t*>(to);
        // A vertex has 16 bytes of position, 4 of colour and 8 of texture coordinate, 28 in all.
        // The wide kind puts a second colour at byte 20, which moves the texture coordinate to 24
        // and the size to 32.
        for (int i = 0; i < 4; ++i) {
            const float pos[4] = {xy[i][0], xy[i][1], 0.5f, 1.0f};
            std::memcpy(p, pos, 16);
            std::memcpy(p + 16, &color, 4);
            if (kind) std::memcpy(p + 20, &color, 4);
            const float uv[2] = {0.5f, 0.5f};
            std::memcpy(p + (kind ? 24 : 20), uv, 8);
            p += kind ? 32 : 28;
        }
    }
    void Queue(float depth, uint8_t kind, float x0, float x1, uint32_t color) {
        Quarn3D_ZSortPrimitive* r = Z()->AllocPrimitive(depth, 4, kind);
        ASSERT_NE(r, nullptr);
        r->m_material = Quarn3D_FindTextureMaterial(nullptr, "nofilter");
        r->m_texture = m_pixel;
        Square(r->Vertices(), kind, x0, 0.5f, x1, -0.5f, color);
        Z()->Submit(r);
    }
    Quarn3D_Texture* m_pixel = nullptr;
};

}  // namespace

TEST_F(ZSortDeviceTest, TheFlushDrawsBackToFrontBatchedOrNot) {
    Start(64, 48);
    m_pixel = Quarn3D_FindOrCreateTexture(nullptr, "pixel", 0);
    ASSERT_NE(m_pixel, nullptr);
    m_pixel->EnsureLoaded();
    ASSERT_TRUE(Z()->IsEnabled()) << "the device makes its batch enabled";
    // Both settings must give the same picture: joining draws may not change the far-to-near
    // order.
    for (int batched : {1, 0}) {
        g_bBatchZSorter = batched;
        Begin();
        const uint64_t draws = Dev()->GetDrawCount();
        // Submitted near first: red (depth 1) over the left and middle, green
        // (depth 5) over the middle and right, blue (depth 9, the wide
        // format) over everything; drawn far to near, red ends on top.
        Queue(1.0f, 0, -0.75f, 0.25f, 0xFFFF0000u);
        Queue(5.0f, 0, -0.25f, 0.75f, 0xFF00FF00u);
        Queue(9.0f, 1, -1.0f, 1.0f, 0xFF0000FFu);
        EXPECT_EQ(Dev()->GetDrawCount(), draws) << "queued, not drawn";
        m_engine->m_device->FlushTransparent(false);
        EXPECT_EQ(Z()->GetDrawnCount(), 3);
        EXPECT_EQ(Z()->GetItemCount(), 0);
        EXPECT_EQ(Z()->GetBytesUsed(), 0);
        EXPECT_TRUE(Z()->IsEnabled()) << "the queuing state is restored";
        // Pixel x maps to about x / 32 - 1 in clip space. Pixel 2 is near -0.92 and meets only
        // blue, 16 is near -0.48 under red, 30 is near -0.05 where all three overlap, and 45 is
        // near 0.42 under green.
        EXPECT_EQ(Pixel(2, 24), 0x0000FFu) << "batched " << batched;
        EXPECT_EQ(Pixel(16, 24), 0xFF0000u) << "batched " << batched;
        EXPECT_EQ(Pixel(30, 24), 0xFF0000u) << "batched " << batched;
        EXPECT_EQ(Pixel(45, 24), 0x00FF00u) << "batched " << batched;
        EXPECT_EQ(Pixel(62, 24), 0x0000FFu) << "batched " << batched;
        Dev()->EndScene();
    }
}

TEST_F(ZSortDeviceTest, DisabledPrimitivesAreDrawnAtOnceThroughTheScratchRecord) {
    Start(64, 48);
    m_pixel = Quarn3D_FindOrCreateTexture(nullptr, "pixel", 0);
    m_pixel->EnsureLoaded();
    Begin();
    // SetEnabled returns the previous state, so it gives true here and false when switched back on
    // below.
    EXPECT_TRUE(Z()->SetEnabled(false));
    Quarn3D_ZSortPrimitive* a = Z()->AllocPrimitive(3.0f, 4, 0);
    Quarn3D_ZSortPrimitive* b = Z()->AllocPrimitive(4.0f, 4, 0);
    // The scratch record is reused by each allocation, so while the batch is disabled a primitive
    // must be submitted before the next one is allocated.
    EXPECT_EQ(a, b) << "one shared scratch record";
    EXPECT_EQ(Z()->GetBytesUsed(), 0);
    const uint64_t draws = Dev()->GetDrawCount();
    Queue(3.0f, 0, -0.5f, 0.5f, 0xFFFFFF00u);
    EXPECT_EQ(Dev()->GetDrawCount(), draws + 1);
    EXPECT_EQ(Z()->GetItemCount(), 0);
    EXPECT_EQ(Pixel(32, 24), 0xFFFF00u);
    EXPECT_FALSE(Z()->SetEnabled(true));
    Dev()->EndScene();
}

TEST_F(ZSortDeviceTest, AFanBeyondTheSixteenBitCountIsRefused) {
    Start(64, 48);
    // 65535 is the largest count that fits 16 bits. Its bytes are reserved at once, without a
    // Submit, so the refusal below is measured against this figure.
    EXPECT_NE(Z()->AllocPrimitive(1.0f, 65535, 0), nullptr);
    const int used = Z()->GetBytesUsed();
    EXPECT_EQ(Z()->AllocPrimitive(1.0f, 65536, 0), nullptr);
    EXPECT_EQ(Z()->GetBytesUsed(), used) << "nothing reserved";
    EXPECT_TRUE(HookRecorder::WarnedWith("65536")) << "refused with a warning";
    Z()->SetEnabled(false);
    EXPECT_EQ(Z()->AllocPrimitive(1.0f, 70000, 1), nullptr) << "the scratch record is no exception";
    Z()->SetEnabled(true);
    // The large fan was reserved but never filled or submitted, so its space is given up here.
    Z()->Clear();
}

TEST_F(ZSortDeviceTest, TheShadowSwitchCreatesOrReleasesAndRecordsTheSetting) {
    Start(64, 48);
    ShadowLog::Calls().clear();
    ShadowLog::SetUp() = false;
    Quarn3D_ShadowSwitchHooks hooks;
    // The switch asks this hook before it acts, and create and releaseMaps change the answer, so a
    // repeated request finds nothing to do.
    hooks.isSetUp = [] { return ShadowLog::SetUp(); };
    hooks.create = [] {
        ShadowLog::Calls().push_back("create");
        ShadowLog::SetUp() = true;
    };
    hooks.releaseDepthStencil = [] { ShadowLog::Calls().push_back("depthstencil"); };
    hooks.releaseMaps = [] {
        ShadowLog::Calls().push_back("maps");
        ShadowLog::SetUp() = false;
    };
    Quarn3D_SetShadowSwitchHooks(hooks);
    Quarn3D_SetShadowsEnabled(false);  // not set up: nothing to release
    EXPECT_EQ(m_settings.m_shadows, 0);
    Quarn3D_SetShadowsEnabled(true);
    Quarn3D_SetShadowsEnabled(true);  // already set up
    EXPECT_EQ(m_settings.m_shadows, 1);
    Quarn3D_SetShadowsEnabled(false);
    EXPECT_EQ(m_settings.m_shadows, 0);
    // Four calls lead to just three hook calls: the first disable and the second enable add none.
    // On release the depth-stencil goes before the maps.
    EXPECT_EQ(ShadowLog::Calls(), (std::vector<std::string>{"create", "depthstencil", "maps"}));
}
