// The tree of modes built from layouts: activation, restoring, exclusive and
// next-child moves, game-pad buttons, the pause order and the layouts a
// mode reads from files.
#include "command/UIMode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../ui/UITestSupport.h"
#include "support/LogCapture.h"
#include "support/NetworkLikeTransport.h"
#include "ui/UIFramework.h"
#include "core/LFileSystem.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "ui/InterfaceUtil.h"
#include "ui/UIEvent.h"

namespace {

// Records every trigger it fires.
class RecordingMode : public UIMode {
public:
    explicit RecordingMode(StandardContainer* parent) : UIMode(parent) {}
    int FireEvent(const char* trigger, const void* context) override {
        // The trigger is recorded before the base class handles it, so triggers that fire while
        // this one is handled come later in the list. The text is copied into a string and needn't
        // outlive the call.
        fired.push_back(trigger);
        return UIMode::FireEvent(trigger, context);
    }
    std::vector<std::string> fired;
};

StandardComponent* MakeRecordingMode(StandardContainer* parent) { return new RecordingMode(parent); }

// The order a, b, c matters, because the next-child cases step through it and wrap from c to a.
// Only the root restores its children, and the notice that the pause test watches sits under a.
const char* const kTree =
    "<RecordingMode name=\"root\"><Properties restoreChildrenOnActivate=\"true\"/><Children>"
    "<RecordingMode name=\"a\"><Children><StandardContainer name=\"PausedGame\"/></Children>"
    "</RecordingMode><RecordingMode name=\"b\"/><RecordingMode name=\"c\"/>"
    "</Children></RecordingMode>";

// Each test gets a fresh tree. The host is declared after the document and so is destroyed before
// it, which keeps the XML alive as long as the modes built from it. m_root is a plain pointer into
// the host's tree.
class UIModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUIState();
        RegisterModeElements();
        // The maker has to be registered before the tree is built, because the element name
        // RecordingMode is looked up while the XML is read.
        RegisterElementMaker("RecordingMode", MakeRecordingMode);
        m_document = ParseXml(kTree);
        m_host = std::make_unique<StandardContainer>(nullptr);
        m_root = static_cast<UIMode*>(m_host->CreateChildFromXml(m_document->FirstChildElement(), -1));
        ASSERT_NE(m_root, nullptr);
        // Whatever the tree fired while loading is dropped, so the tests see just the triggers
        // they cause themselves.
        static_cast<RecordingMode*>(m_root)->fired.clear();
    }
    // The round and the transport are globals that tests point at their own local objects.
    // Clearing them here also covers a test that a failed assertion ends early.
    void TearDown() override {
        RoundBuffer::SetCurrent(nullptr);
        Transport::SetSessionTransport(nullptr);
    }
    // The name has to exist in the tree, since the callers use the result without a null check.
    UIMode* Mode(const char* name) { return static_cast<UIMode*>(m_root->FindChild(name, nullptr)); }
    static void Send(UIMode* mode, const char* xml) {
        // The event refers to an element of this document, so the document has to live until
        // HandleEvent has returned.
        auto document = ParseXml(xml);
        UIEvent event(document->FirstChildElement());
        mode->HandleEvent(&event);
    }
    // Joins the names of the active children in tree order. With b and c active it gives "bc", so
    // one comparison checks all three children at once.
    std::string ActiveSet() {
        std::string s;
        for (const char* name : {"a", "b", "c"})
            if (Mode(name)->IsActive()) s += name;
        return s;
    }

    std::unique_ptr<LXMLDocument> m_document;
    std::unique_ptr<StandardContainer> m_host;
    UIMode* m_root = nullptr;
};

