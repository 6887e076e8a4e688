/*
 * Gives icons click, hover and text behaviour, adds a button with two labels, and keeps a shared
 * table of button colours. Update polls the cursor and named controls, notes a press, and on
 * release calls Click, which runs the callback, the sound and the "Click" trigger in that order; a
 * game pad comes in through ControllerPress instead. Callbacks and triggers may delete the button,
 * so Update and Click test a safe pointer before going on. Messages change the label, the pressed
 * flag, the enabled state or the owner of the highlight.
 */
#include "ui/StandardButton.h"

#include <algorithm>

#include "audio/AudioManager.h"
#include "audio/AudioSound.h"
#include "audio/SoundTables.h"
#include "core/LXML.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceUtil.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "ui/UIMessages.h"
#include "ui/WidgetText.h"

namespace {

constexpr const char* kFallbackClickSound = "VX_UI_Button_Small_1";

// Plays through a paused game's audio too (flag 8); nothing is kept.
void PlayInterfaceSound(const std::string& name) {
    if (!name.empty()) AudioPlaySound2D(name.c_str(), 8, nullptr);
}

// Needs the sound table, a record with a file name, and the wave file itself.
bool SoundCanPlay(const std::string& name) {
    if (!g_pSoundTable) return false;
    const auto* record = static_cast<const DbSoundInfo*>(g_pSoundTable->FindObj(name.c_str()));
    return record && record->fileName && record->fileName[0] && AudioWaveFileExists(record->fileName);
}

}  // namespace

StandardButton::StandardButton(StandardContainer* parent, ButtonClickCallback callback, int value)
    : StandardMultiIcon(parent), m_clickCallback(callback), m_callbackValue(value) {
    const Rect2f r = GetLocalRect();
    m_labelRect = Rect2f(0.0f, 0.0f, r.width, r.height);
    m_captionRect = m_labelRect;
}

void StandardButton::SetClickCallback(ButtonClickCallback callback, int value) {
    m_clickCallback = callback;
    m_callbackValue = value;
}

void StandardButton::Update(float dt) {
    LSafePointer<StandardComponent> alive(this);
    StandardComponent::Update(dt);
    if (!alive) return;
    bool hovered = false;
    const bool shown = IsShownInTree();
    if (IsUnderCursorContainer() && shown) {
        hovered = IsCursorOver();
        // While another component owns the highlight, this button counts as not hovered and takes
        // no new press.
        StandardComponent* owner = GetUIFrameworkState().highlightOwner.Get();
        if (owner && owner != this) {
            hovered = false;
        } else if (hovered) {
            static UINamedControl s_leftClick("left_click"), s_rightClick("right_click");
            const bool left = s_leftClick.Active();
            const bool right = s_rightClick.Active();
            if ((left || right) && IsEnabled()) {
                // The press is remembered with its button, left winning over right, because the
                // click comes only at release.
                m_mousePressed = true;
                m_pressedButton = left ? 0 : 1;
            }
            // m_wasHovered comes from the previous Update, so sound and "Enter" happen on arrival
            // and not at each update over the button.
            if (IsActive() && !m_wasHovered && IsEnabled() && shown) {
                PlayInterfaceSound(m_rolloverSound);
                FireEvent("Enter", this);
                if (!alive) return;
            }
        }
    }
    static UINamedControl s_leftHold("left_hold"), s_rightHold("right_hold");
    // Release is seen as the hold control of the same button going inactive. Pressing, dragging
    // off and letting go gives no click; dragging back before letting go does.
    if (m_mousePressed && !(m_pressedButton == 0 ? s_leftHold : s_rightHold).Active()) {
        m_mousePressed = false;
        if (hovered && IsEnabled() && IsShownInTree()) {
            Click();
            if (!alive) return;
        }
    }
    if (m_wasHovered && !hovered && IsShownInTree()) {
        FireEvent("Exit", this);
        if (!alive) return;
    }
    // Disabled outranks hover, and hover outranks the press: a button held down with the cursor
    // elsewhere shows "Norm".
    if (!IsEnabled())
        SelectState("Gray", false);
    else if (hovered)
        SelectState(m_mousePressed ? "Sel" : "High", false);
    else
        SelectState("Norm", false);
    if (!alive) return;
    m_wasHovered = IsShownInTree() && IsHoveredInCursorContainer();
}

