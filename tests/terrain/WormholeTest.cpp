// Wormholes: the pair's opening and closing, the refusals of a craft, the
// hold, the dependency and the saved form.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EngineSystem.h"
#include "object/EntityPointerManager.h"
#include "object/ObjectFixture.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "support/LogCapture.h"
#include "terrain/TerrainWiring.h"
#include "terrain/Wormhole.h"
#include "terrain/WormholeQueue.h"

namespace {

// Builds wormholes and crafts from small definition files inside the object-world fixture, steps
// them by hand and checks scale, state, partner and held crafts after each stage. Simulate moves
// one wormhole on by a given time; Cycle runs the whole world, and it is after a Cycle that the
// tests expect a removed object to be gone. A pointer may therefore outlive its object, so tests
// that run past a removal take the handle first and look that up. The scale runs from 10 when idle
// to 50 when open, and most of the numbers checked below come from those two ends.
constexpr const char kShip[] =
    "classLabel = \"craft\"\nhasHull = 1\nhullLevel = 500\nhasEngines = 1\nenginesLevel = 900\n";

// The base fixture supplies BuildAt, Cycle and the temporary data tree; this class adds the
// definition files and the helpers that build from them.
class WormholeWorld : public ObjectWorld {
protected:
    // hole.odf asks for a radius of 300 so that the class can be seen to override it, and gives no
    // animation time, which leaves the default of 2 s. quick.odf sets that time to 0 for the case
    // where there is nothing to divide the scale change by.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/other/hole.odf", "classLabel = \"wormhole_obj\"\neffectRadius = 300\n"},
            {"odf/other/quick.odf", "classLabel = \"wormhole_obj\"\nAnimationTime = 0\n"},
            {"odf/ships/ship.odf", kShip},
        };
    }
    void SetUp() override {
        // The terrain hooks go in before the base set-up, so the world is already built with them
        // in place.
        InstallTerrainHooks();
        ObjectWorld::SetUp();
    }
    // Wormholes are built for team 0. AsWormhole does the conversion, and the first test asserts
    // that its result is not null.
    Wormhole* Hole(const Vector3& at, const char* file = "hole.odf") {
        return AsWormhole(BuildAt(file, 0, at));
    }
    Craft* Ship(const Vector3& at, int32_t team = 1) {
        Craft* c = static_cast<Craft*>(BuildAt("ship.odf", team, at));
        // The speed is written straight into the engine system. A craft whose engines are of
        // another type, or which has none, is left as it was loaded.
        if (auto* engines = dynamic_cast<EngineSystem*>(c->GetSystem(SYSTEM_ENGINES)))
            engines->m_topLevelSpeed = 60.0f;
        return c;
    }
    // Asks the pointer manager by handle and never touches the object, so it can be called after
    // the wormhole has been deleted.
    static bool Gone(EntityHandle h) { return GetEntityPointerManager().Lookup(h) == nullptr; }
};

TEST_F(WormholeWorld, TheClassForcesItsEffectRadiusToZeroAndDerivesTheRates) {
    Wormhole* a = Hole(Vector3Zero);
    ASSERT_NE(a, nullptr);
    const WormholeClass& c = a->GetWormholeClass();
    EXPECT_EQ(c.m_effectRadius, 0.0f) << "a wormhole never acts on the crafts round it";
    // The open rate is the scale's way divided by the animation time: (50 - 10) / 2 s = 20 per
    // second.
    EXPECT_FLOAT_EQ(c.m_openRate, 20.0f);
    // Both coefficients are negative slopes: -3 / 2500 = -0.0012 for the speed and -1.5 / 2500 =
    // -0.0006 for the scale.
    EXPECT_FLOAT_EQ(c.m_speedCoefficient, (1.0f - 4.0f) / 2500.0f);
    EXPECT_FLOAT_EQ(c.m_scaleCoefficient, (1.0f - 2.5f) / 2500.0f);
    EXPECT_EQ(a->GetCurrentScale(), 10.0f);
    EXPECT_TRUE(a->m_kindFlags & Wormhole::KIND_WORMHOLE);
    ASSERT_NE(a->GetEntryQueue(), nullptr);
    EXPECT_STREQ(a->GetEntryQueue()->GetName(), "WormholeQueue");
    EXPECT_STREQ(a->GetExitQueue()->GetName(), "WormholeExitQueue");
}

