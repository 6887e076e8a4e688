// The mission object: its classes for new maps, the end grace time, and the
// "[AiMission]" record with the unit processes and the command counter.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mission/AiMission.h"
#include "object/Craft.h"
#include "object/ObjectFixture.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "tactical/CraftProcess.h"
#include "services/WorldSave.h"

namespace {

// Checks how a mission is chosen for a map name, when an ended mission is reported, and how its
// record is saved and loaded. FindMissionClass makes the mission it picks the current one, and
// MissionUpdate, SaveMission and LoadMission then work on that global state, so the tests shut the
// mission down when they finish. The record tests build real ships with unit processes, write the
// mission to a file, and read it back under the order a saved game needs: owners mapped, record
// loaded, fixups applied, mission started.
TEST(MissionClasses, TheEmptyClassMatchesItsPrefixInAnyCaseAndIsTheFallback) {
    ASSERT_FALSE(AiMissionClass::GetList().empty());
    const AiMissionClass& empty = *AiMissionClass::GetList().front();
    EXPECT_STREQ(empty.GetName(), "empty");
    for (const char* name : {"empty", "EMPTY_TEST", "Empty map"}) EXPECT_TRUE(empty.Matches(name)) << name;
    // The prefix must stand at the start and be whole: "xempty" has it too late, "empt" is one
    // letter short, and an empty name does not match either.
    for (const char* name : {"xempty", "empt", ""}) EXPECT_FALSE(empty.Matches(name)) << name;
    // Only the first of these names matches the empty class. The other two get the same mission
    // because nothing else claims them.
    for (const char* name : {"EMPTY_TEST", "kld_mp04_test_map", "xempty"}) {
        AiMission* m = FindMissionClass(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(AiMission::GetCurrent(), m);
        EXPECT_STREQ(m->GetClass()->GetClassName(), "EmptyMission") << name;
    }
    MissionShutdown();
    EXPECT_EQ(AiMission::GetCurrent(), nullptr);
    // The next update makes the empty mission when none runs.
    MissionUpdate(0.1f);
    ASSERT_NE(AiMission::GetCurrent(), nullptr);
    EXPECT_STREQ(AiMission::GetCurrent()->GetClass()->GetClassName(), "EmptyMission");
    MissionShutdown();
}

TEST(MissionEnd, AnEndedMissionWaitsUntilTimeHasPassedItsShutdownTime) {
    // Statics, because the lambda below captures nothing. They keep their values between runs in
    // one process, so the count is set back first.
    static int s_ended = 0;
    static bool s_success = false;
    s_ended = 0;
    MissionServices saved = GetMissionServices();
    GetMissionServices().endMission = [](bool success) {
        ++s_ended;
        s_success = success;
    };
    GameClockReset(5.0f);
    FindMissionClass("empty");
    // The argument is a point on the game clock, not a delay: the clock stands at 5.0 and the
    // mission may end once it is beyond 5.0. The first update finds 5.0 and does nothing, the
    // second finds 5.1 and ends it.
    SetMissionFailed(5.0f);
    EXPECT_TRUE(IsMissionDone());
    MissionUpdate(0.1f);
    EXPECT_EQ(s_ended, 0) << "equal to the shutdown time is not past it";
    GameClockAdvance(0.1f);
    MissionUpdate(0.1f);
    EXPECT_EQ(s_ended, 1);
    EXPECT_FALSE(s_success);
    MissionShutdown();
    // The services and the clock are global, so both go back to a plain state for the tests that
    // follow.
    GetMissionServices() = saved;
    GameClockReset(0.0f);
}

class MissionRecord : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        // The aiName gives each ship a CraftProcess, the name that the record carries and that the
        // tests below look for.
        return {{"odf/ships/ship.odf", "classLabel = \"craft\"\naiName = \"CraftProcess\"\n"}};
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        MissionGameOpen();
        FindMissionClass("test");
    }
    void TearDown() override {
        // Objects go first, while the mission and its processes still exist, and the world they
        // were built in goes last.
        GameObject::DeleteAllObjects();
        MissionShutdown();
        ObjectWorld::TearDown();
    }
    Craft* Ship(int32_t team) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("ship.odf");
        GameObject* o = c->BuildObject(Matrix34Identity, team, 0, nullptr, false, 0, 0.0f, 2, -1);
        // The object is built directly, so its process has to be added to the current mission by
        // hand. The cast below holds because the class label is "craft".
        AiMission::GetCurrent()->AddProcessFor(o, 0);
        return static_cast<Craft*>(o);
    }
    // The mission saved as a saved game; the owners are mapped to their
    // objects as the object block would map them.
    std::string Save(bool binary, std::vector<uint32_t>& ownerIds) {
        // Named after the test: the tests run side by side as processes.
        const std::string path = std::string(PALISADE_BINARY_DIR) + "/mission_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 (binary ? ".bin" : ".txt");
        {
            // The inner block ends the writer's life before the path is returned, so the file is
            // closed when a caller opens it.
            FileWriterDisk w(path);
            w.SetBinary(binary);
            w.SetSavedGame(true);
            ownerIds.clear();
            // The ids come from the same writer that saves the record, in process order, so
            // ownerIds[i] belongs to process i. Load relies on that pairing.
            for (AiProcess* p : AiMission::GetCurrent()->GetProcesses())
                ownerIds.push_back(w.GetPointerId(p->owner));
            EXPECT_TRUE(SaveMission(w));
        }
        return path;
    }
    bool Load(const std::string& path, bool binary, int32_t version, const std::vector<GameObject*>& owners,
              const std::vector<uint32_t>& ids) {
        FileReader r(path);
        r.SetBinary(binary);
        r.SetSavedGame(true);
        r.SetVersion(version);
        // Each saved id is tied to a living object before the record is read. ApplyFixups then
        // turns the ids in the loaded processes into these pointers, and it must run before
        // MissionStart, which expects its owners in place.
        for (size_t i = 0; i < owners.size(); ++i) r.MapPointer(ids[i], owners[i], "GameObject");
        if (!LoadMission(r)) return false;
        r.ApplyFixups();
        SetMissionResumedFromSave(true);
        return MissionStart();
    }
};

