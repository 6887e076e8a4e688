// The clickable widget of every screen: a multi-icon with a localized label
// drawn on it and a caption beside it, hover and click from the input
// snapshot, the state sprites "Norm", "High", "Sel" and "Gray", rollover and
// click sounds and the triggers "Enter", "Exit", "Click" and "BtnPress".
// The two-state button adds an on/off state with two labels and drives a
// panel's show and hide states as its hide button; the button display holds
// the button colours that several widgets share.
//
// Main thread only. Presentation state: what a click does to the game goes
// out as orders from the layouts' events.
#pragma once

#include <string>

#include "ui/DisplayInterface.h"
#include "ui/StandardSprite.h"

class StandardButton;
using ButtonClickCallback = void (*)(StandardButton* button, int value);

class StandardButton : public StandardMultiIcon {
public:
    StandardButton(StandardContainer* parent, ButtonClickCallback callback = nullptr, int value = 0);

    void Update(float dt) override;
    void Draw() override;
    Rect2f GetRegion() const override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void ReadProperties(const LXMLElement* element) override;
    bool IsFocusable() override { return true; }
    bool IsEnabled() override { return m_buttonState != 0; }
    bool HandleEvent(UIEvent* event) override;

    virtual void SetLabel(const char* text) { m_label = text ? text : ""; }
    virtual void SetClickCallback(ButtonClickCallback callback, int value);
    virtual bool OnSetPressed(UIEvent* event);
    virtual bool OnSetPressedEx(UIEvent* event);
    virtual bool OnSetText(UIEvent* event);
    virtual bool OnCopyText(UIEvent* event);
    virtual bool OnSetEnabled(UIEvent* event);
    virtual bool OnSetHighlight(UIEvent* event);
    virtual void Click();
    virtual void ControllerPress(int padButton);

    void SetCaption(const char* text) { m_caption = text ? text : ""; }
    const std::string& GetLabel() const { return m_label; }
    const std::string& GetCaption() const { return m_caption; }
    bool IsPressed() const { return m_pressed; }
    void SetPressed(bool pressed) { m_pressed = pressed; }
    int GetButtonState() const { return m_buttonState; }
    void SetButtonState(int state) { m_buttonState = state; }
    const std::string& GetClickSound() const { return m_clickSound; }
    const std::string& GetRolloverSound() const { return m_rolloverSound; }
    bool IsMousePressed() const { return m_mousePressed; }

protected:
    // A sound the table lacks, or that cannot play, becomes the small click.
    void CheckSounds();

    bool m_mousePressed = false;
    int m_pressedButton = 0;
    bool m_pressed = false;
    int m_buttonState = 1;
    int m_wasHovered = 1;
    std::string m_label;
    uint32_t m_labelJustify = 10;
    Rect2f m_labelRect;
    std::string m_caption;
    Quarn3D_Color m_captionColor{1.0f, 1.0f, 1.0f};
    uint32_t m_captionJustify = 10;
    Rect2f m_captionRect;
    ButtonClickCallback m_clickCallback = nullptr;
    int m_callbackValue = 0;
    std::string m_rolloverSound = "VX_NOSOUND";
    std::string m_clickSound = "VX_NOSOUND";
};

class StandardTwoStateButton : public StandardButton {
public:
    StandardTwoStateButton(StandardContainer* parent, ButtonClickCallback callback = nullptr, int value = 0)
        : StandardButton(parent, callback, value) {}

    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void OnLoaded() override;
    void ControllerPress(int padButton) override;

    void SetState(bool on);
    bool GetState() const { return m_showSprite2; }
    void SetLabels(const char* label1, const char* label2);

private:
    bool m_showSprite2 = false;
    std::string m_label1;
    std::string m_label2;
};

// The hide button's step over a panel's four flags; the state the hide
// button shows afterwards.
bool StepHideButtonPanel(StandardContainer* panel);

class StandardButtonDisplay : public DisplayInterface {
public:
    enum ColorIndex {
        kDisabled,
        kNormal,
        kMouseOver,
        kActive,
        kPressed,
        kBorderDisabled,
        kBorderNormal,
        kBorderMouseOver,
        kColorCount
    };

    StandardButtonDisplay();
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void LoadContents() override;
    // Defaults first, then the colour keys of "Properties".
    void ReadProperties(const LXMLElement* element) override;

    const Quarn3D_Color& GetColor(ColorIndex index) const;
    void ResetColors();
};

// The shared button colours: their defaults, then the colour keys of the
// element's "Properties" (every container's layout hands its element here).
void ReadButtonColors(const LXMLElement* element);

StandardButtonDisplay& GetButtonDisplay();
Quarn3D_Color GetButtonColorNormal();
Quarn3D_Color GetButtonColorMouseOver();