TEST_F(UIModeTest, ActivationMovesThroughTheTree) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> steps;  // mode, event
        bool rootActive;
        const char* active;
        const char* remembered;  // the root's first remembered child, "" none
    };
    // Switching the root off moves its active children into its memory, and switching it on brings
    // them back and empties the memory. While the root is off, an exclusive activation or a step
    // to the next child changes just the memory: with b remembered, the step leaves c remembered
    // and nothing active.
    const Case cases[] = {
        {"toggle on", {{"root", "<MODE_SET_ACTIVE val=\"toggle\"/>"}}, true, "", ""},
        {"toggle twice",
         {{"root", "<MODE_SET_ACTIVE val=\"toggle\"/>"}, {"root", "<MODE_SET_ACTIVE val=\"toggle\"/>"}},
         false,
         "",
         ""},
        {"restore on reactivation",
         {{"root", "<MODE_SET_ACTIVE/>"},
          {"b", "<MODE_SET_ACTIVE/>"},
          {"root", "<MODE_SET_ACTIVE val=\"false\"/>"}},
         false,
         "",
         "b"},
        {"restored children come back",
         {{"root", "<MODE_SET_ACTIVE/>"},
          {"b", "<MODE_SET_ACTIVE/>"},
          {"root", "<MODE_SET_ACTIVE val=\"false\"/>"},
          {"root", "<MODE_SET_ACTIVE/>"}},
         true,
         "b",
         ""},
        {"exclusive under an inactive parent waits", {{"c", "<MODE_ACTIVATE_EX/>"}}, false, "", "c"},
        {"exclusive under an active parent",
         {{"root", "<MODE_SET_ACTIVE/>"},
          {"a", "<MODE_SET_ACTIVE/>"},
          {"b", "<MODE_SET_ACTIVE/>"},
          {"c", "<MODE_ACTIVATE_EX/>"}},
         true,
         "c",
         ""},
        {"next child wraps to the first",
         {{"root", "<MODE_SET_ACTIVE/>"},
          {"c", "<MODE_SET_ACTIVE/>"},
          {"root", "<MODE_ACTIVATE_NEXT_CHILD/>"}},
         true,
         "a",
         ""},
        {"next child with none active takes the first",
         {{"root", "<MODE_SET_ACTIVE/>"}, {"root", "<MODE_ACTIVATE_NEXT_CHILD/>"}},
         true,
         "a",
         ""},
        {"next child of an inactive mode moves the remembered one",
         {{"b", "<MODE_ACTIVATE_EX/>"}, {"root", "<MODE_ACTIVATE_NEXT_CHILD/>"}},
         false,
         "",
         "c"},
        {"remembered last wraps to the first mode",
         {{"c", "<MODE_ACTIVATE_EX/>"}, {"root", "<MODE_ACTIVATE_NEXT_CHILD/>"}},
         false,
         "",
         "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp is called again for each row, because a row must not inherit the active or
        // remembered children of the one before.
        SetUp();
        for (const auto& step : c.steps)
            Send(std::string(step.first) == "root" ? m_root : Mode(step.first), step.second);
        EXPECT_EQ(m_root->IsActive(), c.rootActive);
        EXPECT_EQ(ActiveSet(), c.active);
        const auto& remembered = m_root->GetRememberedChildren();
        // An empty memory reads as an empty string, and otherwise just the first remembered child
        // is compared.
        EXPECT_EQ(remembered.empty() ? std::string() : std::string(remembered.front()->GetName()),
                  c.remembered);
    }
}

TEST_F(UIModeTest, ButtonTwelveFiresItsNameThenButtonPress) {
    auto* root = static_cast<RecordingMode*>(m_root);
    // The root has not been activated yet, so this press must leave no trace.
    Send(m_root, "<UI_CONTROLLER_BUTTON id=\"12\" state=\"true\"/>");
    EXPECT_TRUE(root->fired.empty()) << "an inactive mode ignores buttons";
    Send(m_root, "<MODE_SET_ACTIVE/>");
    // Activation fires triggers of its own, which would otherwise stand in front of the button's.
    root->fired.clear();
    Send(m_root, "<UI_CONTROLLER_BUTTON id=\"12\" state=\"true\"/>");
    EXPECT_EQ(root->fired, (std::vector<std::string>{"APress", "ButtonPress"}));
    root->fired.clear();
    Send(m_root, "<UI_CONTROLLER_BUTTON id=\"3\" state=\"false\"/>");
    // Button 3 has no name of its own, so its first trigger is the bare word Release. The general
    // ButtonRelease follows as it does for a named button.
    EXPECT_EQ(root->fired, (std::vector<std::string>{"Release", "ButtonRelease"}));
}

