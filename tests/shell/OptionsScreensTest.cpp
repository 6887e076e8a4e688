// The options screens' displays on the starter layouts: what each shows of
// the profile, what each message stores (and what it refuses), leaving
// without saving, and the title screen on "LOGIN_STATUS".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "program/LoopMode.h"
#include "services/MsgRouter.h"
#include "services/UserProfile.h"
#include "shell/FrontEndGameManager.h"
#include "shell/OptionsScreens.h"
#include "support/StarterDataFolder.h"
#include "ui/StandardScrollList.h"
#include "ui/StandardText.h"
#include "ui/UIEvent.h"

namespace {

namespace fs = std::filesystem;

// Each test swaps the global profile for its own member, points the config directory at a fresh
// temporary folder and loads one settings display from the starter layouts. It then drives the
// display through its scroll lists or through events given to HandleEvent, and reads the outcome
// from the profile, the widgets or the folder. SetUp saves the globals it replaces and TearDown
// puts them back after the display is gone.
class OptionsScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/palisade_options_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_config = pattern;
        // The value is copied before setenv replaces it, because the pointer from getenv need not
        // stay valid after that call.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_oldConfig = old ? old : "";
        m_hadConfig = old != nullptr;
        setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
        m_savedProfile = g_pUserProfile;
        g_pUserProfile = &m_profile;
        OpenFrontEndGameManager();
    }
    void TearDown() override {
        // The display goes first, while the manager and the profile it was loaded with still
        // exist. Left to the member's destructor, it would outlive both the manager and the
        // swapped profile pointer.
        m_display.reset();
        LoopModeAbort();
        LoopModeResetStack();
        CloseFrontEndGameManager();
        g_pUserProfile = m_savedProfile;
        if (m_hadConfig)
            setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_config);
    }
    template <class D>
    D& Load() {
        // The old display is destroyed before the new one is built. With reset(new D) the new
        // constructor would run first, and two displays would exist at once around globals such as
        // g_pGraphicsSettingsDisplay.
        m_display.reset();
        auto* d = new D;
        // Ownership passes before Load runs, so List and Send already reach this display and
        // TearDown frees it if loading goes wrong.
        m_display.reset(d);
        d->Load();
        return *d;
    }
    // Gives null both when the name is missing and when the child is no scroll list, so a changed
    // layout shows up at the test's null check.
    StandardScrollList* List(const char* name) const {
        return dynamic_cast<StandardScrollList*>(m_display->FindChild(name, nullptr));
    }
    // A missing list or an empty selection gives "", so the comparison fails with a readable text
    // instead of a crash.
    std::string Selected(const char* list) const {
        StandardScrollList* l = List(list);
        StandardComponent* item = l ? l->GetSelectedItem() : nullptr;
        return item ? item->GetName() : "";
    }
    // Hands the event straight to the display, past the message router. The command travels under
    // "val", and up to two more named strings follow it; a null key leaves its pair out.
    bool Send(const char* type, const char* val, const char* key = nullptr, const char* value = nullptr,
              const char* key2 = nullptr, const char* value2 = nullptr) {
        UIEvent e{MessageId(type)};
        // SetString takes the text first and its name second, which is why value and key change
        // places here.
        e.SetString(val, "val");
        if (key) e.SetString(value, key);
        if (key2) e.SetString(value2, key2);
        return m_display->HandleEvent(&e);
    }

    // Constructed before SetUp and destroyed after TearDown, so the data folder spans the
    // display's whole life.
    StarterDataFolder m_data;
    fs::path m_config;
    std::string m_oldConfig;
    // Tells a variable that was not set from one set to empty text; m_oldConfig is "" in both
    // cases.
    bool m_hadConfig = false;
    UserProfile m_profile;
    UserProfile* m_savedProfile = nullptr;
    std::unique_ptr<DisplayInterface> m_display;
};

TEST_F(OptionsScreensTest, TheGameScreenShowsEachDifficultyAndItsBuildStoresNothing) {
    const struct {
        int stored;
        const char* shown;
    } rows[] = {{0, "DifficultyNormal"}, {1, "DifficultyEasy"}, {2, "DifficultyHard"}, {3, "DifficultyHard"}};
    for (const auto& row : rows) {
        m_profile.m_game.difficulty = row.stored;
        m_profile.m_game.vibration = true;
        Load<GameSettingsDisplay>();
        EXPECT_EQ(Selected("GameDifficultySelection"), row.shown) << row.stored;
        EXPECT_EQ(Selected("VibrationSelection"), "VibrationOn");
        EXPECT_EQ(Selected("TutorialSelection"), "TutorialOn");
        // Selecting "DifficultyHard" posts 2, so a build that let its selection post would turn a
        // stored 3 into 2.
        EXPECT_EQ(m_profile.m_game.difficulty, row.stored) << "the hardest level stays 3";
    }
}

