// Captains against a recording voice queue: the shared timers, the queued
// attack and select lines, the fleet-id line, silent captains, what was
// spotted, the sound names, and where crafts take their captains.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "object/Captain.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/GameObjectWiring.h"
#include "object/ObjectFixture.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "support/LogCapture.h"
#include "support/SavedText.h"

namespace {

// Runs captains against a voice output that records instead of playing: each queued line becomes a
// Line stamped with g_now, and the tests compare names, order and times. The CaptainWorld fixture
// writes race and ship files, opens the races, makes the teams and puts concord on team 1 and
// skarn on team 2. A test fills a team's captainPool before it calls Build, since a craft takes
// its captain while it is built. Pass moves g_now and the voice timers together, so a recorded
// time can be checked against the moment a ship asked.
struct Line {
    std::string file;
    int32_t kind, level, key;
    bool klaxon;
    float at;
};
// At namespace scope, so that the capture-free lambda in SetUp and the static helpers reach it. It
// outlives a single test, which is why SetUp empties it and sets g_now back to 0.
std::vector<Line> g_lines;
float g_now = 0.0f;

// The name is quoted here, but captains goes in as it stands, so the caller supplies the quotes:
// "\"Marsh\" \"Wren\"" makes a list of two names.
std::string RaceFile(const char* name, int slot, const char* captains) {
    return std::string("name = \"") + name + "\"\ninstantActionSlot = " + std::to_string(slot) +
           "\npossibleCaptainNames = " + captains + "\n";
}

// The extra text follows the shared keys and must be whole lines with their own newline. The ship
// class is fixed to cruiser, so kfrigate.odf, which needs another class, is written out in
// ExtraFiles.
std::string ShipFile(const char* race, const char* extra = "") {
    return std::string("classLabel = \"craft\"\nrace = \"") + race +
           "\"\nhasHull = 1\nhasSensors = 1\nhasCaptain = 1\nshipClass = \"cruiser\"\n" + extra;
}

class CaptainWorld : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/other/races.odf",
             "numberOfRaces = 4\nrace0 = \"r_skarn.odf\"\nrace1 = \"r_concord.odf\"\n"
             "race2 = \"r_varrak.odf\"\nrace3 = \"r_sorvani.odf\"\n"},
            {"odf/other/r_skarn.odf", RaceFile("skarn", 0, "\"Veshka\"")},
            {"odf/other/r_concord.odf", RaceFile("concord", 1, "\"Marsh\" \"Wren\"")},
            {"odf/other/r_varrak.odf", RaceFile("varrak", 2, "\"Ossk\"")},
            {"odf/other/r_sorvani.odf", RaceFile("sorvani", 3, "\"Ilyra\"")},
            {"odf/ships/cship.odf", ShipFile("concord")},
            {"odf/ships/kship.odf", ShipFile("skarn")},
            {"odf/ships/vship.odf", ShipFile("varrak")},
            {"odf/ships/sship.odf", ShipFile("sorvani")},
            {"odf/ships/ksilent.odf", ShipFile("skarn", "specificCaptain = \"NoCaptain\"\n")},
            {"odf/ships/cnamed.odf", ShipFile("concord", "specificCaptain = \"Dovrin\"\n")},
            {"odf/ships/kfrigate.odf",
             "classLabel = \"craft\"\nrace = \"skarn\"\nhasHull = 1\nhasCaptain = 1\nshipClass = "
             "\"frigate\"\n"},
        };
    }
    // The order matters: races must be open before SetTeamRace looks them up by name, and the
    // teams must exist before it writes to them.
    void SetUp() override {
        ObjectWorld::SetUp();
        OpenRaces();
        InstallTeamHooks();
        CreateTeams();
        // Starts from default services, so a hook set by an earlier test, such as flashShipIcon,
        // does not carry over. The mission test then answers false, which the named captain in
        // CraftsTakeCaptainsFromTheirTeam needs.
        GetCraftServices() = CraftServices();
        GetCraftServices().isSinglePlayerMission = [] { return false; };
        GetGameObjectServices().localPlayerTeam = [] { return 1; };
        SetTeamRace(1, "concord");
        SetTeamRace(2, "skarn");
        g_lines.clear();
        g_now = 0.0f;
        CaptainVoiceOutput& out = GetCaptainVoiceOutput();
        // Hands the group's name back as the file, so the tests can expect fixed names such as
        // "c_fle07_ackn" with no choice among recordings.
        out.pickFromGroup = [](const char* group) { return group; };
        // The unnamed bool and float are not recorded. The time comes from g_now, which Pass moves
        // before it ticks, so a line that falls due within a step carries the time at that step's
        // end.
        out.queueLine = [](const char* file, int32_t kind, bool, int32_t level, int32_t key, float,
                           bool klaxon) {
            g_lines.push_back({file, kind, level, key, klaxon, g_now});
        };
        out.cutSceneCurrent = [] { return false; };
        ClearPendingVoices();
    }
    // Waiting lines are dropped first, while the crafts and captains are still there. The teams go
    // before the races are closed, because each team was given a race pointer by FindRaceByName.
    void TearDown() override {
        ClearPendingVoices();
        ObjectWorld::TearDown();
        ReleaseCaptains();
        ResetCaptainVoiceOutput();
        DestroyTeams();
        CloseRaces();
        GetCraftServices() = CraftServices();
    }
    // Returns void because ASSERT_NE needs that. A failed lookup ends this helper and marks the
    // test failed, but SetUp itself runs on.
    static void SetTeamRace(int32_t team, const char* race) {
        GetTeam(team)->race = RaceLoader::FindRaceByName(race);
        ASSERT_NE(GetTeam(team)->race, nullptr) << race;
    }
    // The file must have the class label "craft", since both casts are unchecked. The captain is
    // already assigned on return, so the tests read GetCaptain() at once. A name is set after
    // building and shows up in the lines: "CNV Harrow" is spoken as "Harrow".
    Craft* Build(const char* file, int32_t team, const char* name = nullptr) {
        auto* c = static_cast<CraftClass*>(GameObjectClass::BuildRuntimeClassByName(file));
        EXPECT_NE(c, nullptr) << file;
        Craft* craft =
            static_cast<Craft*>(c->BuildObject(Matrix34Identity, team, 0, nullptr, false, 0, 0.0f, 2, -1));
        if (name) craft->SetCraftName(name);
        return craft;
    }
    // Seconds pass for the shared timers and the waiting lines.
    static void Pass(float seconds, float step = 0.25f) {
        // The slack of 1e-4 keeps a rounding error in t from adding a step: Pass(1.0f) makes four
        // steps of 0.25 s. Time moves in whole steps, so seconds should be a multiple of step.
        for (float t = 0.0f; t + 1e-4f < seconds; t += step) {
            g_now += step;
            TickCaptainVoices(step);
        }
    }
    static std::vector<std::string> Files() {
        std::vector<std::string> out;
        for (const Line& l : g_lines) out.push_back(l.file);
        return out;
    }
};