TEST_F(UIModeTest, InactiveModeStandsStill) {
    auto* root = static_cast<RecordingMode*>(m_root);
    // Without activation an update fires nothing, not even its own trigger.
    m_root->Update(0.1f);
    EXPECT_TRUE(root->fired.empty());
    Send(m_root, "<MODE_SET_ACTIVE/>");
    root->fired.clear();
    m_root->Update(0.1f);
    // An active mode that is not a controller initiator fires just Update, with no pad triggers
    // before it.
    EXPECT_EQ(root->fired, (std::vector<std::string>{"Update"}));
}

TEST_F(UIModeTest, PauseOrderOnlyForAMachinePlayingAlone) {
    struct Case {
        const char* event;
        bool pausedBefore;
        int wanted;  // -1: nothing sent
    };
    // The toggle rows come in both directions, because the value sent depends on whether the
    // transport is paused already: a running game gets 1 and a paused one 0. An event without val
    // pauses a running game.
    const Case cases[] = {
        {"<MODE_PAUSE val=\"true\"/>", false, 1},
        {"<MODE_PAUSE val=\"false\"/>", true, 0},
        {"<MODE_PAUSE val=\"toggle\"/>", false, 1},
        {"<MODE_PAUSE val=\"toggle\"/>", true, 0},
        {"<MODE_PAUSE/>", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // The derived type sets the paused flag directly, so a row can start out paused without an
        // order having been sent.
        struct PausableLocal : TransportLocal {
            void SetPaused(bool on) { m_paused = on; }
        } local;
        local.SetPaused(c.pausedBefore);
        Transport::SetSessionTransport(&local);
        RoundBuffer round;
        // Begin leaves 10 bytes in the round, as the network case below shows, so an order's own
        // bytes start at index 10.
        round.Begin(0, 0, 0, 0);
        RoundBuffer::SetCurrent(&round);
        // The root is never activated in this test, so a mode handles the pause event while
        // inactive too.
        Send(m_root, c.event);
        // The order adds 3 bytes to the first 10. This is an assertion because the lines below
        // read up to index 12.
        ASSERT_EQ(round.GetLength(), 13);
        EXPECT_EQ(round.GetBytes()[10], 2);
        EXPECT_EQ(round.GetBytes()[11], c.wanted);
        EXPECT_EQ(round.GetBytes()[12], 1);
        // Both globals are cleared before the round and the transport of this row go out of scope.
        RoundBuffer::SetCurrent(nullptr);
        Transport::SetSessionTransport(nullptr);
    }

    // Peers can't be paused from here: nothing is sent and the notice hides.
    NetworkLikeTransport network;
    Transport::SetSessionTransport(&network);
    RoundBuffer round;
    round.Begin(0, 0, 0, 0);
    RoundBuffer::SetCurrent(&round);
    // The notice is shown first, so that the check below can tell it was really hidden.
    m_root->FindChild("PausedGame", nullptr)->SetVisible(true);
    Send(m_root, "<MODE_PAUSE val=\"true\"/>");
    // The length is still that of an empty round, so no order was written.
    EXPECT_EQ(round.GetLength(), 10);
    EXPECT_FALSE(m_root->FindChild("PausedGame", nullptr)->IsVisible());

    // Without a round being built nothing happens.
    RoundBuffer::SetCurrent(nullptr);
    // The network transport is still set, so a handler that got as far as the check for peers
    // would hide the notice. That it stays visible shows the event stops earlier when there is no
    // round.
    m_root->FindChild("PausedGame", nullptr)->SetVisible(true);
    Send(m_root, "<MODE_PAUSE val=\"true\"/>");
    EXPECT_TRUE(m_root->FindChild("PausedGame", nullptr)->IsVisible());
}

TEST_F(UIModeTest, LayoutsComeFromTheirFilesHidden) {
    // mkdtemp writes the finished name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/uimodeXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // The stream is a temporary that is destroyed at the end of the statement, so the file is
    // complete and closed before the layout is read.
    std::ofstream(dir + "/child.xml") << "<UIMode name=\"fromFile\"/>";
    LFileSystem* saved = g_pDataFileSystem;
    LFileSystem fs(dir.c_str());
    // Layout names are looked up through this global, so it points at the temporary directory
    // while the tree is built.
    g_pDataFileSystem = &fs;
    auto document = ParseXml(
        "<UIMode name=\"withLayouts\"><Properties updateInactive=\"true\"><Layouts>"
        "<File>child.xml</File><File>missing.xml</File></Layouts></Properties>"
        "<Events><PostLoad><MODE_SET_ACTIVE/></PostLoad></Events></UIMode>");
    StandardContainer host(nullptr);
    auto* mode = static_cast<UIMode*>(host.CreateChildFromXml(document->FirstChildElement(), -1));
    // The global is put back and the directory removed before the first assertion on the result. A
    // failed assertion leaves the test at once, and the global would be left pointing at a local
    // object.
    g_pDataFileSystem = saved;
    std::system(("rm -rf " + dir).c_str());
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->UpdatesInactive());
    EXPECT_TRUE(mode->IsActive()) << "PostLoad fires after the layout is read";
    // Two files are listed but just child.xml exists. The missing one neither leaves an empty
    // child behind nor stops the mode from loading.
    ASSERT_EQ(mode->GetChildCount(), 1) << "a missing layout adds nothing";
    EXPECT_STREQ(mode->GetChild(0)->GetName(), "fromFile");
    // A layout read from a file starts hidden, even though the mode that lists it is already
    // active.
    EXPECT_FALSE(mode->GetChild(0)->IsVisible());
    EXPECT_EQ(mode->FindObject(""), nullptr);
    // The return value tells whether an object of that name was found, so an unknown name gives
    // false.
    EXPECT_FALSE(mode->ShowObject("none", true));
}

