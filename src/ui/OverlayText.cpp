/*
 * Keeps overlay texts in a map by id and runs a full-view fade, both as displays reached through
 * function-local statics. In each, PreUpdatePlay takes in time and Draw shows the result. Texts
 * have their fade moved there and are deleted once hidden and fully faded, so a pointer from
 * FindText is good only until then. The screen fade only gathers time there; Draw turns it into a
 * step of the level, so a fade that is not drawn does not advance.
 */
#include "ui/OverlayText.h"

#include "core/LLog.h"
#include "core/LXML.h"
#include "net/Transport.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Camera.h"
#include "ui/UIFramework.h"
#include "ui/WidgetText.h"

namespace {
// Ids grow for the whole run: a faded text's id never names a newer text.
int32_t s_nextOverlayId = 0;
}  // namespace

void SingleOverlayText::Draw() {
    const char* text = GetDisplayText();
    if (!text) return;
    DrawWidgetText(text, GetScreenRect(), m_justification, m_color, m_fade, GetFont(), m_wrap);
}

OverlayText::OverlayText() {
    m_name = "OverlayText";
    // Every battle camera kind, cut-scenes included.
    Register(UILAYERS_GAME, 14);
    SetRegion(GetUIFrameworkState().screenRect);
}

OverlayText::~OverlayText() { RemoveAllTexts(); }

const char* OverlayText::DescribeProperties(UIPropertyDescriber& describer) {
    DisplayInterface::DescribeProperties(describer);
    return "Overlay text";
}

void OverlayText::LoadContents() {
    LoadXmlFile("OverlayText.xml");
    m_name = "OverlayText";
    SetRegion(GetUIFrameworkState().screenRect);
}

// The new text belongs to m_texts, which deletes it on removal, after a fade-out or with the
// display.
int32_t OverlayText::AddText(float x, float y, uint32_t justification, const char* text,
                             const Quarn3D_Color& color, bool fadeIn, FontHandle* font) {
    const int32_t id = s_nextOverlayId++;
    const bool centred = x < 0.0f;
    const float textWidth = MeasureWidgetText(text ? text : "", font);
    if (centred) {
        const float half = GetUIFrameworkState().screenRect.width / 2.0f;
        // Cut to a whole number: a text 301 wide on a screen 1920 wide gives 960 - 150.5 = 809.5,
        // so x is 809.
        x = float(int(half - textWidth / 2.0f));
        justification = JUSTIFY_TOP_CENTER_BY_LINE;
    }
    auto* single = new SingleOverlayText(this);
    // The template is read first so that the caller's values below replace its own; without
    // centring, its width and height stay.
    if (const LXMLElement* base = FindTemplate("SingleOverlayTextTemplate")) single->ReadProperties(base);
    const Rect2f r = single->GetRegion();
    // Centred in a rectangle as wide as itself, the text starts at x.
    single->SetRegion(Rect2f(x, y, centred ? textWidth : r.width, r.height));
    single->SetJustification(justification);
    if (font) single->SetFont(font);
    single->SetLabelKey(text);
    single->SetColor(color);
    single->SetShown(true);
    single->SetFade(fadeIn ? 0.0f : 1.0f);
    m_texts[id] = single;
    return id;
}

SingleOverlayText* OverlayText::FindText(int32_t id) const {
    auto found = m_texts.find(id);
    return found == m_texts.end() ? nullptr : found->second;
}

void OverlayText::FadeOutText(int32_t id) {
    if (SingleOverlayText* text = FindText(id)) text->SetShown(false);
}

void OverlayText::RemoveText(int32_t id) {
    auto found = m_texts.find(id);
    if (found == m_texts.end()) return;
    delete found->second;
    m_texts.erase(found);
}

void OverlayText::RemoveAllTexts() {
    for (auto& [id, text] : m_texts) delete text;
    m_texts.clear();
}