TEST_F(CaptainWorld, OneAcknowledgementWithinTheSharedCommandTime) {
    // Free numbers are taken from the back of the list: the first craft gets 7 and the second 9.
    GetTeam(1)->captainPool = {9, 7};
    Craft* a = Build("cship.odf", 1);
    Craft* b = Build("cship.odf", 1);
    ASSERT_EQ(a->GetCaptain()->GetNumber(), 7);
    ASSERT_EQ(b->GetCaptain()->GetNumber(), 9);
    a->PlayCaptainVoice(VOICE_ACKN);
    // One second on, another captain's acknowledgement is dropped, not kept for later, because the
    // timer is shared between captains. After four more seconds the same call speaks.
    Pass(1.0f);
    b->PlayCaptainVoice(VOICE_ACKN);
    EXPECT_EQ(Files(), std::vector<std::string>({"c_fle07_ackn"}));
    EXPECT_EQ(g_lines[0].kind, 0);    // priority
    EXPECT_EQ(g_lines[0].level, -1);  // every one queued
    EXPECT_EQ(g_lines[0].key, VOICE_ACKN);
    Pass(4.0f);
    b->PlayCaptainVoice(VOICE_ACKN);
    EXPECT_EQ(Files(), std::vector<std::string>({"c_fle07_ackn", "c_fle09_ackn"}));
}

