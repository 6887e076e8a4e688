// The starter skirmish's veil and wormhole pair as the program draws them
// on the software rasteriser, at 800 x 600 and 1024 x 768: the veil through
// its impostor, the veil drawn directly, and Gate_West, each against a
// committed reference. The veil's cloud is queued by its render step and
// drawn by the frame, so a frame that draws it marks it drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FixedFrames.h"
#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "StillComputer.h"
#include "program/Program.h"
#include "support/ReferencePicture.h"
#include "tactical/AI.h"
#include "terrain/Nebula.h"
#include "terrain/Wormhole.h"
#include "world/GameCamera.h"

namespace {

struct Script {
    int width = 0, height = 0;
    int frames = 0;
    bool done = false;
    bool veilDrawnImpostor = false, veilDrawnDirect = false, gateDrawn = false;
    refpicture::Picture impostor, direct, gate;
};
Script* s_script = nullptr;

Nebula* Veil() {
    for (Nebula* n : Nebula::GetList())
        if (n->GetName() && std::strcmp(n->GetName(), "Veil") == 0) return n;
    return nullptr;
}

Wormhole* Gate(const char* name) {
    for (Wormhole* w : Wormhole::GetList())
        if (std::strcmp(w->GetWormholeName(), name) == 0) return w;
    return nullptr;
}

void Look(Corvane_Camera& camera, const Vector3& at, const Vector3& offset) {
    Matrix34 view;
    Matrix34LookDirection(view, at + offset, Vector3(0, 0, 0) - offset);
    camera.SetTransform(view);
}

void Frames() {
    Script& s = *s_script;
    if (s.done || ++s.frames % 2) return;
    const int frame = s.frames / 2;
    if (frame == 1 && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
    Corvane_Camera* camera = GetMainCamera();
    Nebula* veil = Veil();
    Wormhole* gate = Gate("Gate_West");
    if (!camera || !veil || !gate || frame < 40) return;
    if (frame == 40) {
        // Above and to the side of the veil, its whole cloud in view.
        Look(*camera, veil->GetTransformPosition(), Vector3(-2600.0f, 1800.0f, -2600.0f));
        s.impostor = CaptureSettledWorldFrame(s.width, s.height, 4);
        s.veilDrawnImpostor = veil->m_rendered != 0;
        const int impostors = g_bUseImposteurs;
        g_bUseImposteurs = 0;
        s.direct = CaptureSettledWorldFrame(s.width, s.height, 4);
        s.veilDrawnDirect = veil->m_rendered != 0;
        g_bUseImposteurs = impostors;
        // The closed model at its scale of 10, from a little above.
        Look(*camera, gate->GetTransformPosition(), Vector3(0.0f, 40.0f, -110.0f));
        s.gate = CaptureSettledWorldFrame(s.width, s.height, 4);
        s.gateDrawn = gate->m_rendered != 0;
        s.done = true;
        g_Program.RequestClose();
    }
}

class NebulaPictures : public StarterProgramFixture, public ::testing::WithParamInterface<int> {
protected:
    const char* CommandLine() const override {
        m_commandLine = std::string("sol/kld_mp04_test_map.ias -windowed -res ") +
                        (GetParam() == 800 ? "800 600" : "1024 768") + " -quitafterframe:400";
        return m_commandLine.c_str();
    }
    mutable std::string m_commandLine;
};

TEST_P(NebulaPictures, TheVeilThroughItsImpostorAndDirectlyAndGateWestMatchTheirReferences) {
    Script script;
    script.width = GetParam();
    script.height = GetParam() == 800 ? 600 : 768;
    s_script = &script;
    {
        FixedFrameScope fixed(33);
        g_Program.SetFrameHook(&Frames);
        g_Program.Run();
        g_Program.SetFrameHook(nullptr);
    }
    s_script = nullptr;
    ASSERT_TRUE(script.done) << "the veil or Gate_West was never in the game";
    EXPECT_TRUE(script.veilDrawnImpostor) << "the frame draws the veil's cloud through its impostor";
    EXPECT_TRUE(script.veilDrawnDirect) << "and directly";
    EXPECT_TRUE(script.gateDrawn);
    const std::string dir = std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/";
    const std::string size = std::to_string(script.width) + "x" + std::to_string(script.height);
    refpicture::ExpectLikeReference(script.impostor, dir + "nebula_veil_impostor_" + size + ".tga");
    refpicture::ExpectLikeReference(script.direct, dir + "nebula_veil_direct_" + size + ".tga");
    refpicture::ExpectLikeReference(script.gate, dir + "wormhole_gate_" + size + ".tga");
}

INSTANTIATE_TEST_SUITE_P(Sizes, NebulaPictures, ::testing::Values(800, 1024));

}  // namespace
