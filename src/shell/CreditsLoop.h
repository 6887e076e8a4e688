// The credits screen: the pages of "credits.txt" shown one after another
// over four decoration sprites placed by "gui_credits.cfg", with a hint how
// to skip. A left or middle click (or the skip key) shows the next page; a
// right click (or the main-menu key) goes back to the main menu. The
// cursor is hidden while the screen is up.
// Threads: the main thread. State: presentation.
#pragma once

#include <cstdint>

#include "render/Quarn3D_TextSequence.h"
#include "shell/ShellLoopBase.h"
#include "ui/DisplayInterface.h"

class StandardSprite;

inline constexpr const char kCreditsFile[] = "credits.txt";
inline constexpr const char kCreditsConfiguration[] = "gui_credits.cfg";
inline constexpr int kCreditsSpriteCount = 4;
// The hint's line height when the font gives none.
inline constexpr float kCreditsFallbackLineHeight = 20.0f;

// The hint's line height for the font's own (20 when that is below 0).
float CreditsHintLineHeight(float fontLineHeight);

class CreditsLoop {
public:
    virtual ~CreditsLoop() = default;
};

class CreditsDisplay : public DisplayInterface {
public:
    CreditsDisplay();
    ~CreditsDisplay() override;

    void LoadContents() override;
    void Update(float dt) override;
    void Draw() override;

    Quarn3D_TextSequence& GetSequence() { return m_sequence; }
    StandardSprite* GetSprite(int i) const { return m_sprites[i]; }
    // Pages shown so far (the first counts), and the main-menu request.
    int GetSkips() const { return m_skips; }

private:
    Quarn3D_TextSequence m_sequence;
    StandardSprite* m_sprites[kCreditsSpriteCount] = {};
    float m_spin[kCreditsSpriteCount] = {};
    int32_t* m_skip = nullptr;
    int32_t* m_mainMenu = nullptr;
    int32_t* m_leftClick = nullptr;
    int32_t* m_middleClick = nullptr;
    int32_t* m_rightClick = nullptr;
    int m_skips = 0;
    bool m_leaving = false;
    bool m_placed = false;
};

class CreditsLoopImp : public ShellLoopBase, public CreditsLoop {
public:
    CreditsLoopImp();
    ~CreditsLoopImp() override;
    void Enter() override;
    void Leave() override;
    CreditsDisplay* GetDisplay() const { return m_display; }

private:
    CreditsDisplay* m_display = nullptr;
};

LoopMode* NewCreditsLoop();
