/*
 * Gives the layers below a way to ask about the session's transport and to save and load campaign
 * states, by filling two hook entries with functions of the network layer.
 */
#include "net/NetWiring.h"

#include "net/PlaceCampaignStates.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "services/CampaignState.h"
#include "services/WorldSave.h"

namespace {

// A single-player mission's transport: a plain local one, not a skirmish's.
bool IsPlainSinglePlayer() {
    // With no session transport open the answer is false.
    Transport* transport = Transport::GetSessionTransport();
    return transport != nullptr && dynamic_cast<TransportLocal*>(transport) != nullptr &&
           dynamic_cast<TransportLocalInstantAction*>(transport) == nullptr;
}

}  // namespace

void InstallNetHooks() {
    GetCampaignServices().isPlainSinglePlayer = &IsPlainSinglePlayer;
    SetWorldBlock("CampaignStates", &SaveCampaignStatesBlock, &LoadCampaignStatesBlock);
}
