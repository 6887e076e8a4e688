// The starter skirmish's nebulas in the running game: a local cruiser put
// inside the storm Tempest takes its ticks with lightning and its shields
// stay down; a computer cruiser put inside the veil Veil is hidden from the
// local team while one beside it is seen.
#include <gtest/gtest.h>

#include <cstring>

#include "StillComputer.h"
#include "EconomyCrafts.h"
#include "ProgramProcessFixture.h"
#include "object/Craft.h"
#include "object/ShieldSystem.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/Team.h"
#include "tactical/AI.h"
#include "terrain/Nebula.h"

namespace {

// The flags start at the value that a single observation can overturn: bolts turns true at the
// first bolt seen, and shieldsDown turns false at the first sample with shield points left.
struct CloudScript {
    int updates = 0;
    Nebula* storm = nullptr;
    Nebula* veil = nullptr;
    Craft* stormed = nullptr;
    Craft* veiled = nullptr;
    Craft* beside = nullptr;
    float hullBefore = 0.0f, hullAfter = 0.0f;
    bool bolts = false, shieldsDown = true, hidden = false, besideSeen = false, inVeil = false;
};
CloudScript* s_cloud = nullptr;

// Gives the first nebula of that name, or null. A nebula may have no name, so that is tested
// before the comparison.
Nebula* Named(const char* name) {
    for (Nebula* n : Nebula::GetList())
        if (n->GetName() && std::strcmp(n->GetName(), name) == 0) return n;
    return nullptr;
}

// Picks the first living craft of the team that is no planet, station or economy craft, or null if
// there is none. Passing an earlier pick as besides makes a second call return a different craft.
Craft* Cruiser(int32_t team, const Craft* besides) {
    for (Craft* c : Craft::GetCraftList())
        if (c != besides && c->GetTeam() == team && !c->IsPlanet() && !c->IsStation() &&
            !IsEconomyCraft(*c) && !c->IsDying())
            return c;
    return nullptr;
}

// Runs on a count of interface updates: at 20 the three cruisers are chosen and placed, from 21 to
// 199 the storm is sampled, and at 200 the results are read and the program closed.
void DriveClouds(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_cloud) return;
    CloudScript& s = *s_cloud;
    ++s.updates;
    if (s.updates == 1)
        if (AI* ai = GetGlobalAI()) HoldComputerStill(*ai, 2);
    if (s.updates == 20) {
        s.storm = Named("Tempest");
        s.veil = Named("Veil");
        const int32_t local = GetLocalPlayerTeam();
        s.stormed = Cruiser(local, nullptr);
        // With teams 1 and 2, 3 - local is the other side: 1 gives 2 and 2 gives 1.
        s.veiled = Cruiser(3 - local, nullptr);
        s.beside = Cruiser(3 - local, s.veiled);
        // The blob lists are checked here because the first blob of each is indexed just below.
        if (!s.storm || !s.veil || !s.stormed || !s.veiled || !s.beside || s.storm->GetBlobs().empty() ||
            s.veil->GetBlobs().empty()) {
            g_Program.RequestClose();
            return;
        }
        const Vector3 inStorm = s.storm->GetTransformPosition() + s.storm->GetBlobs()[0].centre;
        s.stormed->SetPosition(inStorm);
        // The veil's first blob in the world, and a point well beside the veil
        // but near the local fleet, so that it is seen.
        Vector3 inVeil;
        Matrix34::TransformPoint(inVeil, s.veil->GetBlobs()[0].centre, s.veil->GetMatrix());
        s.veiled->SetPosition(inVeil);
        // The local cruiser has just been put at inStorm, so this one stands 600 units from it
        // along x.
        s.beside->SetPosition(inStorm + Vector3(600.0f, 0.0f, 0.0f));
        // Taken in the same update as the move, as the baseline for the hull reading at update
        // 200.
        s.hullBefore = s.stormed->GetHullFraction();
    }
    if (s.updates > 20 && s.updates < 200 && s.storm) {
        // Polled at every update in the window, so a bolt that shows in just one of them still
        // counts.
        if (!s.storm->GetBolts().empty()) s.bolts = true;
        // Shields are judged only from update 31, which leaves them ten updates after the move to
        // go down.
        if (s.updates > 30) {
            auto* shields = dynamic_cast<ShieldSystem*>(s.stormed->GetSystem(SYSTEM_SHIELDS));
            if (shields && shields->m_shieldHitPoints > 0.0f) s.shieldsDown = false;
        }
    }
    if (s.updates == 200 && s.storm) {
        s.hullAfter = s.stormed->GetHullFraction();
        const uint32_t localBit = 1u << GetLocalPlayerTeam();
        s.inVeil = s.veiled->m_inNebula;
        // Both sightings use the local team's bit. The cruiser beside the storm is the control:
        // without it, hidden would also hold if the local team saw nothing at all.
        s.hidden = (s.veiled->isVisible & localBit) == 0;
        s.besideSeen = (s.beside->isVisible & localBit) != 0;
        g_Program.RequestClose();
    }
    // An upper bound on the run, whatever the steps above did.
    if (s.updates > 400) g_Program.RequestClose();
    plat::Sleep(1);
}

class NebulaSkirmish : public StarterSkirmishWindowFixture {};

TEST_F(NebulaSkirmish, TheStormStrikesWithShieldsDownAndTheVeilHidesACraftFromTheOtherTeam) {
    CloudScript script;
    s_cloud = &script;
    RunWithStepHooks(&DriveClouds, nullptr);
    s_cloud = nullptr;
    ASSERT_NE(script.storm, nullptr) << "the starter map holds Tempest";
    ASSERT_NE(script.veil, nullptr) << "the starter map holds Veil";
    ASSERT_NE(script.stormed, nullptr);
    EXPECT_LT(script.hullAfter, script.hullBefore) << "the storm's ticks wear the hull";
    EXPECT_TRUE(script.bolts) << "a tick strikes lightning";
    EXPECT_TRUE(script.shieldsDown) << "the shields stay down inside";
    EXPECT_TRUE(script.inVeil);
    EXPECT_TRUE(script.hidden) << "the veiled cruiser is not seen by the local team";
    EXPECT_TRUE(script.besideSeen) << "the one beside the storm is";
}

}  // namespace
