// The selection-effect table over a headless world of test objects: buckets
// by handle, records that outlive their bits but not their game, timers,
// and which records draw.
#include <gtest/gtest.h>

#include <vector>

#include "object/ObjectFixture.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_SceneLink.h"
#include "world/SelectionEffects.h"

namespace {

// Checks the table of selection-effect records: how setting flags finds or creates an object's
// record, how its timers run, and when a record produces lines. Drawing is observed without a
// device: SetUp installs Count as the sink for screen lines, and it adds the segments it is handed
// to this total. The total only grows, so a test sets it back to zero before each drawing it wants
// to judge alone.
int s_segments = 0;
// Points come in pairs, one pair to a segment, so 8 points add 4.
void Count(const Quarn3D_ScreenLinePoint*, int count, uint32_t) { s_segments += count / 2; }

class SelectionEffectsTest : public ObjectWorld {
protected:
    void SetUp() override {
        ObjectWorld::SetUp();
        Quarn3D_CreateNameTable();
        m_db = new Quarn3D_Database("Selection", 1.0f);
        m_db->AddRef();
        m_camera = new Quarn3D_Camera(m_db, nullptr, "cam");
        m_camera->SetViewport(Rect2f{0.0f, 0.0f, 800.0f, 600.0f});
        Quarn3D_SetScreenLineSink(&Count);
        s_segments = 0;
    }
    void TearDown() override {
        Quarn3D_SetScreenLineSink(nullptr);
        // The tests change this global; 1 is the type that draws brackets.
        g_selectionEffectType = 1;
        delete m_camera;
        m_db->Release();
        ObjectWorld::TearDown();
    }
    Quarn3D_Database* m_db = nullptr;
    Quarn3D_Camera* m_camera = nullptr;
};

TEST_F(SelectionEffectsTest, ASharedBucketKeepsCreationOrderAndRecordsOutliveTheirBits) {
    std::vector<TestObject*> objects;
    // One object more than the 16 buckets. With consecutive handles the last one shares its low
    // four bits with the first; the loop below looks for the partner rather than assuming it.
    for (int i = 0; i < 17; ++i) objects.push_back(Make("testa", nullptr));
    TestObject* a = objects[16];
    TestObject* b = nullptr;
    for (TestObject* o : objects)
        if (o != a && (o->GetHandle() & 15) == (a->GetHandle() & 15)) b = o;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SetSelectionEffectFlags(nullptr, 1), nullptr);
    SelectionEffectRecord* ra = SetSelectionEffectFlags(a, SELECTION_EFFECT_PICK);
    SelectionEffectRecord* rb = SetSelectionEffectFlags(b, SELECTION_EFFECT_TARGET);
    // A second call for the same object returns the same record and adds its bit to those already
    // set.
    EXPECT_EQ(SetSelectionEffectFlags(a, SELECTION_EFFECT_IN_RANGE), ra);
    EXPECT_EQ(ra->flags, SELECTION_EFFECT_PICK | SELECTION_EFFECT_IN_RANGE);
    const SelectionEffectRecord* bucket = SelectionEffectBucket(int(a->GetHandle() & 15));
    ASSERT_EQ(bucket, ra);
    EXPECT_EQ(bucket->next, rb);
    // Clearing every bit empties the record but leaves it in its bucket, where the next lookup
    // still finds it.
    EXPECT_EQ(ClearSelectionEffectFlags(a->GetHandle(), 0xFF), ra);
    EXPECT_EQ(FindSelectionEffectRecord(a->GetHandle()), ra);
    EXPECT_EQ(ra->flags, 0u);

    // Timers run while their bits are set and restart when cleared.
    UpdateSelectionEffects(0.25f);
    UpdateSelectionEffects(0.25f);
    EXPECT_FLOAT_EQ(rb->targetTimer, 0.5f);
    ClearAllSelectionEffectFlags(SELECTION_EFFECT_TARGET);
    // With its bit gone the timer drops from 0.5 to 0 instead of growing to 0.6.
    UpdateSelectionEffects(0.1f);
    EXPECT_FLOAT_EQ(rb->targetTimer, 0.0f);

    // Handles restart with the next game: the table goes with this one.
    CloseGame();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(SelectionEffectBucket(i), nullptr) << i;
    OpenGame();
}

TEST_F(SelectionEffectsTest, OnlyBracketsDrawAndTheEditorsMarksOnlyInEditorMode) {
    TestObject* o = Make("testa", nullptr, 1, Vector3(0.0f, 0.0f, 50.0f));
    ASSERT_NE(o, nullptr);
    // Set by hand, as no frame is rendered here; with 0 the record is skipped, as the end of the
    // test shows.
    o->m_rendered = 1;
    SelectionEffectRecord* r = SetSelectionEffectFlags(o, SELECTION_EFFECT_SELECTED | SELECTION_EFFECT_HOVER);
    DrawSelectionEffects(m_camera);
    EXPECT_EQ(s_segments, 0) << "selected and hovered marks are the editor's";
    // Written straight into the record to replace both earlier bits, since SetSelectionEffectFlags
    // would only add to them.
    r->flags = SELECTION_EFFECT_PICK;
    const struct {
        int32_t type;
        bool draws;
    } kTypes[] = {{0, false}, {1, true}, {2, false}};
    for (const auto& t : kTypes) {
        g_selectionEffectType = t.type;
        s_segments = 0;
        DrawSelectionEffects(m_camera);
        EXPECT_EQ(s_segments > 0, t.draws) << t.type;
    }
    // Not drawn this frame: skipped.
    g_selectionEffectType = 1;
    o->m_rendered = 0;
    s_segments = 0;
    DrawSelectionEffects(m_camera);
    EXPECT_EQ(s_segments, 0);
}

}  // namespace