TEST_F(WormholeWorld, PartnersAreSetBothWaysAndASecondPartnerFreesTheFirst) {
    Wormhole* a = Hole(Vector3Zero);
    Wormhole* b = Hole(Vector3(1000, 0, 0));
    Wormhole* c = Hole(Vector3(2000, 0, 0));
    a->SetPartner(b);
    EXPECT_EQ(a->GetPartner(), b);
    EXPECT_EQ(b->GetPartner(), a);
    // Giving a the new partner c has to undo the link on b's side too; otherwise b would still
    // point at a wormhole that belongs to another pair.
    a->SetPartner(c);
    EXPECT_EQ(b->GetPartner(), nullptr) << "the old partner is let go";
    EXPECT_EQ(c->GetPartner(), a);
    // Removal is requested here and a's link is checked after the Cycle, so that a is not left
    // with a pointer to a deleted partner.
    c->Remove();
    Cycle();
    EXPECT_EQ(a->GetPartner(), nullptr) << "a removed end clears the other";
}

TEST_F(WormholeWorld, OpeningTakesTheAnimationTimeAndClosingToZeroRunsAtTwentyFivePerSecond) {
    Wormhole* a = Hole(Vector3Zero);
    Wormhole* b = Hole(Vector3(1000, 0, 0));
    a->SetPartner(b);
    a->Open();
    EXPECT_EQ(b->GetState(), Wormhole::STATE_OPENING) << "the pair changes state together";
    // Nineteen steps make 1.9 s, one short of the end: 10 + 1.9 * 20 = 48, still below 50. The
    // twentieth step completes the opening.
    for (int i = 0; i < 19; ++i) a->Simulate(0.1f);
    EXPECT_EQ(a->GetState(), Wormhole::STATE_OPENING);
    EXPECT_NEAR(a->GetCurrentScale(), 10.0f + 1.9f * 20.0f, 1e-3f);
    a->Simulate(0.1f);
    // An exact comparison, although twenty steps of 0.1f add up with rounding: the final scale has
    // to be exactly 50, not merely near it.
    EXPECT_EQ(a->GetCurrentScale(), 50.0f);
    EXPECT_EQ(a->GetState(), Wormhole::STATE_OPEN) << "open after 2 s";
    // With this flag the wormhole closes down to 0 instead of the idle scale of 10, so the closing
    // rate is 25 per second and not the 20 of the opening.
    a->m_expireOnClose = true;
    a->Close();
    a->Simulate(1.0f);
    EXPECT_NEAR(a->GetCurrentScale(), 25.0f, 1e-3f) << "(50 - 0) / 2 per second";
    // Taken while the wormhole is alive. The next step marks it dead, which can still be read
    // through the pointer, and the Cycle after that deletes it.
    const EntityHandle h = a->GetHandle();
    a->Simulate(1.0f);
    EXPECT_TRUE(a->IsDead()) << "an expiring wormhole goes when closed";
    Cycle();
    EXPECT_TRUE(Gone(h));
}

TEST_F(WormholeWorld, NoAnimationTimeOpensAndClosesAtOnce) {
    Wormhole* a = Hole(Vector3Zero, "quick.odf");
    Wormhole* b = Hole(Vector3(1000, 0, 0), "quick.odf");
    a->SetPartner(b);
    a->Open();
    // A single step of any length has to reach the end scale when the animation time is 0; the
    // state must not stay at opening.
    a->Simulate(0.1f);
    EXPECT_EQ(a->GetState(), Wormhole::STATE_OPEN);
    EXPECT_EQ(a->GetCurrentScale(), 50.0f);
    a->Close();
    a->Simulate(0.1f);
    // Without the expire flag a closed wormhole returns to idle at scale 10 and can be used again.
    EXPECT_EQ(a->GetState(), Wormhole::STATE_IDLE);
    EXPECT_EQ(a->GetCurrentScale(), 10.0f);
}

TEST_F(WormholeWorld, TheCloseTimerCountsOnlyWhenPositive) {
    struct Case {
        const char* name;
        float timer;
        bool removed;
    };
    // Zero and negative timers both mean that the wormhole stays. The 0.5 s timer runs out about
    // halfway through the ten steps of 0.1 s.
    const Case cases[] = {
        {"-1 never", -1.0f, false}, {"0 never", 0.0f, false}, {"0.5 after 1 s", 0.5f, true}};
    for (const Case& c : cases) {
        Wormhole* a = Hole(Vector3Zero);
        a->m_closeTimer = c.timer;
        for (int i = 0; i < 10; ++i)
            if (!a->IsDead()) a->Simulate(0.1f);
        EXPECT_EQ(a->IsDead(), c.removed) << c.name;
        // The survivors are removed by hand, so each case starts without the wormhole of the one
        // before.
        if (!a->IsDead()) a->Remove();
        Cycle();
    }
}

