// The objectives panel's state over a saved game in the running program on
// the starter data: the starter skirmish (a team battle, whose interface
// loads the game type's objectives) loads the state fixture's objectives
// file through the scripts' slots, completes, shows and hides entries and
// is saved in text and in binary form; each save opened from the command
// line shows the same panel, rows included, over the game type's file that
// its interface loads again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ProgramProcessFixture.h"
#include "hud/ObjectivesDisplay.h"
#include "mission/ScriptTable.h"
#include "net/SaveGameFile.h"
#include "program/Program.h"
#include "program/SaveGame.h"
#include "ui/StandardContainer.h"

namespace {

// Everything the panel keeps and shows, as one text to compare.
std::string Snapshot() {
    const ObjectivesDisplay& panel = GetObjectivesDisplay();
    std::string out = "file " + panel.GetObjectivesFile() + " format " +
                      std::to_string(panel.GetFileFormat()) + " description " +
                      std::to_string(panel.GetCurrentDescription()) + "\n";
    auto objectives = [&](const char* list, const std::vector<ObjectivesDisplay::Objective>& all) {
        for (const ObjectivesDisplay::Objective& o : all) {
            char colour[64];
            std::snprintf(colour, sizeof colour, " %.3f %.3f %.3f", double(o.color.r), double(o.color.g),
                          double(o.color.b));
            out += std::string(list) + " " + o.text + (o.complete ? " done" : " open") +
                   (o.visible ? " shown" : " hidden") + " " + std::to_string(o.points) + colour + "\n";
        }
    };
    objectives("primary", panel.GetPrimaryObjectives());
    objectives("secondary", panel.GetSecondaryObjectives());
    for (const ObjectivesDisplay::Hint& h : panel.GetHints())
        out += "hint " + h.text + (h.visible ? " shown" : " hidden") + "\n";
    for (const std::string& d : panel.GetDescriptions()) out += "description " + d + "\n";
    auto rows = [](const StandardContainer* list) { return list ? list->GetChildCount() : -1; };
    out += "rows " + std::to_string(rows(panel.GetPrimaryList())) + " " +
           std::to_string(rows(panel.GetSecondaryList())) + " " + std::to_string(rows(panel.GetHintsList())) +
           "\n";
    out += "summary " + panel.GetSummaryText() + "\n";
    return out;
}

struct SaveRun {
    std::string text, binary;  // where the first run saves; empty: none
    int updates = 0;
    std::string fileAtOpen;
    std::string before, after;  // the panel when saved / when the save opened
    bool saved = false, done = false;
};
SaveRun* s_run = nullptr;

void OnStep(const char* step, void*) {
    if (!s_run || s_run->done || std::strcmp(step, "InterfaceUpdate") != 0 || !g_Program.IsGameOpen()) return;
    SaveRun& r = *s_run;
    ++r.updates;
    if (r.updates == 1) r.fileAtOpen = GetObjectivesDisplay().GetObjectivesFile();
    if (r.text.empty()) {
        // A loaded save: the panel as it stands once the interface is up.
        if (r.updates == 5) {
            r.after = Snapshot();
            r.done = true;
            g_Program.RequestClose();
        }
        return;
    }
    if (r.updates != 5) return;
    const PalScriptTable& script = GetScriptTable();
    script.LoadObjectives("state_objectives.xml");
    script.SetPrimaryObjectiveDone(1, 1);
    script.SetSecondaryObjectiveVisible(0, 1);
    script.SetHintState(0, 0);
    r.before = Snapshot();
    const int form = cfg_LoadSaveText;
    cfg_LoadSaveText = 1;
    const bool text = SaveGame(r.text.c_str(), "objectives", SAVEGAME_SAVED_GAME) == SAVEGAME_OK;
    cfg_LoadSaveText = 0;
    const bool binary = SaveGame(r.binary.c_str(), "objectives", SAVEGAME_SAVED_GAME) == SAVEGAME_OK;
    cfg_LoadSaveText = form;
    r.saved = text && binary;
    r.done = true;
    g_Program.RequestClose();
}

class ObjectivesSave : public StarterProgramFixture {
protected:
    const char* CommandLine() const override { return m_commandLine.c_str(); }
    void Play(SaveRun& run) {
        s_run = &run;
        Program::SetStepHook(&OnStep, nullptr);
        g_Program.Run();
        Program::SetStepHook(nullptr, nullptr);
        s_run = nullptr;
    }
    std::string m_commandLine = "-nointro -windowed -res 800 600 sol/kld_mp04_test_map.ias";
};

TEST_F(ObjectivesSave, APanelSavedInTextAndInBinaryComesBackEqualRowsIncluded) {
    SaveRun first;
    first.text = (m_config / "objectives_text.sav").string();
    first.binary = (m_config / "objectives_binary.sav").string();
    Play(first);
    ASSERT_TRUE(first.done) << "the mission ran to the save";
    ASSERT_TRUE(first.saved);
    EXPECT_EQ(first.fileAtOpen, "VXP_DEATHMATCH_Objectives.xml")
        << "the team battle's own objectives at first";
    // What the slots did shows in the state that is saved.
    EXPECT_NE(first.before.find("primary OBJ_STATE_TIMER done shown"), std::string::npos) << first.before;
    EXPECT_NE(first.before.find("secondary OBJ_STATE_HIDDEN open shown"), std::string::npos) << first.before;
    EXPECT_NE(first.before.find("hint OBJ_STATE_HINT hidden"), std::string::npos) << first.before;
    EXPECT_NE(first.before.find("rows 2 1 0"), std::string::npos) << first.before;

    for (const std::string& path : {first.text, first.binary}) {
        SCOPED_TRACE(path);
        CloseProgram();
        m_commandLine = "-nointro -windowed -res 800 600 " + path;
        ASSERT_NO_FATAL_FAILURE(OpenProgram());
        SaveRun loaded;
        Play(loaded);
        ASSERT_TRUE(loaded.done) << "the saved game opened and ran";
        EXPECT_EQ(loaded.after, first.before);
    }
}

}  // namespace
