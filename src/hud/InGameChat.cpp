/*
 * Owns the single chat entry field and turns an entered line into a local command or a network
 * chat message. The field's enter callback hands the text to OnChatLineEntered, where
 * ParseChatLine splits off a slash word, cuts the message and picks a ChatToSlot filter.
 * CollectChatRecipients runs that filter over the eight slots of the current game setup, and the
 * result goes out through the session transport. CreateChatLine has to run before OpenChatLine can
 * show anything; DestroyChatLine clears the shared pointer, so a later create makes a new field.
 */
#include "hud/InGameChat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "command/OverView.h"
#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "rules/Team.h"
#include "services/DebugMissionCommand.h"
#include "services/Localized_Strings.h"
#include "services/UserProfile.h"
#include "ui/TextEntry.h"
#include "ui/UIFramework.h"

namespace {

TextEntryField* s_chatLine = nullptr;

// A slot of type 2 takes no team or enemy chat.
constexpr int32_t kSlotTypeHuman = 1;
constexpr int32_t kSlotTypeOther = 2;

// The session's transport wins over the world's even when it has no setup, so the result can be
// null with both present.
GameSetup* CurrentSetup() {
    Transport* transport = Transport::GetSessionTransport();
    if (!transport) transport = Transport::GetWorldTransport();
    return transport ? transport->GetGameSetup() : nullptr;
}

// Shared test of the team and enemy filters. A target slot of type 2 or a sender without a team
// gives false for both.
bool Relation(const GameSetup& setup, int32_t from, int32_t to, bool ally) {
    if (setup.GetSlotType(to) == kSlotTypeOther) return false;
    Team* team = GetTeam(setup.GetSlotTeam(from));
    if (!team) return false;
    const int32_t other = setup.GetSlotTeam(to);
    return ally ? team->IsMutualAlly(other) : team->IsMutualEnemy(other);
}

void OnEnter(TextEntryField*, const char* text) { OnChatLineEntered(text); }

// Compares without case against the localized text of the key, so the command words follow the
// game's language; a key with no text matches nothing.
bool SameWord(const char* word, const char* key) {
    const char* text = LocalizedText(key);
    return text && strcasecmp(word, text) == 0;
}

// The cycle delay is a developer's tool: only with editing on.
bool EditingAllowed() { return g_pUserProfile && g_pUserProfile->IsEditorMode(); }

}  // namespace

ChatCommsHooks& GetChatCommsHooks() {
    static ChatCommsHooks hooks;
    return hooks;
}

bool ChatToSlotTeam::IsRecipient(int32_t from, int32_t to) const { return Relation(m_setup, from, to, true); }
bool ChatToSlotEnemies::IsRecipient(int32_t from, int32_t to) const {
    return Relation(m_setup, from, to, false);
}

bool ChatToSlotComms::IsRecipient(int32_t, int32_t to) const {
    return GetChatCommsHooks().isChatRecipient && GetChatCommsHooks().isChatRecipient(to);
}

ChatToSlotSpecific::ChatToSlotSpecific(const char* word) {
    // Characters outside 1 to 8 are skipped: "13" sets slots 0 and 2, and a mistyped word without
    // such digits sets none, which leaves just the sender as recipient.
    for (const char* c = word; c && *c; ++c)
        if (*c >= '1' && *c <= '8') m_slots[*c - '1'] = true;
}

void CreateChatLine() {
    if (s_chatLine) return;
    TextEntryDesc desc;
    desc.x = 10;
    desc.y = 400;
    desc.widthLimit = 1000;
    desc.enter = &OnEnter;
    s_chatLine = TextEntryCreate(desc);
    TextEntrySetVisible(s_chatLine, false);
    TextEntrySetFocus(s_chatLine, false);
}

void DestroyChatLine() {
    if (!s_chatLine) return;
    TextEntryDestroy(s_chatLine);
    s_chatLine = nullptr;
}

TextEntryField* GetChatLine() { return s_chatLine; }

TextEntryField* OpenChatLine() {
    if (!s_chatLine) return nullptr;
    TextEntryClear(s_chatLine);
    std::string prompt;
    if (Transport* transport = Transport::GetSessionTransport())
        prompt = transport->GetLocalPlayerName().c_str();
    prompt += ": ";
    TextEntrySetPrompt(s_chatLine, prompt.c_str());
    TextEntrySetFocus(s_chatLine, true);
    TextEntrySetVisible(s_chatLine, true);
    return s_chatLine;
}

