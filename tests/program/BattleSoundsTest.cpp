// The starter skirmish fought to its end by the program's own loop (the
// player orders each idle craft of team 1 to attack the nearest craft of
// team 2, as the battle milestone fights it), heard through OpenAL Soft's
// wave-file driver. Every positional sound the battle asks for is noted by
// the kind of event it belongs to: weapon fire, beams burning on their
// targets, hits, crafts dying (and their debris), and the blasts of their
// deaths. The first time each kind sounds (after the one before is listened
// to) the game waits a moment, and the
// written file holds sound in that moment, against a silent moment before
// the fight (music and the other sounds of the battle are turned down).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AloneInProcess.h"
#include "ProgramProcessFixture.h"
#include "WaveFileOutput.h"
#include "audio/Audio.h"
#include "audio/AudioManager.h"
#include "audio/AudioSound3D.h"
#include "audio/CWaveSoundRead.h"
#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "net/AiCmdInfo.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "rules/GameType.h"
#include "services/UserProfile.h"
#include "support/StarterAudio.h"
#include "world/GameCamera.h"

namespace {

using Clock = std::chrono::steady_clock;

// The kinds of event and the sound files that stand for them.
struct Kind {
    const char* name;
    std::set<std::string> files;
};
const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"weapon fire", {"beam_light.wav", "beam_heavy.wav", "torpedo.wav"}},
        {"beam burn loop", {"burn_shield_loop.wav", "burn_ship_loop.wav"}},
        {"hit",
         {"hit_beam_hull.wav", "hit_torpedo_hull.wav", "hit_bolt_hull.wav", "hit_shield_1.wav",
          "hit_shield_2.wav"}},
        {"craft death and debris",
         {"exp_ship_medium_1.wav", "exp_ship_medium_2.wav", "exp_ship_small_1.wav", "exp_ship_small_2.wav"}},
        {"explosion", {"explosion_small.wav", "explosion_large.wav"}},
    };
    return kinds;
}

int KindOf(const std::string& file) {
    for (size_t k = 0; k < Kinds().size(); ++k)
        if (Kinds()[k].files.count(file)) return int(k);
    return -1;
}

bool Fighting(const Craft* c, int32_t team) {
    return c->GetTeam() == team && !c->IsPlanet() && !c->IsDead() && !c->IsDying();
}

struct Heard {
    std::map<int, std::set<std::string>> names;  // kind -> files asked for
    std::map<int, int> count;                    // kind -> sounds made
    // kind -> the seconds of the wave file from its asking to the end of
    // its listening moment
    std::map<int, std::pair<double, double>> window;
    double quiet = -1.0;  // a second before the fight
    int pendingKind = -1, pendingFrames = 0;
    double pendingAt = 0.0;
    int frames = 0, orders = 0, lost = 0;
    bool decided = false;
    bool muted = false;
    std::set<uint32_t> dead;
    Clock::time_point opened;
    StarterAudio watch;
};
Heard* s_heard = nullptr;

constexpr double kListen = 0.6;  // seconds of each listening moment

// Where the written file stands now: the seconds the device has mixed, its
// own clock (a loaded machine's mixer falls behind the wall clock), or the
// wall clock without the extension.
double FileSecondsNow() {
    const double mixed = WaveFileOutput::MixedSeconds();
    if (mixed >= 0.0) return mixed;
    return std::chrono::duration<double>(Clock::now() - s_heard->opened).count();
}

// The game stands still while the sounds already started play out.
void ListenNow(double& at) {
    at = FileSecondsNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(int(kListen * 1000)));
}

// Only what the test listens for: the music down, every other sound of the
// table silent (a positional sound of volume 0 never sounds).
void Mute() {
    g_pUserProfile->m_interface.values[kSoundVolumeMusic] = 0;
    for (int32_t i = 0; i < g_pSoundTable->GetCount(); ++i) {
        DbSoundInfo* row = g_pSoundTable->Get(i);
        if (row && row->fileName && KindOf(row->fileName) < 0) row->volume = 0.0f;
    }
}