TEST_F(OptionsScreensTest, TheGameScreenStoresItsChoicesAndRefusesADifficultyOutOfRange) {
    Load<GameSettingsDisplay>();
    // The layout's own chooser: its cap steps to "DifficultyHard" and posts 2.
    StandardScrollList* difficulty = List("GameDifficultySelection");
    ASSERT_NE(difficulty, nullptr);
    ASSERT_TRUE(difficulty->SelectByName("DifficultyHard"));
    EXPECT_EQ(m_profile.m_game.difficulty, 2);
    // 4 and -1 lie just outside the stored levels 0 to 3. The 2 from the chooser must survive
    // both.
    Send("SYSTEM_MESSAGE_BUTTON", "Difficulty", "data", "4");
    Send("SYSTEM_MESSAGE_BUTTON", "Difficulty", "data", "-1");
    EXPECT_EQ(m_profile.m_game.difficulty, 2) << "refused";
    // Nothing is sent by hand here: selecting the item has to carry the choice into the profile by
    // the layout's own message.
    ASSERT_TRUE(List("MoveOnConfirmationSelection")->SelectByName("MoveOnConfirmationOn"));
    EXPECT_TRUE(m_profile.m_game.moveOnConfirmation);
    ASSERT_TRUE(List("YAxisInversionSetting")->SelectByName("InvertYes"));
    EXPECT_EQ(m_profile.m_game.yAxisInversion, 1);
    StandardScrollList* sensitivity = List("ControllerSensitivityScrollList");
    ASSERT_NE(sensitivity, nullptr);
    SetSliderValue(*sensitivity, 0.8f);
    EXPECT_NEAR(m_profile.m_game.controllerSensitivity, 0.8f, 1e-6f);
}

TEST_F(OptionsScreensTest, TheGraphicsScreenShowsTheProfileAndHoldsGammaOutOfRangeToTheMiddle) {
    // 0.75 is shown as it is, while 1.5, -0.2 and NaN are shown as 0.5. NaN needs its own row
    // because it fails every ordered comparison, so a test for "below 0 or above 1" alone would
    // let it pass.
    const struct {
        float gamma;
        float shown;
    } rows[] = {{0.75f, 0.75f}, {1.5f, 0.5f}, {-0.2f, 0.5f}, {std::numeric_limits<float>::quiet_NaN(), 0.5f}};
    for (const auto& row : rows) {
        m_profile.m_graphics.m_gamma = row.gamma;
        m_profile.m_graphics.m_multisample = 3;
        m_profile.m_graphics.m_detail = 1;
        m_profile.m_graphics.m_width = 1280;
        m_profile.m_graphics.m_height = 960;
        Load<GraphicsSettingsDisplay>();
        StandardScrollList* gamma = List("GammaCorrectionScrollList");
        ASSERT_NE(gamma, nullptr);
        EXPECT_NEAR(SliderValue(*gamma), row.shown, 1e-6f) << row.gamma;
        // Placing the slider at 0.5 for a stored 1.5 must not count as the player changing gamma.
        EXPECT_EQ(m_profile.m_graphics.m_gammaChanged, 0) << "the build stores nothing";
        // The stored 3 appears at index 2, so the list position is not the stored number.
        EXPECT_EQ(List("AntiAliasingSelection")->GetSelectedIndex(), 2);
        // The opener is looked up inside its own container, so an equally named child elsewhere in
        // the display cannot answer for it.
        auto* opener = dynamic_cast<StandardPureTextCodeLabel*>(
            static_cast<StandardContainer*>(m_display->FindChild("ResolutionSettingsCont2", nullptr))
                ->FindChild("Opener", nullptr));
        ASSERT_NE(opener, nullptr);
        EXPECT_STREQ(opener->GetLabel(), "1280x960");
        // From the second row on this also proves that destroying the previous display did not
        // leave the global cleared or pointing at the old one.
        EXPECT_EQ(g_pGraphicsSettingsDisplay, m_display.get());
    }
}

