/*
 * Draws labels that are either localisation keys or literal text, and lets layout XML and messages
 * change them. The drawing classes build on each other: the background goes down first, then the
 * label, then the computed information text, with the parent's colour and alpha applied to each.
 * New text from a message replaces the label, or fills the dynamic format when one is set. A label
 * can also be sent on to another component inside a new message.
 */
#include "ui/StandardText.h"

#include <cstdarg>
#include <cstdio>

#include "core/LXML.h"
#include "render/Quarn3D_Sprite.h"
#include "services/NamedId.h"
#include "ui/InterfaceUtil.h"
#include "ui/StandardContainer.h"
#include "ui/UIEvent.h"
#include "ui/UIMessages.h"
#include "ui/WidgetText.h"

std::string SubstituteDynamicLabel(const std::string& format, const char* value) {
    // A peer's text must never act as a format: only "%s" and "%%" mean
    // something here.
    std::string out;
    const char* v = value ? value : "";
    for (size_t i = 0; i < format.size(); ++i) {
        // The value is appended without being scanned, so a "%s" inside it stays as text. "%d %s
        // 100%%" with "Gold" gives "%d Gold 100%", and a lone "%" at the end is copied.
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 's') {
                out += v;
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    // Keeps at most 1023 bytes, the same limit SetLabelFormatted has from its buffer.
    if (out.size() >= size_t(StandardPureTextCodeLabel::kFormatBufferSize))
        out.resize(StandardPureTextCodeLabel::kFormatBufferSize - 1);
    return out;
}

void SendTextMessage(StandardComponent* from, UIEvent* event, const char* text) {
    LStr typeName;
    if (!from || !event->GetString(typeName, "val")) return;
    const NamedId* id = NamedIdFind(typeName.c_str());
    // The type must be registered and descend from the message root without being the root itself;
    // otherwise nothing is sent.
    if (!id || !id->IsA(MessageRootId()) || id == MessageRootId()) return;
    LStr name, key("val");
    // The sender receives the message itself when no name is given or the name is not found.
    StandardComponent* receiver = from;
    if (event->GetString(name, "name"))
        if (StandardComponent* found = from->FindByName(name.c_str())) receiver = found;
    event->GetString(key, "key");
    // The message lives on the stack and is handled before this returns, so a receiver must not
    // keep a pointer to it.
    UIEvent message{MessageId(id)};
    message.SetString(text ? text : "", key.c_str());
    receiver->HandleEvent(&message);
}

StandardPureTextCodeLabel::StandardPureTextCodeLabel(StandardContainer* parent) : StandardComponent(parent) {}

const char* StandardPureTextCodeLabel::GetDisplayText() const {
    // Null tells Draw there is nothing to show.
    if (m_label.empty()) return nullptr;
    return m_literal ? m_label.c_str() : LocalizeKey(m_label.c_str());
}

void StandardPureTextCodeLabel::ScaledColor(Quarn3D_Color& color, float& alpha) const {
    color = m_color;
    alpha = m_alpha;
    if (m_parent) m_parent->ApplyColorAlpha(color, alpha);
}

void StandardPureTextCodeLabel::Draw() {
    if (!IsVisible()) return;
    Quarn3D_Color color;
    float alpha = 1.0f;
    ScaledColor(color, alpha);
    const char* text = GetDisplayText();
    if (!text) return;
    DrawWidgetText(text, GetScreenRect(), m_justification, color, alpha, GetFont(), m_wrap);
}

const char* StandardPureTextCodeLabel::DescribeProperties(UIPropertyDescriber& describer) {
    StandardComponent::DescribeProperties(describer);
    return "StandardPureTextCodeLabel";
}

void StandardPureTextCodeLabel::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    if (const LXMLElement* p = element->FindChildElement("Properties")) {
        if (const LXMLElement* color = p->FindChildElement("Color")) {
            ReadXmlColor(color, m_color);
            // The present alpha is scaled to 0..255 as the default and back again, so a colour
            // without "a" keeps it.
            m_alpha = color->GetAttributeFloat("a", m_alpha * 255.0f) / 255.0f;
        }
        m_justification = ParseJustification(p->GetAttribute("align", ""), m_justification);
        // Unlike colour and alignment, the label, dynamic label and wrap are reset when the layout
        // omits them.
        m_label = p->GetAttribute("label", "");
        m_literal = false;
        m_dynamicLabel = p->GetAttribute("dynamicLabel", "");
        m_wrap = p->GetAttributeBool("wrap", false);
    }
    StandardComponent::ReadProperties(element);
}