void StandardButton::Draw() {
    if (!IsShownInTree()) return;
    StandardMultiIcon::Draw();
    Quarn3D_Color parentColor(1.0f, 1.0f, 1.0f);
    float parentAlpha = 1.0f;
    // Of the two texts, only the label takes the parent's tint and opacity; the caption is drawn
    // in its own colour at full opacity.
    if (m_parent) m_parent->ApplyColorAlpha(parentColor, parentAlpha);
    if (!m_label.empty()) {
        const SpriteState& s = m_current;
        const Quarn3D_Color c(s.textColor.r * s.color.r * m_state.color.r * parentColor.r,
                              s.textColor.g * s.color.g * m_state.color.g * parentColor.g,
                              s.textColor.b * s.color.b * m_state.color.b * parentColor.b);
        DrawWidgetText(LocalizeKey(m_label.c_str()), LocalToScreen(m_labelRect), m_labelJustify, c,
                       s.textAlpha * m_state.alpha * parentAlpha, GetFont(), false);
    }
    if (!m_caption.empty())
        DrawWidgetText(LocalizeKey(m_caption.c_str()), LocalToScreen(m_captionRect), m_captionJustify,
                       m_captionColor, 1.0f, GetFont(), false);
}

// Grows the icon's region over the texts in use. An icon at 100, 100 sized 50 by 20 with a caption
// at 55, 0 sized 80 by 20 gives 135 by 20, as x runs from 100 to 235. Offsets count from base, so
// the order of the two calls does not matter.
Rect2f StandardButton::GetRegion() const {
    const Rect2f base = StandardMultiIcon::GetRegion();
    Rect2f r = base;
    auto extend = [&r, &base](const Rect2f& local) {
        const float x0 = std::min(r.x, base.x + local.x), y0 = std::min(r.y, base.y + local.y);
        const float x1 = std::max(r.x + r.width, base.x + local.x + local.width);
        const float y1 = std::max(r.y + r.height, base.y + local.y + local.height);
        r = Rect2f(x0, y0, x1 - x0, y1 - y0);
    };
    if (!m_caption.empty()) extend(m_captionRect);
    if (!m_label.empty()) extend(m_labelRect);
    return r;
}

const char* StandardButton::DescribeProperties(UIPropertyDescriber& describer) {
    StandardSprite::DescribeProperties(describer);
    describer.DescribeStringKey("Label", "The text printed on the button", m_label);
    describer.DescribeStringKey("Caption", "The text printed next to the button", m_caption);
    describer.DescribeStringKey("Image", "Sprite shown as the button", m_current.image);
    return "StandardButton";
}

void StandardButton::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    StandardMultiIcon::ReadProperties(element);
    const Rect2f local = GetLocalRect();
    // Both texts follow the size just read from the XML, until a LabelRect or CaptionRect of their
    // own replaces it below.
    m_labelRect.width = local.width;
    m_labelRect.height = local.height;
    m_captionRect.width = local.width;
    m_captionRect.height = local.height;
    // 0 is disabled, 1 normal and 2 on; an absent or unknown "state" leaves 1.
    m_buttonState = 1;
    if (const LXMLElement* p = element->FindChildElement("Properties")) {
        m_label = p->GetAttribute("label", m_label.c_str());
        ReadXmlRect(p->FindChildElement("LabelRect"), m_labelRect);
        m_labelJustify = ParseJustification(p->GetAttribute("labelAlign", ""), m_labelJustify);
        m_caption = p->GetAttribute("caption", m_caption.c_str());
        ReadXmlColor(p->FindChildElement("CaptionColor"), m_captionColor);
        ReadXmlRect(p->FindChildElement("CaptionRect"), m_captionRect);
        m_captionJustify = ParseJustification(p->GetAttribute("captionAlign", ""), m_captionJustify);
        const std::string state = p->GetAttribute("state", "");
        if (state == "on")
            m_buttonState = 2;
        else if (state == "disabled")
            m_buttonState = 0;
        m_clickSound = p->GetAttribute("clickSound", "");
        m_rolloverSound = p->GetAttribute("rolloverSound", "");
    }
    CheckSounds();
}

// Done once after reading, which spares each hover and click the search for the file. An empty
// name stays silent.
void StandardButton::CheckSounds() {
    if (!m_clickSound.empty() && !SoundCanPlay(m_clickSound)) m_clickSound = kFallbackClickSound;
    if (!m_rolloverSound.empty() && !SoundCanPlay(m_rolloverSound)) m_rolloverSound = kFallbackClickSound;
}

bool StandardButton::HandleEvent(UIEvent* event) {
    if (IsUIMessage(event, UIMSG_SET_PRESSED)) return OnSetPressed(event);
    if (IsUIMessage(event, UIMSG_SET_PRESSED_EX)) return OnSetPressedEx(event);
    if (IsUIMessage(event, UIMSG_SET_TEXT)) return OnSetText(event);
    if (IsUIMessage(event, UIMSG_COPY_TEXT)) return OnCopyText(event);
    if (IsUIMessage(event, UIMSG_SET_ENABLED)) return OnSetEnabled(event);
    if (IsUIMessage(event, UIMSG_SET_HIGHLIGHT)) return OnSetHighlight(event);
    return StandardMultiIcon::HandleEvent(event);
}