TEST_F(WormholeWorld, CrafsAreRefusedByTeamEntityEnginesAndAnExitOffTheMap) {
    // These bounds take in the exit at (500, 0, 500) and leave out the 1e6 position it is moved to
    // later.
    GetTerramap().Set(0, -1000, 0, 8000, 1000, 8000);
    Wormhole* a = Hole(Vector3(100, 0, 100));
    Wormhole* b = Hole(Vector3(500, 0, 500));
    a->SetPartner(b);
    Craft* one = Ship(Vector3(200, 0, 200), 1);
    Craft* other = Ship(Vector3(250, 0, 200), 1);
    Craft* enemy = Ship(Vector3(300, 0, 200), 2);
    // The second argument says whether the exit counts. With true the partner must exist and lie
    // on the map; with false the exit's place is not held against the craft.
    EXPECT_TRUE(a->CanBeUsedBy(*one, true));
    a->m_ownerTeam = 2;
    EXPECT_FALSE(a->CanBeUsedBy(*one, true)) << "team 2 only";
    EXPECT_TRUE(a->CanBeUsedBy(*enemy, true));
    // A team of -1 lifts the team limit, as an entity handle of 0 lifts the entity limit further
    // down. Each limit is cleared before the next is tried, so a refusal has one cause.
    a->m_ownerTeam = -1;
    a->m_ownerEntity = one->GetHandle();
    EXPECT_TRUE(a->CanBeUsedBy(*one, true));
    EXPECT_FALSE(a->CanBeUsedBy(*other, true)) << "one entity only, even of the right team";
    a->m_ownerEntity = 0;
    // This craft's engines stay out from here on, so the exit checks below use the other craft,
    // whose engines still work.
    one->SetSystemPermanentlyDisabled(SYSTEM_ENGINES, true);
    EXPECT_FALSE(a->CanBeUsedBy(*one, false)) << "engines out";
    b->SetPosition(Vector3(1e6f, 0, 1e6f));
    EXPECT_FALSE(a->CanBeUsedBy(*other, true)) << "the exit is off the map";
    EXPECT_TRUE(a->CanBeUsedBy(*other, false));
    a->SetPartner(nullptr);
    EXPECT_FALSE(a->CanBeUsedBy(*other, true)) << "no partner, no exit";
}

TEST_F(WormholeWorld, ADeadDependencyClosesBothEndsOnceAndRemovesThem) {
    Wormhole* a = Hole(Vector3Zero);
    Wormhole* b = Hole(Vector3(1000, 0, 0));
    a->SetPartner(b);
    Craft* yard = Ship(Vector3(3000, 0, 0));
    // Only a is given the dependency. That b goes as well shows that the closing passes through
    // the pair.
    a->m_deleteBuddyHandle = yard->GetHandle();
    const EntityHandle ha = a->GetHandle(), hb = b->GetHandle();
    // While the dependency is alive a cycle must leave the wormhole idle.
    Cycle();
    EXPECT_EQ(a->GetState(), Wormhole::STATE_IDLE);
    yard->Remove();
    // At most 90 cycles of 0.1 s, or 9 s, so a pair that never closes fails the checks below
    // instead of hanging the test.
    for (int i = 0; i < 30 * 3 && !(Gone(ha) && Gone(hb)); ++i) {
        Cycle(0.1f);
        // The handle is looked up before a is used, since a may have been deleted in this very
        // cycle.
        if (!Gone(ha) && i > 0) {
            EXPECT_NE(a->GetState(), Wormhole::STATE_OPENING) << "a closing pair is not opened again";
        }
    }
    EXPECT_TRUE(Gone(ha));
    EXPECT_TRUE(Gone(hb));
}

