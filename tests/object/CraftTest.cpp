// Crafts: the craft list and grid, names drawn from the class, the order of
// the simulation steps, and the command-kind queries.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "object/Craft.h"
#include "object/CraftServices.h"
#include "net/NetOrderServices.h"
#include "object/ObjectFixture.h"
#include "object/ShipSystem.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "rules/ScannerGrid.h"
#include "rules/Team.h"
#include "support/LogCapture.h"
#include "net/AiCmdInfo.h"

namespace {

// The service hooks and the overrides below write to this one log, so their entries interleave in
// the order in which Simulate reaches them.
std::vector<std::string>& Steps() { return StepLog(); }

// A craft that records the steps a test watches.
class RecordingCraft : public Craft {
public:
    RecordingCraft(CraftClass& c, bool outside) : Craft(c, outside) {}
    // Logged on request, because Simulate runs PostBuild again as one of its steps. The dying half
    // of the order test switches it off, which leaves StartDying and DyingTick at index 2.
    void PostBuild() override {
        if (record) Steps().push_back("PostBuild");
        Craft::PostBuild();
    }
    // Each override logs before it calls the base, so a step started from inside the base call
    // appears after its caller.
    void StartDying() override {
        Steps().push_back("StartDying");
        Craft::StartDying();
    }
    void DyingTick(float dt) override {
        Steps().push_back("DyingTick");
        Craft::DyingTick(dt);
    }
    void FinishDying() override {
        Steps().push_back("FinishDying");
        Craft::FinishDying();
    }
    void CheckOutOfBounds() override {
        Steps().push_back("CheckOutOfBounds");
        Craft::CheckOutOfBounds();
    }
    bool record = false;

protected:
    void SimulateGameObject(float dt) override {
        Steps().push_back("GameObject::Simulate");
        Craft::SimulateGameObject(dt);
    }
};

// Answers as a planet while using a plain test class record, which is enough to drive the planet
// branches of the command queries.
class Planet : public TestObject {
public:
    using TestObject::TestObject;
    bool IsPlanet() const override { return true; }
};

// The service lambdas read these at call time, so a test can change the answer halfway through.
// SetUp restores the first two; the box stays the same in all tests here.
bool g_singlePlayer = true;
int32_t g_localTeam = 1;
Vector3 g_boxMin(-1000, -1000, -1000), g_boxMax(1000, 1000, 1000);

class CraftWorld : public ObjectWorld {
protected:
    // three.odf has engines and three names, few enough to use up. still.odf sets no engines, for
    // the refusals. many.odf has thirty names, N0 to N29, to reach past the online limit. The logo
    // list runs parallel to the names: index 0 has a texture name, index 1 has b.txt, which is
    // refused.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        std::string many = "possibleCraftNames =";
        for (int i = 0; i < 30; ++i) many += " \"N" + std::to_string(i) + "\"";
        return {
            {"odf/ships/three.odf",
             "classLabel = \"craft\"\nhasEngines = 1\nenginesLevel = 900\npossibleCraftNames = \"A\" \"B\" "
             "\"C\"\n"
             "logoFileNames = \"a.tga\" \"b.txt\"\nmaximumCrew = 5\n"},
            {"odf/ships/still.odf", "classLabel = \"craft\"\npossibleCraftNames = \"Rock\"\n"},
            {"odf/ships/many.odf", "classLabel = \"craft\"\nrace = \"sorvani\"\n" + many + "\n"},
        };
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        // The services are global, so they go back to their defaults before the hooks are
        // installed. A hook left by one test would otherwise fire in the next; TearDown clears
        // them for the same reason.
        GetCraftServices() = CraftServices();
        g_singlePlayer = true;
        g_localTeam = 1;
        GetCraftServices().isSinglePlayerMission = [] { return g_singlePlayer; };
        GetGameObjectServices().localPlayerTeam = [] { return g_localTeam; };
        GetGameObjectServices().mapBox = [](Vector3& lo, Vector3& hi) {
            lo = g_boxMin;
            hi = g_boxMax;
            return true;
        };
    }
    void TearDown() override {
        GetCraftServices() = CraftServices();
        ObjectWorld::TearDown();
    }
    CraftClass& Class(const char* file) {
        return *static_cast<CraftClass*>(GameObjectClass::BuildRuntimeClassByName(file));
    }
    // Builds through the class, as the game does, with the position in row 3 of the matrix. The
    // last argument is the fleet index; -1 leaves the craft outside any fleet.
    Craft* Build(const char* file, int32_t team = 1, const Vector3& at = Vector3Zero) {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        return static_cast<Craft*>(Class(file).BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1));
    }
    // The class's BuildObject would make a plain Craft, so the recording one is put together by
    // hand: built, placed, post-built and then given its team. The log may hold entries from this,
    // so a test clears it before it measures.
    RecordingCraft* BuildRecording(const char* file, int32_t team = 1) {
        RecordingCraft* c = NewPooledObject<RecordingCraft>(Class(file), false);
        c->Build();
        c->InitTransform(Matrix34Identity);
        c->PostBuild();
        c->InitTeam(team);
        return c;
    }
    // The query returns a chain of grid entries joined by resultLink. A null head means that
    // nothing was found.
    static bool Found(const Vector3& p, float r, const Craft* craft) {
        for (ScannerGridEntry* e = Craft::FindCraftsInSphere(p, r); e; e = e->resultLink)
            if (e->owner == craft) return true;
        return false;
    }
};

