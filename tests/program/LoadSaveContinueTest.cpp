// The whole program on the starter skirmish, headless: the load-save test
// ("-loadsavetest N") saves after the frame in which the clock reaches N
// seconds, chosen so that a beam burns into its target then and the planets
// have turned for two minutes, and reopens the save in a new game loop. The
// reopened game goes on frame for frame as the game that was never
// interrupted: the same clock, state checksums, hull health and place of
// every object (the beam's damage dealt by the skirmish's rules, the planets'
// frames as saved), and it still runs on the skirmish transport. So does the
// same save opened from the command line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramProcessFixture.h"
#include "core/Matrix34.h"
#include "net/Transport.h"
#include "object/GameObject.h"
#include "program/Program.h"
#include "services/GameClock.h"
#include "services/SaveFolder.h"
#include "support/LogCapture.h"
#include "terrain/Planet.h"
#include "weapons/Beam.h"
#include "weapons/Ordnance.h"

namespace fs = std::filesystem;

namespace {

// What a frame starts from (the state the frame before left), read without
// a draw from the lockstep generator.
struct FrameState {
    float clock = 0.0f;
    bool beamOnTarget = false;  // a beam burning into a live target
    bool skirmish = false;      // the session runs on the skirmish transport
    uint64_t objects = 0;       // every object's hull health and transform
    double planetError = 0.0;   // the worst planet frame's distance from orthonormal
    size_t planets = 0;
    // Each object's own state, to name the one that parts.
    std::vector<std::pair<std::string, uint64_t>> each;
};

// The first object whose state differs between two frames, for the message.
std::string FirstParting(const FrameState& a, const FrameState& b) {
    for (size_t i = 0; i < std::min(a.each.size(), b.each.size()); ++i)
        if (a.each[i] != b.each[i]) return a.each[i].first + " / " + b.each[i].first;
    return a.each.size() == b.each.size() ? std::string("none") : std::string("the object count");
}

std::vector<FrameState>* s_frames = nullptr;

uint64_t Mix(uint64_t h, const void* bytes, size_t n) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

double OrthonormalError(const Matrix34& m) {
    double worst = 0.0;
    for (int a = 0; a < 3; ++a) {
        const Vector3 ra = m.GetRow(a);
        worst = std::max(worst, std::fabs(double(ra.LengthSquared()) - 1.0));
        for (int b = a + 1; b < 3; ++b) {
            const Vector3 rb = m.GetRow(b);
            worst =
                std::max(worst, std::fabs(double(ra.x) * rb.x + double(ra.y) * rb.y + double(ra.z) * rb.z));
        }
    }
    return worst;
}

void Record(const char* step, void*) {
    if (!s_frames || std::strcmp(step, "PumpMessages") != 0 || !g_Program.IsGameOpen()) return;
    FrameState s;
    s.clock = GameClockGetTime();
    const Transport* transport = Transport::GetSessionTransport();
    s.skirmish = transport && transport->IsInstantAction();
    for (const Ordnance* o : OrdnanceLockstepList()) {
        const auto* beam = dynamic_cast<const Vorlance*>(o);
        const GameObject* target = beam ? beam->GetTargetObject() : nullptr;
        if (target && !beam->IsDead() && !target->IsDead() && beam->GetOnTargetTime() > 0.0f)
            s.beamOnTarget = true;
    }
    uint64_t h = 14695981039346656037ull;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        const float health = o->GetHullHealth();
        h = Mix(h, &health, sizeof health);
        h = Mix(h, &o->GetMatrix(), sizeof(Matrix34));
        uint64_t own =
            Mix(Mix(14695981039346656037ull, &health, sizeof health), &o->GetMatrix(), sizeof(Matrix34));
        const Vector3 at = o->GetMatrix().GetRow(3);
        char what[600];
        const Matrix34& M = o->GetMatrix();
        std::snprintf(what, sizeof what, "%s %d at (%a %a %a) hull %.4f r0 %a %a %a r1 %a %a %a r2 %a %a %a",
                      o->GetOdfName() ? o->GetOdfName() : "?", int(o->GetHandle()), double(at.x),
                      double(at.y), double(at.z), double(health), double(M.GetRow(0).x),
                      double(M.GetRow(0).y), double(M.GetRow(0).z), double(M.GetRow(1).x),
                      double(M.GetRow(1).y), double(M.GetRow(1).z), double(M.GetRow(2).x),
                      double(M.GetRow(2).y), double(M.GetRow(2).z));
        s.each.emplace_back(what, own);
    }
    s.objects = h;
    for (const Planet* p : Planet::GetPlanetList()) {
        s.planetError = std::max(s.planetError, OrthonormalError(p->GetMatrix()));
        ++s.planets;
    }
    s_frames->push_back(s);
}

