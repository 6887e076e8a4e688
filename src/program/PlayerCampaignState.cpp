/*
 * Holds a single campaign state on the heap, which two hooks read through one static pointer.
 */
#include "program/PlayerCampaignState.h"

#include "net/Transport.h"

namespace {
CampaignState* s_playerState = nullptr;
}  // namespace

void OpenPlayerCampaignState() {
    // A repeated open keeps the existing state and only reinstalls the hooks.
    if (!s_playerState) s_playerState = new CampaignState;
    GetCampaignServices().contextState = &GetPlayerCampaignState;
    Transport::SetProfileCampaignStateSource([]() -> const CampaignState* { return s_playerState; });
}

void ClosePlayerCampaignState() {
    // A getter that replaced this one since the open stays installed.
    if (GetCampaignServices().contextState == &GetPlayerCampaignState)
        GetCampaignServices().contextState = nullptr;
    Transport::SetProfileCampaignStateSource(nullptr);
    delete s_playerState;
    s_playerState = nullptr;
}

CampaignState* GetPlayerCampaignState() { return s_playerState; }