TEST_F(CraftWorld, CraftsJoinTheListAndGridAndFollowTheirMoves) {
    Craft* a = Build("three.odf", 1, Vector3(100, 0, 0));
    Craft* b = Build("three.odf", 2, Vector3(-800, 0, 0));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->IsCraft());
    ASSERT_EQ(Craft::GetCraftList().size(), 2u);
    EXPECT_EQ(Craft::GetCraftList()[0], a);
    EXPECT_TRUE(Found(Vector3(100, 0, 0), 5.0f, a));
    EXPECT_TRUE(Found(Vector3(-800, 0, 0), 5.0f, b));
    EXPECT_FALSE(Found(Vector3(100, 0, 0), 5.0f, b));
    Matrix34 t = Matrix34Identity;
    t.SetRow(3, Vector3(600, 0, 600));
    // The move has to take the grid entry along. A stale entry would still answer at x = 100, and
    // that is what the second query rules out.
    a->SetTransform(t);
    EXPECT_TRUE(Found(Vector3(600, 0, 600), 5.0f, a));
    EXPECT_FALSE(Found(Vector3(100, 0, 0), 5.0f, a));
    EXPECT_EQ(Craft::CountCraftsOfTeam(1), 1);

    // A craft made outside the lockstep is listed but not in the grid, and
    // takes no name use.
    Craft* preview = static_cast<Craft*>(Class("three.odf").NewObject(true));
    EXPECT_EQ(preview->GetCraftGridEntry(), nullptr);
    EXPECT_EQ(Craft::GetCraftList().size(), 3u);
    // The uses are summed because the draw is random: a and b hold two names, whichever they are.
    // The sum must still be 2 after the preview is deleted, since it has no use of its own to give
    // back.
    int32_t uses = 0;
    for (int32_t i = 0; i < 3; ++i) uses += Class("three.odf").NameUsesAt(i);
    EXPECT_EQ(uses, 2);
    delete preview;
    uses = 0;
    for (int32_t i = 0; i < 3; ++i) uses += Class("three.odf").NameUsesAt(i);
    EXPECT_EQ(uses, 2);
}