// A mode layout that lists itself (directly or through another file) is
// refused by the layout loader with a warning naming the file.
TEST_F(UIModeTest, ALayoutListingItselfIsReadOnce) {
    char pattern[] = "/tmp/uimodeXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // The file lists itself in capitals, so the comparison with the files being read has to ignore
    // case.
    std::ofstream(dir + "/self.xml") << "<UIMode name=\"self\"><Properties><Layouts><File>SELF.xml</File>"
                                        "<File>other.xml</File></Layouts></Properties></UIMode>";
    // This closes the longer loop: self.xml reads other.xml, which asks for self.xml again while
    // that is still being read.
    std::ofstream(dir + "/other.xml") << "<UIMode name=\"other\"><Properties><Layouts><File>self.xml</File>"
                                         "</Layouts></Properties></UIMode>";
    LFileSystem* saved = g_pDataFileSystem;
    LFileSystem fs(dir.c_str());
    g_pDataFileSystem = &fs;
    StandardContainer host(nullptr);
    // The capture starts before the load, because the warnings are written while the files are
    // read.
    LogCapture log({&LogInterface()});
    StandardComponent* mode = host.CreateChildFromXmlFile("self.xml", -1);
    const std::string out = log.Finish();
    g_pDataFileSystem = saved;
    std::system(("rm -rf " + dir).c_str());
    ASSERT_NE(mode, nullptr);
    // Each warning carries the name as the layout spells it, so the direct loop and the one
    // through other.xml can be told apart.
    EXPECT_NE(out.find("Layout file SELF.xml includes itself; refused"), std::string::npos) << out;
    EXPECT_NE(out.find("Layout file self.xml includes itself; refused"), std::string::npos) << out;
    auto* container = static_cast<StandardContainer*>(mode);
    // The refused entry adds no child, so other is the only one here, and other in turn has none.
    ASSERT_EQ(container->GetChildCount(), 1);
    EXPECT_STREQ(container->GetChild(0)->GetName(), "other");
    EXPECT_EQ(static_cast<StandardContainer*>(container->GetChild(0))->GetChildCount(), 0);
}

}  // namespace

