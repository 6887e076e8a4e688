// Special weapons in the starter skirmish, headless: the player's cruiser's
// own concord farvault drive, fired at a point of the map,
// jumps the cruiser there in the game cycles that follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "StillComputer.h"
#include "StarterGameFixture.h"
#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/WeaponSystem.h"
#include "program/Program.h"
#include "rules/Terramap.h"
#include "net/Replay.h"
#include "tactical/AI.h"
#include "weapons/Ordnance.h"
#include "weapons/SpecialMissiles.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {

constexpr int32_t kCycleMs = 33;

class SpecialWeaponsSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_specials_");
        if (HasFatalFailure()) return;
        RegisterFlexibleNetOrders();
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
        if (GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
    }
    void TearDown() override {
        if (!m_entered) return;
        LeaveSkirmish();
    }
    // One game cycle with the local place's round, as the session drives it.
    static void Cycle(uint32_t n) {
        Transport& transport = *Transport::GetSessionTransport();
        const int32_t place = transport.GetGameSetup()->GetLocalSlot();
        RoundBuffer round;
        round.Begin(place, n, 0, 0);
        RoundBuffer::SetCurrent(&round);
        g_Program.GameCycle(kCycleMs);
        RoundBuffer::SetCurrent(nullptr);
        round.Execute(transport, place);
    }
    static Craft* PlayerCruiser() {
        for (Craft* c : TeamCrafts(1))
            if (std::string(c->GetOdfName()) == "concord_cruiser.odf" && !c->IsDying()) return c;
        return nullptr;
    }
    // The cruiser's jump to a point 1500 to its side; the checksums of the
    // cycles and whether a marker flew.
    std::vector<uint32_t> Jump(Craft& cruiser, Vector3& point, bool& markerSeen) {
        OdfId id;
        id.SetName("concord_farvault");
        WeaponClass* drive = WeaponClass::GetWeaponClass(id);
        EXPECT_NE(drive, nullptr);
        std::vector<uint32_t> sums;
        if (!drive) return sums;
        // The starter cruiser's own drive.
        const std::vector<Weapon*>& list = cruiser.GetWeaponSystem()->GetWeapons();
        int32_t index = -1;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->GetClass() == drive) index = int32_t(i);
        EXPECT_GE(index, 0) << "the starter concord cruiser carries the drive";
        if (index < 0) return sums;
        point = cruiser.GetPosition() + cruiser.GetMatrix().GetRow(0) * 1500.0f;
        GetTerramap().Clamp(point, true);
        markerSeen = false;
        for (uint32_t n = 0; n < 240; ++n) {
            // What the craft process does with a special attack at a point.
            // Call site: the SPECIAL_ATTACK order itself, which the craft's
            // command test refuses for every class today (object model).
            if (n == 2) EXPECT_TRUE(cruiser.FireAtSpecialPoint(index, point));
            Cycle(n);
            for (const Ordnance* o : OrdnanceLockstepList())
                if (dynamic_cast<const FarvaultDrive*>(o)) markerSeen = true;
            sums.push_back(ComputeStateChecksum());
        }
        return sums;
    }
};

TEST_F(SpecialWeaponsSkirmish, ThePlayersFarvaultDriveJumpsItsCruiserToThePoint) {
    Craft* cruiser = PlayerCruiser();
    ASSERT_NE(cruiser, nullptr);
    const Vector3 start = cruiser->GetPosition();
    Vector3 point;
    bool marker = false;
    const std::vector<uint32_t> sums = Jump(*cruiser, point, marker);
    EXPECT_TRUE(marker) << "the drive's marker flew";
    const Vector3 at = cruiser->GetPosition();
    EXPECT_LT((at - point).Length(), 50.0) << "from " << start.x << " " << start.z << " to " << at.x << " "
                                           << at.z << ", aimed at " << point.x << " " << point.z;
    EXPECT_EQ(sums.size(), 240u);
}

}  // namespace
