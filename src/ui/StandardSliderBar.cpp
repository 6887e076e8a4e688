/*
 * Two sliders that turn clicks into a value between a minimum and a maximum and report it through
 * a callback. The plain one keeps its bar and buttons in the parent's space and draws a filled
 * strip; the discrete one keeps its rectangles relative to itself and draws a row of lit and unlit
 * sprites. In both, Update applies the click, calls the callback, then clamps the value and
 * refreshes what Draw shows. A callback may destroy the slider, so Update holds a safe pointer and
 * checks it before going on. The discrete slider also needs OnLoaded to run after its rectangles,
 * sprites and bar count are set, as that spaces the bars.
 */
#include "ui/StandardSliderBar.h"

#include <algorithm>
#include <cmath>

#include "ui/StandardButton.h"
#include "ui/StandardContainer.h"
#include "render/Quarn3D_Sprite.h"
#include "ui/StandardSprite.h"
#include "ui/UIFramework.h"
#include "ui/WidgetText.h"

namespace {

// Shifts the position only; the size stays as it is.
Rect2f Moved(const Rect2f& r, float dx, float dy) { return Rect2f(r.x + dx, r.y + dy, r.width, r.height); }

bool LeftClick() {
    static UINamedControl s_leftClick("left_click");
    return s_leftClick.Active();
}

}  // namespace

StandardSliderBar::StandardSliderBar(StandardContainer* parent, float minimum, float maximum, float value_,
                                     SliderChangeFunction change, int userValue)
    : StandardComponent(parent),
      value(value_),
      m_minimum(minimum),
      m_maximum(maximum),
      m_bar(GetRegion()),
      m_change(change),
      m_userValue(userValue) {
    // The buttons and the fill both derive from m_bar, which is a copy of the region taken in the
    // initialiser list. The starting value is stored as given and first clamped in Update.
    PlaceButtons();
    ComputeFill();
}

void StandardSliderBar::PlaceButtons() {
    // Each button is a tenth of the bar's width and sits outside it. A bar at x 50 and 200 wide
    // gets buttons 20 wide at x 30 and x 250.
    const float w = m_bar.width * 0.1f;
    m_decrease = Rect2f(m_bar.x - w, m_bar.y, w, m_bar.height);
    m_increase = Rect2f(m_bar.x + m_bar.width, m_bar.y, w, m_bar.height);
}

void StandardSliderBar::SetRegion(const Rect2f& rect) {
    StandardComponent::SetRegion(rect);
    // m_bar is read back after the base has stored the region, and must be renewed before the
    // buttons and fill that are built from it.
    m_bar = GetRegion();
    PlaceButtons();
    ComputeFill();
}

// Gives 0 for limits that are equal, reversed or not finite, and for a difference that overflows.
// Callers take 0 to mean that there is nothing to divide by.
float StandardSliderBar::Range() const {
    const float range = m_maximum - m_minimum;
    return std::isfinite(range) && range > 0.0f ? range : 0.0f;
}

void StandardSliderBar::Clamp() {
    // With no usable range the value falls back to the minimum. The test also keeps std::clamp
    // below from getting reversed limits, and it catches NaN, which std::clamp would let through.
    if (!std::isfinite(value) || Range() == 0.0f) {
        value = m_minimum;
        return;
    }
    value = std::clamp(value, m_minimum, m_maximum);
}

void StandardSliderBar::ComputeFill() {
    const float range = Range();
    const float part = range > 0.0f ? (value - m_minimum) / range : 0.0f;
    // The strip is half the bar's height and centred on it. With limits 0 and 10, a value of 2.5
    // and a bar 200 wide, part is 0.25 and the strip is 50 wide.
    m_fillRect = Rect2f(m_bar.x, m_bar.y + m_bar.height / 4.0f, part * m_bar.width, m_bar.height / 2.0f);
}

void StandardSliderBar::Changed() {
    if (m_change) m_change(this);
}

// Handles one click at most per update: the decrease button, the increase button or a place on the
// bar. The first check of the safe pointer covers the base update, the second the callback.
void StandardSliderBar::Update(float dt) {
    LSafePointer<StandardComponent> self(this);
    StandardComponent::Update(dt);
    if (!self) return;
    if (IsUnderCursorContainer() && LeftClick()) {
        const Rect2f parent = ParentScreenRect();
        const UIFrameworkState& s = GetUIFrameworkState();
        // The cursor is made relative to the parent because the bar and button rectangles are kept
        // in that space.
        const Vector2 cursor(float(s.cursorX) - parent.x, float(s.cursorY) - parent.y);
        const float range = Range();
        if (m_decrease.Contains(cursor)) {
            // Each button click moves a tenth of the range, so 1 for limits 0 and 10, and stops at
            // the limit. The callback runs even when the value was already there.
            value = std::max(m_minimum, value - range * 0.1f);
            Changed();
        } else if (m_increase.Contains(cursor)) {
            value = std::min(m_maximum, value + range * 0.1f);
            Changed();
        } else if (m_bar.Contains(cursor) && m_bar.width > 0.0f) {
            // The place along the bar gives the share of the range: on a bar at x 50 and 200 wide,
            // a cursor at 100 is a quarter along, or 2.5 for limits 0 and 10. The width test above
            // prevents a division by zero.
            value = m_minimum + (cursor.x - m_bar.x) / m_bar.width * range;
            Changed();
        }
        if (!self) return;
    }
    // This runs with or without a click, so a value changed elsewhere, for instance by the
    // callback, is also brought into range before the fill is computed.
    Clamp();
    ComputeFill();
}

