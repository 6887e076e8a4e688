// The advisor's announcements and the units' acknowledgements: 94 fixed
// advisor event numbers, each resolved once to the game event of its name,
// and the 16 unit voice kinds a ship class maps to game events. Firing
// plays the event's sound through the voice queue. Nothing fires while the
// cut-scene camera holds the view.
// Threads: main thread. State: presentation (sound choices and firing times
// are local), never read by the simulation.
#pragma once

#include <cstdint>

class GameObject;
class Race;

constexpr int32_t kAdvisorEventCount = 94;

// The advisor event names, by number (0 ShipConstructionBegin ...).
const char* AdvisorEventName(int32_t number);
// The number of a name, or -1.
int32_t AdvisorEventNumber(const char* name);
// Every number back to unresolved (the game-side systems open).
void ResetAdvisorEventCache();
// The game event index a number resolves to now, or -1.
int32_t ResolveAdvisorEvent(int32_t number);

bool AudioOverlayPlayEventAt(int32_t number, const GameObject* object, const Race* race);
bool AudioOverlayPlayLocalEvent(int32_t number);
bool AudioOverlayPlayEvent(int32_t number, const Race* race);

// A unit voice event (kind 0 to 15, "eventSelect" ...) of the craft's class:
// true when none need play (another node's craft, a cut-scene) or it fired.
bool PlayUnitVoiceEvent(const int32_t* events, int32_t kind, const GameObject& craft);
// Fires the game event for the object; nothing for an index below 0.
void TriggerUnitVoiceEvent(int32_t gameEvent, const GameObject& object, const Race* race);
