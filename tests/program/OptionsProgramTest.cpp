// The options screens as a player uses them: the real program, its main
// menu's options page and the three settings screens pressed with SDL mouse
// events. What they change is in "Kaldor.PRF" of the private config folder
// and holds when the program is closed and opened again on that folder: the
// music plays at the new level, a new resolution gives a new back buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <functional>
#include <utility>
#include <vector>

#include "FrontEndScript.h"
#include "ProgramProcessFixture.h"
#include "audio/Audio.h"
#include "audio/AudioManager.h"
#include "audio/AudioSound.h"
#include "audio/AudioStream.h"
#include "audio/JukeBox.h"
#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "platform/PlatSound.h"
#include "services/UserProfile.h"
#include "shell/MainMenu.h"
#include "shell/OptionsScreens.h"
#include "ui/StandardScrollList.h"

namespace {

// A line of the profile file (from 1) as numbers.
std::vector<double> ProfileLine(const std::filesystem::path& file, int line) {
    std::ifstream in(file);
    std::string text;
    for (int i = 0; i < line && std::getline(in, text); ++i) {
    }
    std::istringstream values(text);
    std::vector<double> out;
    double v = 0;
    while (values >> v) out.push_back(v);
    return out;
}

// The music track's buffer volume in hundredths of a decibel; 1 when none plays.
int32_t MusicBufferVolume() {
    for (int slot = 0; slot < 2; ++slot) {
        AudioMusic2D* track = GetJukeBox().GetTrack(slot);
        if (!track || !track->GetBuffer()) continue;
        int32_t volume = 1;
        if (track->GetBuffer()->GetVolume(&volume) != plat::DS_OK) continue;
        // Less the track's own level and fade: what the music setting gives
        // alone, whichever track plays and however far it has faded in.
        const float own = track->GetVolume();
        return own > 0.0f ? volume - int32_t(std::lround(2000.0 * std::log10(double(own)))) : volume;
    }
    return 1;
}

StandardScrollList* List(const char* name) {
    return dynamic_cast<StandardScrollList*>(frontend::FindFrontEnd(name));
}

class OptionsProgram : public StarterSkirmishWindowFixture {
protected:
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        // As the entry point does: the record layouts of the sound tables.
        RegisterDataTypes();
        DbDefHeaders::ReadAllHeaders();
    }
    void Run(frontend::Script& script) {
        script.windowId = m_windowId;
        script.findWindow = [] { return FocusGameWindow(); };
        GetJukeBox().StopAll();
        GetJukeBox().Update(6.0f);
        frontend::Run(script);
    }
    // The program closed and opened again on the same config folder.
    void Restart() {
        CloseProgram();
        OpenProgram();
        ASSERT_FALSE(HasFatalFailure());
        m_windowId = FocusGameWindow();
        ASSERT_NE(m_windowId, 0u);
    }
    std::filesystem::path ProfileFile() const { return m_config / "palisade" / kProfileFileName; }
};

class Options1024 : public OptionsProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 1024 768"; }
};

class OptionsDefaultWindow : public OptionsProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed"; }
};

TEST_F(Options1024, TheMusicSliderSetTo75PercentIsSavedAndPlaysAtFifteenAfterARestart) {
    int32_t volumeBefore = 1, volumeAfter = 1;
    float shownAtFirst = -1.0f, shownAgain = -1.0f;
    bool optionsPageBack = false;
    {
        frontend::Script s;
        s.steps.push_back({"MainMenu", "OptionsButton", [&] { volumeBefore = MusicBufferVolume(); }, 150});
        s.steps.push_back({"MainMenu", "SoundOptionsButton"});
        s.steps.push_back({"SoundSettings", "", [&] {
                               if (StandardScrollList* l = List("MusicVolumeScrollList"))
                                   shownAtFirst = SliderValue(*l);
                           }});
        // From the profile's 7 (0.35) eight steps up to 15 (0.75).
        for (int i = 0; i < 8; ++i)
            s.steps.push_back({"SoundSettings", "MusicVolumeScrollList>RightCap", {}, 2});
        s.steps.push_back({"SoundSettings", "BackButton"});
        s.steps.push_back({"MainMenu", "QuitButton", [&] {
                               StandardComponent* page = frontend::FindFrontEnd("OptionsPage");
                               optionsPageBack = page && page->IsVisible();
                           }});
        Run(s);
        EXPECT_TRUE(s.missing.empty()) << s.missing.front();
        EXPECT_TRUE(s.Done());
        EXPECT_EQ(s.loops, (std::vector<std::string>{"MainMenu", "SoundSettings", "MainMenu"}));
    }
    EXPECT_NEAR(shownAtFirst, 0.35f, 1e-6f) << "the profile's default music level 7";
    EXPECT_TRUE(optionsPageBack) << "the menu came back on its options page";
    const std::vector<double> line = ProfileLine(ProfileFile(), 3);
    ASSERT_EQ(line.size(), 7u);
    EXPECT_EQ(line[0], 15) << "music";
    EXPECT_EQ(line[1], 15) << "voice untouched";

    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(AudioVolumeLevel(kSoundVolumeMusic), 15u);
    {
        frontend::Script s;
        s.steps.push_back({"MainMenu", "OptionsButton", [&] { volumeAfter = MusicBufferVolume(); }, 150});
        s.steps.push_back({"MainMenu", "SoundOptionsButton"});
        s.steps.push_back({"SoundSettings", "BackButton", [&] {
                               if (StandardScrollList* l = List("MusicVolumeScrollList"))
                                   shownAgain = SliderValue(*l);
                           }});
        s.steps.push_back({"MainMenu", "QuitButton"});
        Run(s);
        EXPECT_TRUE(s.Done());
    }
    EXPECT_NEAR(shownAgain, 0.75f, 1e-6f);
    ASSERT_LT(volumeBefore, 1) << "the menu's music played before";
    ASSERT_LT(volumeAfter, 1) << "and after";
    // Level 15 against level 7: 20 log10(15/7) dB louder.
    EXPECT_GT(volumeBefore, plat::DSBVOLUME_MIN) << "faded in";
    EXPECT_NEAR(volumeAfter - volumeBefore, 2000.0 * std::log10(15.0 / 7.0), 2.0);
}

