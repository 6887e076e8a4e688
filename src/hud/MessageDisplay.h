// The mission message pop-up: a script names a message file, its first
// line becomes the title, the rest the body, and an okay button closes it.
// In a single-player mission the world stands still while it (or the
// objectives panel) shows: the game loop's interface pause. Replays never
// pause here: the cycles they recorded as run must run.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <string>

#include "ui/DisplayInterface.h"
#include "ui/StandardText.h"

class StandardBackground;
class StandardButton;

// The title and body texts of the message display.
class ObjectivesText : public StandardText {
public:
    explicit ObjectivesText(StandardContainer* parent) : StandardText(parent) {}
    void SetText(const char* text);
    void GetInformation(TextInformation& out) override;
    const std::string& GetText() const { return m_text; }
    bool HasText() const { return m_hasText; }

private:
    std::string m_text;
    bool m_hasText = false;
};

class MessageDisplay : public DisplayInterface {
public:
    static constexpr int32_t kLayers = UILAYER_PARABOLIC | UILAYER_TACTICAL | UILAYER_MAP;
    static constexpr int32_t kPriority = 12;
    static constexpr int32_t kCursorPriority = 12;

    MessageDisplay();
    ~MessageDisplay() override;

    void LoadContents() override;
    void Unload() override;
    void UpdateUnderCursor(float dt) override;
    void Draw() override;
    void SetHiddenSilently(bool hidden) override;
    bool CanHoldCursor() override { return true; }

    // The text's first line is the title, the rest the body; without a
    // line break the title stays and the body empties.
    void ShowMessage(const char* text);
    // A file of the data file system (a bare name); shown when the battle
    // interface is loaded and the file is not empty.
    void ShowMessageFile(const char* fileName);
    // The okay button's work.
    void Close();

    ObjectivesText* GetTitle() const { return m_title; }
    ObjectivesText* GetBody() const { return m_body; }
    StandardButton* GetOkayButton() const { return m_okay; }

private:
    ObjectivesText* m_title = nullptr;
    ObjectivesText* m_body = nullptr;
    StandardBackground* m_background = nullptr;
    StandardButton* m_okay = nullptr;
};

MessageDisplay& GetMessageDisplay();

// What the pause of these displays asks of the program (the game loop
// above the HUD).
struct MessagePauseHooks {
    // program (the game loop): the interface pause on or off.
    void (*setInterfacePaused)(bool paused) = nullptr;
};
MessagePauseHooks& GetMessagePauseHooks();
// The pause follows visible: only in a single-player mission that is not a
// replay; elsewhere nothing changes.
void SetMessagePause(bool visible);