TEST_F(CraftWorld, NamesDifferWhileFreeAndRemovingOneFreesIt) {
    CraftClass& c = Class("three.odf");
    std::vector<Craft*> crafts;
    std::set<std::string> names;
    // Three names for three crafts: each draw must avoid the names in use, so the set reaches 3
    // whatever the random numbers are.
    for (int i = 0; i < 3; ++i) {
        crafts.push_back(Build("three.odf"));
        names.insert(crafts.back()->GetCraftName());
    }
    EXPECT_EQ(names.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(c.NameUsesAt(i), 1);
    // All in use: the draw stands.
    Craft* fourth = Build("three.odf");
    EXPECT_EQ(c.NameUsesAt(fourth->GetNameIndex()), 2);

    // A reset from the class draws again without keeping its old use.
    fourth->ResetFromClass();
    int32_t uses = 0;
    for (int32_t i = 0; i < 3; ++i) uses += c.NameUsesAt(i);
    // Four crafts hold four uses. Had the reset kept the old use as well as the new one, the sum
    // would be 5.
    EXPECT_EQ(uses, 4);

    // Removing the middle one keeps the others' order and frees its name.
    const int32_t freed = crafts[1]->GetNameIndex();
    crafts[1]->Remove();
    Cycle();
    ASSERT_EQ(Craft::GetCraftList().size(), 3u);
    EXPECT_EQ(Craft::GetCraftList()[0], crafts[0]);
    EXPECT_EQ(Craft::GetCraftList()[1], crafts[2]);
    EXPECT_EQ(Craft::GetCraftList()[2], fourth);
    // The fourth craft shares a name with one of the first three. If that is the freed name, one
    // use remains; otherwise it falls to 0.
    EXPECT_EQ(c.NameUsesAt(freed), freed == fourth->GetNameIndex() ? 1 : 0);
}

TEST_F(CraftWorld, ACollidingDrawTakesTheFirstFreeIndexAndALoadedIndexIsKept) {
    CraftClass& c = Class("three.odf");
    Craft* a = Build("three.odf");
    a->assign_craft_name(false, 1, false);  // an explicit index is taken as it is
    EXPECT_EQ(a->GetNameIndex(), 1);
    EXPECT_STREQ(a->GetCraftName(), "B");
    EXPECT_EQ(c.NameUsesAt(1), 1);
    // Its earlier index was released when it changed.
    EXPECT_EQ(c.NameUsesAt(0) + c.NameUsesAt(2), 0);
    Craft* b = Build("three.odf");
    // b drew 0 or 2, since a holds 1. The answer is 0 in both cases only if b's own use is given
    // back before the search; a b that held 0 would otherwise be sent on to 2.
    b->assign_craft_name(false, 1, false);  // collides: the first free index
    EXPECT_EQ(b->GetNameIndex(), 0);
    b->assign_craft_name(true, 1, false);  // loaded: kept though in use
    EXPECT_EQ(b->GetNameIndex(), 1);
    // a and b now share index 1, and the 0 that b held has gone back.
    EXPECT_EQ(c.NameUsesAt(1), 2);
    EXPECT_EQ(c.NameUsesAt(0), 0);
    // A rename to a custom text leaves the class's names.
    b->SetCraftName(std::string(300, 'x').c_str());
    EXPECT_EQ(b->GetNameIndex(), -1);
    EXPECT_EQ(std::string(b->GetCraftName()).size(), kMaxCraftNameText);
    EXPECT_EQ(c.NameUsesAt(1), 1);
    b->SetCraftName("c");  // a class name, any case
    EXPECT_EQ(b->GetNameIndex(), 2);
    b->SetCraftName("");
    EXPECT_EQ(b->GetNameIndex(), 2);
    // The logo goes with the index: a texture name, or a warning.
    EXPECT_EQ(a->GetLogoFile(), "");
    LogCapture capture;
    // The loaded form takes the index as given, so the logo checks don't depend on which names
    // happen to be free.
    a->assign_craft_name(true, 0, false);
    EXPECT_EQ(a->GetLogoFile(), "a.tga");
    a->assign_craft_name(true, 1, false);
    EXPECT_NE(capture.Finish().find("Could not locate the logo texture file b.txt."), std::string::npos);
    EXPECT_EQ(a->GetLogoFile(), "");
}

TEST_F(CraftWorld, Race3OutsideMissionsDrawsAmongTheFirstNames) {
    m_tree.Write("odf/other/race_t.odf", "name = \"sorvani\"\n");
    ItemCacheRebuild();
    Race race((ParameterDB("race_t.odf")));
    // The draw limit goes by raceId, so the id is forced here whatever the race file gives.
    race.raceId = 3;
    Craft* c = Build("many.odf");
    c->m_race = &race;
    g_singlePlayer = false;
    std::set<int32_t> drawn;
    // Index -1 asks for a random draw. Each call releases the name before it, so one craft can
    // draw 300 times without using up the list.
    for (int i = 0; i < 300; ++i) {
        c->assign_craft_name(false, -1, false);
        drawn.insert(c->GetNameIndex());
    }
    // The set is ordered, so its last element is the highest index drawn. More than five different
    // values show that the draw really varies below the limit.
    EXPECT_LT(*drawn.rbegin(), cfg_MPCraftNameSize);
    EXPECT_GT(drawn.size(), 5u);
    // A single-player mission draws among them all.
    g_singlePlayer = true;
    for (int i = 0; i < 300; ++i) {
        c->assign_craft_name(false, -1, false);
        drawn.insert(c->GetNameIndex());
    }
    // The set still holds the first round, whose indices are all below the limit. An index at or
    // above it can therefore only come from the single-player draws.
    EXPECT_GE(*drawn.rbegin(), cfg_MPCraftNameSize);
    // race is a local that dies before the craft does, so the craft must not keep pointing at it.
    c->m_race = nullptr;
}

TEST_F(CraftWorld, SimulateRunsItsStepsInOrder) {
    std::vector<std::string>& s = Steps();
    GetCraftServices().controlTick = [](Craft&, float) { Steps().push_back("controlTick"); };
    GetCraftServices().systemEffectsFollow = [](Craft&) { Steps().push_back("systemEffects"); };
    GetCraftServices().sendDirectControlOff = [](Craft& c) {
        Steps().push_back("directControlOff " + std::to_string(c.GetTeam()));
    };
    RecordingCraft* c = BuildRecording("three.odf");
    c->record = true;
    c->m_mirror = true;  // mirrored, not the focus: the team's machine sends the off order
    s.clear();
    // 0.05 is less than the 0.1 step, so the timer runs out within this Simulate. The flag starts
    // true so that a false afterwards proves the test was made.
    c->m_warpSuppressionTimer = 0.05f;
    c->m_warpSuppressed = true;
    c->Simulate(0.1f);
    const std::vector<std::string> expected = {"controlTick",   "directControlOff 1",   "PostBuild",
                                               "systemEffects", "GameObject::Simulate", "CheckOutOfBounds"};
    EXPECT_EQ(s, expected);
    // The suppression test ran (nothing near: no suppression) and waits again.
    EXPECT_FALSE(c->m_warpSuppressed);
    EXPECT_FLOAT_EQ(c->m_warpSuppressionTimer, cfg_WARP_SUPRESSION_TIMER);
    // Another team's mirrored craft sends nothing here.
    g_localTeam = 2;
    s.clear();
    c->Simulate(0.1f);
    EXPECT_EQ(std::count(s.begin(), s.end(), "directControlOff 1"), 0);
    g_localTeam = 1;

    // Destroyed: StartDying, then ticks, then FinishDying without the
    // game-object step.
    c->m_mirror = false;
    c->record = false;
    c->SetDying(true);
    s.clear();
    c->Simulate(0.1f);
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(s[2], "StartDying");
    EXPECT_EQ(s[3], "GameObject::Simulate");
    // Less time than one step: this Simulate still runs DyingTick and uses the time up, and the
    // next one finds none left and calls FinishDying.
    c->m_dyingTimeLeft = 0.05f;
    s.clear();
    c->Simulate(0.1f);
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s[2], "DyingTick");
    s.clear();
    c->Simulate(0.1f);
    // The whole list is compared, so this also shows that neither GameObject::Simulate nor
    // CheckOutOfBounds follows FinishDying.
    const std::vector<std::string> finished = {"controlTick", "systemEffects", "FinishDying"};
    EXPECT_EQ(s, finished);
    EXPECT_TRUE(c->IsDead());
}

