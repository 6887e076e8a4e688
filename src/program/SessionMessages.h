// The program's handler of session messages during a multiplayer game: a
// node departed, paused or resumed, changed the speed or the latency, sent a
// chat line or a voice message. Each becomes log lines, a chat-display text
// in the player's language and, for a departure, the consequence for the
// departed player's team (a computer takes it over, or it is eliminated).
// The multiplayer set-up and mission-information screens install the
// handler on the transport.
//
// Neighbours reached through SessionMessageServices: an unset hook does
// nothing, so the handler runs before those subsystems exist and tests can
// stand in for them.
//
// Threads: the main thread (the network layer delivers from its frame).
// State: the slot changes of a departure are made identically on every node
// (each node receives the same departure); the texts are presentation.
#pragma once

#include <cstdint>

#include "net/SessionMessage.h"

class Craft;

struct SessionMessageServices {
    // The game's chat display (HUD): a text to everybody, or to one team.
    void (*chatToAll)(const char* text) = nullptr;
    void (*chatToTeam)(const char* text, int32_t team) = nullptr;
    // The debriefing statistics (space terrain; the program installs them):
    // whether they exist, and the departure records of a team.
    bool (*debriefingExists)() = nullptr;
    void (*markTeamQuit)(int32_t team) = nullptr;
    void (*markTeamDropped)(int32_t team) = nullptr;
    void (*setTeamTakenOver)(int32_t team, const char* name) = nullptr;
    // The global craft list (object model): visit is called for every craft
    // of the team; whether a craft is manned; its destruction path; taking
    // its pilot away.
    void (*forEachTeamCraft)(int32_t team, void (*visit)(Craft* craft, void* context),
                             void* context) = nullptr;
    bool (*isCraftManned)(Craft* craft) = nullptr;
    void (*killCraft)(Craft* craft) = nullptr;
    void (*stripCraftPilot)(Craft* craft) = nullptr;
    // The advisor event of a player's departure, for a race (audio).
    void (*playDepartureEvent)(int32_t race) = nullptr;
};
SessionMessageServices& GetSessionMessageServices();

// The advisor event number of a player's departure.
constexpr int32_t kAdvisorPlayerDeparture = 90;
// Chat text beyond this many characters is cut.
constexpr int32_t kSessionChatMaxChars = 255;

// The handler installed on the transport (Transport::SetSessionMessageCallback).
// Messages already handled are ignored; a message whose node or sender slot
// lies outside the set-up's slots is logged and dropped.
void HandleSessionMessage(SessionMessage& message);
// Every craft of the team is destroyed: a manned one through its destruction
// path, any other one loses its pilot.
void EliminateTeamCraft(int32_t team);
