// Two displays over the battle view. OverlayText shows floating texts, each
// with its own place, colour and font, fading in and out over one second and
// addressed by an id that is never reused. ScreenFade covers the view with a
// black or white rectangle whose opacity runs to 1 or to 0 over a time, after
// an optional delay, and tells a waiting script when it ends.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <map>

#include "ui/DisplayInterface.h"
#include "ui/StandardText.h"

class SingleOverlayText : public StandardPureText {
public:
    explicit SingleOverlayText(StandardContainer* parent) : StandardPureText(parent) {}
    void Draw() override;
    bool IsActive() override { return m_shown || m_fade > 0.0f; }

    void SetShown(bool shown) { m_shown = shown; }
    bool IsShown() const { return m_shown; }
    float GetFade() const { return m_fade; }
    void SetFade(float fade) { m_fade = fade; }

private:
    // Fading in or fully shown; cleared, the text fades out.
    bool m_shown = true;
    float m_fade = 1.0f;
};

class OverlayText : public DisplayInterface {
public:
    OverlayText();
    ~OverlayText() override;

    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void LoadContents() override;
    void PreUpdatePlay(float dt) override;
    void Draw() override;

    // x below 0 centres the text across the interface. A null font is the
    // default font.
    int32_t AddText(float x, float y, uint32_t justification, const char* text, const Quarn3D_Color& color,
                    bool fadeIn, FontHandle* font);
    void FadeOutText(int32_t id);
    void RemoveText(int32_t id);
    void RemoveAllTexts();

    SingleOverlayText* FindText(int32_t id) const;
    int32_t GetTextCount() const { return int32_t(m_texts.size()); }

private:
    std::map<int32_t, SingleOverlayText*> m_texts;
};

OverlayText& GetOverlayText();

// What waits for a fade: a script's wait counter.
class ScreenFadeCompletion {
public:
    virtual ~ScreenFadeCompletion() = default;
    virtual void BeginWait() = 0;
    virtual void EndWait() = 0;
};

class ScreenFade : public DisplayInterface {
public:
    enum Mode { kOff = 0, kToCover = 1, kToClear = 2 };

    ScreenFade();
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void PreUpdatePlay(float dt) override;
    void Draw() override;

    void FadeToCover(ScreenFadeCompletion* completion);
    void FadeToClear(ScreenFadeCompletion* completion);
    void Reset();

    void SetDuration(float seconds) { m_duration = seconds; }
    void SetDelay(float seconds) { m_delay = seconds; }
    void SetWhite(bool white) { m_white = white; }
    int GetMode() const { return m_mode; }
    float GetLevel() const { return m_level; }
    float GetRate() const { return m_rate; }

private:
    void Finish();

    int m_mode = kOff;
    bool m_white = false;
    float m_level = 0.0f;
    float m_rate = 0.0f;
    float m_duration = 1.0f;
    float m_delay = 0.0f;
    ScreenFadeCompletion* m_completion = nullptr;
    // The update shares since the last drawn frame: one frame may take
    // several input snapshots.
    float m_pendingShare = 0.0f;
    bool m_hasPendingShare = false;
};

ScreenFade& GetScreenFade();