// A positional sound of the kind is playing (or fading) now.
bool KindSounding(int kind) {
    for (int32_t i = 0; i < Audio3DSoundCount(); ++i) {
        const AudioSound3D* s = Audio3DSoundAt(i);
        if (!s || KindOf(s->GetName().c_str()) != kind) continue;
        const int32_t state = s->GetState();
        if (state == AudioSound3D::kSounding || state >= AudioSound3D::kFadingIn) return true;
    }
    return false;
}

void EveryFrame() {
    Heard& h = *s_heard;
    // The tables are read as the game opens.
    if (!h.muted && g_pSoundTable && g_pUserProfile) {
        Mute();
        h.muted = true;
    }
    // The hook runs twice a frame: once is enough.
    if (++h.frames % 2) return;
    // As the battle milestone, at most 30000 frames.
    if (h.frames / 2 > 30000) g_Program.RequestClose();
    // The player: idle crafts of team 1 attack the nearest of team 2.
    Vector3 centre;
    int fighting = 0;
    for (Craft* c : Craft::GetCraftList()) {
        if ((c->IsDead() || c->IsDying()) && !c->IsPlanet() && c->GetTeam() >= 1 && c->GetTeam() <= 2 &&
            h.dead.insert(c->GetHandle()).second)
            ++h.lost;
        if (!Fighting(c, 1) && !Fighting(c, 2)) continue;
        centre = centre + c->GetTransformPosition();
        ++fighting;
        if (!Fighting(c, 1)) continue;
        const int32_t what = c->GetCurrentCommand().what;
        if (what != CMD_NONE && what != CMD_STOP) continue;
        Craft* nearest = nullptr;
        double best = 0.0;
        for (Craft* e : Craft::GetCraftList()) {
            if (!Fighting(e, 2)) continue;
            const double d = (e->GetTransformPosition() - c->GetTransformPosition()).LengthSquared();
            if (!nearest || d < best) nearest = e, best = d;
        }
        if (!nearest) continue;
        const uint32_t handle = c->GetHandle();
        if (NetOrderObjectsCommand(&handle, 1, AiCmdInfo(CMD_ATTACK, nearest, 0, false)).Issue()) ++h.orders;
    }
    if (const GameTypeGeneral* g = GetGeneralGameType(); g && g->endingStarted) h.decided = true;
    // The listener stands amid the fight, as the camera of a player would.
    // The listener follows the main camera: it is put there after the
    // game camera moved it, before the frame's sound update.
    if (fighting > 0)
        if (Corvane_Camera* camera = GetMainCamera()) {
            Matrix34 view;
            const Vector3 middle = centre * (1.0f / float(fighting));
            Matrix34LookDirection(view, middle + Vector3(0.0f, 400.0f, -400.0f), Vector3(0.0f, -1.0f, 1.0f));
            camera->SetTransform(view);
        }
    if (h.frames == 2 * 20) ListenNow(h.quiet);
    for (const StarterAudio::Heard& s : h.watch.NewSounds()) {
        const int k = KindOf(s.file);
        if (k < 0) continue;
        h.names[k].insert(s.file);
        ++h.count[k];
        if (h.pendingKind < 0 && !h.window.count(k)) {
            h.pendingKind = k;
            h.pendingFrames = 300;  // at most, for one of the kind to sound
            h.pendingAt = FileSecondsNow();
        }
    }
    if (h.pendingKind < 0) return;
    // The moment is listened to once a sound of the kind sounds: its buffer
    // may load for a while on a loaded machine, and one out of earshot never
    // starts. It starts after the last look that found none sounding.
    if (!KindSounding(h.pendingKind) && --h.pendingFrames > 0) {
        h.pendingAt = FileSecondsNow();
        return;
    }
    double at = 0.0;
    ListenNow(at);
    h.window[h.pendingKind] = {h.pendingAt, at + kListen};
    h.pendingKind = -1;
}

