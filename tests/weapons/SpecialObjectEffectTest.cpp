// Special-object effects on crafts of the test's files: the registry and the
// saved list, plain and timed lifetimes, boarding fights, shared vision,
// nested team changes and the scrambled interface; what a boarded planet
// leaves in the debriefing statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "WeaponsFixture.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/WorldEffectHooks.h"
#include "rules/Team.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "terrain/DebriefingData.h"
#include "terrain/Planet.h"
#include "terrain/TerrainWiring.h"
#include "weapons/SpecialObjectEffectKinds.h"

namespace {

// Drives special-object effects on crafts and planets built from small object files and checks
// what they leave behind. A test makes an effect with new, whose constructor links it to the
// victim's own list and to the global list, then steps time with Pass until the effect ends. Save
// and Load send the global list through a file in text or binary form. Hooks, teams and the effect
// list are shared by the whole process, so SetUp installs what the tests need and TearDown clears
// the effects before the crafts and teams go.
struct EffectWorld : WeaponsWorld {
    std::vector<std::pair<std::string, std::string>> WeaponFiles() override {
        // The crew limit of 20 matters later: a friendly party of 5 joining 18 crew fills the ship
        // to 20 and sends 3 back.
        const std::string ship = "classLabel = \"craft\"\nhasWeapons = 1\nhasShields = 1\nmaximumCrew = 20\n";
        return {
            {"odf/ships/frigate.odf", ship},
            {"odf/ships/base.odf", ship + "is_starbase = 1\n"},
            {"odf/stations/terran.odf", "classLabel = \"planet\"\nradius = 700\n"},
        };
    }
    void SetUp() override {
        // A fatal failure in the base set-up returns here, so no teams or hooks are put on a
        // half-built world.
        ASSERT_NO_FATAL_FAILURE(WeaponsWorld::SetUp());
        InstallTeamHooks();
        CreateTeams();
        // The lambda reads the static at each call, so a change of s_localTeam takes effect
        // without installing the service again.
        GetGameObjectServices().localPlayerTeam = [] { return s_localTeam; };
        s_localTeam = 1;
    }
    void TearDown() override {
        // Effects go first, while the crafts, teams and hooks they refer to still exist.
        SpecialObjectEffect::DeleteAll();
        // The hooks are global and some tests store lambdas in them; assigning fresh structs keeps
        // those from running in the next test.
        GetWorldEffectHooks() = WorldEffectHooks();
        GetSpecialEffectHooks() = SpecialEffectHooks();
        WeaponsWorld::TearDown();
        DestroyTeams();
    }
    // Builds a craft with a given crew. It uses EXPECT because the ASSERT macros return without a
    // value and so can't stand in a function that returns a pointer; the cast relies on IsCraft
    // being true.
    Craft* Ship(const char* file, int32_t team, float crew, const Vector3& at = Vector3Zero) {
        GameObject* o = BuildAt(file, team, at);
        EXPECT_TRUE(o && o->IsCraft()) << file;
        Craft* c = static_cast<Craft*>(o);
        c->SetCrew(crew);
        return c;
    }
    // One pass of the victim's effects.
    static void Pass(GameObject& o, float dt = 0.1f) { o.SimulateResourcesAndEffects(dt); }
    // Lists the kind names in global-list order, so comparing two results checks both the count
    // and the order.
    static std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (const SpecialObjectEffect* e : SpecialObjectEffect::GetGlobalList())
            out.push_back(e->GetTypeName());
        return out;
    }
    std::string SaveText(const char* name) {
        const std::string path = (m_tree.Root() / name).string();
        {
            // The inner block destroys the writer before the same path is opened for reading, so
            // the text read back is complete.
            FileWriterDisk w(path);
            w.SetSavedGame(true);
            w.SetBinary(false);
            EXPECT_TRUE(SpecialObjectEffect::SaveAll(w));
        }
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool Save(const std::string& path, bool binary) {
        FileWriterDisk w(path);
        w.SetSavedGame(true);
        w.SetBinary(binary);
        return SpecialObjectEffect::SaveAll(w);
    }
    // Reads a file written by Save. The binary flag must match the one used for writing; the
    // result is returned, not asserted, because the damaged-file test expects false.
    bool Load(const std::string& path, bool binary) {
        FileReader r(path);
        r.SetSavedGame(true);
        r.SetBinary(binary);
        r.SetVersion(kSaveCurrentVersion);
        return SpecialObjectEffect::LoadAll(r);
    }
    // The effects of the world dropped (their end actions skipped) as a
    // game that closes drops them.
    static void DropEffects() {
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
            while (!o->GetEffects().empty()) {
                // Takes effects from the back until the victim's list is empty. Each is unlinked
                // and made to forget its victim before the delete, so its destructor has no object
                // left to act on.
                SpecialObjectEffect* e = o->GetEffects().back();
                o->UnlinkEffect(e);
                e->ForgetVictim();
                delete e;
            }
        // Clears what the loop can't reach: effects without a victim, such as those made by name
        // or loaded with a stale handle.
        SpecialObjectEffect::DeleteAll();
    }
    static inline int32_t s_localTeam = 1;
};

// Walks the registry by index and creates each kind by the name found there. The order is part of
// the check, so a kind added or moved in the registry needs the same change in this table.
TEST_F(EffectWorld, TheRegistryHoldsTheTwentyOneKindsInOrderAndMakesEachByItsName) {
    const char* expected[] = {"BoardingParty",        "DisableEffect",        "LineOfSight",
                              "SlowEffect",           "TimedChangeTeam",      "TimedCrewDisruption",
                              "TimedDamageEffect",    "TimedDisable",         "TimedGiveVision",
                              "TimedGoRabid",         "TimedHoloEffect",      "TimedHyper",
                              "TimedInvincible",      "TimedPsionicInsanity", "TimedScramble",
                              "TimedSensorScrambler", "TimedSpeedEnhancer",   "TimedWeaponEnhancer",
                              "VampireEffect",        "BaseEffect",           "TimedEffect"};
    // Fatal on a mismatch, because the loop below uses 21 as the bound for both the registry and
    // the table.
    ASSERT_EQ(SpecialObjectEffect::KindCount(), 21);
    for (int32_t i = 0; i < 21; ++i) {
        EXPECT_STREQ(SpecialObjectEffect::KindName(i), expected[i]);
        SpecialObjectEffect* e = SpecialObjectEffect::CreateByName(expected[i]);
        ASSERT_NE(e, nullptr) << expected[i];
        EXPECT_STREQ(e->GetTypeName(), expected[i]);
        // Creation by name appends to the global list although there is no victim; the delete must
        // take the effect out again, which the empty list at the end confirms.
        EXPECT_EQ(SpecialObjectEffect::GetGlobalList().back(), e);
        delete e;
    }
    EXPECT_EQ(SpecialObjectEffect::CreateByName("boardingparty"), nullptr);  // names match exactly
    EXPECT_TRUE(SpecialObjectEffect::GetGlobalList().empty());
}

// Every kind is written and read again, in text and binary files, keeping
// the list's order; an effect whose victim is gone stays in the global list.
TEST_F(EffectWorld, EveryKindRoundTripsAndAStaleVictimKeepsOnlyTheGlobalList) {
    // Both formats go through the same steps, and each round leaves an empty list for the next.
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        Craft* ship = Ship("frigate.odf", 1, 10.0f);
        Craft* gone = Ship("frigate.odf", 2, 10.0f);
        // The loader's empty effects of every kind, then made real ones.
        for (int32_t i = 0; i < SpecialObjectEffect::KindCount(); ++i)
            SpecialObjectEffect::CreateByName(SpecialObjectEffect::KindName(i));
        // Two effects sit on the ship that stays and one on the ship that goes, so the load meets
        // both a live victim and a missing one.
        new TimedDisable(ship, gone->GetHandle(), 3, 4.0f, false, true);
        new BoardingParty(ship, gone->GetHandle(), 2.0f, 5, nullptr, -1, false);
        new TimedGoRabid(gone, 3.0f, true, false);
        const std::vector<std::string> names = Names();
        // 21 empty effects made by name plus the three real ones give 24.
        ASSERT_EQ(names.size(), 24u);
        // This snapshot is text even in the binary round, so the comparison after loading reads
        // the same way for both formats.
        const std::string before = SaveText("before.txt");
        const std::string path = (m_tree.Root() / (binary ? "fx.bin" : "fx.txt")).string();
        ASSERT_TRUE(Save(path, binary));
        // The handle is copied while the craft still exists; afterwards it serves to prove that
        // the craft can no longer be found.
        const EntityHandle goneHandle = gone->GetHandle();
        DropEffects();
        // The victim is removed after the save and before the load, so the handle in the file
        // points at nothing when it is read.
        gone->Remove();
        ASSERT_EQ(HandleToLiveGameObject(goneHandle), nullptr);
        ASSERT_TRUE(Load(path, binary));
        EXPECT_EQ(Names(), names);
        // Each written field read back: the list writes the same again.
        EXPECT_EQ(SaveText("after.txt"), before);
        // The per-victim list is rebuilt in the order of construction: the disable first, then the
        // boarding party.
        ASSERT_EQ(ship->GetEffects().size(), 2u);
        EXPECT_STREQ(ship->GetEffects()[0]->GetTypeName(), "TimedDisable");
        EXPECT_STREQ(ship->GetEffects()[1]->GetTypeName(), "BoardingParty");
        // The rabid effect was made last, so it is at the back of the global list. Its victim
        // can't be resolved, yet it keeps its place there.
        const SpecialObjectEffect* rabid = SpecialObjectEffect::GetGlobalList().back();
        EXPECT_STREQ(rabid->GetTypeName(), "TimedGoRabid");
        EXPECT_EQ(rabid->GetVictim(), nullptr);
        DropEffects();
        ship->Remove();
    }
}