TEST_F(CraftWorld, TheOutOfBoundsWarningComesOnceUntilReEntry) {
    // Static, so the hook can count into it without a capture. It is set to zero separately
    // because a static keeps its value if the test runs again in one process.
    static int warnings = 0;
    warnings = 0;
    GetCraftServices().chatLine = [](const char* text, float r, float g, float b) {
        EXPECT_STREQ(text, "OUTOFBOUNDS_NEAR_MAP_EDGE");
        EXPECT_EQ(r + g + b, 2.0f);
        ++warnings;
    };
    Craft* c = Build("three.odf");
    c->m_IsCurrentlyFocusEntity = 1;
    // Moves the craft below the Craft level: it sets the entity's transform, writes the cached
    // position from the sphere's centre by hand and then runs the check alone. The scanner grid
    // isn't updated by this. The box ends at 1000, so 1500 and 1600 are outside and 0 is inside.
    const auto at = [&](float x) {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, Vector3(x, 0, 0));
        c->Entity::SetTransform(t);
        Matrix34::TransformPoint(const_cast<Vector3&>(c->GetPosition()), c->GetSphere().centre, t);
        c->CheckOutOfBounds();
    };
    at(1500);
    at(1600);
    EXPECT_EQ(warnings, 1);
    // Coming back inside clears the flag, so the next crossing warns again.
    at(0);
    at(1500);
    EXPECT_EQ(warnings, 2);
    // Not the focus: no warning, but the flag is set all the same.
    c->m_IsCurrentlyFocusEntity = 0;
    at(0);
    at(1500);
    c->m_IsCurrentlyFocusEntity = 1;
    // The craft gains the focus while already outside. The flag set during the silent crossing
    // holds the warning back, and the count stays at 2.
    at(1600);
    EXPECT_EQ(warnings, 2);
}

