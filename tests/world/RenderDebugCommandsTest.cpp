// The world frame's debug commands: the switches they flip, the selection
// and cursor they act on, and each reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/ObjectFixture.h"
#include "rules/RtsConfig.h"
#include "world/RenderDebugCommands.h"
#include "world/RenderFrame.h"
#include "world/SelectionEffects.h"

namespace {

// Runs the debug commands in a headless object world and compares their reply strings and the
// state they leave behind. The fixture replaces the hooks that look up the selection, the focus
// craft and the object under the cursor with lambdas over these three globals, so a test picks a
// command's target by assigning them. They hold plain pointers into a world that is torn down
// after each test, which is why SetUp empties them. The switches and the effect type are
// program-wide, so the tests that change them put the old values back.
std::vector<GameObject*> s_selection;
GameObject* s_focus = nullptr;
GameObject* s_cursor = nullptr;

class RenderDebugCommandsTest : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {{"odf/ships/cruiser.odf",
                 "classLabel = \"craft\"\nhasHull = 1\nhullLevel = 1400\nmaximumCrew = 0\n"}};
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        GetCraftServices() = CraftServices();
        // A copy by value: the assignments below leave it untouched, and TearDown can put the
        // earlier hooks back.
        m_saved = GetRenderDebugHooks();
        s_selection.clear();
        s_focus = s_cursor = nullptr;
        RenderDebugHooks& hooks = GetRenderDebugHooks();
        // The lambdas read the globals when they are called, so an assignment in the middle of a
        // test counts from the next command on.
        hooks.selection = [](std::vector<GameObject*>& out) { out = s_selection; };
        hooks.focusCraft = [] { return s_focus; };
        hooks.battleCursorObject = [] { return s_cursor; };
    }
    void TearDown() override {
        GetRenderDebugHooks() = m_saved;
        ObjectWorld::TearDown();
        GetCraftServices() = CraftServices();
    }
    Craft* Build() {
        auto* c = static_cast<CraftClass*>(GameObjectClass::BuildRuntimeClassByName("cruiser.odf"));
        return static_cast<Craft*>(c->BuildObject(Matrix34Identity, 1, 0, nullptr, false, 0, 0.0f, 2, -1));
    }
    RenderDebugHooks m_saved;
};

TEST_F(RenderDebugCommandsTest, SwitchesToggleAndReplyNothing) {
    const int framerate = FRAMERATE_DISPLAY, profile = g_bProfileDisplay;
    // Fixed starting values make the toggles predictable whatever was set before: 1 goes to 0 and
    // back to 1.
    FRAMERATE_DISPLAY = 1;
    g_bProfileDisplay = 0;
    EXPECT_EQ(DebugToggleFramerate(nullptr), "");
    EXPECT_EQ(FRAMERATE_DISPLAY, 0);
    DebugToggleFramerate(nullptr);
    EXPECT_EQ(FRAMERATE_DISPLAY, 1);
    EXPECT_EQ(DebugToggleProfileDisplay(nullptr), "");
    EXPECT_EQ(g_bProfileDisplay, 1);
    EXPECT_EQ(DebugPrintMemoryCharge(nullptr), "memory stats printed to LOG");
    FRAMERATE_DISPLAY = framerate;
    g_bProfileDisplay = profile;
}

TEST_F(RenderDebugCommandsTest, SelectionEffectTypeIsTheArgumentModuloThree) {
    const int32_t saved = g_selectionEffectType;
    struct Case {
        const char* argument;
        int32_t type;
        const char* reply;
    } cases[] = {
        {"0", 0, "Set selection effect type: ellipse"}, {"4", 1, "Set selection effect type: brackets"},
        {"2", 2, "Set selection effect type: light"},   {"-1", -1, "Set unknown selection effect type"},
        {"", -1, "Set unknown selection effect type"},  // no argument: unchanged
    };
    // The order of the cases matters. The empty argument leaves the type alone, so its expected -1
    // is the value the "-1" case has just stored. The others follow C++'s remainder: 4 % 3 is 1,
    // and -1 % 3 stays -1, which names no effect.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(DebugSelectionEffect(c.argument), c.reply);
        EXPECT_EQ(g_selectionEffectType, c.type);
    }
    g_selectionEffectType = saved;
}

TEST_F(RenderDebugCommandsTest, ExplodeDestroysTheSelectionOrElseTheFocusCraft) {
    EXPECT_EQ(DebugExplode(nullptr), "explode: no craft selected");
    Craft* selected = Build();
    Craft* focus = Build();
    s_focus = focus;
    s_selection = {selected};
    EXPECT_EQ(DebugExplode(nullptr), "explode: craft go boom");
    EXPECT_TRUE(selected->IsDying());
    EXPECT_FALSE(focus->IsDying()) << "a selection leaves the focus craft alone";
    // A dying craft counts as none.
    EXPECT_EQ(DebugExplode(nullptr), "explode: no craft selected");
    // The focus craft was still alive for the command above, yet was not taken: a selection
    // holding just a dying craft still blocks the fallback. Emptying the selection brings the
    // focus craft in.
    s_selection.clear();
    EXPECT_EQ(DebugExplode(nullptr), "explode: craft go boom");
    EXPECT_TRUE(focus->IsDying());
}

TEST_F(RenderDebugCommandsTest, CursorCommandsNeedALiveCraftUnderTheCursor) {
    EXPECT_EQ(DebugExplodeTargeted(nullptr), "explode: no craft selected");
    EXPECT_EQ(DebugFragmentTargeted(nullptr), "fragment: no craft selected");
    EXPECT_EQ(DebugDamageTargeted(nullptr), "damage: no craft selected");
    Craft* target = Build();
    s_cursor = target;
    // Headless the craft has no render instance: no fragments, nothing to mark.
    EXPECT_EQ(DebugFragmentTargeted(nullptr), "fragment: craft does not have any nodes to fragment");
    // The same reply as for an empty cursor, although the target is alive, so the text does not
    // tell the two cases apart.
    EXPECT_EQ(DebugDamageTargeted(nullptr), "damage: no craft selected");
    EXPECT_EQ(DebugExplodeTargeted(nullptr), "explode: craft go boom");
    EXPECT_TRUE(target->IsDying());
    EXPECT_EQ(DebugExplodeTargeted(nullptr), "explode: no craft selected");
}

TEST_F(RenderDebugCommandsTest, DatabaseStatsNeedASelectedObjectWithAModel) {
    EXPECT_EQ(DebugDatabaseStats(nullptr), "No object selected.");
    // The object is found this time, but built headless it has no model, so the second reply
    // comes.
    s_selection = {Build()};
    EXPECT_EQ(DebugDatabaseStats(nullptr), "No database for object.");
}

}  // namespace
