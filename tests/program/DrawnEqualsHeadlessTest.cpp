// Drawing never changes the game: the starter skirmish played by the
// program's own loop for 1000 cycles of 33 ms with the graphics engine on
// the software rasteriser (every frame drawn, the sound manager on OpenAL
// Soft's null driver) gives the same state checksum in every cycle as the
// same skirmish played headless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramProcessFixture.h"
#include "net/TransportLocal.h"
#include "program/Program.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "support/ChecksumLog.h"
#include "support/LogCapture.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

constexpr int kCycles = 1000;

int s_hookCalls = 0;
int s_drawn = 0;
bool s_draw = false;

// The frame hook runs twice a frame (after the messages, and before the
// frame is drawn). A window nobody sees is drawn once only; here every
// frame is drawn, as on a screen.
void EveryFrame() {
    const int frame = ++s_hookCalls / 2;
    if (s_draw && s_hookCalls % 2 == 0) {
        Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
        Corvane_Camera* camera = GetMainCamera();
        if (engine && engine->m_device && camera && RenderFrame(*camera) == 0) ++s_drawn;
    }
    if (frame > kCycles + 5) g_Program.RequestClose();
}

class DrawnEqualsHeadlessTest : public StarterProgramFixture {
protected:
    const char* CommandLine() const override { return m_line.c_str(); }

    std::vector<uint32_t> Play(bool draw) {
        s_hookCalls = 0;
        s_drawn = 0;
        s_draw = draw;
        // As -headless plays: frames of 33 ms, unpaced.
        TransportLocal::SetFramePacing(false);
        TransportLocal::SetFixedFrameMs(33);
        LogCapture log({LogCapture::FindSource("StateChecksum")});
        g_Program.SetFrameHook(&EveryFrame);
        g_Program.Run();
        g_Program.SetFrameHook(nullptr);
        std::vector<uint32_t> sums = LoggedChecksums(log.Finish());
        if (sums.size() > size_t(kCycles)) sums.resize(size_t(kCycles));
        return sums;
    }

    std::string m_line = "sol/kld_mp04_test_map.ias -windowed -res 160 120";
};

TEST_F(DrawnEqualsHeadlessTest, ThousandCyclesDrawnGiveTheHeadlessChecksums) {
    const bool pacing = TransportLocal::IsFramePacing();
    const int32_t fixedMs = TransportLocal::GetFixedFrameMs();
    ASSERT_NE(Quarn3D_GraphicsEngine::Get(), nullptr);
    ASSERT_NE(Quarn3D_GraphicsEngine::Get()->m_device, nullptr) << "no device on the software rasteriser";
    const std::vector<uint32_t> drawn = Play(true);
    EXPECT_GE(s_drawn, kCycles) << "frames drawn";
    CloseProgram();

    m_line = "-headless sol/kld_mp04_test_map.ias";
    g_freeRandom->Seed(20261220);
    OpenProgram();
    const std::vector<uint32_t> headless = Play(false);
    TransportLocal::SetFramePacing(pacing);
    TransportLocal::SetFixedFrameMs(fixedMs);

    ASSERT_EQ(drawn.size(), size_t(kCycles));
    ASSERT_EQ(headless.size(), size_t(kCycles));
    for (size_t c = 0; c < drawn.size(); ++c) ASSERT_EQ(drawn[c], headless[c]) << "cycle " << c + 1;
}

}  // namespace
