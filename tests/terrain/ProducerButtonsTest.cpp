// The build buttons of producers and planets (the command-button set the
// palette shows) and what an idle or busy producer proposes at a point.
#include <gtest/gtest.h>

#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/GameObjectServices.h"
#include "object/ObjectFixture.h"
#include "rules/Race.h"
#include "services/ParameterDB.h"
#include "terrain/Planet.h"
#include "terrain/TerrainServices.h"
#include "terrain/TerrainWiring.h"

namespace {

class ProducerButtons : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/other/race_one.odf", "instantActionSlot = 1\n"},
            {"odf/other/race_two.odf", "instantActionSlot = 2\n"},
            {"odf/other/race_five.odf", "instantActionSlot = 5\n"},
            {"odf/ships/ship.odf", "classLabel = \"craft\"\nmaximumCrew = 100\n"},
            {"odf/ships/other.odf", "classLabel = \"craft\"\nmaximumCrew = 100\n"},
            {"odf/ships/engined.odf", "classLabel = \"craft\"\nhasEngines = 1\nenginesLevel = 900\n"},
            // Position 2 names nothing, position 3 a class that is no craft.
            {"odf/stations/yard.odf",
             "classLabel = \"producer\"\nhasEngines = 1\nenginesLevel = 900\n"
             "buildList = \"ship.odf\" \"\" \"testa.odf\" \"other.odf\"\n"},
            // Slot 1 builds ship in era 0 and other from era 1 on; slot 5 is
            // no craft; the list is the command post's.
            {"odf/stations/colony.odf",
             "classLabel = \"planet\"\nradius = 700\nbuildList = \"\" \"other.odf\"\n"
             "colonizeBuildClass1 = \"ship.odf\" \"other.odf\"\ncolonizeBuildClass5 = \"testa.odf\"\n"},
        };
    }
    void SetUp() override {
        InstallTerrainHooks();
        ObjectWorld::SetUp();
        GetTerrainServices() = TerrainServices();
    }
    void TearDown() override {
        GetTerrainServices() = TerrainServices();
        ObjectWorld::TearDown();
    }
    template <typename T>
    T* Build(const char* file, int32_t team, const Vector3& at = Vector3Zero) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        EXPECT_NE(c, nullptr) << file;
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        return c ? dynamic_cast<T*>(c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1)) : nullptr;
    }
    static GameObjectClass* ClassOf(const char* file) {
        return GameObjectClass::BuildRuntimeClassByName(file);
    }
    static ModeInfo BuildItem(const char* file) {
        ModeInfo item;
        item.m_modeType = ModeInfo::TYPE_BUILD;
        item.m_commandKind = CMD_BUILD;
        item.m_class = ClassOf(file);
        return item;
    }
    // The class of button i, null for an empty button.
    static const ObjectClass* ButtonClass(const ModeInfoList& buttons, int32_t i) {
        const ModeInfo* item = buttons.GetItem(i);
        if (!item || item->IsEmpty()) return nullptr;
        EXPECT_EQ(item->m_modeType, ModeInfo::TYPE_BUILD) << i;
        return item->m_class;
    }
};

// Buttons 1 to 14 follow the build list: a craft class is a build button,
// enabled while the producer is idle; a position without one is emptied.
TEST_F(ProducerButtons, AProducersButtonsFollowItsBuildList) {
    Producer* yard = Build<Producer>("yard.odf", 1);
    ASSERT_NE(yard, nullptr);
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        yard->m_upgradeTimeLeft = busy ? 5.0f : 0.0f;
        const ModeInfoList& buttons = yard->GetCommandButtons();
        ASSERT_EQ(buttons.GetCount(), 16);
        const struct {
            int32_t position;
            const char* file;
        } cases[] = {{1, "ship.odf"},  {2, nullptr}, {3, nullptr},
                     {4, "other.odf"}, {5, nullptr}, {14, nullptr}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.position);
            EXPECT_EQ(ButtonClass(buttons, c.position), c.file ? ClassOf(c.file) : nullptr);
            EXPECT_EQ(buttons.IsEnabled(c.position), c.file && !busy);
        }
        EXPECT_EQ(ButtonClass(buttons, 0), nullptr);
        EXPECT_EQ(ButtonClass(buttons, 15), nullptr);
    }
}

