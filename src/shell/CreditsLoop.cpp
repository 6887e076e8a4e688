/*
 * Runs the credits as a shell loop with one display. CreditsLoopImp makes the display on Enter and
 * deletes it on Leave. LoadContents places the sprites and restarts the pages, Update polls the
 * controls and turns the sprites, and Draw paints the hint, then the sprites, then the pages. The
 * hidden cursor is shared interface state: the display's constructor and Enter hide it, and the
 * destructor shows it again.
 */
#include "shell/CreditsLoop.h"

#include <new>

#include "core/LLog.h"
#include "program/Program.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_Font.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "services/Localized_Strings.h"
#include "shell/MainMenu.h"
#include "ui/SpriteState.h"
#include "ui/CursorInterface.h"
#include "ui/InputControls.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardSprite.h"

namespace {

// Centred across and down (the font's alignment flags).
constexpr uint32_t kHintFlags = 10;

const char* const kSpriteNames[kCreditsSpriteCount] = {"sprite1", "sprite2", "sprite3", "sprite4"};

}  // namespace

// A height of exactly 0 is passed on unchanged; only a negative one is replaced.
float CreditsHintLineHeight(float fontLineHeight) {
    return fontLineHeight < 0.0f ? kCreditsFallbackLineHeight : fontLineHeight;
}

CreditsDisplay::CreditsDisplay() : DisplayInterface() {
    SetName("Credits");
    Register(UILAYER_FRONT_END, 1);
    for (int i = 0; i < kCreditsSpriteCount; ++i) {
        m_sprites[i] = new StandardSprite(this);
        m_sprites[i]->SetName(kSpriteNames[i]);
        AppendChild(m_sprites[i]);
    }
    // A failed load is only logged: the screen still opens with its sprites and hint, and can be
    // left as usual.
    if (m_sequence.Load(kCreditsFile) != 0)
        LLOG(LogDefaultSource(), LOG_WARN, "The credits text %s cannot be read\n", kCreditsFile);
    // These point at the controls' current values, which Update reads on each call. It tests each
    // pointer for null before reading it.
    m_skip = ControlsGetPointer("CineractiveCancel");
    m_mainMenu = ControlsGetPointer("mainMenu");
    m_leftClick = ControlsGetPointer("left_click");
    m_middleClick = ControlsGetPointer("middle_click");
    m_rightClick = ControlsGetPointer("right_click");
    GetCursorInterface().SetCursorHidden(true);
}

CreditsDisplay::~CreditsDisplay() {
    Unregister(this, UILAYER_FRONT_END);
    // Every way out shows the cursor again.
    GetCursorInterface().SetCursorHidden(false);
}

void CreditsDisplay::LoadContents() {
    Program::Step("CreditsLoad");
    SetRegion({0.0f, 0.0f, 1024.0f, 768.0f});
    // Each sprite's image, rectangle (1024 x 768 units) and turn in radians
    // a second come from the screen's configuration.
    for (int i = 0; i < kCreditsSpriteCount; ++i) {
        StandardSprite* sprite = m_sprites[i];
        const std::string name = kSpriteNames[i];
        if (Quarn3D_Sprite* image = FindInterfaceSprite(name.c_str(), "")) sprite->SetSpriteFrom(image);
        sprite->SetRegion(GetInterfaceRect((name + "Rect").c_str(), {0.0f, 0.0f, 0.0f, 0.0f}));
        sprite->SetAnchorXY(0.5f, 0.5f);
        // Only the x component is the turning speed. A sprite without a "Spin" entry gets 0 and
        // stands still.
        m_spin[i] = GetInterfaceVector((name + "Spin").c_str(), {0.0f, 0.0f, 0.0f}).x;
        sprite->SetVisible(true);
    }
    // The pages are placed in 1024 x 768 units: on the back buffer they are
    // pixels. Scaled once, the first time the display loads.
    if (!m_placed) {
        // Scaling changes the stored positions, so doing it twice would compound: a
        // 2048-pixel-wide buffer gives a factor of 2, a second pass would make it 4. Without a
        // device m_placed stays false and the next load tries again.
        if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get(); engine && engine->m_device) {
            m_sequence.ScalePositions(float(engine->m_device->m_backBufferWidth) / 1024.0f,
                                      float(engine->m_device->m_backBufferHeight) / 768.0f);
            m_placed = true;
        }
    }
    int found = 0;
    for (StandardSprite* sprite : m_sprites) found += sprite->GetState().sprite ? 1 : 0;
    LLOG(LOG_SYSTEM, LOG_LOG, "Credits: %d pages, %d of %d sprites\n", m_sequence.GetPageCount(), found,
         kCreditsSpriteCount);
    // A display that is loaded again starts from the first page and can be left again.
    m_sequence.Restart();
    m_skips = 0;
    m_leaving = false;
    FireEventDown("PC");
    FireEventDown("Activate");
}

