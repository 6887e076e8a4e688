// The starter nebula set in the running game: built far from every craft
// of the local team, its class has read the four generated slices from the
// game's data, it spans their box, and the local team sees it all the same.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "StillComputer.h"
#include "ProgramProcessFixture.h"
#include "object/Craft.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Database.h"
#include "tactical/AI.h"
#include "terrain/NebulaSet.h"

namespace {

// Carries what the step hook measures over to the test body. The hook fills it while the program
// runs, and the assertions read it only after the run has ended, so the results are plain copies.
// The set pointer is then only compared with null and not followed.
struct SetScript {
    int updates = 0;
    NebulaSet* set = nullptr;
    int slices = 0;
    size_t particles = 0;
    float radius = 0.0f, boxY = 0.0f;
    double nearestLocal = 0.0;
    bool seen = false, listed = false;
};
SetScript* s_set = nullptr;

// Works by counting interface updates: the first holds the computer still, the 20th builds the set
// and measures it, and the 120th reads its visibility and closes the program. Other steps are
// filtered out by name, so they don't advance the count.
void DriveSet(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_set) return;
    SetScript& s = *s_set;
    ++s.updates;
    if (s.updates == 1)
        if (AI* ai = GetGlobalAI()) HoldComputerStill(*ai, 2);
    if (s.updates == 20) {
        // Far beyond the map's corner.
        const int32_t local = GetLocalPlayerTeam();
        const Vector3 at(-30000.0f, 0.0f, -30000.0f);
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("nebula_set.odf");
        if (!c) {
            g_Program.RequestClose();
            return;
        }
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        // The cast gives null when the class builds some other kind of object; the run then closes
        // early and the test's first assertion reports it.
        s.set = dynamic_cast<NebulaSet*>(c->BuildObject(t, 0, 0, "Cloudbank", false, 0, 0.0f, 2, -1));
        if (!s.set) {
            g_Program.RequestClose();
            return;
        }
        // Starts above any real distance, so the first local craft found replaces it.
        s.nearestLocal = 1e30;
        for (Craft* k : Craft::GetCraftList())
            if (k->GetTeam() == local)
                s.nearestLocal = std::min(s.nearestLocal, (k->GetPosition() - at).Length());
        const NebulaSetClass& cls = s.set->GetNebulaSetClass();
        s.slices = cls.GetSliceCount();
        s.particles = cls.GetParticles().size();
        s.radius = s.set->GetRadius();
        s.boxY = cls.m_model ? cls.m_model->m_boxMax.y : 0.0f;
    }
    // A hundred updates lie between the building and this reading. isVisible holds one bit per
    // team, so team 1 is tested with 1 << 1 = 2.
    if (s.updates == 120 && s.set) {
        s.seen = (s.set->isVisible & (1u << GetLocalPlayerTeam())) != 0;
        s.listed = NebulaSet::GetList().size() == 1 && NebulaSet::GetList()[0] == s.set;
        g_Program.RequestClose();
    }
    if (s.updates > 300) g_Program.RequestClose();
    plat::Sleep(1);
}

class NebulaSetSkirmish : public StarterSkirmishWindowFixture {};

TEST_F(NebulaSetSkirmish, TheSetReadsItsFourSlicesSpansTheirBoxAndIsSeenFromAfar) {
    SetScript script;
    // The script lives on this stack frame, so the pointer is set just for the run; the hook
    // returns at once when it is null.
    s_set = &script;
    RunWithStepHooks(&DriveSet, nullptr);
    s_set = nullptr;
    ASSERT_NE(script.set, nullptr) << "nebula_set.odf builds a nebula set";
    EXPECT_EQ(script.slices, 4) << "nebula_set_00 .. _03";
    EXPECT_GT(script.particles, 100u);
    // Four slices of 16 x 16 make 1024 texels, so the count must lie between 101 and 1023.
    EXPECT_LT(script.particles, 16u * 16u * 4u) << "the clear corners give none";
    // 16 x 16 texels, 4 slices, 200 units a texel: half extents 1600, 400, 1600.
    EXPECT_FLOAT_EQ(script.boxY, 400.0f);
    // The radius is the half diagonal of the box: the root of 2 x 1600² + 400² is about 2297.8.
    EXPECT_NEAR(script.radius, std::sqrt(1600.0f * 1600.0f * 2.0f + 400.0f * 400.0f), 0.5f);
    EXPECT_GT(script.nearestLocal, 20000.0) << "far beyond the local team's sensors";
    EXPECT_TRUE(script.seen) << "a nebula set is always seen";
    EXPECT_TRUE(script.listed);
}

}  // namespace
