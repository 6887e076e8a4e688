// "[CCA_Scripts]": the modules' save callbacks write their state in order
// and their load callbacks read it back, text and binary; saved games from
// before the section was kept skip it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "mission/RuleEngine.h"
#include "object/RuleObjects.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"

namespace {

// Sends one integer through the script section and back, with callbacks that stand in for a
// module's. SaveValue and LoadValue get the open file as an untyped pointer and answer 1 or 0;
// LoadValue and Fail also count their calls, which shows how far a load got. The callback list is
// global, so the test clears it before each round and at the end.
int32_t s_value = 0;
int32_t s_loadCalls = 0;

int32_t SaveValue(void* file) {
    return FileWriteInt(*static_cast<FileWriter*>(file), s_value, "value") ? 1 : 0;
}
int32_t LoadValue(void* file) {
    ++s_loadCalls;
    return FileReadInt(*static_cast<FileReader*>(file), s_value) ? 1 : 0;
}
// Counts its call before failing and reads nothing from the file.
int32_t Fail(void*) {
    ++s_loadCalls;
    return 0;
}

TEST(ScriptsSection, CallbacksRoundTripInTextAndBinaryAndAFailureStopsTheRest) {
    char pattern[] = "/tmp/palisade_cca_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        const std::string path = std::string(pattern) + (binary ? "/s.bin" : "/s.txt");
        // Without this the binary round would still have Fail registered from the text round, and
        // its first load would fail.
        ClearScriptCallbacks();
        AddScriptSaveCallback(&SaveValue);
        AddScriptLoadCallback(&LoadValue);
        // Gives the load a script to delete; otherwise the later count of 0 would be true from the
        // start.
        GetWorldCharacter().NewScript("running");
        s_value = 1234;
        {
            // The inner scope destroys the writer before the reader opens the same path.
            FileWriterDisk w(path);
            w.SetBinary(binary);
            w.SetSavedGame(true);
            ASSERT_TRUE(ScriptsSave(w));
        }
        // Wiped so that 1234 can only come from the file.
        s_value = 0;
        s_loadCalls = 0;
        {
            FileReader r(path);
            r.SetBinary(binary);
            r.SetSavedGame(true);
            r.SetVersion(kSaveFirstFullGameState);
            ASSERT_TRUE(ScriptsLoad(r));
        }
        EXPECT_EQ(s_value, 1234);
        EXPECT_EQ(s_loadCalls, 1);
        EXPECT_EQ(GetWorldCharacter().GetScriptCount(), 0) << "a load deletes every character's scripts";
        // A callback that fails ends the load; the older one is not called.
        AddScriptLoadCallback(&Fail);
        // The newest load callback runs first, so the count shows where the load stopped: 1 means
        // Fail alone, 2 would mean LoadValue still ran after it.
        s_loadCalls = 0;
        FileReader r(path);
        r.SetBinary(binary);
        r.SetSavedGame(true);
        r.SetVersion(kSaveFirstFullGameState);
        EXPECT_FALSE(ScriptsLoad(r));
        EXPECT_EQ(s_loadCalls, 1);
    }
    ClearScriptCallbacks();
    std::filesystem::remove_all(pattern);
    for (const WorldBlock& b : GetWorldBlocks())
        if (std::strcmp(b.name, "CCAScripts") == 0) EXPECT_EQ(b.firstVersion, kSaveFirstFullGameState);
}

}  // namespace
