// The text components: a code label draws one localisation key (the key
// itself when the tables lack it); the pure text lets the editing tools set
// that key; the text label adds a background sprite; StandardText adds a
// computed second text (the "information") that subclasses supply.
//
// Main thread only. Presentation state.
#pragma once

#include <string>

#include "ui/StandardComponent.h"

class StandardPureText;

class StandardPureTextCodeLabel : public StandardComponent {
public:
    static constexpr int kFormatBufferSize = 1024;

    explicit StandardPureTextCodeLabel(StandardContainer* parent);

    void Draw() override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void ReadProperties(const LXMLElement* element) override;
    void SetColor(const Quarn3D_Color& color) override { m_color = color; }
    Quarn3D_Color GetColor() const override { return m_color; }
    void SetAlpha(float alpha) override { m_alpha = alpha; }
    float GetAlpha() const override { return m_alpha; }
    bool HandleEvent(UIEvent* event) override;

    virtual const char* GetLabel() const { return m_label.c_str(); }
    // Null without a key.
    virtual const char* GetDisplayText() const;
    virtual bool OnSetText(UIEvent* event);
    virtual bool OnSetColor(UIEvent* event);
    virtual bool OnSendTextMessage(UIEvent* event);

    void SetLabelKey(const char* text) {
        m_label = text ? text : "";
        m_literal = false;
    }
    // Text shown as it stands, never looked up as a key (a player's name).
    void SetLabelText(const char* text) {
        m_label = text ? text : "";
        m_literal = true;
    }
    bool IsLabelLiteral() const { return m_literal; }
    void SetLabelFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void SetDynamicLabel(const char* text) { m_dynamicLabel = text ? text : ""; }
    const std::string& GetDynamicLabel() const { return m_dynamicLabel; }
    void SetJustification(uint32_t code) { m_justification = code; }
    uint32_t GetJustification() const { return m_justification; }
    void SetWrap(bool wrap) { m_wrap = wrap; }

protected:
    // The parent-scaled text colour and alpha.
    void ScaledColor(Quarn3D_Color& color, float& alpha) const;

    std::string m_label;
    std::string m_dynamicLabel;
    uint32_t m_justification = 8;
    bool m_wrap = false;
    bool m_literal = false;
    Quarn3D_Color m_color{0.0f, 0.0f, 0.0f};
    float m_alpha = 1.0f;
};

class StandardPureText : public StandardPureTextCodeLabel {
public:
    explicit StandardPureText(StandardContainer* parent) : StandardPureTextCodeLabel(parent) {}
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
};

class StandardTextLabel : public StandardPureText {
public:
    explicit StandardTextLabel(StandardContainer* parent) : StandardPureText(parent) {}
    void Draw() override;
    void MoveBy(float dx, float dy) override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;

    void SetBackground(Quarn3D_Sprite* sprite) { m_background = sprite; }
    void SetBackgroundArea(const Rect2f& area) { m_backgroundArea = area; }
    void SetLabelArea(const Rect2f& area) { m_labelArea = area; }

protected:
    Rect2f m_labelArea{0.0f, 0.0f, 0.0f, 0.0f};
    Rect2f m_backgroundArea{0.0f, 0.0f, 0.0f, 0.0f};
    Quarn3D_Sprite* m_background = nullptr;
};

struct TextInformation {
    Quarn3D_Color color{1.0f, 1.0f, 1.0f};
    const char* text = nullptr;
};

class StandardText : public StandardTextLabel {
public:
    explicit StandardText(StandardContainer* parent) : StandardTextLabel(parent) {}
    void Draw() override;
    void MoveBy(float dx, float dy) override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;

    virtual void SetInformationValue(int value) { m_informationValue = value; }
    virtual void GetInformation(TextInformation& out) = 0;
    virtual float GetInformationAlpha() { return 1.0f; }

    void SetInformationArea(const Rect2f& area) { m_informationArea = area; }
    float GetInformationWidth() const { return m_informationWidth; }

protected:
    int m_informationValue = 0;
    Rect2f m_informationArea{0.0f, 0.0f, 0.0f, 0.0f};
    float m_informationWidth = 0.0f;
};

// The component's child of that name when it is a text of the family.
StandardPureTextCodeLabel* FindChildText(StandardComponent* component, const char* name);
// dynamicLabel with value in place of each "%s" ("%%" gives "%"); any other
// specifier stays as written.
std::string SubstituteDynamicLabel(const std::string& format, const char* value);
// "UI_SEND_TEXT_MESSAGE": a message of the type named by "val" carrying text
// under "key" to the component named "name" (else from).
void SendTextMessage(StandardComponent* from, UIEvent* event, const char* text);