void StandardSliderBar::Draw() {
    if (!IsShownInTree() || !m_parent) return;
    // These rectangles are already in the parent's space, so the parent draws them. The fill comes
    // after the bar in order to lie on top of it.
    m_parent->DrawRect(m_bar, Quarn3D_Color(0.5f, 0.5f, 0.5f), 1.0f, false);
    m_parent->DrawRect(m_fillRect, Quarn3D_Color(0.0f, 0.0f, 1.0f), 1.0f, false);
    m_parent->DrawRect(m_decrease, Quarn3D_Color(0.0f, 0.0f, 0.0f), 1.0f, false);
    m_parent->DrawRect(m_increase, Quarn3D_Color(0.0f, 0.0f, 0.0f), 1.0f, false);
    FontHandle* font = GetFont();
    // Labels are lifted above the slider by one line of text plus 10 units.
    const float raise = WidgetLineHeight(font) + 10.0f;
    const Rect2f screen = GetScreenRect();
    if (!m_label.empty()) {
        // This label is treated as a key and localized, while the low and high labels below are
        // drawn as they are.
        Rect2f r = LocalToScreen(m_labelRect);
        r.y -= raise;
        DrawWidgetText(LocalizeKey(m_label.c_str()), r, m_labelJustify, m_labelColor, 1.0f, font, false);
    }
    const float y = screen.y - raise;
    if (!m_lowLabel.empty()) {
        const float w = MeasureWidgetText(m_lowLabel.c_str(), font);
        // Starting one text width to the left makes the low label end at the slider's left edge;
        // the high label starts at its right edge.
        DrawWidgetText(m_lowLabel.c_str(), Rect2f(screen.x - w, y, w, raise), JUSTIFY_CENTER_LEFT,
                       m_labelColor, 1.0f, font, false);
    }
    if (!m_highLabel.empty()) {
        const float w = MeasureWidgetText(m_highLabel.c_str(), font);
        DrawWidgetText(m_highLabel.c_str(), Rect2f(screen.x + screen.width, y, w, raise), JUSTIFY_CENTER_LEFT,
                       m_labelColor, 1.0f, font, false);
    }
}

// The bar, buttons and label rectangle are stored copies, so each is shifted along with the
// component. The fill is rebuilt from the moved bar.
void StandardSliderBar::MoveBy(float dx, float dy) {
    StandardComponent::MoveBy(dx, dy);
    m_bar = Moved(m_bar, dx, dy);
    m_decrease = Moved(m_decrease, dx, dy);
    m_increase = Moved(m_increase, dx, dy);
    m_labelRect = Moved(m_labelRect, dx, dy);
    ComputeFill();
}

const char* StandardSliderBar::DescribeProperties(UIPropertyDescriber& describer) {
    StandardComponent::DescribeProperties(describer);
    describer.DescribeStringKey("Label", "The label next to the slider", m_label);
    describer.DescribeColor("Color", "The label color", m_labelColor);
    describer.DescribeStringKey("HighLabel", "The high label", m_highLabel);
    describer.DescribeStringKey("LowLabel", "The low label", m_lowLabel);
    describer.DescribeRect("LabelRect", "Label Location", m_labelRect);
    // The describer works on an int while the member is unsigned, so the value goes through a
    // local and is stored back to pick up an edit.
    int justify = int(m_labelJustify);
    describer.DescribeInt("LabelJustify", "Jusification of the label", justify);
    m_labelJustify = uint32_t(justify);
    // Texts are at most 63 characters, as the editors give them.
    for (std::string* text : {&m_label, &m_highLabel, &m_lowLabel})
        if (text->size() > 63) text->resize(63);
    return "StandardSliderBar";
}

// ---------------------------------------------------------------------------

DiscreteSlider::DiscreteSlider(StandardContainer* parent, float minimum, float maximum, float value_,
                               SliderChangeFunction change, int userValue, int numBars)
    : StandardSliderBar(parent, minimum, maximum, value_, nullptr, userValue),
      m_numBars(numBars),
      m_discreteChange(change) {}