TEST_F(CraftWorld, OnlyTheLocalFocusCraftAtRestPlaysTheBridgeSound) {
    static int sounds = 0;
    sounds = 0;
    GetCraftServices().playSoundGroup = [](const char* group) {
        EXPECT_STREQ(group, "VX_GRP_CND_BridgeAmbients");
        ++sounds;
    };
    Craft* c = Build("three.odf");
    c->m_IsCurrentlyFocusEntity = 1;
    c->m_velocity = Vector3(0, 0, 1);
    // Ten seconds in motion, far longer than the wait tested below, must stay silent.
    for (int i = 0; i < 100; ++i) c->Simulate(0.1f);
    EXPECT_EQ(sounds, 0);
    c->m_velocity = Vector3Zero;
    c->m_idleSoundClock = 0.0f;
    // Nineteen steps bring the clock to 1.9 s without a sound, and the next takes it to 2.01 s.
    // The last step is 0.11 so that rounding in the sum can't leave it just short of two seconds.
    for (int i = 0; i < 19; ++i) c->Simulate(0.1f);
    EXPECT_EQ(sounds, 0);
    c->Simulate(0.11f);
    EXPECT_EQ(sounds, 1);
    // Another player's focus craft stays silent here.
    Craft* other = Build("three.odf", 2);
    other->m_IsCurrentlyFocusEntity = 1;
    // The clock is far past the wait, and the craft is in focus and at rest, so its team is what
    // keeps it silent.
    other->m_idleSoundClock = 100.0f;
    other->Simulate(0.1f);
    EXPECT_EQ(sounds, 1);
}