void HideChatLine() {
    if (s_chatLine) TextEntrySetVisible(s_chatLine, false);
}

void CollectChatRecipients(const ChatToSlot& filter, int32_t& count, int32_t recipients[8]) {
    count = 0;
    const GameSetup* setup = CurrentSetup();
    if (!setup) return;
    const int32_t local = setup->GetLocalSlot();
    if (!GameSetup::IsValidSlot(local) || setup->GetSlotType(local) == kSlotTypeOther) return;
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t type = setup->GetSlotType(i);
        if (type != kSlotTypeHuman && type != kSlotTypeOther) continue;
        // The sender is added whatever the filter says: from slot 0, a filter that takes slot 3
        // alone gives 0 and 3.
        if (i == local || filter.IsRecipient(local, i)) recipients[count++] = i;
    }
}

bool ParseChatLine(const char* text, int32_t recipients[8], int32_t& count,
                   char message[kChatMessageChars + 1]) {
    if (!text) text = "";
    std::string word;
    const char* body = text;
    // "/13 hi all" gives the word "13" and the message "hi all"; "/13" alone gives an empty
    // message. "/ hi" has an empty word and is handled like a plain line.
    if (text[0] == '/') {
        const char* space = std::strchr(text + 1, ' ');
        word.assign(text + 1, space ? size_t(space - text - 1) : std::strlen(text + 1));
        body = space ? space + 1 : "";
    }
    // Longer messages are cut to what the buffer holds.
    std::snprintf(message, kChatMessageChars + 1, "%s", body);
    count = 0;
    const GameSetup* setup = CurrentSetup();
    if (word.empty()) {
        CollectChatRecipients(ChatToSlotComms(), count, recipients);
        return true;
    }
    // The message part is the new name here. False tells the caller that nothing is to be sent,
    // and count is still 0.
    if (SameWord(word.c_str(), "GUI_COMM_RENAME_COMMAND")) {
        if (OverViewImp* screen = GetMainOverview()) screen->RenameSelectedCraft(message);
        return false;
    }
    if (EditingAllowed() && SameWord(word.c_str(), "gcat")) {
        if (Transport* transport = Transport::GetSessionTransport())
            transport->SetCycleDelay(int32_t(std::strtol(message, nullptr, 10)));
        return false;
    }
    // Both filters keep a reference to the setup, so they are built only when there is one.
    if (setup && SameWord(word.c_str(), "GUI_COMM_MESSAGE_TEAM")) {
        CollectChatRecipients(ChatToSlotTeam(*setup), count, recipients);
    } else if (setup && SameWord(word.c_str(), "GUI_COMM_MESSAGE_ENEMY")) {
        CollectChatRecipients(ChatToSlotEnemies(*setup), count, recipients);
    } else if (SameWord(word.c_str(), "GUI_COMM_MESSAGE_ALL")) {
        CollectChatRecipients(ChatToSlotAll(), count, recipients);
    } else {
        CollectChatRecipients(ChatToSlotSpecific(word.c_str()), count, recipients);
    }
    return true;
}

int32_t OnChatLineEntered(const char* text) {
    Transport* transport = Transport::GetSessionTransport();
    // The debug command sees the raw line before any parsing; a line it takes is not sent as chat.
    if (transport && transport->IsSinglePlayerMission() && DebugMissionCommand(text ? text : "")) return 1;
    int32_t recipients[8] = {};
    int32_t count = 0;
    char message[kChatMessageChars + 1] = {};
    if (!ParseChatLine(text, recipients, count, message)) return 0;
    const GameSetup* setup = CurrentSetup();
    int32_t humans = 0;
    for (int32_t i = 0; setup && i < 8; ++i)
        if (setup->GetSlotType(i) == kSlotTypeHuman) ++humans;
    if (count > 0 && transport) {
        // With three slots of type 1 and all three chosen, sender included, the counts agree and
        // one send to all replaces the list.
        if (count == humans)
            transport->SendChatToAll(message);
        else
            transport->SendChatToList(message, recipients, count);
    }
    return 1;
}
