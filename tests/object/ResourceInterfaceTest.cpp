// What miners take from an object's resources: the infinite, trickling and
// plain cases of the mining step, the room it is given, the record of the
// amounts in a saved game, and a station's first transferable kind.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "object/Craft.h"
#include "object/AdvisorEvents.h"
#include "object/CraftClass.h"
#include "object/ObjectFixture.h"
#include "object/ResourceInterface.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "rules/GameEvent.h"

namespace {

// Builds objects whose definition files name a resource record, then mines, saves and reloads what
// they hold and compares it with amounts worked out by hand. Holder makes the object and hands
// back its resources, or null if it has none. Kinds are indexes from 0 to 5: the files' veridium
// is 2, aurex 3 and metal 4, while 6 stands for no kind. Mining changes the holder, so within a
// test the order of the calls decides the numbers.
class Resources : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        // The records differ by what they leave out. plain.odf sets no miningRate and so takes the
        // base's, 10 a second, and has no trickle level to stop at. wrong.odf points at a craft
        // record to test the refusal.
        return {
            {"odf/other/ore.odf",
             "classLabel = \"resource\"\namtVeridium = 60\nminingRate = 20\ntrickleAmount = 50\n"},
            {"odf/other/endless.odf",
             "classLabel = \"resource\"\nisInfinite = 1\namtAurex = 5\nminingRate = 10\n"},
            {"odf/other/plain.odf", "classLabel = \"resource\"\namtVeridium = 30\namtMetal = 4\n"},
            {"odf/other/notone.odf", "classLabel = \"craft\"\n"},
            {"odf/ships/moon.odf", "classLabel = \"testobj\"\nresource = \"ore.odf\"\n"},
            {"odf/ships/field.odf", "classLabel = \"testobj\"\nresource = \"endless.odf\"\n"},
            {"odf/ships/rock.odf", "classLabel = \"testobj\"\nresource = \"plain.odf\"\n"},
            {"odf/ships/wrong.odf", "classLabel = \"testobj\"\nresource = \"notone.odf\"\n"},
        };
    }
    ResourceInterface* Holder(const char* file) {
        GameObject* o = Make(file, nullptr, 0);
        return o ? o->GetResources() : nullptr;
    }
};

TEST_F(Resources, MiningTakesWhatTheRateAndRoomAllow) {
    ResourceInterface* ore = Holder("moon.odf");
    ResourceInterface* endless = Holder("field.odf");
    ResourceInterface* rock = Holder("rock.odf");
    ASSERT_TRUE(ore && endless && rock);
    EXPECT_EQ(Holder("wrong.odf"), nullptr) << "a record of another kind gives none";
    // Three and not four: the object with the wrong record was built, but added no resources to
    // the list.
    EXPECT_EQ(ResourceInterface::GetAll().size(), 3u);
    // 30 veridium and 4 metal.
    EXPECT_FLOAT_EQ(rock->GetTotal(), 34.0f);
    // One past the last kind reads as 0.
    EXPECT_EQ(rock->GetAmount(6), 0.0f);
    // Taken is normally rate x dt x factor, cut to the room and to what is left: endless gives 10
    // x 2 x 1.5 = 30, or 12 when the room is 12. The trickle ignores a room of 0 but not a
    // negative one. A kind mined out reads -1, while one the rock never had reads 0.
    const struct {
        const char* name;
        ResourceInterface* r;
        float dt, factor, room;
        int32_t kind;
        float taken, left;
    } rows[] = {
        // 60 left, trickle at 50: 20 taken, 40 is below 50: depleted, kept at 50.
        {"down past the trickle level", ore, 1.0f, 1.0f, 100.0f, 2, 20.0f, 50.0f},
        // From then on the trickle rate, not taken: the base's 2 a second,
        // whatever the record's own mining rate.
        {"trickling", ore, 1.0f, 1.0f, 100.0f, 2, 2.0f, 50.0f},
        {"trickling with no room", ore, 0.5f, 1.0f, 0.0f, 2, 1.0f, 50.0f},
        {"a negative room takes nothing", ore, 1.0f, 1.0f, -1.0f, 2, 0.0f, 50.0f},
        {"infinite: the rate, the amount kept", endless, 2.0f, 1.5f, 100.0f, 3, 30.0f, 5.0f},
        {"infinite: capped by the room", endless, 2.0f, 1.5f, 12.0f, 3, 12.0f, 5.0f},
        {"room caps a plain take", rock, 1.0f, 1.0f, 3.0f, 2, 3.0f, 27.0f},
        {"the last of it", rock, 5.0f, 1.0f, 100.0f, 2, 27.0f, -1.0f},
        {"a kind it lacks", rock, 1.0f, 1.0f, 100.0f, 5, 0.0f, 0.0f},
        {"no kind", rock, 1.0f, 1.0f, 100.0f, 6, 0.0f, 0.0f},
    };
    // The rows share three holders and must run in this order: the rock's second row finds the 27
    // that its first one left of 30.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FLOAT_EQ(row.r->Mine(row.dt, row.factor, row.room, row.kind), row.taken);
        EXPECT_FLOAT_EQ(row.r->GetAmount(row.kind), row.left);
    }
}