void OverlayText::PreUpdatePlay(float dt) {
    for (auto it = m_texts.begin(); it != m_texts.end();) {
        SingleOverlayText* text = it->second;
        float fade = text->GetFade() + (text->IsShown() ? dt : -dt);
        if (fade > 1.0f) fade = 1.0f;
        if (fade < 0.0f) fade = 0.0f;
        text->SetFade(fade);
        // Hidden at fade 0.25 with steps of 0.125, a text reaches 0 on the second update and is
        // deleted there. A new text at fade 0 is spared because it is shown.
        if (!text->IsActive()) {
            delete text;
            it = m_texts.erase(it);
        } else {
            ++it;
        }
    }
}

void OverlayText::Draw() {
    if (!IsVisible()) return;
    for (auto& [id, text] : m_texts) text->Draw();
}

OverlayText& GetOverlayText() {
    static OverlayText display;
    return display;
}

// ---------------------------------------------------------------------------

ScreenFade::ScreenFade() {
    m_name = "ScreenFade";
    // Drawn over play as over cut-scenes: a script fades the game too.
    Register(UILAYERS_GAME, 15);
}

const char* ScreenFade::DescribeProperties(UIPropertyDescriber& describer) {
    DisplayInterface::DescribeProperties(describer);
    return "Screen fade";
}

// Starts with no time pending: PreUpdatePlay gathers shares even while the fade is off, and old
// ones would make the first step jump. Duration, delay and colour keep what the setters gave.
void ScreenFade::FadeToCover(ScreenFadeCompletion* completion) {
    m_mode = kToCover;
    m_level = 0.0f;
    m_rate = 0.0f;
    m_hasPendingShare = false;
    m_pendingShare = 0.0f;
    m_completion = completion;
    if (completion) completion->BeginWait();
}

void ScreenFade::FadeToClear(ScreenFadeCompletion* completion) {
    m_mode = kToClear;
    m_level = 1.0f;
    m_rate = 0.0f;
    m_hasPendingShare = false;
    m_pendingShare = 0.0f;
    m_completion = completion;
    if (completion) completion->BeginWait();
}

void ScreenFade::Reset() {
    m_mode = kOff;
    m_level = 0.0f;
    m_rate = 0.0f;
    m_delay = 0.0f;
    m_pendingShare = 0.0f;
    m_hasPendingShare = false;
}

void ScreenFade::PreUpdatePlay(float dt) {
    const Transport* transport = Transport::GetWorldTransport();
    if (transport && transport->IsPaused()) return;  // the last rate stands
    // The exact comparison works because the countdown is clamped to 0 below. With the rate still
    // 0 from the fade's start, the level holds until the delay is over.
    if (m_delay == 0.0f) {
        m_pendingShare += dt;
        m_hasPendingShare = true;
    } else {
        m_delay -= dt;
        if (m_delay < 0.0f) m_delay = 0.0f;
    }
}

void ScreenFade::Finish() {
    if (m_completion) m_completion->EndWait();
    m_completion = nullptr;
}

void ScreenFade::Draw() {
    if (m_mode == kOff) return;
    if (m_hasPendingShare) {
        // The frame's shares together: one step per drawn frame. A duration
        // of 0 or less is instant.
        const float step = m_duration > 0.0f ? m_pendingShare / m_duration : 2.0f;
        // With a duration of 2, shares adding up to 0.5 give a step of 0.25; the instant step of 2
        // passes either end from any level.
        m_rate = m_mode == kToClear ? -step : step;
        m_pendingShare = 0.0f;
        m_hasPendingShare = false;
    }
    // The rate is applied at every drawn frame, even without a new share, so a pause does not
    // freeze a running fade.
    if (m_level <= 1.0f) m_level += m_rate;
    if (m_level < 0.0f) {
        m_mode = kOff;
        Finish();
        return;
    }
    if (m_level > 1.0f) {
        // The cover stays at 1 and is drawn until another fade or Reset; later calls of Finish
        // find no completion left.
        m_level = 1.0f;
        Finish();
    }
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_device || !engine->m_camera) return;
    const Rect2f v = engine->m_camera->GetViewport();
    const float c = m_white ? 1.0f : 0.0f;
    engine->m_device->FillRect(Quarn3D_Rect{v.x, v.y, v.width, v.height}, Quarn3D_Color(c, c, c), m_level);
}

ScreenFade& GetScreenFade() {
    static ScreenFade display;
    return display;
}