void CreditsDisplay::Update(float dt) {
    if ((m_skip && *m_skip) || (m_leftClick && *m_leftClick) || (m_middleClick && *m_middleClick)) {
        m_sequence.Skip();
        ++m_skips;
        Program::Step("CreditsNextPage");
    }
    if (!m_leaving && ((m_mainMenu && *m_mainMenu) || (m_rightClick && *m_rightClick))) {
        // Set before the switch is asked for, so that later updates do not build another menu loop
        // while this one is still running.
        m_leaving = true;
        Program::Step("CreditsLeave");
        if (LoopMode* menu = NewMainMenuLoop()) LoopModeSwitchTo(menu, 0);
    }
    for (int i = 0; i < kCreditsSpriteCount; ++i) {
        // The step follows the frame time: a speed of 0.5 over 0.02 s adds 0.01 radians, whatever
        // the frame rate.
        m_sprites[i]->SetAngle(m_sprites[i]->GetAngle() + m_spin[i] * dt);
        m_sprites[i]->Update(dt);
    }
}

void CreditsDisplay::Draw() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Device* device = engine ? engine->m_device : nullptr;
    FontHandle* handle = FindFontHandle("default");
    Quarn3D_Font* font = handle ? handle->font : nullptr;
    if (device && font) {
        // The hint is placed in back-buffer pixels, one line above the bottom.
        const Quarn3D_Rect view = device->GetViewportRect();
        const float line = CreditsHintLineHeight(font->GetLineHeight());
        // The sprite scale and offset are global and used by other drawing, so they are saved here
        // and put back after the hint. Scale 1 and offset 0 make the rectangle below count in
        // pixels.
        const Vector2 scale = Quarn3D_GetSpriteScreenScale();
        const Vector2 offset = Quarn3D_GetSpriteScreenOffset();
        Quarn3D_SetSpriteScreenScale({1.0f, 1.0f});
        Quarn3D_SetSpriteScreenOffset({0.0f, 0.0f});
        font->m_textColor = Quarn3D_Color(1.0f, 1.0f, 1.0f);
        font->m_textAlpha = 1.0f;
        // With a view 768 high and a line of 20 the rectangle runs from 728 to 748, which leaves
        // one empty line below it.
        font->PrintInRect({0.0f, view.h - 2.0f * line, view.w, line}, kHintFlags, 0.0f, nullptr, "%s",
                          LocalizedText("GUI_CREDITSSCREEN_SKIP"));
        Quarn3D_SetSpriteScreenScale(scale);
        Quarn3D_SetSpriteScreenOffset(offset);
    }
    for (StandardSprite* sprite : m_sprites) sprite->Draw();
    // Comes last so that the pages lie over the sprites.
    m_sequence.Update();
}

CreditsLoopImp::CreditsLoopImp() : ShellLoopBase("Credits", kCreditsConfiguration) {}

CreditsLoopImp::~CreditsLoopImp() { delete m_display; }

void CreditsLoopImp::Enter() {
    Program::Step("CreditsEnter");
    // Removes a display left by an Enter that had no matching Leave. The new one must exist before
    // the base class enters and loads the screen.
    delete m_display;
    m_display = new CreditsDisplay;
    ShellLoopBase::Enter();
    // The interface's cursor display loads with the screen and shows the
    // cursor: hidden again while the credits run.
    GetCursorInterface().SetCursorHidden(true);
    LLOG(LOG_SYSTEM, LOG_LOG, "Credits shown\n");
}

// The base class leaves while the display still exists. Deleting the display shows the cursor
// again, and the null pointer makes the destructor's delete do nothing. The configuration is
// released last, after the display that was set up from it.
void CreditsLoopImp::Leave() {
    ShellLoopBase::Leave();
    delete m_display;
    m_display = nullptr;
    InterfaceConfiguration::Release(m_configuration);
}

// Null when memory runs out, so callers test the result before switching.
LoopMode* NewCreditsLoop() { return new (std::nothrow) CreditsLoopImp; }