TEST_F(CaptainWorld, AttackLinesAreSpacedAndTheFifthIsDropped) {
    GetTeam(1)->captainPool = {6, 7, 8, 9, 10};
    std::vector<Craft*> ships;
    for (int i = 0; i < 5; ++i) ships.push_back(Build("cship.odf", 1));
    for (int i = 0; i < 5; ++i) {
        ships[size_t(i)]->PlayCaptainVoice(VOICE_ATT);
        Pass(0.25f);
    }
    // The first ship spoke at once and the next three wait. The fifth asked at 1.0 s and got
    // neither.
    EXPECT_EQ(PendingVoiceCount(), 3);
    // The loop ends at 1.25 s, so this runs to 9.25 s. A fifth line spaced like the others would
    // come at 1.0 + 8 = 9.0 s, inside that time, so four lines show that it was dropped.
    Pass(8.0f);
    ASSERT_EQ(g_lines.size(), 4u);
    EXPECT_EQ(g_lines[0].at, 0.0f);
    // Queued at 2, 4 and 6 seconds after the ships asked (0.25 s apart).
    EXPECT_NEAR(g_lines[1].at, 2.25f, 0.01f);
    // The third ship asked at 0.5 s and waited 4 s; the fourth asked at 0.75 s and waited 6 s.
    EXPECT_NEAR(g_lines[2].at, 4.5f, 0.01f);
    EXPECT_NEAR(g_lines[3].at, 6.75f, 0.01f);
    EXPECT_EQ(PendingVoiceCount(), 0);
}

TEST_F(CaptainWorld, SelectIsSilentThreeSecondsAfterTheLast) {
    GetTeam(1)->captainPool = {8};
    // In the sound name the "CNV " prefix is gone and the hyphen has become an underscore:
    // "Gale_Runner".
    Craft* c = Build("cship.odf", 1, "CNV Gale-Runner");
    c->isSelected = 1;
    c->PlayCaptainVoice(VOICE_SELECT);
    // A select line is its sound name itself, with the ship's name.
    EXPECT_EQ(Files(), std::vector<std::string>({"c_fle08_select_Gale_Runner"}));
    Pass(3.0f);
    // Pass does not call Captain::Update, so the test gives the captain the same seconds by hand.
    // At 3 s a new select is still silent; at 3 + 2 = 5 s it speaks.
    c->GetCaptain()->Update(3.0f);
    c->PlayCaptainVoice(VOICE_SELECT);
    EXPECT_EQ(g_lines.size(), 1u);
    c->GetCaptain()->Update(2.0f);
    Pass(2.0f);
    c->PlayCaptainVoice(VOICE_SELECT);
    EXPECT_EQ(g_lines.size(), 2u);
    // Not selected: nothing.
    c->isSelected = 0;
    c->GetCaptain()->Update(10.0f);
    Pass(2.0f);
    c->PlayCaptainVoice(VOICE_SELECT);
    EXPECT_EQ(g_lines.size(), 2u);
}

TEST_F(CaptainWorld, AFleetShipSaysItsIdBeforeTheLine) {
    GetTeam(1)->captainPool = {7};
    Craft* c = Build("cship.odf", 1, "CNV Harrow");
    c->PlayCaptainVoice(VOICE_TAKINGDAMAGE);
    EXPECT_EQ(Files(), std::vector<std::string>({"c_fle07_id_Harrow"}));
    // Five steps end at 1.25 s, short of the 1.5 s the event line waits behind the id; the sixth
    // step brings it.
    Pass(1.25f);
    EXPECT_EQ(g_lines.size(), 1u);
    Pass(0.25f);
    ASSERT_EQ(Files(), std::vector<std::string>({"c_fle07_id_Harrow", "c_fle07_takingdamage"}));
    EXPECT_NEAR(g_lines[1].at, 1.5f, 0.01f);
    EXPECT_EQ(g_lines[1].level, 0);  // one waiting line per event
    EXPECT_FALSE(g_lines[1].klaxon);
}

