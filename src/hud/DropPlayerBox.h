// The two boxes of a multiplayer battle that show what the lockstep waits
// for: the drop-player box while a player is silent (how long, why each
// silent player is held up, how the others voted, and the local player's
// vote), and the load box while the others still load the level. The game
// loop shows, hides and times both every frame; the transport votes.
// Both run on the wall clock: presentation only.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <string>

#include "ui/DisplayInterface.h"
#include "ui/StandardText.h"

class StandardPureTextCodeLabel;
class Transport;

extern float cfg_MaxWaitBeforeAllowingVoteToDrop;

// Player names in the boxes are cut to this many characters.
constexpr size_t kBoxNameChars = 20;
// After this much silence the local player votes to drop, once.
constexpr int32_t kAutoDropVoteMs = 30000;

// The texts, one line each (exposed for the tests).
std::string BuildDropStatusText(Transport& transport, int32_t waitMs);
std::string BuildLoadProgressText(Transport& transport, int32_t waitMs);
// A peer's load fraction as shown: non-finite 0, held to 0..1.
float ShownLoadFraction(float fraction);

class DropPlayerBox : public DisplayInterface {
public:
    static constexpr int32_t kLayers = UILAYERS_GAME;
    static constexpr int32_t kPriority = 17;

    DropPlayerBox();
    void LoadContents() override;
    void SetHiddenSilently(bool hidden) override;
    void PreUpdatePlay(float dt) override;
    void UpdateShown(float dt) override;
    void Draw() override;
    bool HandleEvent(UIEvent* event) override;
    bool CanHoldCursor() override { return true; }

    void SetWaitTime(int32_t ms);
    int32_t GetWaitTime() const { return m_waitMs; }
    const std::string& GetStatusText() const { return m_status; }
    bool HasVoted() const { return m_voted; }

private:
    LSafePointer<StandardComponent> m_text;
    std::string m_status;
    int32_t m_waitMs = 0;
    bool m_voted = false;  // the silence's automatic vote went out
};

class LoadPercentageText : public StandardText {
public:
    static constexpr size_t kBufferChars = 512;
    explicit LoadPercentageText(StandardContainer* parent) : StandardText(parent) {}
    void GetInformation(TextInformation& out) override;
    void SetWaitTime(int32_t ms) { m_waitMs = ms; }

private:
    int32_t m_waitMs = 0;
    std::string m_buffer;
};

class LoadPercentageBox : public DisplayInterface {
public:
    static constexpr int32_t kLayers = UILAYERS_GAME;
    static constexpr int32_t kPriority = 18;

    LoadPercentageBox();
    ~LoadPercentageBox() override;
    void LoadContents() override;
    void Unload() override;
    void UpdateUnderCursor(float dt) override;
    void Draw() override;

    void SetWaitTime(int32_t ms);
    LoadPercentageText* GetText() const { return m_text; }

private:
    Rect2f m_blackArea{312.0f, 284.0f, 400.0f, 200.0f};
    StandardComponent* m_background = nullptr;
    LoadPercentageText* m_text = nullptr;
};

DropPlayerBox& GetDropPlayerBox();
LoadPercentageBox& GetLoadPercentageBox();