TEST_F(MissionRecord, ProcessesComeBackUnderTheirNamesWithOwnersExitedFlagsAndTheCounter) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        GameObject::DeleteAllObjects();
        FindMissionClass("test");
        Craft* a = Ship(1);
        Craft* b = Ship(2);
        a->SetCommand(AiCmdInfo(CMD_STOP));
        b->SetCommand(AiCmdInfo(CMD_GO, Vector3(50, 0, 0), 0, false));
        MissionUpdate(0.1f);
        // Set after the update, so no update has removed the process yet. It must be saved along
        // with its flag, which is why two processes are expected back.
        b->GetCraftProcess()->exited = true;  // exited, not yet collected
        SetCommandCounter(77);
        std::vector<uint32_t> ids;
        const std::string path = Save(binary, ids);

        // The counter is cleared so that the 77 expected below can only come from the file.
        SetCommandCounter(0);
        a->m_aiProcess = nullptr;  // the loaded processes re-link the owners
        b->m_aiProcess = nullptr;
        ASSERT_TRUE(Load(path, binary, kSaveCurrentVersion, {a, b}, ids));
        AiMission* m = AiMission::GetCurrent();
        ASSERT_EQ(m->GetProcessCount(), 2);
        EXPECT_STREQ(m->GetProcess(0)->GetClass()->GetClassName(), "CraftProcess");
        EXPECT_EQ(m->GetProcess(0)->owner, a);
        EXPECT_EQ(m->GetProcess(1)->owner, b);
        EXPECT_EQ(m->GetProcess(0)->mission, m);
        EXPECT_FALSE(m->GetProcess(0)->exited);
        EXPECT_TRUE(m->GetProcess(1)->exited);
        EXPECT_EQ(a->GetCraftProcess(), m->GetProcess(0));
        EXPECT_EQ(b->GetCraftProcess()->PrimaryCommand, CMD_GO);
        EXPECT_EQ(GetCommandCounter(), 77);
        if (binary) continue;
        // A file from before the counter was saved (and the process state
        // with it) goes on after the highest serial.
        std::ifstream in(Save(false, ids), std::ios::binary);
        std::string line, older;
        bool dropping = false;
        // The stream is binary and getline takes off only the line feed, so a carriage return
        // stays in the line and adding "\n" restores the ending as it was.
        while (std::getline(in, line)) {
            // Dropping starts at a state block or the counter and lasts until the next "name" or
            // "done" line, so the values that follow a dropped heading go with it.
            if (line.rfind("[CraftProcessState]", 0) == 0 || line.rfind("commandCounter", 0) == 0)
                dropping = true;
            else if (line.rfind("name", 0) == 0 || line.rfind("done", 0) == 0)
                dropping = false;
            if (!dropping) older += line + "\n";
        }
        const std::string olderPath = std::string(PALISADE_BINARY_DIR) + "/mission_3021.txt";
        std::ofstream(olderPath, std::ios::binary) << older;
        ASSERT_TRUE(Load(olderPath, false, 3021, {a, b}, ids));
        EXPECT_EQ(AiMission::GetCurrent()->GetProcessCount(), 2);
        // The counter stood at 77 before this load, so the 2 was worked out from the two loaded
        // processes.
        EXPECT_EQ(GetCommandCounter(), 2);
    }
}

TEST_F(MissionRecord, DamagedRecordsAreRefused) {
    Ship(1);
    std::vector<uint32_t> ids;
    const std::string path = Save(false, ids);
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char* from;
        const char* to;
    };
    // A count beyond the file, a negative one, a process of no kind, and a
    // mission record standing in for a process.
    for (const Case& c : {Case{"size [1] =\r\n1\r\n", "size [1] =\r\n100000\r\n"},
                          Case{"size [1] =\r\n1\r\n", "size [1] =\r\n-1\r\n"},
                          Case{"name = \"CraftProcess\"", "name = \"NoSuchProcess\""},
                          Case{"name = \"CraftProcess\"", "name = \"EmptyMission\""}}) {
        std::string damaged = text;
        const size_t at = damaged.find(c.from);
        // Without this check a pattern that no longer fits the format would leave the text
        // undamaged, and the case would test nothing.
        ASSERT_NE(at, std::string::npos) << c.from;
        damaged.replace(at, std::strlen(c.from), c.to);
        // The reader works on the string's own memory, so the string is declared first and lives
        // longer.
        FileReader r(damaged.data(), static_cast<int32_t>(damaged.size()));
        r.SetSavedGame(true);
        r.SetVersion(kSaveCurrentVersion);
        EXPECT_FALSE(LoadMission(r)) << c.to;
        // Fixups run after a refusal too: whatever the reader had noted before it gave up must
        // still be harmless to apply.
        r.ApplyFixups();
    }
}

}  // namespace
