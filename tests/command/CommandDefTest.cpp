// Command button definitions read from their files: the command kind, the
// menu, the object-type flags, over-long texts and the target modes.
#include "command/CommandDef.h"

#include <gtest/gtest.h>

#include <string>

#include "../services/OdfTestTree.h"
#include "net/AiCmdInfo.h"
#include "ui/UIFramework.h"

namespace {

// Checks how command definitions are filled from text and how a target mode follows from their
// fields. Read writes the text to one fixed file in the test tree, scans so that the file can be
// found by name, and loads it into a new CommandDef; that order matters, and each call replaces
// the file of the one before. The target mode test skips the files and sets the fields by hand.
class CommandDefTest : public OdfTestTree {
protected:
    CommandDef Read(const std::string& text) {
        Write("odf/commands/c.odf", text);
        Scan();
        CommandDef d;
        d.Load("c.odf");
        return d;
    }
};

TEST_F(CommandDefTest, KeysGiveTheFieldsAndTheirDefaults) {
    struct Case {
        const char* name;
        const char* text;
        int32_t kind, menu;
        uint32_t source;
    };
    // CMD_COUNT stands for no command, whether the key is absent or its name unknown. A missing
    // menu gives 0 but an unknown one gives 7, so the two can be told apart. Each known source
    // word sets one bit, here 1 and 9, and "flyer" adds none.
    const Case cases[] = {
        {"no command name", "buttonName = \"x\"\n", CMD_COUNT, 0, 0},
        {"a command name in any case", "commandName = \"attack\"\n", CMD_ATTACK, 0, 0},
        {"a name that is no command", "commandName = \"FLY\"\n", CMD_COUNT, 0, 0},
        {"menu trade in capitals", "menu = \"TRADE\"\n", CMD_COUNT, 4, 0},
        {"a menu outside the table", "menu = \"shop\"\n", CMD_COUNT, 7, 0},
        {"ship and miner", "source = \"ship\" \"miner\" \"flyer\"\n", CMD_COUNT, 0, (1u << 1) | (1u << 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandDef d = Read(c.text);
        EXPECT_EQ(d.m_commandKind, c.kind);
        EXPECT_EQ(d.m_menu, c.menu);
        EXPECT_EQ(d.m_source, c.source);
        EXPECT_EQ(d.m_param, -1);
        EXPECT_STREQ(d.m_fileName, "c.odf");
    }
    EXPECT_NE(CommandKindFromName("ORBIT"), CMD_COUNT);
}

TEST_F(CommandDefTest, AnOverLongTextIsCutWithAWarning) {
    const std::string longName(100, 'n');
    // The capture has to exist before Read, because the warning is logged during the load.
    LogCapture log({&LogInterface()});
    const CommandDef d = Read("buttonName = \"" + longName + "\"\ntooltip = \"TT\"\n");
    EXPECT_EQ(std::string(d.m_buttonName), longName.substr(0, 63));
    // The key after the cut text must still be read whole, so the surplus characters cannot spill
    // into it.
    EXPECT_STREQ(d.m_tooltip, "TT");
    EXPECT_NE(log.Finish().find("\"buttonName\" longer than 63 characters"), std::string::npos);
}

TEST_F(CommandDefTest, TargetModesFollowTargetAndParam) {
    struct Case {
        const char* name;
        bool needsTarget, toggle;
        int32_t param, state;
        uint32_t dest;
        int32_t mode;
    };
    // The target passed is null throughout. A toggle in state 2 gives TARGET_TOGGLE_OFF. A command
    // that needs a target falls back to a point if bit 10 of m_dest is set, and otherwise has
    // none. With no target needed, a param of -1 means the kind alone.
    const Case cases[] = {
        {"a toggle that is on", false, true, -1, 2, 0, CommandDef::TARGET_TOGGLE_OFF},
        {"needs a target, none, a point will do", true, false, -1, 1, 1u << 10, CommandDef::TARGET_POINT},
        {"needs a target, none", true, false, -1, 1, 0, CommandDef::TARGET_NONE},
        {"the kind alone", false, false, -1, 1, 0, CommandDef::TARGET_KIND},
        {"the kind and its param", false, false, 3, 1, 0, CommandDef::TARGET_PARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandDef d;
        d.m_needsTarget = c.needsTarget;
        d.m_isToggle = c.toggle;
        d.m_param = c.param;
        d.m_dest = c.dest;
        EXPECT_EQ(d.GetTargetMode(nullptr, c.state), c.mode);
    }
    CommandDef attack;
    std::snprintf(attack.m_buttonName, sizeof attack.m_buttonName, "attack");
    // The sprite name is the button name behind "b_", and no file has to be loaded for it.
    EXPECT_STREQ(attack.GetSpriteName().c_str(), "b_attack");
}

}  // namespace
