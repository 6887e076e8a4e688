// "[ScriptUtils]" by file version: every saved game holds the block but our
// own blockless 3021 and 3022 builds; files before 2151 hold no confirm-key
// wait, and the oldest hold the main screen's old group block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "command/OverView.h"
#include "mission/ScriptUtils.h"
#include "object/ControlInterface.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"

namespace {

TEST(ScriptUtilsVersions, TheBlockIsReadFromEveryVersionButOurBlocklessOnesAndTheWaitFrom2151) {
    char pattern[] = "/tmp/palisade_scriptutils_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const bool hadOverview = GetMainOverview() != nullptr;
    CreateMainOverview();
    // A block of version 2054: the old group block inside, no wait flag.
    const std::string old = std::string(pattern) + "/v2054.sav";
    {
        FileWriterDisk w(old);
        w.SetSavedGame(true);
        const std::vector<uint8_t> groups(80000, 0);
        ASSERT_TRUE(FileWriteSection(w, "[ScriptUtils]") && FileWriteInt(w, 1, "difficultySetting") &&
                    FileWriteSection(w, "[OverView]") && FileWriteInt(w, 0, "count") &&
                    FileWriteBytes(w, groups.data(), int32_t(groups.size()), "groups") &&
                    FileWriteBool(w, false, "AllowWarp") && FileWriteFloat(w, 12.5f, "ElapsedTime"));
    }
    // Nothing at all: what our 3021 and 3022 builds wrote.
    const std::string none = std::string(pattern) + "/none.sav";
    { FileWriterDisk w(none); }
    struct Row {
        const char* name;
        const std::string* path;
        int32_t version;
        bool ok;
        bool allowWarp;
        float elapsed;
    } rows[] = {
        {"2054 reads the old block and leaves the wait off", &old, 2054, true, false, 12.5f},
        {"3021 holds no block", &none, 3021, true, true, 0.0f},
        {"3022 holds no block", &none, kSaveUnreleasedVersion, true, true, 0.0f},
        {"3023 must hold the block", &none, kSaveFirstLockstepState, false, true, 0.0f},
        {"2197 must hold the block", &none, 2197, false, true, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_waitForEnterKey = true;
        g_missionAllowWarp = false;
        FileReader r(row.path->c_str());
        r.SetSavedGame(true);
        r.SetVersion(row.version);
        EXPECT_EQ(ScriptUtilsLoad(r), row.ok);
        EXPECT_FALSE(g_waitForEnterKey) << "a load resets the wait; files before 2151 hold none";
        if (!row.ok) continue;
        EXPECT_EQ(g_missionAllowWarp, row.allowWarp);
        EXPECT_FLOAT_EQ(g_scriptElapsedTime, row.elapsed);
    }
    if (!hadOverview) DestroyMainOverview();
    ResetScriptUtils();
    std::filesystem::remove_all(pattern);
}

}  // namespace