TEST_F(CaptainWorld, ASilentCaptainStillTaunts) {
    GetTeam(2)->captainPool = {3, 2};
    Craft* silent = Build("ksilent.odf", 2);
    ASSERT_NE(silent->GetCaptain(), nullptr);
    EXPECT_EQ(silent->GetCaptain()->GetNumber(), 0);
    // Makes the silent craft's team the local one, so the silence that follows comes from captain
    // number 0 and not from the team. Taunts still sound, and their file names carry no number.
    GetGameObjectServices().localPlayerTeam = [] { return 2; };
    for (int32_t e : {VOICE_ACKN, VOICE_ATT, VOICE_DEAD, VOICE_TAKINGDAMAGE}) silent->PlayCaptainVoice(e);
    EXPECT_TRUE(g_lines.empty());
    EXPECT_TRUE(silent->GetCaptain()->IsTauntingRace());
    silent->GetCaptain()->Taunt(0);
    silent->GetCaptain()->Taunt(2);
    EXPECT_EQ(Files(), std::vector<std::string>({"k_taunt_hailed", "k_taunt_boarded"}));

    // A numbered skarn captain of the local team: its fleet line.
    Craft* k = Build("kship.odf", 2);
    // Number 2 is still at the back of {3, 2}, so the silent captain took none from the pool.
    EXPECT_EQ(k->GetCaptain()->GetNumber(), 2);
    k->PlayCaptainVoice(VOICE_ACKN);
    EXPECT_EQ(g_lines.back().file, "k_fle02_ackn");
    // Another node's craft says nothing.
    GetGameObjectServices().localPlayerTeam = [] { return 1; };
    // Longer than the 5 s after which an acknowledgement is heard again, so the shared timer is
    // not what keeps this one quiet.
    Pass(6.0f);
    k->PlayCaptainVoice(VOICE_ACKN);
    EXPECT_EQ(g_lines.back().file, "k_fle02_ackn");
    // A second acknowledgement would have the same file name, so back() alone could not show it;
    // the count does: two taunts and one line.
    EXPECT_EQ(g_lines.size(), 3u);
}

TEST_F(CaptainWorld, ASpokenLineFlashesItsShipsIconAndATauntDoesNot) {
    // Static so that the capture-free hook can reach it, and cleared because it keeps its contents
    // if the test is repeated in one run.
    static std::vector<uint32_t> flashed;
    flashed.clear();
    GetCraftServices().flashShipIcon = [](uint32_t handle) { flashed.push_back(handle); };
    GetTeam(2)->captainPool = {3, 2};
    GetGameObjectServices().localPlayerTeam = [] { return 2; };
    Craft* taunting = Build("ksilent.odf", 2);
    Craft* k = Build("kship.odf", 2);
    taunting->GetCaptain()->Taunt(0);
    k->PlayCaptainVoice(VOICE_ACKN);
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(flashed, std::vector<uint32_t>({k->GetHandle()}));
}

TEST_F(CaptainWorld, SpottedRacesAgainstEnemiesDetected) {
    GetTeam(1)->captainPool = {7, 8};
    Craft* watcher = Build("cship.odf", 1);
    std::vector<uint32_t> seen;
    // Three skarn frigates against one varrak ship name the skarn.
    for (int i = 0; i < 3; ++i) seen.push_back(Build("kfrigate.odf", 2)->GetHandle());
    seen.push_back(Build("vship.odf", 2)->GetHandle());
    watcher->GetCaptain()->UpdateDetectedEnemies(seen);
    EXPECT_EQ(Files(), std::vector<std::string>({"c_fle08_skarnspotted"}));
    // The same count again: nothing new.
    watcher->GetCaptain()->UpdateDetectedEnemies(seen);
    EXPECT_EQ(g_lines.size(), 1u);

    Craft* other = Build("cship.odf", 1);
    // One ship of each of the four races gives the general line instead. All four are on team 2,
    // whose race is skarn, so it is the ships' own races that count.
    std::vector<uint32_t> mixed = {Build("kship.odf", 2)->GetHandle(), Build("cship.odf", 2)->GetHandle(),
                                   Build("vship.odf", 2)->GetHandle(), Build("sship.odf", 2)->GetHandle()};
    Pass(30.0f, 1.0f);
    other->GetCaptain()->UpdateDetectedEnemies(mixed);
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[1].file, "c_fle07_enemiesdetected");
}

