/*
 * Turns each session message of a running multiplayer game into log lines, chat text and, for a
 * departure, changes to the set-up and the departed team's craft. HandleSessionMessage is the
 * gate: it filters out handled, foreign and malformed messages first, so the cases of its switch
 * and HandleDeparture can index slots and reason keys without checking again. Effects on the HUD,
 * debriefing, craft list and audio go through the hooks of one shared SessionMessageServices
 * object, and each hook is tested before it is called. The set-up itself is changed directly, and
 * only by a departure.
 */
#include "program/SessionMessages.h"

#include <string>

#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "services/Localized_Strings.h"
#include "program/Program.h"
#include "tactical/AI.h"

namespace {

// Indexed by the message's reason value, so the order here has to follow the reason numbering. A
// new reason needs its key at the matching position; kReasonCount then grows with the table and
// widens the range HandleSessionMessage accepts.
const char* const kReasonKeys[] = {
    "DEPARTURE_REASON_QUIT",
    "DEPARTURE_REASON_LOST",
    "DEPARTURE_REASON_DROPPED",
    "DEPARTURE_REASON_VOTED",
};
constexpr int32_t kReasonCount = int32_t(sizeof(kReasonKeys) / sizeof(kReasonKeys[0]));

SessionMessageServices& Services() { return GetSessionMessageServices(); }

void ChatToAll(const std::string& text) {
    if (Services().chatToAll) Services().chatToAll(text.c_str());
}

void ChatToTeam(const std::string& text, int32_t team) {
    if (Services().chatToTeam) Services().chatToTeam(text.c_str(), team);
}

// "<name> <localized key>".
std::string NameAndText(GameSetup& setup, int32_t slot, const char* key) {
    std::string text = setup.GetSlotPlayerName(slot).c_str();
    text += ' ';
    text += LocalizedText(key);
    return text;
}

// Expects a node and a reason that HandleSessionMessage has already range-checked. The team is
// read once at the top, because the slot is rewritten further down while the team is still needed
// for the craft, the debriefing and the chat.
void HandleDeparture(GameSetup& setup, const SessionMessage& message) {
    const int32_t node = message.node;
    const int32_t team = setup.GetSlotTeam(node);
    LLOG(LOG_DIAG, LOG_LOG, "Node %d departed - game core team %d reason %d action %d\n", int(node),
         int(team), int(message.reason), int(message.action));
    // The local player's own departure is logged and nothing more: no slot change, no text, no
    // advisor event.
    if (node == setup.GetLocalSlot()) return;

    // Name and text are put together before the slot is touched, since two of the three outcomes
    // below blank the slot's name.
    const LStr name = setup.GetSlotPlayerName(node);
    std::string text = name.c_str();
    text += ' ';
    text += LocalizedText(kReasonKeys[message.reason]);

    // The departed player is alone when no other occupied slot has the same team. If slots 1 and 4
    // share team 2 and node 4 leaves, slot 1 clears the flag and the team plays on.
    bool alone = true;
    for (int32_t slot = 0; slot < GameSetup::kSlotCount; ++slot)
        if (slot != node && setup.IsSlotOccupied(slot) && setup.GetSlotTeam(slot) == team) alone = false;

    SessionMessageServices& s = Services();
    const bool debriefing = s.debriefingExists && s.debriefingExists();
    // Team 0 takes the else branch even when nobody else is on it, so it is never taken over or
    // eliminated here.
    if (team != 0 && alone) {
        if (debriefing) {
            // Only REASON_QUIT is recorded as quitting; every other reason, a lost or voted-out
            // player included, goes down as dropped.
            if (message.reason == SessionMessage::REASON_QUIT) {
                if (s.markTeamQuit) s.markTeamQuit(team);
            } else if (s.markTeamDropped) {
                s.markTeamDropped(team);
            }
        }
        // Both conditions must hold. A takeover asked for in a set-up where computers can't play
        // falls through to elimination.
        if (message.action == SessionMessage::ACTION_AITAKEOVER && setup.CanComputersPlay()) {
            setup.SetSlotTypeRaw(node, SetupSlotType::ComputerMedium);
            ComputerTakesOverTeam(team, int32_t(SetupSlotType::ComputerMedium));
            if (debriefing && s.setTeamTakenOver) s.setTeamTakenOver(team, name.c_str());
            text += ' ';
            text += LocalizedText("DEPARTURE_ACTION_AITAKEOVER");
        } else {
            EliminateTeamCraft(team);
            setup.SetSlotNameRaw(node, "");
            text += ' ';
            text += LocalizedText("DEPARTURE_ACTION_ELIMINATED");
        }
    } else {
        // Either team mates remain or the team is 0: the slot is emptied and the craft are left as
        // they are.
        setup.SetSlotTypeRaw(node, SetupSlotType::Empty);
        setup.SetSlotNameRaw(node, "");
    }

    if (team != 0)
        ChatToTeam(text, team);
    else
        ChatToAll(text);
    // The race passed is that of the local player's slot, not of the one who left.
    if (s.playDepartureEvent) s.playDepartureEvent(setup.GetSlotRace(setup.GetLocalSlot()));
}

}  // namespace

// The object is created on the first call, so hooks can be installed from any start-up code
// regardless of initialisation order, and every caller shares the same one.
SessionMessageServices& GetSessionMessageServices() {
    static SessionMessageServices s_services;
    return s_services;
}

