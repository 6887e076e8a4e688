// Every place's campaign state as one record: the replay's header and the
// saved game's world block both carry it, so a game played back or loaded
// goes on with every place's points and fleet (the purchase orders, kill
// awards, upkeep and scripts read them).
//
// The record: int "CampaignStates" (0 to the place count), then per state
// int "CampaignSlot" (places rising, each once) and the state's own block.
// Files come from outside: a count, place or order out of range, a state
// that can't be read or points that are no number refuse the record with a
// log line.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "net/Transport.h"
#include "services/CampaignState.h"

class FileReader;
class FileWriter;

using PlaceCampaignStates = std::unique_ptr<CampaignState>[Transport::kTeamCount];

// The states the transport gives its places' teams (a mission's player
// place: the profile's).
bool WritePlaceCampaignStates(FileWriter& writer, const Transport& transport);
// what names the file in the log lines.
bool ReadPlaceCampaignStates(FileReader& reader, PlaceCampaignStates& states, const char* what);

// The saved game's block ("CampaignStates"): written from the world's
// transport, read into it (every place: a place the file holds none for
// has none after the load). Without a transport the block is read and
// checked, and its states dropped.
bool SaveCampaignStatesBlock(FileWriter& writer);
bool LoadCampaignStatesBlock(FileReader& reader);