TEST_F(WormholeWorld, HeldCraftsLeaveOneAStepWhenEveryQueueIsEmpty) {
    Wormhole* a = Hole(Vector3Zero);
    Wormhole* b = Hole(Vector3(3000, 0, 0));
    a->SetPartner(b);
    Craft* first = Ship(Vector3(500, 0, 0));
    Craft* second = Ship(Vector3(600, 0, 0));
    // Stuffing a craft moves it to x = -10000 and starts the opening of an idle pair, so no Open
    // call is needed here.
    a->StuffCraft(*first);
    a->StuffCraft(*second);
    ASSERT_NE(a->GetHold(), nullptr);
    EXPECT_EQ(a->GetHold()->size(), 2u);
    EXPECT_EQ(first->GetPosition().x, -10000.0f) << "held out of the world";
    EXPECT_EQ(a->GetState(), Wormhole::STATE_OPENING);
    // Open: one leaves a step, put at the wormhole. (The fixture's crafts
    // have no behaviour process, so no queue takes them.)
    while (a->GetState() != Wormhole::STATE_OPEN) a->Simulate(0.1f);
    // The step that reached the open state let nobody out: one further step brings the hold from
    // two crafts to one. They leave in the order they were put in.
    a->Simulate(0.1f);
    ASSERT_NE(a->GetHold(), nullptr);
    EXPECT_EQ(a->GetHold()->size(), 1u);
    // The craft appears at this end, x = 0, and not at the partner's 3000.
    EXPECT_EQ(first->GetPosition().x, a->GetPosition().x);
    EXPECT_EQ(second->GetPosition().x, -10000.0f);
    a->Simulate(0.1f);
    // The hold is freed with its last craft, so its pointer is fetched again for each check and
    // not kept.
    EXPECT_EQ(a->GetHold(), nullptr) << "the emptied hold is freed";
    EXPECT_EQ(second->GetPosition().x, a->GetPosition().x);
    a->Simulate(0.1f);
    EXPECT_EQ(a->GetState(), Wormhole::STATE_CLOSING) << "nothing left: the pair closes";
}

TEST_F(WormholeWorld, ASavedGameKeepsTheStateAndABadStateIsRefused) {
    Wormhole* a = Hole(Vector3Zero);
    Wormhole* b = Hole(Vector3(1000, 0, 0));
    a->SetPartner(b);
    a->SetName("Gate_West");
    a->m_ownerTeam = 2;
    a->Open();
    // Half a second into the opening the scale is 10 + 0.5 * 20 = 20, a value that neither a fresh
    // nor a fully open wormhole has.
    a->Simulate(0.5f);
    const std::string path = (m_tree.Root() / "hole.sav").string();
    {
        // The inner block destroys the writer before the file is opened for reading.
        FileWriterDisk w(path);
        w.SetSavedGame(true);
        ASSERT_TRUE(a->Save(w));
    }
    {
        FileReader r(path);
        // The reader is told by hand that this is a saved game and which version it has, as the
        // file holds just one wormhole's record.
        r.SetSavedGame(true);
        r.SetVersion(kSaveCurrentVersion);
        Wormhole* copy = Hole(Vector3(50, 0, 0));
        ASSERT_TRUE(copy->Load(r));
        EXPECT_EQ(copy->GetState(), Wormhole::STATE_OPENING);
        EXPECT_FLOAT_EQ(copy->GetCurrentScale(), a->GetCurrentScale());
        EXPECT_EQ(copy->m_ownerTeam, 2);
        EXPECT_STREQ(copy->GetWormholeName(), "Gate_West");
    }
    // A state outside 0..3 in the text is refused with a line.
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t at = text.find("m_wormHoleState");
    ASSERT_NE(at, std::string::npos);
    // The search for the digit starts at the equals sign, so the state's own value is hit. One
    // character replaces another and the rest of the text stays as saved.
    const size_t digit = text.find_first_of("0123456789", text.find('=', at));
    text[digit] = '7';
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    // The capture starts before the load so that the refusal's line is in it, and it is finished
    // before the text is searched.
    LogCapture log;
    Wormhole* bad = Hole(Vector3(60, 0, 0));
    FileReader r(path);
    r.SetSavedGame(true);
    r.SetVersion(kSaveCurrentVersion);
    EXPECT_FALSE(bad->Load(r));
    // A refused load leaves the idle state of a new wormhole; the 7 never reaches the object.
    EXPECT_EQ(bad->GetState(), Wormhole::STATE_IDLE);
    const std::string logged = log.Finish();
    EXPECT_NE(logged.find("m_wormHoleState"), std::string::npos) << logged;
}

}  // namespace
