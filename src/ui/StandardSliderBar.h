// Value sliders made in code: StandardSliderBar is a bar filled from the
// left in proportion to its value with a step button at each end and
// optional captions; DiscreteSlider shows the value as a row of lit and
// unlit bar sprites between two sprite step buttons. Every change the mouse
// makes is reported through the function given at construction.
//
// Main thread only. Presentation state: the owner turns a reported value
// into orders.
#pragma once

#include <string>

#include "ui/SpriteState.h"
#include "ui/StandardComponent.h"

class StandardSliderBar;
using SliderChangeFunction = void (*)(StandardSliderBar* slider);

class StandardSliderBar : public StandardComponent {
public:
    StandardSliderBar(StandardContainer* parent, float minimum, float maximum, float value,
                      SliderChangeFunction change, int userValue);

    void Update(float dt) override;
    void Draw() override;
    void MoveBy(float dx, float dy) override;
    // The bar is the region: a slider made in code is placed after it is
    // made, and its bar and buttons follow.
    void SetRegion(const Rect2f& rect) override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void OnLoaded() override { ComputeFill(); }

    int GetUserValue() const { return m_userValue; }
    float GetMinimum() const { return m_minimum; }
    float GetMaximum() const { return m_maximum; }
    const Rect2f& GetBar() const { return m_bar; }
    const Rect2f& GetFill() const { return m_fillRect; }
    const Rect2f& GetDecreaseButton() const { return m_decrease; }
    const Rect2f& GetIncreaseButton() const { return m_increase; }
    void SetLabel(const char* key) { m_label = key ? key : ""; }
    void SetLowLabel(const char* text) { m_lowLabel = text ? text : ""; }
    void SetHighLabel(const char* text) { m_highLabel = text ? text : ""; }
    void SetLabelRect(const Rect2f& rect) { m_labelRect = rect; }

    // Public to the owner; clamped at the next update.
    float value;

protected:
    void ComputeFill();
    void PlaceButtons();
    void Clamp();
    void Changed();
    // maximum - minimum; 0 for an empty range, which fills nothing.
    float Range() const;

    float m_minimum;
    float m_maximum;
    Rect2f m_bar;
    SliderChangeFunction m_change;
    std::string m_label;
    Quarn3D_Color m_labelColor{1.0f, 1.0f, 1.0f};
    Rect2f m_labelRect{0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t m_labelJustify = 10;
    std::string m_lowLabel;
    std::string m_highLabel;
    Rect2f m_decrease;
    Rect2f m_increase;
    int m_userValue;
    Rect2f m_fillRect;
};

class DiscreteSlider : public StandardSliderBar {
public:
    DiscreteSlider(StandardContainer* parent, float minimum, float maximum, float value,
                   SliderChangeFunction change, int userValue, int numBars);

    void Update(float dt) override;
    void Draw() override;
    void MoveBy(float dx, float dy) override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void OnLoaded() override;

    // Images by name (an empty name: none); rectangles relative to the
    // component.
    void SetSprites(const char* lit, const char* unlit, const char* low, const char* high);
    void SetImage(const char* image) { SetSprite(m_image, m_hasImage, image); }
    void SetSliderSprite(const char* image) { SetSprite(m_slider, m_hasSlider, image); }
    void SetRects(const Rect2f& slider, const Rect2f& low, const Rect2f& high);
    void SetSliderSpriteRect(const Rect2f& rect) { m_sliderSpriteRect = rect; }
    void SetLabelRects(const Rect2f& low, const Rect2f& high);
    int GetLitCount() const { return m_litCount; }
    int GetBarPitch() const { return m_barPitch; }
    int GetNumBars() const { return m_numBars; }
    const Rect2f& GetSliderRect() const { return m_sliderRect; }

protected:
    static void SetSprite(SpriteState& state, bool& has, const char* image);
    Vector2 SpriteSize();

    int m_litCount = 0;
    int m_numBars;
    int m_barPitch = 0;
    SpriteState m_lit, m_unlit, m_slider, m_image, m_low, m_high;
    bool m_hasLit = false, m_hasUnlit = false, m_hasSlider = false, m_hasImage = false, m_hasLow = false,
         m_hasHigh = false;
    Rect2f m_sliderRect{0.0f, 0.0f, 0.0f, 0.0f};
    Rect2f m_sliderSpriteRect{0.0f, 0.0f, 0.0f, 0.0f};
    Rect2f m_lowRect{0.0f, 0.0f, 0.0f, 0.0f};
    Rect2f m_highRect{0.0f, 0.0f, 0.0f, 0.0f};
    Rect2f m_lowLabelRect{0.0f, 0.0f, 0.0f, 0.0f};
    Rect2f m_highLabelRect{0.0f, 0.0f, 0.0f, 0.0f};
    SliderChangeFunction m_discreteChange;
};