TEST_F(CraftWorld, CommandKindQueries) {
    Craft* c = Build("three.odf");
    Craft* still = Build("still.odf");
    const ModeInfo kind = [] {
        ModeInfo m;
        m.m_modeType = Craft::kRequestKind;
        return m;
    }();
    // Asks for the answer to a click on the origin with command kind k, working on a copy so that
    // kind stays a clean template.
    const auto point = [&](const Craft* craft, int32_t k, bool ctrl) {
        ModeInfo m = kind;
        m.m_commandKind = k;
        return craft->DefaultCommandForPoint(m, Vector3Zero, ctrl);
    };
    EXPECT_EQ(point(c, CMD_DEFAULT, true), CMD_GO_WARP);
    EXPECT_EQ(point(c, CMD_DEFAULT, false), CMD_GO);
    EXPECT_EQ(point(still, CMD_DEFAULT, true), 0);
    ASSERT_NE(c->GetSystem(SYSTEM_ENGINES), nullptr);
    c->SetSystemPermanentlyDisabled(SYSTEM_ENGINES, true);
    // Bit 0x4000 marks a refused command, as the k | 0x4000 loop below spells out. An answer of 0
    // means that no command applies at all.
    EXPECT_EQ(point(c, CMD_DEFAULT, false), 0x4005);
    c->SetSystemPermanentlyDisabled(SYSTEM_ENGINES, false);
    EXPECT_EQ(point(still, CMD_GO_WOK, false), 0x4009);
    EXPECT_EQ(point(c, CMD_TRANSPORT_SPECIAL, false), 0x4024);
    EXPECT_EQ(point(c, CMD_DOCK, false), 0x4016);
    EXPECT_EQ(point(c, CMD_GUARD, false), 0);
    {
        // A blocked point refuses the move of a craft with engines only.
        CraftPlannerServices saved = GetCraftPlannerServices();
        GetCraftPlannerServices().isPointFree = [](const Vector3&) { return false; };
        for (int32_t k : {CMD_GO, CMD_ATTACK, CMD_PATROL, CMD_SET_RALLY_POINT}) {
            EXPECT_EQ(point(c, k, false), k | 0x4000) << k;
            // The craft without engines gets the kind back unmarked: the blocked-point test
            // applies to crafts that have engines.
            EXPECT_EQ(point(still, k, false), k) << k;
        }
        GetCraftPlannerServices() = saved;
    }
    {
        // The interface's Ctrl reaches a click on a friendly object.
        Craft* friendly = Build("three.odf");
        ModeInfo standard = kind;
        standard.m_commandKind = CMD_DEFAULT;
        EXPECT_EQ(c->DefaultCommandForObject(standard, *friendly, true), CMD_GO_WARP);
        EXPECT_EQ(c->DefaultCommandForObject(standard, *friendly, false), CMD_GO);
    }

    ModeInfo attack = kind;
    attack.m_commandKind = CMD_ATTACK;
    EXPECT_EQ(c->DefaultCommandForObject(attack, *c, false), 0);  // itself
    EXPECT_EQ(c->DefaultCommandForObject(attack, *still, false), CMD_ATTACK);

    Planet* planet = NewPooledObject<Planet>(*GameObjectClass::BuildRuntimeClassByName("testa.odf"), false);
    planet->Build();
    // A planet can't be attacked, and the answer is a marked refusal rather than the plain 0 given
    // for the craft itself.
    EXPECT_EQ(c->DefaultCommandForObject(attack, *planet, false), 0x400A);
    c->GetSystem(SYSTEM_ENGINES)->m_health = 100.0f;  // not destroyed
    ModeInfo dock = kind;
    dock.m_commandKind = CMD_DOCK;
    EXPECT_EQ(c->DefaultCommandForObject(dock, *planet, false), CMD_DOCK);
    EXPECT_EQ(still->DefaultCommandForObject(dock, *planet, false), 0x4016);  // no engines
    // Zero health counts as destroyed, and docking is then refused just as for the craft that has
    // no engines at all.
    c->GetSystem(SYSTEM_ENGINES)->m_health = 0.0f;                            // destroyed
    EXPECT_EQ(c->DefaultCommandForObject(dock, *planet, false), 0x4016);

    // The engines of c are still at zero health from the dock check. Having the system is enough
    // here, working or not; still has none and is refused.
    EXPECT_TRUE(c->CanAcceptCommand(CMD_GO));
    EXPECT_FALSE(still->CanAcceptCommand(CMD_GO));
    EXPECT_FALSE(c->CanAcceptCommand(CMD_SPECIAL_ATTACK));
    // The crew must exceed TRANSPORTER_MAX: exactly that many is refused, one more is accepted.
    c->m_curCrew = static_cast<float>(TRANSPORTER_MAX);
    EXPECT_FALSE(c->CanAcceptCommand(CMD_TRANSPORT));
    c->m_curCrew = static_cast<float>(TRANSPORTER_MAX) + 1.0f;
    EXPECT_TRUE(c->CanAcceptCommand(CMD_TRANSPORT));
    // The crew is still large enough, so the state alone now blocks the transport.
    c->dorvathState = true;
    EXPECT_FALSE(c->CanAcceptCommand(CMD_TRANSPORT));
    EXPECT_FALSE(c->CanAcceptCommand(CMD_DECOMMISSION));
    // Compares a value with the craft's present setting for that command. A move is not a setting,
    // so CMD_GO gives false even for 0.
    EXPECT_TRUE(c->IsCommandSettingCurrent(CMD_WEAPON_AUTONOMY, 2));
    EXPECT_FALSE(c->IsCommandSettingCurrent(CMD_TACTICS, 2));
    EXPECT_FALSE(c->IsCommandSettingCurrent(CMD_GO, 0));
}

}  // namespace

namespace {

TEST_F(CraftWorld, TheRenameOrderReachesTheCraftOfItsHandle) {
    Craft* c = Build("three.odf");
    ASSERT_NE(GetNetOrderServices().setCraftName, nullptr);
    // The format characters must come through as plain text. A name passed on as a format string
    // would be altered, or worse.
    GetNetOrderServices().setCraftName(c->GetHandle(), "Zed %s%n");
    EXPECT_STREQ(c->GetCraftName(), "Zed %s%n");
    EXPECT_EQ(c->GetNameIndex(), -1);
    // Bit 15 is the lowest bit of the handle's generation. Flipping it names the same slot with
    // another generation, so the lookup fails and the name stays.
    GetNetOrderServices().setCraftName(c->GetHandle() ^ 0x8000u, "Other");  // no such craft
    EXPECT_STREQ(c->GetCraftName(), "Zed %s%n");
}

}  // namespace