// Each row is a file with one bad value. The load must return false, log a line holding the row's
// text and leave no effect behind, even when the fault comes after the effect's common fields were
// read.
TEST_F(EffectWorld, DamagedListsAreRefusedWithALine) {
    // The fields every effect begins with, after its kind's name.
    const auto head = [](const char* kind, int32_t ownerTeam) {
        // The fields stand in the order the reader takes them, each a name with its count and then
        // the value on the next line. The owner's team is a parameter because one row damages just
        // that.
        return std::string("typeName = \"") + kind +
               "\"\nPrjIdLen [1] =\n1\nweaponID = \"\"\nvictimID [1] =\n0\nmRemoveMe [1] =\nfalse\n"
               "mSystemType [1] =\n0\nmDamage [1] =\n0\nmOwnerHandle [1] =\n0\nmOwnerTeam [1] =\n" +
               std::to_string(ownerTeam) + "\n";
    };
    const std::string one = "EffectListSize [1] =\n1\n";
    const struct {
        const char* name;
        std::string text;
        const char* line;
    } rows[] = {
        {"a count beyond the bytes left", "EffectListSize [1] =\n1000000\n", "can't fit"},
        {"an unknown kind", one + head("NoSuchEffect", 0), "unknown kind"},
        {"a scramble of 17 panels",
         one + head("TimedScramble", 0) +
             "mTimeLeft [1] =\n5\nmOldValue [1] =\n0\nmFirstTime [1] =\ntrue\npanelCount [1] =\n17\n",
         "at most 16"},
        {"an owner team of 12", one + head("DisableEffect", 12), "not a team"},
        {"a boarding party of team 9",
         one + head("BoardingParty", 1) +
             "mTimeLeft [1] =\n1\nsize [1] =\n5\nracenumber [1] =\n-1\nteam [1] =\n9\n",
         "out of range"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = (m_tree.Root() / "bad.txt").string();
        // The stream is a temporary destroyed at the end of this statement, so the file is closed
        // before Load opens it.
        std::ofstream(path, std::ios::binary) << row.text;
        // The capture starts before the load so that it holds the refusal's message; Finish ends
        // it and returns the text.
        LogCapture log;
        EXPECT_FALSE(Load(path, false));
        const std::string text = log.Finish();
        EXPECT_NE(text.find(row.line), std::string::npos) << text;
        EXPECT_TRUE(SpecialObjectEffect::GetGlobalList().empty());
    }
}

TEST_F(EffectWorld, APlainDisableIsGoneAfterTheNextPass) {
    Craft* ship = Ship("frigate.odf", 1, 10.0f);
    // The effect isn't kept in a variable: its constructor links it to the ship, and the pass that
    // ends it takes it out of both lists.
    new Disable(ship, 2, false, false);
    ASSERT_EQ(ship->GetEffects().size(), 1u);
    Pass(*ship);
    EXPECT_TRUE(ship->GetEffects().empty());
    EXPECT_TRUE(SpecialObjectEffect::GetGlobalList().empty());
}

TEST_F(EffectWorld, ASecondInvincibleEndsNextPassWithoutASecondGlowOrDroppingTheFlag) {
    // Statics can be used in lambdas that capture nothing. They are set to zero separately because
    // a static's initializer runs once, even if the test is repeated in one process.
    static int s_glows = 0, s_gone = 0;
    s_glows = s_gone = 0;
    // Glow ids count up from 40, so a second glow would get 41. The destroy hook accepts 40 alone,
    // which ties the removal to the first effect's glow.
    GetWorldEffectHooks().createShieldHit = [](GameObject*, Vector3, const Matrix34&, int32_t effect,
                                               float life, int32_t, const void*) {
        EXPECT_EQ(effect, 5);
        EXPECT_EQ(life, -1.0f);
        return 40 + s_glows++;
    };
    GetWorldEffectHooks().destroyShieldHit = [](int32_t id) {
        EXPECT_EQ(id, 40);
        ++s_gone;
    };
    Craft* ship = Ship("frigate.odf", 1, 10.0f);
    new TimedInvincible(ship, 0, 0, 3.0f, false, false);
    new TimedInvincible(ship, 0, 0, 3.0f, false, false);
    EXPECT_EQ(s_glows, 1);
    // The second effect is dropped here, but its end must not clear the flag or remove the glow,
    // since the first still runs.
    Pass(*ship);
    ASSERT_EQ(ship->GetEffects().size(), 1u);
    EXPECT_EQ(ship->Invincible, 1);
    EXPECT_EQ(s_gone, 0);
    // With the pass above this makes 32 passes of 0.1, or 3.2 seconds, which clears the 3.0
    // lifetime despite float rounding.
    for (int i = 0; i < 31; ++i) Pass(*ship);
    EXPECT_TRUE(ship->GetEffects().empty());
    EXPECT_EQ(ship->Invincible, 0);
    EXPECT_EQ(s_gone, 1);
}

// The fight's table: party size, the owner's and the victim's multipliers
// and crews, and what follows.
TEST_F(EffectWorld, BoardingFightsByStrengthAndEqualStrengthCapturesNothing) {
    // Each side's strength is its head count times its multiplier, and the survivors are the
    // surplus divided by the winner's multiplier. For the doubled party, 5 x 2 = 10 against 8
    // leaves 2, and 2 / 2 = 1 survivor becomes the new crew. For the weaker party, 12 - 5 = 7 crew
    // remain and the team stays 2.
    const struct {
        const char* name;
        int32_t party;
        float ownerMultiplier, victimMultiplier, victimCrew;
        bool captured;
        float crewAfter;
    } rows[] = {
        {"equal strength leaves no survivors and no capture", 5, 1.0f, 1.0f, 5.0f, false, 0.0f},
        {"a stronger party captures with its survivors", 5, 1.0f, 1.0f, 3.0f, true, 2.0f},
        {"a doubled party counts twice", 5, 2.0f, 1.0f, 8.0f, true, 1.0f},
        {"a weaker party only thins the crew", 5, 1.0f, 1.0f, 12.0f, false, 7.0f},
        {"a party of no strength loses", 5, 0.0f, 1.0f, 3.0f, false, 3.0f},
        {"a crew of no strength loses", 5, 1.0f, 0.0f, 3.0f, true, 5.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Craft* owner = Ship("frigate.odf", 1, 20.0f);
        Craft* victim = Ship("frigate.odf", 2, row.victimCrew, Vector3(50, 0, 0));
        owner->m_boardingPartyMultiplier = row.ownerMultiplier;
        victim->m_boardingPartyMultiplier = row.victimMultiplier;
        new BoardingParty(victim, owner->GetHandle(), 1.0f, row.party, nullptr, -1, true);
        EXPECT_FLOAT_EQ(owner->GetCrew(), 15.0f);  // the party has left
        // Nine passes reach 0.9 of the 1.0 second. The last step of 0.15 brings it to 1.05, so
        // rounding in the sum can't decide whether the fight takes place.
        for (int i = 0; i < 9; ++i) Pass(*victim);
        ASSERT_FALSE(victim->GetEffects().empty());  // the time is not up yet
        Pass(*victim, 0.15f);
        EXPECT_TRUE(victim->GetEffects().empty());
        EXPECT_EQ(victim->GetTeam(), row.captured ? 1 : 2);
        EXPECT_FLOAT_EQ(victim->GetCrew(), row.crewAfter);
        // Both ships are removed so that the next row starts with a fresh pair.
        owner->Remove();
        victim->Remove();
    }
}

TEST_F(EffectWorld, AFriendlyPartyJoinsAndItsOverflowGoesHome) {
    Craft* owner = Ship("frigate.odf", 1, 12.0f);
    Craft* mate = Ship("frigate.odf", 1, 18.0f);
    // A time of 0 settles the boarding in the first pass. The owner drops from 12 to 7 at once;
    // the mate takes 2 of the 5 to reach its limit of 20, and the other 3 bring the owner back to
    // 10.
    new BoardingParty(mate, owner->GetHandle(), 0.0f, 5, nullptr, -1, true);
    EXPECT_FLOAT_EQ(owner->GetCrew(), 7.0f);
    Pass(*mate);
    EXPECT_FLOAT_EQ(mate->GetCrew(), 20.0f);
    EXPECT_FLOAT_EQ(owner->GetCrew(), 10.0f);
    // A derelict of the enemy's is taken by any party.
    Craft* wreck = Ship("frigate.odf", 2, 0.0f);
    // A crew of 0 is what makes the ship a derelict; this is checked first, so that the later
    // check shows a real change.
    ASSERT_TRUE(wreck->IsDerelict());
    new BoardingParty(wreck, owner->GetHandle(), 0.0f, 5, nullptr, -1, true);
    Pass(*wreck);
    EXPECT_EQ(wreck->GetTeam(), 1);
    EXPECT_FALSE(wreck->IsDerelict());
    // There is no crew to fight, so the whole party of 5 becomes the new crew.
    EXPECT_FLOAT_EQ(wreck->GetCrew(), 5.0f);
}

TEST_F(EffectWorld, ABoardedStarbaseSharesVisionUntilItChangesHandsAgain) {
    Craft* owner = Ship("frigate.odf", 1, 20.0f);
    Craft* base = Ship("base.odf", 2, 2.0f);
    // Five against two captures the base. Unlike the captured frigates of the fight table, which
    // end with no effects, a starbase is left with a vision effect.
    new BoardingParty(base, owner->GetHandle(), 0.0f, 5, nullptr, -1, true);
    Pass(*base);
    EXPECT_EQ(base->GetTeam(), 1);
    ASSERT_EQ(base->GetEffects().size(), 1u);
    EXPECT_STREQ(base->GetEffects()[0]->GetTypeName(), "TimedGiveVision");
    EXPECT_EQ(GetViewGrant(1, 2), 1);
    Pass(*base, 1.0f);
    EXPECT_EQ(GetViewGrant(1, 2), 1);
    // The grant outlasts the full second above; it is the move to a third team that ends it, and
    // the next pass takes the effect away and the grant back to 0.
    base->ChangeTeamAndStop(3, false);
    Pass(*base);
    EXPECT_TRUE(base->GetEffects().empty());
    EXPECT_EQ(GetViewGrant(1, 2), 0);
}

TEST_F(EffectWorld, NestedTeamChangesRestoreTheTeamBeforeTheFirst) {
    Craft* a = Ship("frigate.odf", 1, 10.0f);
    Craft* b = Ship("frigate.odf", 3, 10.0f);
    Craft* victim = Ship("frigate.odf", 2, 10.0f);
    // The flag is set before the first change and cleared by hand before the second. Finding it
    // set at the end shows that the value from before the first change is the one restored.
    victim->SpecialForces = true;
    new TimedChangeTeam(victim, a->GetHandle(), 1.0f, false, false, 2);
    EXPECT_EQ(victim->GetTeam(), 1);
    victim->SpecialForces = false;
    new TimedChangeTeam(victim, b->GetHandle(), 3.0f, false, false, 0);
    EXPECT_EQ(victim->GetTeam(), 3);
    EXPECT_EQ(victim->GetPerceivedTeam(), 3);
    // 11 passes make 1.1 seconds: the first change, of 1.0, is over and the second, of 3.0, still
    // runs. The victim goes back to team 2 although team 3's effect is still on it.
    for (int i = 0; i < 11; ++i) Pass(*victim);
    EXPECT_EQ(victim->GetEffects().size(), 1u);
    EXPECT_EQ(victim->GetTeam(), 2);  // the first one's end
    // 20 more passes make 3.1 seconds and end the second change. It must leave team 2 in place and
    // not bring back team 1, which the victim had when the second change began.
    for (int i = 0; i < 20; ++i) Pass(*victim);
    EXPECT_TRUE(victim->GetEffects().empty());
    EXPECT_EQ(victim->GetTeam(), 2);
    EXPECT_EQ(victim->GetPerceivedTeam(), 2);
    EXPECT_TRUE(victim->SpecialForces);
    EXPECT_EQ(victim->GetNewOrder().what, CMD_ATTACK);
}

// Three panels of the local screen, 800 x 600.
struct Panels {
    // One row per panel, as x, y, width and height. The address of a row serves as the opaque
    // panel pointer handed to the effect.
    static inline int32_t regions[3][4] = {};
    static void Install() {
        SpecialEffectHooks& h = GetSpecialEffectHooks();
        // Fills at most max entries and returns how many it wrote.
        h.collectScramblePanels = [](void** out, int32_t max) {
            int32_t n = 0;
            for (int32_t i = 0; i < 3 && n < max; ++i) out[n++] = &regions[i];
            return n;
        };
        // 16 bytes are the four 32-bit values of a row; the setter copies the same amount the
        // other way.
        h.getPanelRegion = [](void* p, int32_t r[4]) {
            std::memcpy(r, p, 16);
            return true;
        };
        h.setPanelRegion = [](void* p, const int32_t r[4]) { std::memcpy(p, r, 16); };
        h.screenSize = [](int32_t& w, int32_t& hh) {
            w = 800;
            hh = 600;
            return true;
        };
    }
    // Writes the row directly, without the effect knowing, which lets a test displace a panel
    // between passes.
    static void Set(int i, int32_t x, int32_t y, int32_t w, int32_t h) {
        regions[i][0] = x, regions[i][1] = y, regions[i][2] = w, regions[i][3] = h;
    }
};

TEST_F(EffectWorld, AScrambledPanelBouncesOffTheFirstItMeetsAndOffTheEdges) {
    Panels::Install();
    Panels::Set(0, 100, 100, 50, 50);
    Panels::Set(1, 152, 100, 50, 50);
    Panels::Set(2, 152, 140, 50, 50);
    Craft* ship = Ship("frigate.odf", 1, 10.0f);
    auto* fx = new TimedScrambleInterface(ship, 0, 0, 20.0f);
    EXPECT_TRUE(SpecialObjectEffect::IsTeamScrambled(1));
    // Build is called by hand so that the panels exist and their speeds can be set before the
    // first pass moves them.
    fx->Build();
    ASSERT_EQ(fx->mPanels.size(), 3u);
    // Panel 0 moves right by 4 into both others: it bounces off panel 1
    // only, stays where it was and keeps the flipped speed.
    for (auto& p : fx->mPanels) p.xSpeed = p.ySpeed = 0.0f, p.timer = 100.0f;
    // A step of 4 would put the right edge at 154, which is 2 into both panels at x = 152.
    // Bouncing off both would flip the speed twice, back to 4, so -4 proves a single bounce.
    fx->mPanels[0].xSpeed = 4.0f;
    Pass(*ship);
    EXPECT_EQ(Panels::regions[0][0], 100);
    EXPECT_EQ(fx->mPanels[0].xSpeed, -4.0f);
    Pass(*ship);
    EXPECT_EQ(Panels::regions[0][0], 96);
    // Past the left edge: placed at 0 and reversed; the right edge flush.
    Panels::Set(0, 2, 300, 50, 50);
    // 2 - 5 = -3 lies past the left edge, so x becomes 0 and the speed 5. That speed carries into
    // the next case: 748 + 5 = 753 is beyond 800 - 50, so x becomes 750 and the speed turns again.
    // At y = 300 the other two panels are out of the way.
    fx->mPanels[0].xSpeed = -5.0f;
    Pass(*ship);
    EXPECT_EQ(Panels::regions[0][0], 0);
    EXPECT_EQ(fx->mPanels[0].xSpeed, 5.0f);
    Panels::Set(0, 748, 300, 50, 50);
    Pass(*ship);
    EXPECT_EQ(Panels::regions[0][0], 750);
    EXPECT_EQ(fx->mPanels[0].xSpeed, -5.0f);

    TimedScrambleInterface::Panel p;
    // The overlap is 10 - 8 = 2 across and 10 - 9 = 1 down. Bounce divides each depth by the speed
    // on its axis and flips the axis with the smaller result, or both on a tie.
    const int32_t own[4] = {0, 0, 10, 10}, other[4] = {8, 9, 10, 10};
    p.xSpeed = 2.0f, p.ySpeed = 1.0f;  // x depth 2 / 2 = 1 = y depth 1 / 1: both flip
    TimedScrambleInterface::Bounce(p, own, other);
    EXPECT_EQ(p.xSpeed, -2.0f);
    EXPECT_EQ(p.ySpeed, -1.0f);
    p.xSpeed = 1.0f, p.ySpeed = 1.0f;  // 2 against 1: y is the shallower
    TimedScrambleInterface::Bounce(p, own, other);
    EXPECT_EQ(p.xSpeed, 1.0f);
    EXPECT_EQ(p.ySpeed, -1.0f);
}

TEST_F(EffectWorld, TheReturnStageBringsThePanelsHomeAndTheEndClearsTheFlag) {
    Panels::Install();
    Panels::Set(0, 100, 100, 50, 50);
    Panels::Set(1, 400, 100, 50, 50);
    Panels::Set(2, 400, 400, 50, 50);
    Craft* ship = Ship("frigate.odf", 1, 10.0f);
    auto* fx = new TimedScrambleInterface(ship, 0, 0, 1.0f);
    // The return begins once the time left is below this value; 2.0 exceeds the effect's whole
    // second, so there is no wandering stage.
    fx->mStartReturnTime = 2.0f;  // returning from the start
    // This pass must come before the panel is moved: it records the homes, and 100, 100 has to be
    // the home of panel 0.
    Pass(*ship);
    Panels::Set(0, 300, 250, 50, 50);
    // 13 passes in total make 1.3 seconds, past the lifetime of 1.0, so the panel has to be home
    // by the time the effect ends.
    for (int i = 0; i < 12; ++i) Pass(*ship);
    EXPECT_TRUE(ship->GetEffects().empty());
    EXPECT_EQ(Panels::regions[0][0], 100);
    EXPECT_EQ(Panels::regions[0][1], 100);
    EXPECT_FALSE(SpecialObjectEffect::IsTeamScrambled(1));
}

TEST_F(EffectWorld, AnotherPlayersScrambleMovesNothingHereButSetsItsFlag) {
    Panels::Install();
    Panels::Set(0, 100, 100, 50, 50);
    Craft* ship = Ship("frigate.odf", 2, 10.0f);
    // The ship is on team 2 while the local player is on team 1. The effect gathers no panels
    // here, but the scrambled flag is kept per team and is set all the same.
    auto* fx = new TimedScrambleInterface(ship, 0, 0, 10.0f);
    for (int i = 0; i < 5; ++i) Pass(*ship);
    EXPECT_TRUE(fx->mPanels.empty());
    EXPECT_EQ(Panels::regions[0][0], 100);
    EXPECT_TRUE(SpecialObjectEffect::IsTeamScrambled(2));
    EXPECT_FALSE(SpecialObjectEffect::IsTeamScrambled(1));
}

TEST_F(EffectWorld, AScrambleWithTimeLeftPassesToATeamMateKeepingTheHomes) {
    Panels::Install();
    Panels::Set(0, 100, 100, 50, 50);
    Panels::Set(1, 400, 100, 50, 50);
    Panels::Set(2, 400, 400, 50, 50);
    Craft* ship = Ship("frigate.odf", 1, 10.0f);
    Craft* mate = Ship("frigate.odf", 1, 10.0f);
    auto* fx = new TimedScrambleInterface(ship, 0, 0, 10.0f);
    // A value set by hand, so that finding 6 on the mate's effect shows it was handed over.
    fx->mMovementSpeed = 6;
    Pass(*ship);
    Panels::Set(0, 222, 111, 50, 50);  // displaced
    // Leaving the team passes the effect on at once, without another pass; from here the test
    // looks at the mate's effect and not at fx.
    ship->LeaveTeam();
    ASSERT_EQ(mate->GetEffects().size(), 1u);
    auto* next = dynamic_cast<TimedScrambleInterface*>(mate->GetEffects()[0]);
    ASSERT_NE(next, nullptr);
    EXPECT_NEAR(next->mTimeLeft, 9.9f, 1e-4f);
    EXPECT_EQ(next->mMovementSpeed, 6);
    ASSERT_EQ(next->mPanels.size(), 3u);
    // A home of 100 must come from the old effect. Had the new one read the screen for itself, it
    // would have taken the displaced 222.
    EXPECT_EQ(next->mPanels[0].home[0], 100);
    EXPECT_EQ(Panels::regions[0][0], 222);  // the panels stay displaced
    EXPECT_TRUE(SpecialObjectEffect::IsTeamScrambled(1));
}

// A planet boarded from team 2 by team 3: team 2 lost a planet, team 3
// captured it twice over (the party records the capture, and the change of
// hands records a planet's capture again) and holds one.
TEST_F(EffectWorld, APlanetBoardedFromTeamTwoByTeamThreeCountsOneLossAndTwoCaptures) {
    InstallTerrainHooks();
    CreateDebriefingData(nullptr);
    // Both teams need a record before the boarding, since the checks below read the statistics
    // from them.
    for (int32_t t : {2, 3}) g_debriefingData->MakeTeamRecord(t);
    auto* planet = static_cast<Planet*>(BuildAt("terran.odf", 0, Vector3Zero));
    ASSERT_TRUE(planet && planet->IsPlanet());
    planet->Colonize(2);  // a colony of 100 crew
    Craft* owner = Ship("frigate.odf", 3, 20.0f, Vector3(2000, 0, 0));
    // 150 against the colony's 100 is enough to win in a single pass. The party is larger than the
    // owner's crew of 20, which this test doesn't check.
    new BoardingParty(planet, owner->GetHandle(), 0.0f, 150, nullptr, -1, false);
    // The relation is set before the pass, because that is when the boarding is settled.
    GetTeam(3)->SetRelation(2, Team::ENEMY);
    Pass(*planet);
    EXPECT_EQ(planet->GetTeam(), 3);
    // These references point into the debriefing data and are valid until it is destroyed at the
    // end of the test.
    const TeamDebriefing& lost = *g_debriefingData->GetTeamRecord(2);
    const TeamDebriefing& won = *g_debriefingData->GetTeamRecord(3);
    EXPECT_FLOAT_EQ(lost.m_stats[kColumnPlanetsLost], 1.0f);
    ASSERT_EQ(won.m_planetCaptures.size(), 2u);
    EXPECT_EQ(won.m_planetCaptures[0].team, 3);
    EXPECT_FLOAT_EQ(won.m_stats[kColumnPlanetsCaptured], 2.0f);
    // The statistic is compared with a live count of team 3's planets and then with the plain
    // number, so both can't be wrong together unnoticed.
    EXPECT_FLOAT_EQ(won.m_stats[kColumnMostPlanets], float(Planet::CountOwnedByTeam(3)));
    EXPECT_FLOAT_EQ(won.m_stats[kColumnMostPlanets], 1.0f);
    EXPECT_TRUE(lost.m_planetCaptures.empty());
    // TearDown doesn't destroy the global debriefing data, so the test that created it does.
    DestroyDebriefingData();
}

}  // namespace
