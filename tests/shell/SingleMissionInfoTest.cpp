// The single-mission screen's rules without a window: the fleet file a
// mission names, and what "Previous" does to the session transport of
// each kind.
#include <gtest/gtest.h>

#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "program/LoopMode.h"
#include "shell/FrontEndGameManager.h"
#include "shell/SingleMissionInfo.h"

namespace {

// The suffix goes in place of the extension, and just a dot after the last slash starts one:
// "sol/m03.sol" loses ".sol", while "sol.d/m03" keeps its folder's dot and becomes
// "sol.d/m03_fleet.odf". An empty title still gives the bare suffix.
TEST(SingleMissionInfo, AMissionNamesItsFleetFileBesideIt) {
    const struct {
        const char* title;
        const char* fleet;
    } rows[] = {{"sol/m03.sol", "sol/m03_fleet.odf"},
                {"m03.sol", "m03_fleet.odf"},
                {"sol/kld_mp04_test_map.sol", "sol/kld_mp04_test_map_fleet.odf"},
                {"sol.d/m03", "sol.d/m03_fleet.odf"},
                {"", "_fleet.odf"}};
    for (const auto& row : rows) EXPECT_EQ(MissionFleetFileName(row.title), row.fleet) << row.title;
}

TEST(SingleMissionInfo, PreviousDropsTheTransportOfASetUpGameOnlyAndGoesToTheMenu) {
    for (const int32_t kind : {kSingleMissionTransport, kSingleMissionCampaign}) {
        auto* transport = new TransportLocal();
        Transport::SetSessionTransport(transport);
        transport->CreateGameSetup(true, 0, 0);
        // The loop has to exist before the click. OnClick gets no kind, so the kind passed here is
        // what makes the two rounds end differently.
        LoopMode* screen = NewSingleMissionInfoLoop(kind);
        ASSERT_NE(screen, nullptr);
        SingleMissionInfoDisplay::OnClick(nullptr, SingleMissionInfoDisplay::kPrevious);
        if (kind == kSingleMissionTransport)
            EXPECT_EQ(Transport::GetSessionTransport(), nullptr) << "kind 3 drops it";
        else
            EXPECT_EQ(Transport::GetSessionTransport(), transport) << "kind 1 keeps it";
        const LoopMode* next = LoopModeGetNext();
        ASSERT_NE(next, nullptr);
        EXPECT_STREQ(next->GetName(), "MainMenu");
        // The click left MainMenu as the next loop. It is cleared here because the second round
        // and the next test would otherwise find it still waiting.
        LoopModeAbort();
        LoopModeResetStack();
        delete screen;
        // For kind 3 the session transport is already gone, so this call finds none; for kind 1 it
        // removes the one the click kept.
        DestroyTransport(TRANSPORT_SESSION);
    }
}

TEST(SingleMissionInfo, FleetByItselfDoesNothing) {
    auto* transport = new TransportLocal();
    Transport::SetSessionTransport(transport);
    LoopMode* screen = NewSingleMissionInfoLoop(kSingleMissionTransport);
    SingleMissionInfoDisplay::OnClick(nullptr, SingleMissionInfoDisplay::kFleet);
    // No loop is queued and the transport stays, so the screen is deleted without the loop reset
    // that the "Previous" test needs.
    EXPECT_EQ(LoopModeGetNext(), nullptr);
    EXPECT_EQ(Transport::GetSessionTransport(), transport);
    delete screen;
    DestroyTransport(TRANSPORT_SESSION);
}

}  // namespace