// Without a command post the first button builds what the owner race's slot
// names for the team's era (0 without a timeline); with one, the class's
// build list takes over.
TEST_F(ProducerButtons, APlanetOffersItsColonizeClassOrItsCommandPostsList) {
    ParameterDB one("race_one.odf"), two("race_two.odf"), five("race_five.odf");
    Race slotOne(one), slotTwo(two), slotFive(five);
    ASSERT_EQ(slotFive.instantActionSlot, 5);
    const struct {
        const char* what;
        Race* race;
        bool busy;
        const char* first;
        bool enabled;
    } cases[] = {
        {"slot 1, era 0", &slotOne, false, "ship.odf", true},
        {"slot 1, busy", &slotOne, true, "ship.odf", false},
        {"a slot without a row", &slotTwo, false, nullptr, false},
        {"a row naming no craft", &slotFive, false, nullptr, false},
        {"no race", nullptr, false, nullptr, false},
    };
    float x = 0.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Planet* p = Build<Planet>("colony.odf", 1, Vector3(x += 5000.0f, 0, 0));
        ASSERT_NE(p, nullptr);
        p->m_race = c.race;
        p->m_upgradeTimeLeft = c.busy ? 5.0f : 0.0f;
        const ModeInfoList& buttons = p->GetCommandButtons();
        EXPECT_EQ(ButtonClass(buttons, 1), c.first ? ClassOf(c.first) : nullptr);
        EXPECT_EQ(buttons.IsEnabled(1), c.enabled);
        EXPECT_EQ(ButtonClass(buttons, 2), nullptr) << "the build list is the command post's";
    }

    Planet* p = Build<Planet>("colony.odf", 0, Vector3(x += 5000.0f, 0, 0));
    GameObject* post = Build<Craft>("ship.odf", 1, Vector3(x, 0, 800));
    ASSERT_TRUE(p && post);
    p->SetCommandPost(post->GetHandle());
    p->m_race = &slotOne;
    const ModeInfoList& buttons = p->GetCommandButtons();
    EXPECT_EQ(ButtonClass(buttons, 1), nullptr);
    EXPECT_FALSE(buttons.IsEnabled(1));
    EXPECT_EQ(ButtonClass(buttons, 2), ClassOf("other.odf"));
    EXPECT_TRUE(buttons.IsEnabled(2));
    // The post gone, the colonize class is back on the first button.
    post->Remove();
    p->Simulate(0.1f);
    p->m_race = &slotOne;
    EXPECT_EQ(ButtonClass(p->GetCommandButtons(), 1), ClassOf("ship.odf"));
}

// A pending class to build makes an idle planet answer BUILD at a point; a
// busy producer asked for the plain default proposes nothing.
TEST_F(ProducerButtons, WhatAProducerProposesAtAPoint) {
    Planet* planet = Build<Planet>("colony.odf", 1);
    Producer* yard = Build<Producer>("yard.odf", 1, Vector3(5000, 0, 0));
    ASSERT_TRUE(planet && yard);
    ModeInfo plain;
    const ModeInfo build = BuildItem("ship.odf");
    const Vector3 point(0, 0, 2000);
    const struct {
        const char* what;
        Producer* producer;
        const ModeInfo* request;
        bool busy;
        int32_t kind;  // -1: whatever the craft proposes, not nothing
    } cases[] = {
        {"idle planet, a class to build", planet, &build, false, CMD_BUILD},
        {"busy planet, a class to build", planet, &build, true, CMD_NONE},
        {"idle producer, the default", yard, &plain, false, -1},
        {"busy producer, the default", yard, &plain, true, CMD_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.producer->m_upgradeTimeLeft = c.busy ? 5.0f : 0.0f;
        const int32_t kind = c.producer->DefaultCommandForPoint(*c.request, point, false);
        if (c.kind < 0)
            EXPECT_NE(kind, CMD_NONE);
        else
            EXPECT_EQ(kind, c.kind);
    }
    // At a friendly object of another team than the local player's (0
    // here): the craft's answer when idle, nothing while busy.
    GetGameObjectServices().teamRelation = [](int32_t, int32_t) { return 2; };
    GameObject* other = Build<Craft>("engined.odf", 2, Vector3(5000, 0, 3500));
    ASSERT_NE(other, nullptr);
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        yard->m_upgradeTimeLeft = busy ? 5.0f : 0.0f;
        EXPECT_EQ(yard->DefaultCommandForObject(plain, *other, false) == CMD_NONE, busy);
    }
    GetGameObjectServices().teamRelation = nullptr;
}

}  // namespace