// The checksum lines in the order they came; each game loop counts its
// frames from 1 again.
std::vector<uint32_t> Checksums(const std::string& log) {
    std::vector<uint32_t> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("Frame ");
        int frame = 0;
        unsigned sum = 0;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "Frame %d state checksum %x", &frame, &sum) == 2)
            out.push_back(sum);
    }
    return out;
}

struct ProgramRun {
    std::vector<FrameState> frames;
    std::vector<uint32_t> checksums;
    std::string log;
};

class LoadSaveContinue : public StarterProgramFixture {
protected:
    const char* CommandLine() const override { return m_commandLine.c_str(); }
    // The saves go to a private folder that outlives each program run (the
    // front-end manager's folder goes with its run).
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        m_oldSaveFolder = g_saveFolderPath.c_str();
        g_saveFolderPath.Set(SaveFolder().string().c_str());
    }
    void AfterClose() override {
        g_saveFolderPath.Set(m_oldSaveFolder.c_str());
        StarterProgramFixture::AfterClose();
    }
    void TearDown() override {
        Program::SetStepHook(nullptr, nullptr);
        s_frames = nullptr;
        StarterProgramFixture::TearDown();
    }

    // The program run to its end on a command line of its own.
    ProgramRun Play(const std::string& commandLine) {
        ProgramRun run;
        CloseProgram();
        m_commandLine = commandLine;
        OpenProgram();
        if (HasFatalFailure()) return run;
        LogCapture log({LogCapture::FindSource("StateChecksum"), &LOG_SYSTEM});
        s_frames = &run.frames;
        Program::SetStepHook(&Record, nullptr);
        g_Program.Run();
        Program::SetStepHook(nullptr, nullptr);
        s_frames = nullptr;
        run.log = log.Finish();
        run.checksums = Checksums(run.log);
        return run;
    }

    fs::path SaveFolder() const { return m_config / "saves"; }

    std::string m_commandLine = "-headless -quitafterframe:1 sol/kld_mp04_test_map.ias";
    std::string m_oldSaveFolder;
};

constexpr int kFrameMs = 33;     // a headless frame
constexpr int kFrames = 4000;    // 132 s of game time
constexpr int kAfterLoad = 300;  // frames compared after the load
// Saved no sooner: by then a planet's frame that is not made orthonormal
// again as it turns is rebuilt by the load.
constexpr int kEarliestSave = 110;