TEST_F(OptionsScreensTest, GraphicsMessagesStoreTheTableAndRefuseResolutionsAndLevelsOutOfRange) {
    // A reference to the live profile, so the checks below see what each message stores without
    // another lookup.
    Quarn3D_GraphicsSettings& g = m_profile.m_graphics;
    g.m_multisample = 4;
    g.m_width = 1024;
    g.m_height = 768;
    Load<GraphicsSettingsDisplay>();
    // Cleared after the load, so a flag of 1 can come from the message alone.
    g.m_dirty = 0;
    // The message carries a choice and not the stored value: choice 5 stores 0 over the earlier 4,
    // and that change raises the flag.
    Send("SYSTEM_MESSAGE", "AntiAlias", "data", "5");
    EXPECT_EQ(g.m_multisample, 0);
    EXPECT_EQ(g.m_dirty, 1);
    g.m_dirty = 0;
    Send("SYSTEM_MESSAGE", "AntiAlias", "data", "0");
    EXPECT_EQ(g.m_dirty, 0) << "no change, no new device";
    // 639 and 479 are one below the smallest accepted size, 640x480, which is itself in the table.
    // Widths and heights are tested apart, so each limit has to hold by itself.
    const struct {
        const char* width;
        const char* height;
        bool taken;
    } rows[] = {{"639", "480", false},    {"640", "479", false}, {"20000", "768", false},
                {"1024", "16385", false}, {"640", "480", true},  {"800", "600", true}};
    for (const auto& row : rows) {
        // Each row starts from 1024x768, which is none of the sizes asked for, so a match
        // afterwards means that the message stored it.
        g.m_width = 1024;
        g.m_height = 768;
        g.m_dirty = 0;
        Send("SYSTEM_MESSAGE", "Resolution", "width", row.width, "height", row.height);
        EXPECT_EQ(g.m_width == std::atoi(row.width) && g.m_height == std::atoi(row.height), row.taken)
            << row.width << "x" << row.height;
        EXPECT_EQ(g.m_dirty, row.taken ? 1 : 0);
    }
    // The last row, 800x600, was taken, so the display record must have followed the graphics
    // record.
    EXPECT_EQ(m_profile.m_display.width, 800) << "the next start opens at the new size";
    // No detail level was set in this test, so the 3 expected next is what the profile held before
    // the refused message.
    Send("SYSTEM_MESSAGE", "GraphicsDetail", "level", "7");
    EXPECT_EQ(g.m_detail, 3) << "refused";
    Send("SYSTEM_MESSAGE", "GraphicsDetail", "level", "1");
    EXPECT_EQ(g.m_detail, 1);
    Send("SYSTEM_MESSAGE", "Shadowing", "data", "false");
    EXPECT_EQ(g.m_shadows, 0);
}

TEST_F(OptionsScreensTest, EveryVolumeRoundTripsThroughItsSlider) {
    // Reloading for each volume makes the build place the slider, so the trip is profile to slider
    // and back for all 21 values.
    for (uint32_t v = 0; v <= 20; ++v) {
        m_profile.m_interface.values[3] = v;
        Load<SoundSettingsDisplay>();
        StandardScrollList* effects = List("EffectsVolumeScrollList");
        ASSERT_NE(effects, nullptr);
        // 99 is outside 0 to 20, so a conversion that reports success without writing its result
        // is noticed.
        uint32_t volume = 99;
        ASSERT_TRUE(SliderToVolume(SliderValue(*effects), volume));
        EXPECT_EQ(volume, v);
        EXPECT_EQ(m_profile.m_interface.values[3], v);
    }
    uint32_t volume = 0;
    EXPECT_FALSE(SliderToVolume(std::numeric_limits<float>::infinity(), volume));
    // The slider runs from 0 to 1 over volumes 0 to 20, so 0.5 gives 0.5 * 20 = 10.
    SetSliderValue(*List("EffectsVolumeScrollList"), 0.5f);
    EXPECT_EQ(m_profile.m_interface.values[3], 10u) << "the middle is 10";
    Send("SYSTEM_SET_VOICE_COMM", "false");
    EXPECT_FALSE(m_profile.m_interface.flags[1]);
    Send("SYSTEM_SET_VOICE_COMM", "yes");
    EXPECT_TRUE(m_profile.m_interface.flags[1]);
}

TEST_F(OptionsScreensTest, LeavingWithoutSavingKeepsTheValuesAndWritesNothing) {
    Load<SoundSettingsDisplay>();
    SetSliderValue(*List("MusicVolumeScrollList"), 1.0f);
    // The count is shared by all settings displays and may already be above 0 from other tests, so
    // the checks compare with this start value.
    const int saves = SettingsDisplayBase::GetSaveCount();
    Send("SYSTEM_SET_LOOP_CONTEXT", "Pop", "saveSettings", "false");
    EXPECT_EQ(SettingsDisplayBase::GetSaveCount(), saves);
    EXPECT_FALSE(fs::exists(m_config / "palisade" / kProfileFileName));
    EXPECT_EQ(m_profile.m_interface.values[1], 20u) << "kept for the run";
    // The same message without "saveSettings" does save: leaving it out means yes.
    Send("SYSTEM_SET_LOOP_CONTEXT", "Pop");
    EXPECT_EQ(SettingsDisplayBase::GetSaveCount(), saves + 1);
    EXPECT_TRUE(fs::exists(m_config / "palisade" / kProfileFileName));
}

TEST_F(OptionsScreensTest, LoginStatusOnAnyOfTheScreensLeadsToTheTitle) {
    for (int screen = 0; screen < 3; ++screen) {
        if (screen == 0) Load<GameSettingsDisplay>();
        if (screen == 1) Load<GraphicsSettingsDisplay>();
        if (screen == 2) Load<SoundSettingsDisplay>();
        LoopModeResetStack();
        // Posted through the router and not by Send, so each screen must have registered for the
        // message during its load.
        MsgRouter::GetInstance()->Post(MessageId("LOGIN_STATUS"), nullptr, nullptr);
        const LoopMode* next = LoopModeGetNext();
        ASSERT_NE(next, nullptr) << screen;
        EXPECT_STREQ(next->GetName(), "PreMenu");
        // Drops the mode this pass asked for, so that it cannot answer for the next screen.
        LoopModeAbort();
    }
}

}  // namespace
