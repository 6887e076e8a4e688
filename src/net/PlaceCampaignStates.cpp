/*
 * Stores the campaign states as a counted list that leaves out places without one, and reads such
 * a list back under strict checks. The write and read pair works on a given transport or array;
 * the block pair applies it to the world's transport. Loading fills a local array first, so a
 * refused record leaves the transport as it was.
 */
#include "net/PlaceCampaignStates.h"

#include <cmath>

#include "core/LLog.h"
#include "net/Net.h"
#include "services/File.h"
#include "services/FileReader.h"

bool WritePlaceCampaignStates(FileWriter& w, const Transport& transport) {
    int32_t states = 0;
    // Slots count from 0 and teams from 1. With a state for team 2 alone the record is count 1,
    // slot 1, then that state.
    for (int32_t slot = 0; slot < Transport::kTeamCount; ++slot)
        if (transport.GetTeamCampaignState(slot + 1)) ++states;
    bool ok = FileWriteInt(w, states, "CampaignStates");
    for (int32_t slot = 0; ok && slot < Transport::kTeamCount; ++slot) {
        const CampaignState* state = transport.GetTeamCampaignState(slot + 1);
        if (!state) continue;
        ok = FileWriteInt(w, slot, "CampaignSlot") && state->Write(w);
    }
    return ok;
}

bool ReadPlaceCampaignStates(FileReader& r, PlaceCampaignStates& out, const char* what) {
    // Slots the record skips must end up null, whatever the array held before.
    for (std::unique_ptr<CampaignState>& state : out) state.reset();
    int32_t states = -1;
    if (!FileReadInt(r, states) || states < 0 || states > Transport::kTeamCount) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "%s: %d campaign states (0 to %d)\n", what, int(states),
             int(Transport::kTeamCount));
        return false;
    }
    for (int32_t i = 0, last = -1; i < states; ++i) {
        int32_t slot = -1;
        // Starting last at -1 lets slot 0 come first, and the one comparison refuses negative,
        // repeated and falling slots: after 0 and 2, another 2 fails.
        if (!FileReadInt(r, slot) || slot <= last || slot >= Transport::kTeamCount) {
            LLOG(LOG_NET_ERR, LOG_ERROR, "%s: a campaign state of place %d after place %d\n", what, int(slot),
                 int(last));
            return false;
        }
        last = slot;
        auto state = std::make_unique<CampaignState>();
        // Points that are no number would pass every comparison as false
        // and reach the screens' integer texts.
        if (!state->Read(r) || !std::isfinite(state->GetCommandPoints())) {
            LLOG(LOG_NET_ERR, LOG_ERROR, "%s: the campaign state of place %d can't be read\n", what,
                 int(slot));
            return false;
        }
        out[slot] = std::move(state);
    }
    return true;
}

bool SaveCampaignStatesBlock(FileWriter& w) {
    if (const Transport* transport = Transport::GetWorldTransport())
        return WritePlaceCampaignStates(w, *transport);
    // A count of 0 is a complete record, so the block loads again without special handling.
    return FileWriteInt(w, 0, "CampaignStates");
}

bool LoadCampaignStatesBlock(FileReader& r) {
    PlaceCampaignStates states;
    if (!ReadPlaceCampaignStates(r, states, "The saved game")) return false;
    Transport* transport = Transport::GetWorldTransport();
    if (!transport) return true;
    // release() hands each state over to the transport; an empty slot passes null, which clears
    // that place.
    for (int32_t slot = 0; slot < Transport::kTeamCount; ++slot)
        transport->SetSlotCampaignState(slot, states[slot].release());
    return true;
}