TEST_F(LoadSaveContinue, ASkirmishSavedWhileABeamBurnsGoesOnExactly) {
    const ProgramRun plain =
        Play("-headless -quitafterframe:" + std::to_string(kFrames) + " sol/kld_mp04_test_map.ias");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GE(plain.frames.size(), size_t(kFrames));
    ASSERT_GE(plain.checksums.size(), size_t(kFrames));
    EXPECT_TRUE(plain.frames.back().skirmish);
    // After two minutes of turning the planets' frames are as orthonormal
    // as a single turn leaves them.
    EXPECT_GT(plain.frames.back().planets, 0u);
    EXPECT_LT(plain.frames.back().planetError, 1e-5);

    // The load-save test's save comes after the first frame whose clock
    // reaches the interval; the interval is the first whole second from
    // kEarliestSave on at which a beam burns into its target.
    int seconds = 0;
    size_t saveAt = 0;  // frames run before the save
    for (int s = kEarliestSave; s < kFrames * kFrameMs / 1000 && !seconds; ++s) {
        size_t i = 0;
        while (i < plain.frames.size() && plain.frames[i].clock < float(s)) ++i;
        // frames[i] is the state after frame i, the first frame whose clock
        // reaches s: the state the save holds.
        if (i < plain.frames.size() && plain.frames[i].beamOnTarget) seconds = s, saveAt = i;
    }
    ASSERT_GT(seconds, 0) << "no beam burns into a target at a whole second of the first "
                          << plain.frames.back().clock << " s";
    ASSERT_LT(saveAt + kAfterLoad, size_t(kFrames)) << "the beams burn too late: at " << seconds << " s";

    // The run ends before the interval has passed again: one save.
    ASSERT_GT(seconds * 1000, (kAfterLoad + 1) * kFrameMs);
    const int quitAt = int(saveAt) + kAfterLoad;
    const ProgramRun cycled =
        Play("-headless -loadsavetest " + std::to_string(seconds) +
             " -quitafterframe:" + std::to_string(quitAt) + " sol/kld_mp04_test_map.ias");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(cycled.log.find("The saved game"), std::string::npos) << "the save was never reopened";
    ASSERT_GE(cycled.frames.size(), saveAt + kAfterLoad);
    ASSERT_GE(cycled.checksums.size(), saveAt + kAfterLoad);
    // The reopened game is a skirmish still.
    EXPECT_TRUE(cycled.frames[saveAt].skirmish);
    EXPECT_TRUE(cycled.frames.back().skirmish);
    const size_t frames = std::min(cycled.frames.size(), plain.frames.size());
    size_t firstOff = frames;
    for (size_t i = 0; i < frames && firstOff == frames; ++i)
        if (cycled.frames[i].objects != plain.frames[i].objects ||
            cycled.frames[i].clock != plain.frames[i].clock)
            firstOff = i;
    EXPECT_EQ(firstOff, frames) << "the objects or the clock part at frame " << firstOff + 1 << ", "
                                << int(firstOff) - int(saveAt) << " after the save: "
                                << (firstOff < frames
                                        ? FirstParting(cycled.frames[firstOff], plain.frames[firstOff])
                                        : std::string());
    const size_t sums = std::min(cycled.checksums.size(), plain.checksums.size());
    EXPECT_TRUE(std::equal(cycled.checksums.begin(), cycled.checksums.begin() + std::ptrdiff_t(sums),
                           plain.checksums.begin()));

    // The save opened from the command line goes on the same way.
    std::vector<fs::path> saves;
    for (const auto& e : fs::directory_iterator(SaveFolder()))
        if (e.path().extension() == ".sav") saves.push_back(e.path());
    ASSERT_EQ(saves.size(), 1u);
    const ProgramRun opened =
        Play("-headless -quitafterframe:" + std::to_string(kAfterLoad) + " " + saves[0].string());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GE(opened.frames.size(), size_t(kAfterLoad));
    ASSERT_GE(opened.checksums.size(), size_t(kAfterLoad));
    EXPECT_TRUE(opened.frames.front().skirmish);
    const size_t from = saveAt;
    EXPECT_EQ(opened.frames.front().clock, plain.frames[from].clock);
    size_t openedOff = kAfterLoad;
    for (size_t i = 0; i < size_t(kAfterLoad) && openedOff == size_t(kAfterLoad); ++i)
        if (opened.frames[i].objects != plain.frames[from + i].objects ||
            opened.frames[i].clock != plain.frames[from + i].clock)
            openedOff = i;
    EXPECT_EQ(openedOff, size_t(kAfterLoad))
        << "the opened save parts at its frame " << openedOff + 1 << ": "
        << (openedOff < size_t(kAfterLoad)
                ? FirstParting(opened.frames[openedOff], plain.frames[from + openedOff])
                : std::string());
    EXPECT_TRUE(std::equal(opened.checksums.begin(), opened.checksums.begin() + kAfterLoad,
                           plain.checksums.begin() + std::ptrdiff_t(from)));
}

}  // namespace

namespace {

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A random map saved and reopened by the load-save test: the reopened game
// takes its start paths from the save (none is placed again) and goes on with
// the uninterrupted game's checksums and objects.
TEST_F(LoadSaveContinue, ARandomMapSavedAndReopenedGoesOnWithItsSavedPaths) {
    constexpr int kRandomFrames = 900;
    constexpr int kRandomSave = 12;
    const ProgramRun plain =
        Play("-headless -quitafterframe:" + std::to_string(kRandomFrames) + " sol/random_skirmish.ias");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GE(plain.checksums.size(), size_t(kRandomFrames));
    EXPECT_EQ(CountOf(plain.log, "Random map start position Camera_1 at"), 1u);
    const ProgramRun cycled =
        Play("-headless -loadsavetest " + std::to_string(kRandomSave) +
             " -quitafterframe:" + std::to_string(kRandomFrames) + " sol/random_skirmish.ias");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(cycled.log.find("The saved game"), std::string::npos) << "the save was never reopened";
    EXPECT_EQ(CountOf(cycled.log, "Random map start position Camera_1 at"), 1u)
        << "the reopened game placed its start paths again";
    ASSERT_GE(cycled.checksums.size(), size_t(kRandomFrames));
    const size_t frames = std::min(cycled.frames.size(), plain.frames.size());
    ASSERT_GT(frames, size_t(kRandomSave * 1000 / kFrameMs + 100));
    size_t firstOff = frames;
    for (size_t i = 0; i < frames && firstOff == frames; ++i)
        if (cycled.frames[i].objects != plain.frames[i].objects ||
            cycled.frames[i].clock != plain.frames[i].clock)
            firstOff = i;
    EXPECT_EQ(firstOff, frames) << "the random game parts at frame " << firstOff + 1 << ": "
                                << (firstOff < frames
                                        ? FirstParting(cycled.frames[firstOff], plain.frames[firstOff])
                                        : std::string());
    const size_t sums = std::min(cycled.checksums.size(), plain.checksums.size());
    EXPECT_TRUE(std::equal(cycled.checksums.begin(), cycled.checksums.begin() + std::ptrdiff_t(sums),
                           plain.checksums.begin()));
}

}  // namespace
