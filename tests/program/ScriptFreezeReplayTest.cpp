// A world frozen by the scripting table, recorded and played back by the
// whole program: the starter skirmish headless with "-record", frozen from
// the 150th to the 250th tick of the rule engine (the table's slots called
// from inside the tick, as a module's rule calls them), and its replay,
// which runs the same ticks, gives the recorded checksums frame by frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ProgramProcessFixture.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptTable.h"
#include "services/SaveFolder.h"
#include "support/ChecksumLog.h"
#include "support/LogCapture.h"

namespace {

// Counts for one run. The hook is a plain function with no object of its own, so it reaches the
// current run's counts through s_script.
struct FreezeScript {
    int ticks = 0;
    int frozenTicks = 0;
};
FreezeScript* s_script = nullptr;

// Ticks must go on arriving while the world is frozen, or tick 250 would never come to thaw it.
// The count starts at 1 and the pause is read after the switches: if both act at once, ticks 150
// to 249 are counted, which makes 100.
void OnStepValue(const char* step, double, void*) {
    if (!s_script || std::strcmp(step, "RuleEngineTick") != 0) return;
    FreezeScript& s = *s_script;
    ++s.ticks;
    if (s.ticks == 150) GetScriptTable().FreezeWorld();
    if (s.ticks == 250) GetScriptTable().UnfreezeWorld();
    if (g_Program.IsScriptPaused()) ++s.frozenTicks;
    if (s.ticks == 500) g_Program.RequestClose();
}

// Returns the log from the found text up to the newline, without what precedes it on that line;
// empty when the text is absent.
std::string LineWith(const std::string& log, const char* text) {
    const size_t at = log.find(text);
    if (at == std::string::npos) return {};
    const size_t end = log.find('\n', at);
    return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

class ScriptFreezeReplay : public StarterProgramFixture {
protected:
    const char* CommandLine() const override { return m_commandLine.c_str(); }
    void BeforeOpen() override {
        // Copied before Set changes the path, so that AfterClose can put it back.
        m_savedFolder = g_saveFolderPath.c_str();
        g_saveFolderPath.Set((m_config / "saves").string().c_str());
        StarterProgramFixture::BeforeOpen();
    }
    void AfterClose() override {
        StarterProgramFixture::AfterClose();
        g_saveFolderPath.Set(m_savedFolder.c_str());
    }
    void TearDown() override {
        // The script is a local of the test body and gone by now, so neither the hook nor the
        // pointer may outlive it.
        Program::SetStepValueHook(nullptr, nullptr);
        s_script = nullptr;
        ProgramProcessFixture::TearDown();
    }
    std::string Run(FreezeScript& script) {
        s_script = &script;
        Program::SetStepValueHook(&OnStepValue, nullptr);
        LogSource* checksums = LogCapture::FindSource("StateChecksum");
        // An ASSERT would not compile here, as it returns void from a function that returns a
        // string.
        EXPECT_NE(checksums, nullptr);
        LogCapture log({checksums, &LOG_SYSTEM});
        g_Program.Run();
        Program::SetStepValueHook(nullptr, nullptr);
        s_script = nullptr;
        return log.Finish();
    }

    std::string m_commandLine = "-headless -record sol/kld_mp04_test_map.ias";
    std::string m_savedFolder;
};

TEST_F(ScriptFreezeReplay, AReplayOfAFrozenWorldFreezesItAlikeAndKeepsTheRecordedChecksums) {
    FreezeScript recording;
    const std::string recorded = Run(recording);
    ASSERT_GE(recording.ticks, 500);
    EXPECT_EQ(recording.frozenTicks, 100);
    const std::vector<uint32_t> sums = LoggedChecksums(recorded);
    // Keeps the final comparison from passing on two empty or very short lists.
    ASSERT_GE(sums.size(), 400u);
    const std::string line = LineWith(recorded, "Replay recorded to ");
    ASSERT_FALSE(line.empty());
    const std::string replay = line.substr(std::strlen("Replay recorded to "));

    CloseProgram();
    // Replaced between closing and reopening, because CommandLine hands out this string's buffer.
    m_commandLine = "-headless " + replay;
    ASSERT_NO_FATAL_FAILURE(OpenProgram());
    FreezeScript playback;
    const std::string played = Run(playback);
    EXPECT_NE(played.find("Replay played to its end\n"), std::string::npos) << LineWith(played, "Replay");
    EXPECT_EQ(played.find("out of sync"), std::string::npos) << LineWith(played, "out of sync");
    EXPECT_EQ(g_Program.GetExitCode(), 0);
    EXPECT_EQ(playback.frozenTicks, 100) << "the replay froze as many cycles";
    // Comparing whole vectors also demands the same number of checksums.
    EXPECT_EQ(LoggedChecksums(played), sums);
}

}  // namespace