namespace {

// The team layer's craft lists follow the crafts through the craft code's
// fleet index: live crafts only, in fleet order, planets and plain objects left out.
TEST_F(CraftWorld, TeamCraftListsKeepLiveCraftsInFleetOrder) {
    InstallTeamHooks();
    CreateTeams();
    auto build = [this](int32_t team, int32_t fleetIndex) {
        return static_cast<Craft*>(
            Class("three.odf")
                .BuildObject(Matrix34Identity, team, 0, nullptr, false, 0, 0.0f, 2, fleetIndex));
    };
    // Built out of order on purpose: the list must follow the fleet index and not the order of
    // building. The craft without an index comes last.
    Craft* second = build(2, 1);
    Craft* first = build(2, 0);
    Craft* loose = build(2, -1);
    Craft* other = build(3, 0);
    TestObject* plain = Make("testa.odf", "plain", 2);
    ASSERT_TRUE(second && first && loose && other && plain);
    const std::vector<uint32_t> expected = {first->GetHandle(), second->GetHandle(), loose->GetHandle()};
    EXPECT_EQ(GetTeam(2)->GetCraftList(), expected);
    // One more than the highest index in use, here 1 + 1. The -1 of loose doesn't count, and a
    // team without crafts starts at 0.
    EXPECT_EQ(GetTeam(2)->GetNextFleetIndex(), 2);
    EXPECT_EQ(GetTeam(3)->GetCraftList(), std::vector<uint32_t>{other->GetHandle()});
    EXPECT_EQ(GetTeam(1)->GetNextFleetIndex(), 0);

    // A craft that leaves its team leaves the list; a new fleet index goes on
    // from the highest one left.
    first->ChangeTeamAndStop(3, false);
    EXPECT_EQ(GetTeam(2)->GetCraftList(), (std::vector<uint32_t>{second->GetHandle(), loose->GetHandle()}));
    EXPECT_EQ(GetTeam(3)->GetCraftList(), (std::vector<uint32_t>{first->GetHandle(), other->GetHandle()}));
    EXPECT_EQ(GetTeam(3)->GetNextFleetIndex(), 1);

    // A handle whose craft is gone is tidied away.
    const uint32_t goneHandle = second->GetHandle();
    // A handle with generation 0, which no live object has. TidyCraftList drops it and keeps
    // second, whose handle is still good.
    GetTeam(2)->AddCraftHandle(0x80001234u, 0);
    GetTeam(2)->TidyCraftList();
    EXPECT_EQ(GetTeam(2)->GetCraftList(), (std::vector<uint32_t>{goneHandle, loose->GetHandle()}));
    DestroyTeams();
}

TEST_F(CraftWorld, FleetIndexAndTheVoiceBlink) {
    Craft* c = Build("three.odf", 1);
    EXPECT_EQ(c->GetFleetIndex(), -1);
    c->SetFleetIndex(4);
    EXPECT_EQ(c->GetFleetIndex(), 4);
    c->ClearFleet();
    EXPECT_EQ(c->GetFleetIndex(), -1);
    c->SetFleetIndex(2);
    c->LeaveFleetAndCommands();
    EXPECT_EQ(c->GetFleetIndex(), -1);
    c->SetFleetIndex(3);
    c->SetTeam(2);  // a new team leaves the fleet
    EXPECT_EQ(c->GetFleetIndex(), -1);

    // Fresh for 2048 ms, blinking on a 256 ms rhythm from the base.
    c->StampVoiceTime(100000);
    EXPECT_TRUE(c->RecentlySpokeBlink(100000));
    // The sprite is on while bit 8 of the time since the base is clear: 255 is on, 256 off, 512 on
    // again. At 2048 the bit is clear too, so that false comes from the line having expired.
    EXPECT_TRUE(c->RecentlySpokeBlink(100255));
    EXPECT_FALSE(c->RecentlySpokeBlink(100256));
    EXPECT_TRUE(c->RecentlySpokeBlink(100512));
    EXPECT_FALSE(c->RecentlySpokeBlink(100000 + 2048));
    // A second line soon after keeps the rhythm.
    Craft* d = Build("three.odf", 1);
    // 700 ms after the first base, the new base is moved back to a whole 512 ms period: 100000 +
    // 512. With a base of its own at 100700, both answers below would be reversed: 100 ms on, 324
    // ms off.
    d->StampVoiceTime(100700);
    EXPECT_FALSE(d->RecentlySpokeBlink(100800));  // 100800 - 100512 = 288: bit 8 set
    EXPECT_TRUE(d->RecentlySpokeBlink(101024));
}

}  // namespace