bool StandardButton::OnSetPressed(UIEvent* event) {
    bool value = true;
    event->GetBool(value, "val");
    m_pressed = value;
    return true;
}

// Acts as one of a group: this button is pressed and its siblings are released. They get the plain
// UIMSG_SET_PRESSED, as the Ex form would make each button release the others in turn, this one
// included.
bool StandardButton::OnSetPressedEx(UIEvent* event) {
    (void)event;
    m_pressed = true;
    if (!m_parent) return true;
    LSafePointer<StandardComponent> alive(this);
    // A sibling's handler may delete this button, and with it the way to m_parent, hence the test
    // on each pass.
    for (int i = 0; i < m_parent->GetChildCount() && alive; ++i) {
        StandardComponent* child = m_parent->GetChild(i);
        if (!child || child == this) continue;
        UIEvent release(UIMessage(UIMSG_SET_PRESSED));
        release.SetBool(false, "val");
        child->HandleEvent(&release);
    }
    return true;
}

bool StandardButton::OnSetText(UIEvent* event) {
    LStr text;
    event->GetString(text, "val");
    SetLabel(text.c_str());
    return true;
}

// Passes on the label as stored, before LocalizeKey; a name that is missing or unknown is accepted
// and does nothing.
bool StandardButton::OnCopyText(UIEvent* event) {
    LStr name;
    if (!event->GetString(name, "name")) return true;
    StandardComponent* target = FindByName(name.c_str());
    if (!target) return true;
    UIEvent copy(UIMessage(UIMSG_SET_TEXT));
    copy.SetString(m_label.c_str(), "val");
    target->HandleEvent(&copy);
    return true;
}

bool StandardButton::OnSetEnabled(UIEvent* event) {
    bool value = true;
    event->GetBool(value, "val");
    // Enabling touches only a disabled button, so an "on" button stays 2. Disabling forgets it: 2
    // goes to 0, then back to 1.
    if (!value)
        m_buttonState = 0;
    else if (m_buttonState == 0)
        m_buttonState = 1;
    return true;
}

bool StandardButton::OnSetHighlight(UIEvent* event) {
    (void)event;
    // From now on, other buttons find in Update an owner that is not themselves and drop their
    // hover.
    if (IsUnderCursorContainer() && IsShownInTree()) GetUIFrameworkState().highlightOwner = this;
    return true;
}

void StandardButton::Click() {
    LSafePointer<StandardComponent> alive(this);
    if (m_clickCallback) m_clickCallback(this, m_callbackValue);
    // A callback may close its button: then the click ends there.
    if (!alive) return;
    PlayInterfaceSound(m_clickSound);
    FireEvent("Click", this);
}

// Unlike Click, this plays no sound and fires "BtnPress" in place of "Click".
void StandardButton::ControllerPress(int padButton) {
    LSafePointer<StandardComponent> alive(this);
    if (m_clickCallback) m_clickCallback(this, m_callbackValue);
    if (!alive) return;
    // Lives on the stack, so a handler may read it during FireEvent but must not keep the pointer.
    const struct {
        int padButton;
        StandardButton* button;
    } context{padButton, this};
    FireEvent("BtnPress", &context);
}

// ---------------------------------------------------------------------------

const char* StandardTwoStateButton::DescribeProperties(UIPropertyDescriber& describer) {
    StandardSprite::DescribeProperties(describer);
    describer.DescribeStringKey("Caption", "The text printed next to the button", m_caption);
    describer.DescribeStringKey("Label1", "The text printed on the button for sprite #1", m_label1);
    describer.DescribeStringKey("Label2", "The text printed on the button for sprite #2", m_label2);
    describer.DescribeBool("ShowSprite2", "True when sprite #2 is being used", m_showSprite2);
    return "StandardTwoStateButton";
}

// Each label keeps at most 63 characters, null counts as empty, and the one for the present state
// is shown at once.
void StandardTwoStateButton::SetLabels(const char* label1, const char* label2) {
    // 64 characters each, as the editing tools keep them.
    m_label1 = std::string(label1 ? label1 : "").substr(0, 63);
    m_label2 = std::string(label2 ? label2 : "").substr(0, 63);
    SetLabel(m_showSprite2 ? m_label2.c_str() : m_label1.c_str());
}

void StandardTwoStateButton::SetState(bool on) {
    m_showSprite2 = on;
    SetLabel(on ? m_label2.c_str() : m_label1.c_str());
}

void StandardTwoStateButton::OnLoaded() {
    StandardButton::OnLoaded();
    // Comes after the base has loaded, so that the first or second label replaces the one the XML
    // gave.
    SetLabel(m_showSprite2 ? m_label2.c_str() : m_label1.c_str());
}