// An image that is null or empty only clears the flag; the old state stays but is not drawn, as
// Draw tests the flag. Otherwise the state starts from its defaults, so no setting from an earlier
// image remains, and the sprite is resolved at once.
void DiscreteSlider::SetSprite(SpriteState& state, bool& has, const char* image) {
    has = image && image[0];
    if (!has) return;
    state = SpriteState();
    state.image = image;
    state.ResolveSprite();
}

void DiscreteSlider::SetSprites(const char* lit, const char* unlit, const char* low, const char* high) {
    SetSprite(m_lit, m_hasLit, lit);
    SetSprite(m_unlit, m_hasUnlit, unlit);
    SetSprite(m_low, m_hasLow, low);
    SetSprite(m_high, m_hasHigh, high);
}

// All three rectangles are relative to the component's top left corner, unlike the base slider's
// bar and buttons. OnLoaded may later change the width of the slider rectangle.
void DiscreteSlider::SetRects(const Rect2f& slider, const Rect2f& low, const Rect2f& high) {
    m_sliderRect = slider;
    m_lowRect = low;
    m_highRect = high;
}

void DiscreteSlider::SetLabelRects(const Rect2f& low, const Rect2f& high) {
    m_lowLabelRect = low;
    m_highLabelRect = high;
}

// The bar sprite's size in interface pixels: its source rectangle, else its
// part of the texture (a sprite of a sheet is its own cell).
Vector2 DiscreteSlider::SpriteSize() {
    // The lit sprite sets the size for both kinds of bar; the unlit one is used only when there is
    // no lit sprite.
    SpriteState& s = m_hasLit ? m_lit : m_unlit;
    s.ComputeTextureCoordinates();
    Vector2 size(s.source.width, s.source.height);
    if (s.sprite) {
        // Used when the source rectangle gives no width. A texture 256 pixels wide with a u extent
        // of 0.25 gives 64. Writing the test as a negation sends NaN this way too.
        if (!(size.x > 0.0f)) size.x = float(std::max(0, s.sprite->GetPixelWidth())) * s.sprite->m_uExtent;
        if (!(size.y > 0.0f)) size.y = float(std::max(0, s.sprite->GetPixelHeight())) * s.sprite->m_vExtent;
    }
    return Vector2(std::max(0.0f, size.x), std::max(0.0f, size.y));
}

// Spreads the bars over the slider rectangle and stores the distance from one bar to the next for
// Draw.
void DiscreteSlider::OnLoaded() {
    ComputeFill();
    if (!m_hasLit && !m_hasUnlit) {
        m_barPitch = 0;
        return;
    }
    const float w = SpriteSize().x;
    // One bar has no gap to spread.
    const float gap =
        m_numBars >= 2
            ? std::floor(std::max(0.0f, m_sliderRect.width - w * float(m_numBars)) / float(m_numBars - 1))
            : 0.0f;
    m_barPitch = int(w + gap);
    // The width is set to what the bars really cover, so that a click maps onto them: 160 plus 36
    // gives 196 in that example. Running this again keeps the result, since 36 over nine gaps is 4
    // once more.
    m_sliderRect.width = w * float(std::max(0, m_numBars)) + gap * float(std::max(0, m_numBars - 1));
}

void DiscreteSlider::Update(float dt) {
    LSafePointer<StandardComponent> self(this);
    // The component's update is called directly, passing over the base slider's, whose click
    // handling uses other rectangles in the parent's space.
    StandardComponent::Update(dt);
    if (!self) return;
    const float range = Range();
    if (IsUnderCursorContainer() && LeftClick()) {
        const Rect2f screen = GetScreenRect();
        const UIFrameworkState& s = GetUIFrameworkState();
        // Relative to this component, to match the rectangles given to SetRects.
        const Vector2 cursor(float(s.cursorX) - screen.x, float(s.cursorY) - screen.y);
        // One button click is worth one bar: 10 for limits 0 and 100 with ten bars. With no bars
        // the step is 0.
        const float step = m_numBars > 0 ? range / float(m_numBars) : 0.0f;
        auto changed = [this]() {
            if (m_discreteChange) m_discreteChange(this);
        };
        // A button without a sprite is not drawn and does not react either.
        if (m_hasLow && m_lowRect.Contains(cursor)) {
            value = std::max(m_minimum, value - step);
            changed();
        } else if (m_hasHigh && m_highRect.Contains(cursor)) {
            value = std::min(m_maximum, value + step);
            changed();
        }
        // The callback may have destroyed the slider, so this must come before m_sliderRect is
        // read.
        if (!self) return;
        if (m_sliderRect.Contains(cursor) && m_sliderRect.width > 0.0f) {
            value = m_minimum + (cursor.x - m_sliderRect.x) / m_sliderRect.width * range;
            changed();
            if (!self) return;
        }
    }
    // The value must be in range before the bars are counted, so that the count stays between 0
    // and m_numBars.
    Clamp();
    ComputeFill();
    // A bar that is partly reached counts as lit. With limits 0 and 100 and ten bars, 30 lights
    // three and 31 lights four. The small subtraction stops a rounding error just above a whole
    // number from lighting one bar too many, and the minimum lights none.
    m_litCount = range > 0.0f && m_numBars > 0
                     ? int(std::ceil((value - m_minimum) * float(m_numBars) / range - 1e-5f))
                     : 0;
}