// Does nothing without the craft-list hook. The visitor is a plain function pointer and can't
// capture, so it fetches the services again for each craft. With isCraftManned unset, every craft
// counts as unmanned and goes to stripCraftPilot.
void EliminateTeamCraft(int32_t team) {
    SessionMessageServices& s = Services();
    if (!s.forEachTeamCraft) return;
    s.forEachTeamCraft(
        team,
        [](Craft* craft, void*) {
            SessionMessageServices& services = GetSessionMessageServices();
            if (services.isCraftManned && services.isCraftManned(craft)) {
                if (services.killCraft) services.killCraft(craft);
            } else if (services.stripCraftPilot) {
                services.stripCraftPilot(craft);
            }
        },
        nullptr);
}

// The order of the checks matters: the type is settled first, then the slot numbers that type
// uses, then the set-up pointer. Only after all of them may the switch dereference setup or index
// by node, sender or reason. The handled flag is read here but not set.
void HandleSessionMessage(SessionMessage& message) {
    if (message.handled) return;
    Transport* transport = Transport::GetSessionTransport();
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    const int32_t type = message.type;
    // Map transfer news is the front end's (the set-up screens show it).
    if (type == SessionMessage::MAP_TRANSFER) return;
    // A range test, so it leans on the numbering of the message types. START_REFUSED lies inside
    // the range but has no case below, and is reported as unrecognised like a type outside it.
    const bool knownType = type >= SessionMessage::NODE_DEPARTED && type <= SessionMessage::VOICE_RECEIVED &&
                           type != SessionMessage::START_REFUSED;
    if (!knownType) {
        LERROR("Session Message of type %d unrecognised for processing\n", int(type));
        return;
    }
    // Node and sender index the set-up's slots; a peer's bad value goes no further.
    const bool usesNode = type <= SessionMessage::LATENCY_CHANGED;
    // Types up to LATENCY_CHANGED are the ones whose cases read message.node. A new type that
    // carries a node must be numbered within that span or be added to usesNode.
    if (usesNode && !GameSetup::IsValidSlot(message.node)) {
        LLOG(LOG_DIAG, LOG_WARN, "Session message of type %d for node %d outside the slots dropped\n",
             int(type), int(message.node));
        return;
    }
    if (type == SessionMessage::CHAT && !GameSetup::IsValidSlot(message.senderSlot)) {
        LLOG(LOG_DIAG, LOG_WARN, "Chat message from sender slot %d outside the slots dropped\n",
             int(message.senderSlot));
        return;
    }
    // Guards the lookup in kReasonKeys: with four keys, reasons 0 to 3 pass.
    if (type == SessionMessage::NODE_DEPARTED && (message.reason < 0 || message.reason >= kReasonCount)) {
        LLOG(LOG_DIAG, LOG_WARN, "Departure of node %d with unknown reason %d dropped\n", int(message.node),
             int(message.reason));
        return;
    }
    // A voice message brings its sender's name along and needs no set-up, so it alone may pass
    // with a null pointer.
    if (!setup && type != SessionMessage::VOICE_RECEIVED) {
        LLOG(LOG_DIAG, LOG_WARN, "Session message of type %d without a game set-up dropped\n", int(type));
        return;
    }

    switch (type) {
        case SessionMessage::NODE_DEPARTED:
            HandleDeparture(*setup, message);
            break;
        case SessionMessage::PAUSED:
            LLOG(LOG_DIAG, LOG_LOG, "Node %d paused the game\n", int(message.node));
            break;
        case SessionMessage::PAUSE_CANCELLED:
            LLOG(LOG_DIAG, LOG_LOG, "Node %d cancelled pause\n", int(message.node));
            break;
        case SessionMessage::SPEED_CHANGED:
            LLOG(LOG_DIAG, LOG_LOG, "Node %d changed the game speed\n", int(message.node));
            ChatToAll(NameAndText(*setup, message.node, "MP_GAME_SPEED_CHANGED"));
            break;
        case SessionMessage::LATENCY_CHANGED:
            LLOG(LOG_DIAG, LOG_LOG, "Node %d changed the game latency\n", int(message.node));
            ChatToAll(NameAndText(*setup, message.node, "MP_GAME_LATENCY_CHANGED"));
            break;
        case SessionMessage::CHAT: {
            // Peer text: cut to its limit, and only ever an argument.
            std::string said(message.text.c_str());
            // The limit applies to what was said, before the name is put in front: a line of 300
            // keeps its first 255, and the name and " : " come on top.
            if (said.size() > size_t(kSessionChatMaxChars)) said.resize(size_t(kSessionChatMaxChars));
            LLOG(LOG_DIAG, LOG_LOG, "Node says %s\n", said.c_str());
            std::string text = setup->GetSlotPlayerName(message.senderSlot).c_str();
            text += " : ";
            text += said;
            ChatToTeam(text, setup->GetSlotTeam(message.senderSlot));
            break;
        }
        case SessionMessage::VOICE_RECEIVED: {
            std::string text = message.senderName.c_str();
            text += ' ';
            text += LocalizedText("MP_VOICE_RECEIVED");
            ChatToAll(text);
            break;
        }
        default:
            break;
    }
}