bool StepHideButtonPanel(StandardContainer* panel) {
    if (!panel) return false;
    // A display hook may decide first: 0 means off, above 0 on, and a negative answer leaves the
    // choice to the steps below.
    if (auto group = GetDisplayManagerHooks().stepPanelGroup)
        if (const int32_t on = group(panel); on >= 0) return on != 0;
    bool on = false;
    // State 0 goes to 1, then 1 and 2 alternate, and with none of them set it goes to 2. The
    // result is true just when 2 is entered: from 0, repeated steps give false, true, false,
    // provided each query reports what its setter set.
    if (panel->PanelQuery0()) {
        panel->PanelSet0(false);
        panel->PanelSet1(true);
    } else if (panel->PanelQuery1()) {
        panel->PanelSet1(false);
        panel->PanelSet2(true);
        on = true;
    } else if (panel->PanelQuery2()) {
        panel->PanelSet2(false);
        panel->PanelSet1(true);
    } else {
        panel->PanelSet3(false);
        panel->PanelSet2(true);
        on = true;
    }
    panel->PanelSet4(on);
    return on;
}

void StandardTwoStateButton::ControllerPress(int padButton) {
    (void)padButton;
    // A nonzero value hands the whole press to the callback and leaves the label alone. With 0 the
    // parent panel is stepped and the label follows its answer.
    if (m_callbackValue != 0) {
        if (m_clickCallback) m_clickCallback(this, m_callbackValue);
        return;
    }
    SetState(StepHideButtonPanel(m_parent));
}

// ---------------------------------------------------------------------------

namespace {
// Names and defaults share one index, so both lists must keep the same order.
constexpr const char* kColorNames[StandardButtonDisplay::kColorCount] = {
    "ColorDisabled", "ColorNormal",         "ColorMouseOver",    "ColorActive",
    "ColorPressed",  "ColorBorderDisabled", "ColorBorderNormal", "ColorBorderMouseOver"};
constexpr Quarn3D_Color kColorDefaults[StandardButtonDisplay::kColorCount] = {
    {0.1f, 0.12f, 0.11f},  {0.6f, 0.6976f, 0.67f}, {0.8398f, 0.6836f, 0.67f}, {1.0f, 0.9219f, 0.5585f},
    {1.0f, 1.0f, 0.8666f}, {0.1f, 0.12f, 0.11f},   {0.5f, 0.5976f, 0.5859f},  {0.996f, 0.9219f, 0.5585f}};
}  // namespace

namespace {
Quarn3D_Color s_buttonColors[StandardButtonDisplay::kColorCount] = {
    kColorDefaults[0], kColorDefaults[1], kColorDefaults[2], kColorDefaults[3],
    kColorDefaults[4], kColorDefaults[5], kColorDefaults[6], kColorDefaults[7]};
}  // namespace

void ReadButtonColors(const LXMLElement* element) {
    // Each read starts from the defaults, so nothing from an earlier layout lingers and a null
    // element is a plain reset.
    for (int i = 0; i < StandardButtonDisplay::kColorCount; ++i) s_buttonColors[i] = kColorDefaults[i];
    const LXMLElement* p = element ? element->FindChildElement("Properties") : nullptr;
    if (!p) return;
    for (int i = 0; i < StandardButtonDisplay::kColorCount; ++i)
        ReadXmlColor(p->FindChildElement(kColorNames[i]), s_buttonColors[i]);
}

StandardButtonDisplay::StandardButtonDisplay() {
    m_name = "ButtonDisplay";
    // Never drawn: it only holds the shared colours.
    m_visible = false;
    // Both battle cameras, the map and the front end.
    Register(UILAYER_PARABOLIC | UILAYER_TACTICAL | UILAYER_MAP | UILAYER_FRONT_END, 21);
}

// Returns the shared entry itself, so a held reference changes with the next read; the index must
// be below kColorCount.
const Quarn3D_Color& StandardButtonDisplay::GetColor(ColorIndex index) const { return s_buttonColors[index]; }

void StandardButtonDisplay::ResetColors() { ReadButtonColors(nullptr); }

const char* StandardButtonDisplay::DescribeProperties(UIPropertyDescriber& describer) {
    DisplayInterface::DescribeProperties(describer);
    return "Button Display";
}

void StandardButtonDisplay::LoadContents() {
    SetRegion(Rect2f(0.0f, 1000.0f, 64.0f, 64.0f));
    m_visible = false;
}

void StandardButtonDisplay::ReadProperties(const LXMLElement* element) { ReadButtonColors(element); }

StandardButtonDisplay& GetButtonDisplay() {
    static StandardButtonDisplay display;
    return display;
}

// Returned by value: the copy keeps its colour when the table is read again.
Quarn3D_Color GetButtonColorNormal() { return s_buttonColors[StandardButtonDisplay::kNormal]; }
Quarn3D_Color GetButtonColorMouseOver() { return s_buttonColors[StandardButtonDisplay::kMouseOver]; }