void DiscreteSlider::Draw() {
    if (!IsShownInTree()) return;
    const Rect2f screen = GetScreenRect();
    const Quarn3D_Color white(1.0f, 1.0f, 1.0f);
    auto at = [&screen](const Rect2f& r) {
        return Rect2f(screen.x + r.x, screen.y + r.y, r.width, r.height);
    };
    // Drawn from back to front: the component's image, the slider background, the two buttons,
    // then the bars and the labels.
    if (m_hasImage) DrawSpriteStateInRect(m_image, screen, GetButtonColorNormal(), 1.0f);
    if (m_hasSlider) DrawSpriteStateInRect(m_slider, at(m_sliderSpriteRect), white, 1.0f);
    if (m_hasLow) DrawSpriteStateInRect(m_low, at(m_lowRect), white, 1.0f);
    if (m_hasHigh) DrawSpriteStateInRect(m_high, at(m_highRect), white, 1.0f);
    // The row needs both sprites, because the count from Update decides bar by bar which one is
    // drawn. Bar i starts i times the pitch from the left: with a pitch of 20, the fourth starts
    // at 60.
    if (m_hasLit && m_hasUnlit) {
        const Vector2 size = SpriteSize();
        const float w = size.x, h = size.y;
        for (int i = 0; i < m_numBars; ++i) {
            const Rect2f bar(m_sliderRect.x + float(i * m_barPitch), m_sliderRect.y, w, h);
            DrawSpriteStateInRect(i < m_litCount ? m_lit : m_unlit, at(bar), white, 1.0f);
        }
    }
    FontHandle* font = GetFont();
    // Labels are placed by rectangles relative to the component, without the lift above the slider
    // that the base class applies.
    if (!m_label.empty())
        DrawWidgetText(LocalizeKey(m_label.c_str()), at(m_labelRect), m_labelJustify, m_labelColor, 1.0f,
                       font, false);
    if (!m_lowLabel.empty())
        DrawWidgetText(m_lowLabel.c_str(), at(m_lowLabelRect), m_labelJustify, m_labelColor, 1.0f, font,
                       false);
    if (!m_highLabel.empty())
        DrawWidgetText(m_highLabel.c_str(), at(m_highLabelRect), m_labelJustify, m_labelColor, 1.0f, font,
                       false);
}

void DiscreteSlider::MoveBy(float dx, float dy) {
    // Its rectangles are relative to the component: they move with it.
    StandardSliderBar::MoveBy(dx, dy);
}

const char* DiscreteSlider::DescribeProperties(UIPropertyDescriber& describer) {
    StandardSliderBar::DescribeProperties(describer);
    describer.DescribeSprite("Image", "Sprite shown as the button, will be drawn at normal button color",
                             m_image.image);
    describer.DescribeSprite("LitSprite", "Sprite shown as the lit button on slider, drawn unlit",
                             m_lit.image);
    describer.DescribeSprite("UnlitSprite", "Sprite shown as the unlit button on slider, drawn unlit",
                             m_unlit.image);
    describer.DescribeSprite("SliderSprite", "Sprite shown as background for slider", m_slider.image);
    describer.DescribeRect("SliderRect", "Location of the Slider Rectangle", m_sliderRect);
    describer.DescribeRect("SliderSpriteRect", "Location of the Slider Sprite Rectangle", m_sliderSpriteRect);
    describer.DescribeRect("lowRect", "Location of the decrease button", m_lowRect);
    describer.DescribeRect("highRect", "Location of the increase button", m_highRect);
    describer.DescribeSprite("LowSprite", "Sprite shown as low", m_low.image);
    describer.DescribeSprite("HighSprite", "Sprite shown as high", m_high.image);
    describer.DescribeRect("lowLabelRect", "Location of the decrease label", m_lowLabelRect);
    describer.DescribeRect("highLabelRect", "Location of the increase label", m_highLabelRect);
    // This number sets both how many bars are drawn and how far one button click moves the value.
    describer.DescribeInt("numBars", "The number of bars for the slider", m_numBars);
    return "DiscreteSlider";
}