TEST_F(OptionsDefaultWindow, A800x600ResolutionGivesThatBackBufferAtOnceAndAfterARestart) {
    ASSERT_EQ(frontend::BackBufferWidth(), 1024);
    int widthAfter = 0, heightAfter = 0;
    std::string opener;
    {
        frontend::Script s;
        s.steps.push_back({"MainMenu", "OptionsButton"});
        s.steps.push_back({"MainMenu", "GraphicsOptionsButton"});
        s.steps.push_back({"GraphicsSettings", "Resolution800x600"});
        s.steps.push_back({"GraphicsSettings", "BackButton", [&] {
                               widthAfter = frontend::BackBufferWidth();
                               heightAfter = frontend::BackBufferHeight();
                           }});
        s.steps.push_back({"MainMenu", "QuitButton"});
        Run(s);
        EXPECT_TRUE(s.missing.empty());
        EXPECT_TRUE(s.Done());
    }
    EXPECT_EQ(widthAfter, 800);
    EXPECT_EQ(heightAfter, 600);
    const std::vector<double> line = ProfileLine(ProfileFile(), 5);
    ASSERT_GE(line.size(), 5u);
    EXPECT_EQ(line[3], 800);
    EXPECT_EQ(line[4], 600);

    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(frontend::BackBufferWidth(), 800);
    EXPECT_EQ(frontend::BackBufferHeight(), 600);
}

// Each screen drawn against its reference; on the sound screen the build
// plays no preview and one step of the effects slider plays one.
void PictureEachScreen(uint32_t window, const std::function<uint32_t()>& find, const char* size) {
    std::vector<std::pair<std::string, refpicture::Picture>> pictures;
    int32_t soundsAtBuild = -1, soundsBefore = -1, soundsAfterStep = -1;
    frontend::Script s;
    s.windowId = window;
    s.findWindow = find;
    auto picture = [&](const char* name) {
        return [&, name] { pictures.emplace_back(name, frontend::CaptureScreen()); };
    };
    s.steps.push_back({"MainMenu", "OptionsButton"});
    s.steps.push_back({"MainMenu", "GameOptionsButton", picture("main_menu_options")});
    s.steps.push_back({"GameSettings", "BackButton", picture("options_game"), 20});
    s.steps.push_back({"MainMenu", "GraphicsOptionsButton"});
    s.steps.push_back({"GraphicsSettings", "BackButton", picture("options_graphics"), 20});
    s.steps.push_back({"MainMenu", "SoundOptionsButton", [&] { soundsBefore = LiveSoundCount(); }});
    s.steps.push_back(
        {"SoundSettings", "EffectsVolumeScrollList>LeftCap", [&] { soundsAtBuild = LiveSoundCount(); }, 2});
    // The preview's buffer is made by the audio worker: the sound is live within a few frames.
    for (int i = 0; i < 20; ++i)
        s.steps.push_back(
            {"SoundSettings", "", [&] { soundsAfterStep = std::max(soundsAfterStep, LiveSoundCount()); }, 1});
    s.steps.push_back({"SoundSettings", "BackButton", picture("options_sound"), 20});
    s.steps.push_back({"MainMenu", "QuitButton"});
    frontend::Run(s);
    EXPECT_TRUE(s.Done());
    EXPECT_TRUE(s.missing.empty());
    EXPECT_EQ(soundsAtBuild, soundsBefore) << "building the screen plays no preview";
    EXPECT_EQ(soundsAfterStep, soundsAtBuild + 1) << "one step, one preview";
    EXPECT_EQ(AudioVolumeLevel(kSoundVolumeEffects), 14u);
    ASSERT_EQ(pictures.size(), 4u);
    for (const auto& [name, p] : pictures)
        refpicture::ExpectLikeReference(
            p, std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/" + name + "_" + size + ".tga");
}

class Options800 : public OptionsProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 800 600"; }
};

TEST_F(Options1024, EachOptionsScreenIsDrawnAsItsReference) {
    GetJukeBox().StopAll();
    PictureEachScreen(
        m_windowId, [] { return FocusGameWindow(); }, "1024x768");
}

TEST_F(Options800, EachOptionsScreenIsDrawnScaledAsItsReference) {
    GetJukeBox().StopAll();
    PictureEachScreen(
        m_windowId, [] { return FocusGameWindow(); }, "800x600");
}

}  // namespace
