// The chat panel: the last three chat lines, each shown for a few seconds,
// centred in the panel's rectangle. Received chat, game events, screenshots
// and scripts write into it.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"
#include "ui/StandardContainer.h"

class LXMLElement;

class ChatDisplay : public StandardContainer {
public:
    static constexpr int32_t kMaxLines = 3;

    struct Line {
        std::string text;
        Vector3 color;
    };

    ChatDisplay();
    ~ChatDisplay() override;

    void Draw() override;
    void AddLine(const char* text, const Vector3& color);
    void AddMessage(const char* text);
    void AddTeamMessage(const char* text, int32_t team);
    void ExpireLines();
    void RemoveOldestLine();

    const std::vector<Line>& GetLines() const { return m_lines; }
    const std::vector<uint32_t>& GetExpiryTimes() const { return m_expiry; }

private:
    std::vector<Line> m_lines;
    std::vector<uint32_t> m_expiry;
    const LXMLElement* m_templateProperties = nullptr;
};

// The panel's clock (LTimeMilliseconds unless a test sets another; null
// puts it back).
void SetChatClock(uint32_t (*clock)());

// Seconds a line stays.
extern int cfg_ChatLineExpireTimeSec;

ChatDisplay* GetChatDisplay();
// Made by the game's open, deleted by its close (a focused text entry loses
// the focus and the chat line hides).
void CreateChatDisplay();
void CloseChatDisplay();
// The panel's lines while a game is open; nothing otherwise.
void AddChatMessage(const char* text);
void AddTeamChatMessage(const char* text, int32_t team);
void AddChatLineColored(const char* text, float r, float g, float b);
// The console's "WriteMessage": no argument, a test count, or a line.
void WriteMessage(const char* argument);
