// The game camera's tables: the depth order and the split into the far and
// the near pass with their clip ranges, the collected radius of a scaled
// instance, which light colours reach the frame, and the main camera's
// replacement at a game close.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/RtsConfig.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"
#include "world/GameCamera.h"

namespace {

// One row of a test table. It names no object, because FrameOf stores a null pointer there and the
// sort and split are judged by depth and radius alone.
struct Record {
    float depth;
    float radius;
};

// The frame's visible list from a table; the records stay where they are.
GameCameraFrame& FrameOf(const std::vector<Record>& table) {
    // The frame is one shared object, so a reference returned for one table shows the next table's
    // contents after another call. Check each result before calling FrameOf again.
    GameCameraFrame& f = GetGameCameraFrame();
    // Empties what the previous table or test left; otherwise its records would be counted with
    // the new ones.
    ReleaseFrameLists();
    for (const Record& r : table) f.visible.records.push_back(VisibleObject{nullptr, r.depth, r.radius});
    // Must come after the last push_back: the sorted list and the passes hold pointers into
    // records, and a growing vector would move the elements away from under them.
    SortAndSplitVisible(f);
    return f;
}

// Turns a pointer from a pass or the sorted list back into its table position. This is pointer
// subtraction, so r has to point into this frame's records.
size_t IndexOf(const GameCameraFrame& f, const VisibleObject* r) {
    return static_cast<size_t>(r - f.visible.records.data());
}

TEST(GameCameraTest, PassesAndClipRangesFollowTheTable) {
    struct Case {
        const char* what;
        std::vector<Record> records;
        size_t farCount, nearCount;
        float farNear, farFar, nearNear, nearFar;
    };
    // The ranges follow depth plus or minus radius. 20000 + 1 moves the near pass's far plane to
    // 20001, 25000 - 9000 pulls the far pass's near plane to 16000, and 79000 + 3000 pushes its
    // far plane to 82000. 100 - 400 is negative, so the near plane stops at 10 instead of
    // following it.
    const std::vector<Case> cases = {
        {"no object: the default ranges", {}, 0, 0, 20000.0f, 80000.0f, 20.0f, 20000.0f},
        {"depth exactly 20000 goes near", {{20000.0f, 1.0f}}, 0, 1, 20000.0f, 80000.0f, 20.0f, 20001.0f},
        {"beyond 20000 goes far and widens it",
         {{30000.0f, 500.0f}},
         1,
         0,
         20000.0f,
         80000.0f,
         20.0f,
         20000.0f},
        {"a huge far object pulls the far near",
         {{25000.0f, 9000.0f}},
         1,
         0,
         16000.0f,
         80000.0f,
         20.0f,
         20000.0f},
        {"a big near object: near distance 10",
         {{100.0f, 400.0f}},
         0,
         1,
         20000.0f,
         80000.0f,
         10.0f,
         20000.0f},
        {"behind the camera: still at least 10", {{-50.0f, 5.0f}}, 0, 1, 20000.0f, 80000.0f, 10.0f, 20000.0f},
        {"far beyond the star plane widens it",
         {{79000.0f, 3000.0f}},
         1,
         0,
         20000.0f,
         82000.0f,
         20.0f,
         20000.0f},
    };
    for (const Case& c : cases) {
        // The checks below are the same lines for each row, so the row's text is what tells a
        // failure's case apart.
        SCOPED_TRACE(c.what);
        const GameCameraFrame& f = FrameOf(c.records);
        EXPECT_EQ(f.farPass.size(), c.farCount);
        EXPECT_EQ(f.nearPass.size(), c.nearCount);
        EXPECT_FLOAT_EQ(f.farRange.nearDistance, c.farNear);
        EXPECT_FLOAT_EQ(f.farRange.farDistance, c.farFar);
        EXPECT_FLOAT_EQ(f.nearRange.nearDistance, c.nearNear);
        EXPECT_FLOAT_EQ(f.nearRange.farDistance, c.nearFar);
    }
}

TEST(GameCameraTest, LargerDepthsFirstAndEqualDepthsInReverseOrderOfCollection) {
    const GameCameraFrame& f =
        FrameOf({{50.0f, 1.0f}, {900.0f, 1.0f}, {50.0f, 1.0f}, {30000.0f, 1.0f}, {50.0f, 1.0f}});
    // An assertion rather than an expectation, since the loop below reads five elements and would
    // run past a shorter list.
    ASSERT_EQ(f.sorted.size(), 5u);
    // Table positions, not depths: 30000 is record 3, 900 is record 1, and the three records at 50
    // come out last collected first, as 4, 2, 0.
    const size_t order[5] = {3, 1, 4, 2, 0};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(IndexOf(f, f.sorted[i]), order[i]) << "place " << i;
    ASSERT_EQ(f.farPass.size(), 1u);
    EXPECT_EQ(IndexOf(f, f.farPass[0]), 3u);
    // The split keeps the sorted order inside a pass. With 30000 gone to the far pass, the near
    // pass starts at 900 (record 1) and goes on with the last collected 50 (record 4).
    ASSERT_EQ(f.nearPass.size(), 4u);
    EXPECT_EQ(IndexOf(f, f.nearPass[0]), 1u);
    EXPECT_EQ(IndexOf(f, f.nearPass[1]), 4u);
}

// The factor is the largest of the three scale axes, so a radius of 10 under the scale (1, 3, 2)
// becomes 10 * 3 = 30.
TEST(GameCameraTest, ScaledInstancesWidenTheRadiusByTheirLargestAxis) {
    Quarn3D_Instance instance;
    instance.m_scale = Vector3(1.0f, 3.0f, 2.0f);
    // Cleared by hand so that the first check does not depend on the flags a new instance starts
    // with.
    instance.m_flags &= ~Quarn3D_Instance::FLAG_SCALED;
    EXPECT_FLOAT_EQ(VisibleRadius(10.0f, instance), 10.0f);  // the scale does not apply unscaled
    instance.m_flags |= Quarn3D_Instance::FLAG_SCALED;
    EXPECT_FLOAT_EQ(VisibleRadius(10.0f, instance), 30.0f);
}

TEST(GameCameraTest, LightColoursReachTheFrameAboveTheirThreshold) {
    struct Case {
        Vector3 colour;
        bool current;
        bool counts;
    };
    // The pairs sit on both sides of a limit on the three channels together: sums of 0.01 and
    // 0.011 for an ordinary light, 0.2 and 0.21 for the current one. The largest channel cannot be
    // what decides, as 0.01 alone is refused while 0.005 twice with 0.001 passes.
    const Case cases[] = {
        {Vector3(0.01f, 0.0f, 0.0f), false, false}, {Vector3(0.005f, 0.005f, 0.001f), false, true},
        {Vector3(0.2f, 0.0f, 0.0f), true, false},   {Vector3(0.1f, 0.1f, 0.01f), true, true},
        {Vector3(0.0f, 0.0f, 0.0f), false, false},  {Vector3(0.5f, 0.5f, 0.5f), false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LightColorCounts(c.colour, c.current), c.counts)
            << c.colour.x << " " << c.colour.y << " " << c.colour.z << (c.current ? " current" : "");
}

TEST(GameCameraTest, SteadyFramesKeepTheirListStorage) {
    std::vector<Record> table;
    // Depths run from 0 to 39000, so both passes get entries: 0 to 20000 gives 21 near records,
    // 21000 to 39000 gives 19 far ones.
    for (int i = 0; i < 40; ++i) table.push_back({float(i * 1000), 5.0f});
    GameCameraFrame& f = FrameOf(table);
    // Taken after the first fill, when the lists have already grown to what this table needs.
    const size_t capacities[4] = {f.visible.records.capacity(), f.sorted.capacity(), f.farPass.capacity(),
                                  f.nearPass.capacity()};
    // The addresses are compared as well, because a list freed and allocated again could end up
    // with the same capacity.
    const void* storage[4] = {f.visible.records.data(), f.sorted.data(), f.farPass.data(), f.nearPass.data()};
    for (int frame = 0; frame < 5; ++frame) {
        // The result can be dropped, as f already refers to the same shared frame.
        FrameOf(table);
        ReleaseFrameLists();  // the end of a normal scene
        EXPECT_EQ(f.visible.records.size(), 0u);
    }
    // Filled once more so that the lists are compared in the same state as when the first figures
    // were taken.
    FrameOf(table);
    const size_t after[4] = {f.visible.records.capacity(), f.sorted.capacity(), f.farPass.capacity(),
                             f.nearPass.capacity()};
    const void* afterStorage[4] = {f.visible.records.data(), f.sorted.data(), f.farPass.data(),
                                   f.nearPass.data()};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(after[i], capacities[i]) << "list " << i;
        EXPECT_EQ(afterStorage[i], storage[i]) << "list " << i << " was allocated again";
    }
}

TEST(GameCameraTest, EachGameCloseReplacesTheMainCamera) {
    Quarn3D_GraphicsSettings settings;
    // CreateMainCamera is not handed the engine, yet the camera it makes shows up in m_camera, so
    // the engine has to exist first.
    auto* engine = new Quarn3D_GraphicsEngine("t", &settings);
    Corvane_Camera* first = CreateMainCamera(true);
    EXPECT_EQ(engine->m_camera, first);
    EXPECT_STRCASEEQ(first->GetName(), "MainCam");
    EXPECT_FLOAT_EQ(first->m_near, NEAR_CLIPPING_PLANE);
    EXPECT_FLOAT_EQ(first->m_far, FAR_CLIPPING_PLANE);
    // Compares addresses: the camera points at the global options and holds no copy of them.
    EXPECT_EQ(first->m_renderOptions, &g_mainViewShow);
    // The count already includes the first camera. Each replacement must add one and drop one,
    // which leaves this number unchanged.
    const int live = Quarn3D_Camera::GetLiveCount();
    for (int close = 0; close < 3; ++close) {
        // The new pointer is not compared with the old one, since the allocator may hand out the
        // freed address again.
        Corvane_Camera* next = CreateMainCamera(false);
        EXPECT_EQ(GetMainCamera(), next);
        EXPECT_EQ(Quarn3D_Camera::GetLiveCount(), live) << "a game close added a camera";
        EXPECT_EQ(engine->m_camera, next);  // the replaced one was current
    }
    // Destroyed while the engine is still alive, because the check below reads the engine's own
    // pointer to see that it was cleared.
    DestroyMainCamera();
    EXPECT_EQ(GetMainCamera(), nullptr);
    EXPECT_EQ(engine->m_camera, nullptr);
    delete engine;
}

}  // namespace