bool StandardPureTextCodeLabel::HandleEvent(UIEvent* event) {
    if (IsUIMessage(event, UIMSG_SET_TEXT)) return OnSetText(event);
    if (IsUIMessage(event, UIMSG_SET_COLOR)) return OnSetColor(event);
    if (IsUIMessage(event, UIMSG_SEND_TEXT_MESSAGE)) return OnSendTextMessage(event);
    return StandardComponent::HandleEvent(event);
}

bool StandardPureTextCodeLabel::OnSetText(UIEvent* event) {
    LStr value;
    event->GetString(value, "val");
    // The dynamic branch leaves the literal flag as it is, while SetLabelKey clears it. Without
    // "val" the value is empty: a plain label is cleared and each "%s" vanishes.
    if (!m_dynamicLabel.empty())
        m_label = SubstituteDynamicLabel(m_dynamicLabel, value.c_str());
    else
        SetLabelKey(value.c_str());
    return true;
}

bool StandardPureTextCodeLabel::OnSetColor(UIEvent* event) {
    event->GetColor(m_color, "");
    float a = 0.0f;
    if (event->GetFloat(a, "a")) m_alpha = a / 255.0f;
    return true;
}

bool StandardPureTextCodeLabel::OnSendTextMessage(UIEvent* event) {
    // The message may come back to this component and change m_label, so a copy is sent.
    const std::string text = m_label;
    SendTextMessage(this, event, text.c_str());
    return true;
}

void StandardPureTextCodeLabel::SetLabelFormatted(const char* format, ...) {
    if (!format) return;
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    // Longer output is cut to fit the terminator. The text is built in the buffer first, so an
    // argument may point into m_label.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    m_label = buffer;
}

const char* StandardPureText::DescribeProperties(UIPropertyDescriber& describer) {
    StandardPureTextCodeLabel::DescribeProperties(describer);
    describer.DescribeStringKey("Label", "The label", m_label);
    return "StandardPureText";
}

// ---------------------------------------------------------------------------

void StandardTextLabel::Draw() {
    if (!IsVisible()) return;
    if (m_background) {
        Quarn3D_Color color(1.0f, 1.0f, 1.0f);
        float alpha = 1.0f;
        if (m_parent) m_parent->ApplyColorAlpha(color, alpha);
        const Rect2f r = ToSpriteRect(LocalToScreen(m_backgroundArea));
        // The tint is the parent's alone, not the label's own colour. It is written into the
        // sprite object and stays there after the draw, so it has to be set before each one.
        m_background->SetColor(color);
        m_background->m_alpha = alpha;
        m_background->Draw(r.x, r.y, 0.0f, r.width, r.height);
    }
    StandardPureText::Draw();
}

void StandardTextLabel::MoveBy(float dx, float dy) {
    StandardPureText::MoveBy(dx, dy);
    // These rectangles are stored apart from the component's region, so they are shifted by the
    // same amount to stay in step with it.
    m_backgroundArea.x += dx;
    m_backgroundArea.y += dy;
    m_labelArea.x += dx;
    m_labelArea.y += dy;
}

const char* StandardTextLabel::DescribeProperties(UIPropertyDescriber& describer) {
    StandardPureText::DescribeProperties(describer);
    return "StandardTextLabel";
}

void StandardText::Draw() {
    StandardTextLabel::Draw();
    // The base Draw returns early when hidden, but that does not stop this method, so visibility
    // is tested again.
    if (!IsVisible()) return;
    TextInformation information;
    GetInformation(information);
    float alpha = GetInformationAlpha();
    // The text starts as null, so a subclass that supplies none draws nothing and the width keeps
    // the value of the last draw.
    if (!information.text) return;
    Quarn3D_Color color = information.color;
    if (m_parent) m_parent->ApplyColorAlpha(color, alpha);
    m_informationWidth = DrawWidgetText(information.text, LocalToScreen(m_informationArea), m_justification,
                                        color, alpha, GetFont(), m_wrap);
}

void StandardText::MoveBy(float dx, float dy) {
    StandardTextLabel::MoveBy(dx, dy);
    m_informationArea.x += dx;
    m_informationArea.y += dy;
}

const char* StandardText::DescribeProperties(UIPropertyDescriber& describer) {
    StandardTextLabel::DescribeProperties(describer);
    describer.DescribeBool("Wrap", "Do we word wrap or not", m_wrap);
    return "StandardText";
}

StandardPureTextCodeLabel* FindChildText(StandardComponent* component, const char* name) {
    if (!component) return nullptr;
    // A child of another kind gives null, just as a missing child does.
    return dynamic_cast<StandardPureTextCodeLabel*>(component->FindChild(name, nullptr));
}