// Mined down past its trickle level, a moon's veridium announces
// "MoonDepleted" (the starter events' entry) at the holder; the trickle
// after it announces nothing more.
TEST_F(Resources, AMoonMinedPastItsTrickleLevelAnnouncesItsDepletion) {
    std::ifstream in(std::string(PALISADE_SOURCE_DIR "/data/English/events.dat"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string events = text.str();
    LoadGameEventsFromText(events.data(), events.size());
    // Drops entries looked up before this load, so that the advisor finds the events just read.
    ResetAdvisorEventCache();
    // Static so that the lambda below can read it without a capture.
    static float s_now = 100.0f;
    SetGameEventClock([] { return s_now; });
    GameEvent* depleted = FindGameEvent("MoonDepleted");
    ASSERT_NE(depleted, nullptr) << "the starter events hold MoonDepleted";
    ResourceInterface* ore = Holder("moon.odf");
    ASSERT_NE(ore, nullptr);
    // 60 left, 20 taken: 40 is below the trickle level of 50.
    EXPECT_FLOAT_EQ(ore->Mine(1.0f, 1.0f, 100.0f, 2), 20.0f);
    EXPECT_FLOAT_EQ(depleted->lastFired, 100.0f);
    // Moves the clock on, so a second announcement would show as 160 instead of hiding behind the
    // same time.
    s_now += 60.0f;
    ore->Mine(1.0f, 1.0f, 100.0f, 2);
    EXPECT_FLOAT_EQ(depleted->lastFired, 100.0f) << "the trickle is no new depletion";
    SetGameEventClock(nullptr);
    FreeGameEvents();
    ResetGameEvents();
    // Comes after the events are freed, so the cache keeps no entry from them.
    ResetAdvisorEventCache();
}

TEST_F(Resources, TheAmountsComeBackFromTheRecordAndBadOnesAreRefused) {
    ResourceInterface* rock = Holder("rock.odf");
    ASSERT_NE(rock, nullptr);
    // One second at 10 leaves 20 of the 30. A new holder starts at 30, so reading 20 from the copy
    // proves that the load set it.
    rock->Mine(1.0f, 1.0f, 100.0f, 2);
    const std::string file = (m_tree.Root() / "rock.sav").string();
    // Runs the round trip with the saved-game flag off and on; writer and reader must be given the
    // same value.
    for (bool saved : {false, true}) {
        SCOPED_TRACE(saved);
        {
            // The block closes the file before it is read below.
            FileWriterDisk w(file);
            w.SetSavedGame(saved);
            ASSERT_TRUE(rock->Save(w));
        }
        ResourceInterface* copy = Holder("rock.odf");
        FileReader r(file);
        r.SetSavedGame(saved);
        r.SetVersion(kSaveCurrentVersion);
        ASSERT_TRUE(copy->Load(r));
        EXPECT_FLOAT_EQ(copy->GetAmount(2), 20.0f);
        EXPECT_FLOAT_EQ(copy->GetAmount(4), 4.0f);
    }
    // Six values, one for each kind, with the nan second. The values around it are valid, and the
    // third, 0, would replace the copy's 30 veridium if the loader stored amounts before it had
    // checked them all.
    const std::string bad =
        "undef_float = 1\r\nundef_float = nan\r\nundef_float = 0\r\nundef_float = 0\r\n"
        "undef_float = 0\r\nundef_float = 0\r\n";
    ResourceInterface* copy = Holder("rock.odf");
    FileReader r(bad.data(), int32_t(bad.size()));
    r.SetVersion(kSaveCurrentVersion);
    EXPECT_FALSE(copy->Load(r));
    EXPECT_FLOAT_EQ(copy->GetAmount(2), 30.0f) << "a refused record changes nothing";
}

TEST_F(Resources, AStationTakesTheFirstKindItTransfersAndHolds) {
    ResourceInterface* rock = Holder("rock.odf");
    ASSERT_NE(rock, nullptr);
    ResourceTransferRates rates;
    // With the rates untouched nothing is transferred, and 6 is the answer for none.
    EXPECT_EQ(rates.FirstMineable(*rock), 6);
    rates.transfer[3] = 1.0f;  // aurex: the rock has none
    EXPECT_EQ(rates.FirstMineable(*rock), 6);
    // The rock holds 4 metal, so kind 4 is the first with both a rate and an amount.
    rates.transfer[4] = 2.0f;
    EXPECT_EQ(rates.FirstMineable(*rock), 4);
    // Kind 2 wins although its rate of 1 is below the 2 of kind 4: the lowest index counts, not
    // the highest rate.
    rates.transfer[2] = 1.0f;
    EXPECT_EQ(rates.FirstMineable(*rock), 2);
}

}  // namespace