namespace {

// Game pad 0 as the pad hooks report it: the state now and at the previous poll.
struct FakePad {
    // The first index is 0 for now and 1 for the previous poll, which lets the hooks use their
    // bool argument directly as the index.
    bool buttons[2][16] = {};
    int32_t dpad[2] = {};
    int32_t triggers[2][2] = {};
    float sticks[2][4] = {};
};
// The hooks capture nothing, so the state they read has to be global.
FakePad g_pad;

void InstallFakePad() {
    // The pad starts at rest in both polls, so a case sets just the inputs it is about.
    g_pad = FakePad();
    UIInputHooks& hooks = GetUIInputHooks();
    // The number indexes the array unchecked, so the button has to be from 0 to 15.
    hooks.padButton = [](int32_t b, bool previous) { return g_pad.buttons[previous][b]; };
    hooks.padDPad = [](bool previous) { return g_pad.dpad[previous]; };
    hooks.padTrigger = [](int32_t t, bool previous) { return g_pad.triggers[previous][t]; };
    hooks.padStick = [](int32_t axis, bool previous) { return g_pad.sticks[previous][axis]; };
}

}  // namespace

TEST_F(UIModeTest, AControllerInitiatorTurnsPadChangesIntoTriggers) {
    // This is a copy, not a reference, because InstallFakePad overwrites the global hooks in
    // place.
    const UIInputHooks keptHooks = GetUIInputHooks();
    struct Case {
        const char* name;
        void (*set)(FakePad&);
        std::vector<std::string> fired;  // before "Update"
    };
    // The d-pad value is a set of bits: 1 is up, 2 down and 8 right, so 9 is up and right. Going
    // from 1 to 9, up stays held and the four-way triggers report just Right4Press, while the
    // eight-way direction changes from Up8 to UpRight8. DPadPress is missing there because the pad
    // was not at rest before. A trigger counts as pressed from 6 on.
    const Case cases[] = {
        {"button 12 goes down", [](FakePad& p) { p.buttons[0][12] = true; }, {"APress", "ButtonPress"}},
        {"button 4 comes up", [](FakePad& p) { p.buttons[1][4] = true; }, {"StartRelease", "ButtonRelease"}},
        {"d-pad up and right at once",
         [](FakePad& p) { p.dpad[0] = 9; },
         {"DPadPress", "Up4Press", "Right4Press", "UpRight8Press"}},
        {"up then up and right",
         [](FakePad& p) {
             // Index 1 is the earlier poll and index 0 the current one, so this reads as up first,
             // then up and right.
             p.dpad[1] = 1;
             p.dpad[0] = 9;
         },
         {"Right4Press", "Up8Release", "UpRight8Press"}},
        {"d-pad let go", [](FakePad& p) { p.dpad[1] = 2; }, {"DPadRelease", "Down4Release", "Down8Release"}},
        {"both triggers pressed together",
         [](FakePad& p) { p.triggers[0][0] = p.triggers[0][1] = 6; },
         {"BothTriggerPress"}},
        {"a trigger at 5 is not pressed", [](FakePad& p) { p.triggers[0][1] = 5; }, {}},
        {"left stick leaves rest, right comes to rest",
         [](FakePad& p) {
             // Axis 0 belongs to the left stick and axis 3 to the right. The left one moves now
             // and the right one moved at the previous poll, which makes one stick come alive and
             // the other go dead.
             p.sticks[0][0] = 0.5f;
             p.sticks[1][3] = -0.9f;
         },
         {"LStickAlive", "RStickDead"}},
    };
    // Without a transport the pad is not polled, so building and activating the mode can't use up
    // a change before the case is ready.
    Transport::SetSessionTransport(nullptr);
    TransportLocal local;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetUIState();
        RegisterModeElements();
        RegisterElementMaker("RecordingMode", MakeRecordingMode);
        auto document = ParseXml(
            "<RecordingMode name=\"pad\"><Properties controllerInitiator=\"true\"/></RecordingMode>");
        StandardContainer host(nullptr);
        auto* mode = static_cast<RecordingMode*>(host.CreateChildFromXml(document->FirstChildElement(), -1));
        ASSERT_NE(mode, nullptr);
        ASSERT_TRUE(mode->IsControllerInitiator());
        Send(mode, "<MODE_SET_ACTIVE/>");
        InstallFakePad();
        c.set(g_pad);
        Transport::SetSessionTransport(&local);
        // Cleared after activation, so the list holds just what the one Update below fires.
        mode->fired.clear();
        mode->Update(0.1f);
        std::vector<std::string> wanted = c.fired;
        // The pad's triggers come before Update, so a layout's update handler already sees their
        // effects.
        wanted.push_back("Update");
        EXPECT_EQ(mode->fired, wanted);

        // Another container holding the pad, or no transport: no polling.
        StandardContainer other(nullptr);
        // The fake pad still shows the same change, so a poll would fire the same triggers again.
        // Just Update in the list means the pad was not read.
        GetUIFrameworkState().captureDisplay = &other;
        mode->fired.clear();
        mode->Update(0.1f);
        EXPECT_EQ(mode->fired, (std::vector<std::string>{"Update"}));
        // The display is released both because the other container ends with this pass and so that
        // the next check depends on the missing transport alone.
        GetUIFrameworkState().captureDisplay = nullptr;
        Transport::SetSessionTransport(nullptr);
        mode->fired.clear();
        mode->Update(0.1f);
        EXPECT_EQ(mode->fired, (std::vector<std::string>{"Update"}));
    }
    // The fake hooks are replaced by the kept ones, or later tests would read this file's pad.
    GetUIInputHooks() = keptHooks;
}

