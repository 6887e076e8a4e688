/*
 * Loads game events from small text blocks and checks what the parser keeps, which sound each race
 * gets and when a trigger is accepted. The fixture mounts a temporary data tree with two races and
 * some sound files, and replaces the clock, chat and radar hooks with recorders. A test then loads
 * its text, looks events up by name, fires them while moving the clock by hand, and reads the
 * recorded chat lines and markers. The last test runs on the starter data folder instead and
 * checks that its events load without complaints in the log.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/LFileSystem.h"
#include "rules/GameEvent.h"
#include "rules/Race.h"
#include "rules/Terramap.h"
#include "services/OdfId.h"
#include "support/LogCapture.h"
#include "support/TempDataTree.h"
#include "support/StarterDataFolder.h"

namespace {

// The hooks are lambdas without captures, so the clock and the recorders live at file level. SetUp
// resets them for each test.
float s_now = 0.0f;
std::vector<std::string> s_chat;
std::vector<GameEventMarker> s_markers;

// Two races (concord id 0, skarn id 1) and a few sound files.
class Events : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(m_tree.Open("palisade_events"));
        m_tree.Write("odf/other/races.odf", "numberOfRaces = 2\nrace0 = \"r0.odf\"\nrace1 = \"r1.odf\"\n");
        m_tree.Write("odf/other/r0.odf", "name = \"concord\"\n");
        m_tree.Write("odf/other/r1.odf", "name = \"skarn\"\n");
        // The contents are only a stub: these tests need the files to exist, since a sound that
        // cannot be found is logged and dropped.
        for (const char* sound : {"shared.wav", "c1.wav", "c2.wav", "s1.wav", "single.wav", "other.wav"})
            m_tree.Write(std::string("sounds/effects/") + sound, "RIFF");
        // The order matters: the files are written before the tree is mounted, the item cache is
        // rebuilt over the mounted tree, and only then are the races read from it.
        m_tree.Mount();
        ItemCacheRebuild();
        OpenRaces();
        GetTerramap().SetDefault();
        s_now = 100.0f;
        s_chat.clear();
        s_markers.clear();
        SetGameEventClock([] { return s_now; });
        GetGameEventServices().addChatMessage = [](const char* text) { s_chat.push_back(text); };
        GetGameEventServices().addRadarMarker = [](const GameEventMarker& m) { s_markers.push_back(m); };
    }
    void TearDown() override {
        // Events, hooks and clock are global, so they are cleared here before the races and the
        // data tree go away.
        FreeGameEvents();
        ResetGameEvents();
        GetGameEventServices() = GameEventServices();
        SetGameEventClock(nullptr);
        CloseRaces();
        ItemCacheClear();
        m_tree.Close();
    }
    // The length is passed along, so the parser is told where the text ends.
    static void Load(const std::string& text) { LoadGameEventsFromText(text.data(), text.size()); }
    static Race* Concord() { return RaceLoader::FindRaceByName("concord"); }
    static Race* Skarn() { return RaceLoader::FindRaceByName("skarn"); }

    TempDataTree m_tree;
};

TEST_F(Events, BlocksKeysAndNames) {
    Load(
        "  Attacked \t{ # the name keeps its leading blanks\r\n"
        "  Global }\r\n"
        "Lost {\n"
        "  SoundPriority 5\n"
        "  Voice 0\n"
        "  TriggerInterval 2.5\n"
        "  CinematicPriority 3.25 CinematicTime 9\n"
        "  Text \"EV_SHIP_LOST\" # comment \"ignored\"\n"
        "}\n"
        "stray line outside a block\n"
        "Unclosed {\n"
        "  Global\n");
    // Three blocks are opened, but Unclosed never meets its brace and is dropped. Attacked is
    // closed by the brace behind its only key, and its name loses the blanks before the opening
    // brace but not those in front.
    ASSERT_EQ(GetGameEventCount(), 2);
    const GameEvent* attacked = FindGameEvent("  Attacked");
    ASSERT_NE(attacked, nullptr);
    EXPECT_TRUE(attacked->global);
    EXPECT_EQ(attacked->number, 0);
    const GameEvent* lost = FindGameEvent("Lost");
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->number, 1);
    EXPECT_FALSE(lost->global);
    EXPECT_EQ(lost->soundPriority, 5);
    EXPECT_TRUE(lost->sound.empty());
    EXPECT_FALSE(lost->voice);
    EXPECT_FLOAT_EQ(lost->triggerInterval, 2.5f);
    EXPECT_FLOAT_EQ(lost->cinematicPriority, 3.25f);
    EXPECT_FLOAT_EQ(lost->cinematicTime, 0.0f);  // only the first key of a line counts
    EXPECT_EQ(lost->text, "EV_SHIP_LOST");
    // Exact names, with case.
    EXPECT_EQ(FindGameEvent("lost"), nullptr);
    EXPECT_EQ(FindGameEvent("Unclosed"), nullptr);
    EXPECT_EQ(FindGameEvent(""), nullptr);
    EXPECT_EQ(FindGameEvent(nullptr), nullptr);
    EXPECT_EQ(FindGameEventNumber("Lost"), 1);
    EXPECT_EQ(FindGameEventNumber("Nope"), -1);
    EXPECT_EQ(GetGameEvent(1), lost);
    // Numbers run from 0 in load order, so 2 is the first one past the end.
    EXPECT_EQ(GetGameEvent(2), nullptr);
}

TEST_F(Events, LongNamesAreCut) {
    Load(std::string(60, 'x') + " {\n}\n");
    ASSERT_EQ(GetGameEventCount(), 1);
    // A name keeps at most 39 characters; the remaining 21 of the 60 are dropped and the event
    // still loads.
    EXPECT_EQ(std::strlen(GetGameEvent(0)->name), 39u);
}

TEST_F(Events, SoundLines) {
    LogCapture capture({&LOG_DIAG});
    Load(
        "A {\n"
        "  SoundsCopy \"single.wav\" <concord> <skarn>\n"  // no table: nothing
        "  Sound \"single.wav\n"                           // one quote: nothing
        "  Sound \"missing.wav\"\n"
        "  Sound \"..\\single.wav\"\n"
        "  Sound \"other.wav\"\n"
        "  Sound \"single.wav\"\n"  // a later single sound replaces it
        "  Text \"NO_CLOSE\n"
        "}\n");
    // The capture is finished before the text is searched.
    const std::string log = capture.Finish();
    const GameEvent* a = FindGameEvent("A");
    ASSERT_NE(a, nullptr);
    // Four lines before the last one could have set the sound: one lacks its closing quote, two
    // name files that are not found, and other.wav is replaced. A failed line leaves the earlier
    // value alone.
    EXPECT_EQ(a->sound, "single.wav");
    EXPECT_EQ(a->raceSounds, nullptr);
    EXPECT_TRUE(a->text.empty());
    EXPECT_NE(log.find("GameEvent A sound missing.wav does not exist."), std::string::npos) << log;
    EXPECT_NE(log.find("GameEvent A sound ..\\single.wav does not exist."), std::string::npos) << log;
}

TEST_F(Events, RaceTables) {
    LogCapture capture({&LOG_DIAG});
    Load(
        "Shared {\n  Table\n  Sound \"shared.wav\"\n}\n"
        "PerRace {\n"
        "  Table\n"
        "  Sound \"c1.wav\" <concord>\n"
        "  Sound \"c2.wav\" <concord>\n"
        "  Sound \"s1.wav\" <skarn>\n"
        "  Sound \"s1.wav\" <nobody>\n"
        "}\n"
        "Copied {\n"
        "  Table\n"
        "  Sound \"shared.wav\"\n"
        "  Sound \"c1.wav\" <concord>\n"
        "  Sound \"c2.wav\" <concord>\n"
        "  SoundsCopy <skarn> <concord>\n"
        "}\n");
    const std::string log = capture.Finish();
    // An unknown race has no column to add to, and that is reported with the same message as a
    // full column.
    EXPECT_NE(log.find("GameEvent PerRace too many sounds for race nobody."), std::string::npos) << log;

    GameEvent* shared = FindGameEvent("Shared");
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(shared->raceSounds, nullptr);
    // A Sound line without a race, inside an event with a Table, makes a row shared by all races.
    EXPECT_TRUE(shared->raceSounds->IsShared(0));
    for (Race* race : {Concord(), Skarn()}) {
        EXPECT_EQ(shared->raceSounds->Count(race->raceId), 1);
        EXPECT_STREQ(shared->PlaySound(race), "shared.wav");
    }
    EXPECT_EQ(shared->PlaySound(nullptr), nullptr);  // no single sound

    const GameEvent* perRace = FindGameEvent("PerRace");
    EXPECT_EQ(perRace->raceSounds->Count(Concord()->raceId), 2);
    EXPECT_EQ(perRace->raceSounds->Count(Skarn()->raceId), 1);
    // The arguments are row, then race. Without shared rows concord's sounds start at row 0, so
    // c2.wav is in row 1.
    EXPECT_EQ(perRace->raceSounds->At(1, Concord()->raceId), "c2.wav");

    // Skarn takes concord's unshared rows it lacks: row 1 (c1) and row 2 (c2).
    const GameEvent* copied = FindGameEvent("Copied");
    const GameEventRaceSounds& t = *copied->raceSounds;
    // Row 0 is the shared sound and rows 1 and 2 are concord's own. SoundsCopy names the receiving
    // race first and the source second.
    EXPECT_EQ(t.Count(Concord()->raceId), 3);
    EXPECT_EQ(t.Count(Skarn()->raceId), 3);
    EXPECT_EQ(t.At(0, Skarn()->raceId), "shared.wav");
    EXPECT_EQ(t.At(1, Skarn()->raceId), "c1.wav");
    EXPECT_EQ(t.At(2, Skarn()->raceId), "c2.wav");
}

TEST_F(Events, FullColumnsAndRacesWithoutAColumn) {
    GameEventRaceSounds t;
    // A race's column holds 8 sounds, so the ninth is refused.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(t.AddForRace(3, "x"));
    EXPECT_FALSE(t.AddForRace(3, "x"));
    // Valid race ids run from 0 to 15; the two values just outside are refused rather than used as
    // an index.
    EXPECT_FALSE(t.AddForRace(16, "x"));
    EXPECT_FALSE(t.AddForRace(-1, "x"));
    // Race 3 is already full, yet 8 sounds for all races are still taken, since the other columns
    // have room.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(t.AddForAll("y"));
    EXPECT_FALSE(t.AddForAll("y"));

    Load("E {\n  Table\n  Sound \"shared.wav\"\n}\n");
    Race* concord = Concord();
    const int32_t id = concord->raceId;
    // The race object belongs to the loader, so its id is changed only for this one call and then
    // put back. An id without a column gives no sound, not even the shared one.
    concord->raceId = 16;
    EXPECT_EQ(FindGameEvent("E")->PlaySound(concord), nullptr);
    concord->raceId = id;
}

TEST_F(Events, TriggerRules) {
    Load(
        "Local {\n  Sound \"single.wav\"\n  Text \"EV_LOCAL\"\n}\n"
        "Everyone {\n  Global\n}\n");
    GameEvent* local = FindGameEvent("Local");
    // Another team than the local one (0 here): refused, the time untouched.
    EXPECT_FALSE(local->Trigger(Vector3(10, 0, 10), 3, nullptr));
    EXPECT_FLOAT_EQ(local->lastFired, GameEvent::kNeverFired);
    EXPECT_TRUE(local->Trigger(Vector3(10, 0, 10), 0, nullptr));
    EXPECT_FLOAT_EQ(local->lastFired, 100.0f);
    ASSERT_EQ(s_chat.size(), 1u);
    EXPECT_EQ(s_chat[0], "EV_LOCAL");  // untranslated: the key
    // Half a second after firing at 100 is too soon, while a full second is enough. The refused
    // attempt does not restart the wait, or the next one at 101 would fail too.
    s_now += 0.5f;
    EXPECT_FALSE(local->Trigger(Vector3(10, 0, 10), 0, nullptr));
    s_now += 0.5f;
    EXPECT_TRUE(local->Trigger(Vector3(10, 0, 10), 0, nullptr));
    // A global event ignores the team check that refused team 3 above.
    EXPECT_TRUE(FindGameEvent("Everyone")->Trigger(Vector3(), 5, nullptr));

    GameEventSubject subject{Vector3(1, 2, 3), 0, Concord()};
    // Steps of 5 seconds take the repeat interval out of play, so the results that follow depend
    // on the subject or race alone.
    s_now += 5.0f;
    EXPECT_FALSE(local->TriggerForObject(nullptr, nullptr));
    EXPECT_TRUE(local->TriggerForObject(&subject, nullptr));

    // For a race: refused for another race while a local race exists.
    LocalRace = Concord();
    s_now += 5.0f;
    EXPECT_FALSE(local->TriggerForRace(Skarn()));
    EXPECT_TRUE(local->TriggerForRace(Concord()));
    // Refused because of the time: the call for concord has just fired at this same clock value.
    EXPECT_FALSE(local->TriggerLocal());
    s_now += 5.0f;
    EXPECT_TRUE(local->TriggerLocal());
    // This pointer is global and refers to a race that TearDown closes, so it must not be left
    // set.
    LocalRace = nullptr;

    // Resetting forgets when events fired but keeps the events themselves, so local is still
    // valid.
    ResetGameEvents();
    EXPECT_FLOAT_EQ(local->lastFired, GameEvent::kNeverFired);
}

TEST_F(Events, MarkersOnlyInsideTheMap) {
    Load(
        "Spotted {\n"
        "  Sound \"single.wav\"\n"
        "  Text \"EV_SPOTTED\"\n"
        "  Marker radius 40 shrink 0.5 color 1 0.5 0 time 3\n"
        "}\n");
    GameEvent* e = FindGameEvent("Spotted");
    ASSERT_NE(e->marker, nullptr);
    EXPECT_EQ(e->marker->radius, 40);
    // The shrinking radius starts out at the full one.
    EXPECT_EQ(e->marker->currentRadius, 40);
    EXPECT_FLOAT_EQ(e->marker->shrink, 0.5f);
    EXPECT_FLOAT_EQ(e->marker->color.y, 0.5f);
    EXPECT_FLOAT_EQ(e->marker->time, 3.0f);

    // A position off the map costs the event only its radar marker; the sound, the chat line and
    // the firing time go through as usual.
    EXPECT_TRUE(e->Trigger(Vector3(-500, 0, -500), 0, nullptr));
    EXPECT_FLOAT_EQ(e->lastFired, 100.0f);  // the sound played
    EXPECT_EQ(s_chat.size(), 1u);
    EXPECT_TRUE(s_markers.empty());
    // Moves past the repeat interval, which the first trigger has started.
    s_now += 2.0f;
    EXPECT_TRUE(e->Trigger(Vector3(500, 0, 700), 0, nullptr));
    ASSERT_EQ(s_markers.size(), 1u);
    EXPECT_FLOAT_EQ(s_markers[0].position.z, 700.0f);
}

TEST_F(Events, SavedLocationsCycleNewestFirst) {
    Load("Here {\n  SaveLocation\n  TriggerInterval 0\n}\n");
    GameEvent* e = FindGameEvent("Here");
    Vector3 at;
    EXPECT_FALSE(NextGameEventLocation(at));
    // An interval of 0 lets all four fire at the same clock value. Only three places are kept, so
    // the oldest, x = 1, drops out.
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(e->Trigger(Vector3(float(i), 0, 0), 0, nullptr));
    EXPECT_EQ(GetGameEventLocationCount(), 3);
    std::vector<float> seen;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(NextGameEventLocation(at));
        seen.push_back(at.x);
    }
    // After the oldest kept place the cycle wraps round to the newest: 4, 3, 2 and then 4 again.
    EXPECT_EQ(seen, (std::vector<float>{4, 3, 2, 4}));
    ResetGameEvents();
    EXPECT_FALSE(NextGameEventLocation(at));
}

// Guards the shipped event data: missing sounds, overfull race columns and unclosed blocks would
// each leave a message in the log.
TEST(EventData, StarterEventsLoad) {
    StarterDataFolder folder;
    ASSERT_TRUE(folder.Entered());
    {
        LogCapture capture({&LOG_DIAG});
        LoadGameEvents();
        const std::string log = capture.Finish();
        EXPECT_EQ(log.find("does not exist"), std::string::npos) << log;
        EXPECT_EQ(log.find("too many sounds"), std::string::npos) << log;
        EXPECT_EQ(log.find("not closed"), std::string::npos) << log;
        EXPECT_GE(GetGameEventCount(), 3);
        for (const char* name : {"ShipAttacked", "ShipLost", "EnemyDestroyed"}) {
            const GameEvent* e = FindGameEvent(name);
            ASSERT_NE(e, nullptr) << name;
            EXPECT_FALSE(e->text.empty()) << name;
        }
        // A plain TEST has no fixture to clean up after it, so the global events and races are
        // freed here, while the folder object is still alive.
        FreeGameEvents();
        CloseRaces();
    }
}

}  // namespace