TEST_F(CaptainWorld, CraftsTakeCaptainsFromTheirTeam) {
    // The team's last free number stays for later crafts.
    GetTeam(2)->captainPool = {4};
    Craft* a = Build("kship.odf", 2);
    Craft* b = Build("kship.odf", 2);
    EXPECT_EQ(a->GetCaptain()->GetNumber(), 4);
    EXPECT_EQ(b->GetCaptain()->GetNumber(), 4);
    EXPECT_EQ(GetTeam(2)->captainPool, std::vector<int32_t>({4}));
    EXPECT_EQ(a->GetCaptain()->GetName(), "Veshka");

    // A named captain of the first faction outside a mission.
    GetTeam(1)->captainPool = {6, 3, 7};
    // The named captain takes number 3 from the middle of {6, 3, 7}, where an ordinary craft would
    // get 7 from the back.
    Craft* named = Build("cnamed.odf", 1);
    EXPECT_EQ(named->GetCaptain()->GetNumber(), 3);
    EXPECT_FALSE(GetTeam(1)->IsNamedCaptainAvailable());
    EXPECT_EQ(GetTeam(1)->captainPool, std::vector<int32_t>({6, 7}));
    EXPECT_TRUE(GetTeam(1)->IsCaptainAssigned(3));
    // A second one finds the flag cleared: the next free number.
    EXPECT_EQ(Build("cnamed.odf", 1)->GetCaptain()->GetNumber(), 7);

    // Lost crafts' captains wait in the pool; a new craft takes the one of
    // its own ship class first.
    Craft* frigate = Build("kfrigate.odf", 2);
    // Both pointers are read before the ships are lost, because a destroyed craft no longer has
    // its captain.
    Captain* frigateCaptain = frigate->GetCaptain();
    Captain* cruiserCaptain = a->GetCaptain();
    // The frigate is lost first, so its captain stands first in the pool. The new cruiser passes
    // over him for the second, which shows that ship class counts before order.
    frigate->ShipDestroyed(0);
    a->ShipDestroyed(0);
    EXPECT_EQ(a->GetCaptain(), nullptr);
    ASSERT_EQ(CaptainPoolOf(2), std::vector<Captain*>({frigateCaptain, cruiserCaptain}));
    EXPECT_EQ(cruiserCaptain->GetCraft(), nullptr);
    Craft* cruiser = Build("kship.odf", 2);
    EXPECT_EQ(cruiser->GetCaptain(), cruiserCaptain);
    EXPECT_EQ(cruiserCaptain->GetCraft(), cruiser);
    EXPECT_EQ(Build("kship.odf", 2)->GetCaptain(), frigateCaptain);  // failing that, any
    EXPECT_TRUE(CaptainPoolOf(2).empty());
}

TEST_F(CaptainWorld, APooledCaptainDropsItsWaitingLines) {
    GetTeam(1)->captainPool = {7};
    Craft* c = Build("cship.odf", 1, "CNV Harrow");
    c->PlayCaptainVoice(VOICE_TAKINGDAMAGE);
    EXPECT_EQ(PendingVoiceCount(), 1);
    c->SetCaptain(nullptr);
    EXPECT_EQ(PendingVoiceCount(), 0);
    // Past the 1.5 s at which the damage line was due; the one line recorded is the ship's id,
    // spoken before the captain left.
    Pass(2.0f);
    EXPECT_EQ(g_lines.size(), 1u);
}