TEST_F(UIModeTest, EraAchievementsAreLoggedByTheirComparisons) {
    ASSERT_NE(FindLog("XboxAchievementsLog"), nullptr);
    // No game: nothing counted, setting 0, flag clear.
    const struct {
        const char* event;
        bool handled;
        const char* awarded;  // "" none
    } cases[] = {
        {"<MODE_PROCESS_ACHIEVEMENTS name=\"Zan\"/>", true, "Achievement5"},
        {"<MODE_PROCESS_ACHIEVEMENTS name=\"Qir\"/>", true, ""},
        {"<MODE_PROCESS_ACHIEVEMENTS name=\"Elsewhere\"/>", true, ""},
        {"<MODE_PROCESS_ACHIEVEMENTS/>", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        auto document = ParseXml(c.event);
        UIEvent event(document->FirstChildElement());
        LogCapture capture({FindLog("XboxAchievementsLog")});
        // The return value tells whether the event carried a name, not whether anything was
        // awarded: an unknown name counts as handled, a missing one doesn't.
        const bool handled = m_root->HandleEvent(&event);
        const std::string log = capture.Finish();
        EXPECT_EQ(handled, c.handled);
        // A case without an award checks that no achievement line was logged at all, not just that
        // one is absent.
        if (c.awarded[0])
            EXPECT_NE(log.find(std::string("Xbox achievement ") + c.awarded + " Awarded"), std::string::npos)
                << log;
        else
            EXPECT_EQ(log.find("Xbox achievement"), std::string::npos) << log;
    }
}
