// The in-game chat line: the text entry the player types on, the parser of
// its leading "/" command word (team, enemies, all, listed slots, or the
// comms panel's choice; renaming and the cycle delay run here), and the
// recipients it sends to.
//
// Main thread only. Presentation state; only the sent text leaves the machine.
#pragma once

#include <cstdint>

struct TextEntryField;
class GameSetup;

class ChatToSlot {
public:
    virtual ~ChatToSlot() = default;
    virtual bool IsRecipient(int32_t from, int32_t to) const = 0;
};

class ChatToSlotAll : public ChatToSlot {
public:
    bool IsRecipient(int32_t, int32_t) const override { return true; }
};

class ChatToSlotTeam : public ChatToSlot {
public:
    explicit ChatToSlotTeam(const GameSetup& setup) : m_setup(setup) {}
    bool IsRecipient(int32_t from, int32_t to) const override;

private:
    const GameSetup& m_setup;
};

class ChatToSlotEnemies : public ChatToSlot {
public:
    explicit ChatToSlotEnemies(const GameSetup& setup) : m_setup(setup) {}
    bool IsRecipient(int32_t from, int32_t to) const override;

private:
    const GameSetup& m_setup;
};

// The players whose chat toggle is on in the comms panel.
class ChatToSlotComms : public ChatToSlot {
public:
    bool IsRecipient(int32_t from, int32_t to) const override;
};

// Every character "1" to "8" of the word names slot 0 to 7.
class ChatToSlotSpecific : public ChatToSlot {
public:
    explicit ChatToSlotSpecific(const char* word);
    bool IsRecipient(int32_t, int32_t to) const override { return to >= 0 && to < 8 && m_slots[to]; }

private:
    bool m_slots[8] = {};
};

// What the comms panel answers for its chat toggles (the panel installs it;
// unset: nobody).
struct ChatCommsHooks {
    bool (*isChatRecipient)(int32_t slot) = nullptr;
};
ChatCommsHooks& GetChatCommsHooks();

constexpr int32_t kChatMessageChars = 255;

void CreateChatLine();
void DestroyChatLine();
TextEntryField* GetChatLine();
TextEntryField* OpenChatLine();
void HideChatLine();
int32_t OnChatLineEntered(const char* text);
// True when the message is to be sent; recipients are slots, the sender's
// own among them. The message is cut to kChatMessageChars.
bool ParseChatLine(const char* text, int32_t recipients[8], int32_t& count,
                   char message[kChatMessageChars + 1]);
void CollectChatRecipients(const ChatToSlot& filter, int32_t& count, int32_t recipients[8]);