TEST_F(CaptainWorld, EventNamesAndSkills) {
    EXPECT_EQ(VoiceEventFromName("ackn"), 0);
    EXPECT_EQ(VoiceEventFromName("taunt_generic"), 85);
    EXPECT_EQ(VoiceEventFromName("skarnspotted"), 45);
    EXPECT_EQ(VoiceEventFromName("Ackn"), 0);
    // An unknown or null name gives 0, the number of "ackn", so the result alone cannot tell a
    // failed lookup. Case is ignored here, while CaptainNumberFromName just below heeds it.
    EXPECT_EQ(VoiceEventFromName("nothing"), 0);
    EXPECT_EQ(VoiceEventFromName(nullptr), 0);
    EXPECT_STREQ(VoiceEventName(31), "warpdestination");
    EXPECT_EQ(VoiceEventName(86), nullptr);
    EXPECT_EQ(Captain::CaptainNumberFromName("Maelor"), 5);
    EXPECT_EQ(Captain::CaptainNumberFromName("maelor"), 0);

    GetTeam(1)->captainPool = {6};
    Captain& c = *Build("cship.odf", 1)->GetCaptain();
    // The race's table: every skill level costs 0 (x of the default vector).
    EXPECT_FLOAT_EQ(c.GetSkillShortfall(0), 0.0f);
    c.SetPointsAvailable(5.0f);
    EXPECT_TRUE(c.BuySkill(2));
    EXPECT_EQ(c.GetSkillLevel(2), 1);
    EXPECT_FALSE(c.BuySkill(4));
    // A number the team still has free changes nothing.
    GetTeam(1)->captainPool = {6, 12};
    EXPECT_TRUE(c.TryAssignNumber(12));
    EXPECT_EQ(c.GetNumber(), 6);
    // The result says whether the number was free in the team's pool, not whether it was given: 12
    // is free and the captain keeps 6, while 14 is not in the pool and he becomes 14.
    EXPECT_FALSE(c.TryAssignNumber(14));
    EXPECT_EQ(c.GetNumber(), 14);
}

TEST_F(CaptainWorld, TheCaptainsBlockRefusesWhatCantBeRight) {
    GetTeam(1)->captainPool = {6, 7};
    Craft* c = Build("cship.odf", 1);
    ASSERT_NE(c->GetCaptain(), nullptr);
    const std::string path = (m_tree.Root() / "captains.txt").string();
    {
        // The inner scope ends the writer before the file is read back.
        FileWriterDisk w(path);
        ASSERT_TRUE(SaveCaptains(w));
    }
    const std::string text = ReadWholeFile(path);
    struct Case {
        const char* what;
        const char* key;
        const char* value;
    } cases[] = {{"a craft count past the bytes left", "captainCrafts", "99999"},
                 {"a handle of no craft", "craftHandle", "12345"},
                 {"points not finite", "pointsAvailable", "nan"},
                 {"a negative number", "captainNumber", "-3"},
                 {"a team count other than 9", "captainTeams", "4"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case starts from the good text again, so one wrong value at a time has to be enough
        // for a refusal.
        std::string bad = text;
        ASSERT_TRUE(ReplaceSavedValue(bad, k.key, k.value));
        m_tree.Write("bad.txt", bad);
        LogCapture log;
        FileReader r((m_tree.Root() / "bad.txt").string());
        EXPECT_FALSE(LoadCaptains(r));
        const std::string lines = log.Finish();
        EXPECT_NE(lines.find("refused"), std::string::npos) << lines;
    }
    // The file as written loads: the craft keeps a captain of that number.
    FileReader r(path);
    EXPECT_TRUE(LoadCaptains(r));
    ASSERT_NE(c->GetCaptain(), nullptr);
    EXPECT_EQ(c->GetCaptain()->GetNumber(), 7);
    EXPECT_EQ(c->GetCaptain()->GetCraft(), c);
    EXPECT_EQ(GetTeam(1)->captainPool, std::vector<int32_t>({6}));
}

}  // namespace