class BattleSoundsTest : public StarterProgramFixture {
protected:
    const char* CommandLine() const override { return "sol/kld_mp04_test_map.ias -windowed -res 320 240"; }
    // The sound library reads its driver once per process: among other
    // tests (which open it on the null driver) the test runs alone in a
    // process of its own.
    void SetUp() override {
        m_inChild = ShouldRunAlone("PALISADE_BATTLE_SOUNDS_ALONE");
        if (!m_inChild) StarterProgramFixture::SetUp();
    }
    void TearDown() override {
        if (!m_inChild) StarterProgramFixture::TearDown();
    }
    static int RunAlone() { return RunCurrentTestAlone("PALISADE_BATTLE_SOUNDS_ALONE"); }
    bool m_inChild = false;
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        // As the entry point does before the program opens: the record
        // layouts the sound tables are read by.
        RegisterDataTypes();
        DbDefHeaders::ReadAllHeaders();
        m_wave.Open("palisade_battle_sounds");
    }
    void AfterClose() override {
        StarterProgramFixture::AfterClose();
        m_wave.Close();
    }
    static float Peak(const std::vector<float>& stereo, double from, double seconds) {
        return WaveFileOutput::Peak(stereo, from, seconds);
    }
    WaveFileOutput m_wave;
};

TEST_F(BattleSoundsTest, FireBurnsHitsDeathsAndBlastsAreHeardWhenTheyHappen) {
    if (m_inChild) {
        EXPECT_EQ(RunAlone(), 0) << "the test in a process of its own";
        return;
    }
    ASSERT_NE(GetAudioManager(), nullptr);
    ASSERT_TRUE(GetAudioManager()->IsEnabled()) << "the wave-file driver did not open";
    // A window without the focus pauses the sound, as a player's would.
    ASSERT_NE(FocusGameWindow(), 0u);
    Heard heard;
    heard.opened = Clock::now();
    s_heard = &heard;
    const bool pacing = TransportLocal::IsFramePacing();
    const int32_t fixedMs = TransportLocal::GetFixedFrameMs();
    TransportLocal::SetFramePacing(false);
    TransportLocal::SetFixedFrameMs(33);
    g_Program.SetFrameHook(&EveryFrame);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    TransportLocal::SetFramePacing(pacing);
    TransportLocal::SetFixedFrameMs(fixedMs);
    s_heard = nullptr;
    CloseProgram();  // the device closes: the file is whole

    // The fight ends in a decision or after 30000 frames; either way it
    // has been fought (the milestone test asserts the decision).
    std::printf("battle %s\n", heard.decided ? "decided" : "not decided in 30000 frames");
    EXPECT_GT(heard.orders, 0);
    EXPECT_GT(heard.lost, 0);
    // The table of what each kind of event asked for.
    for (size_t k = 0; k < Kinds().size(); ++k) {
        SCOPED_TRACE(Kinds()[k].name);
        EXPECT_FALSE(heard.names[int(k)].empty()) << "nothing asked for";
        EXPECT_TRUE(heard.window.count(int(k))) << "never listened to";
    }
    // Every craft lost asked for its dying sound at least.
    EXPECT_GE(heard.count[3], heard.lost);

    const std::vector<float> wave = m_wave.Read();
    ASSERT_FALSE(wave.empty()) << "no wave file written";
    ASSERT_GE(heard.quiet, 0.0);
    const float quiet = Peak(wave, heard.quiet, kListen);
    EXPECT_LT(quiet, 0.01f) << "the moment before the fight is not silent";
    for (const auto& [k, span] : heard.window) {
        SCOPED_TRACE(Kinds()[size_t(k)].name);
        const double at = span.first;
        const float peak = Peak(wave, at, span.second - at);
        // Silence before the fight is 0; a sound far off is still well above.
        EXPECT_GT(peak, 0.002f) << "silent at " << at << " s of the file";
        std::string names;
        for (const std::string& n : heard.names[k]) names += " " + n;
        std::printf("%-24s %5d sounds, peak %.3f at %.2f s:%s\n", Kinds()[size_t(k)].name, heard.count[k],
                    peak, at, names.c_str());
    }
    std::printf("before the fight: peak %.4f; crafts lost %d\n", quiet, heard.lost);
}

}  // namespace
