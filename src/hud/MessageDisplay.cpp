/*
 * Builds a panel of background, okay button, title and body, and fills it from a text cut at its
 * first line feed. ShowMessageFile copies the file's bytes, has ShowMessage split them and then
 * shows the panel; this works only between LoadContents and Unload, while the text members exist.
 * Showing and closing both end in SetMessagePause, which turns visibility into a pause request
 * through a hook that the program installs.
 */
#include "hud/MessageDisplay.h"

#include <memory>

#include "core/LLog.h"
#include "core/LXML.h"
#include "net/MPMapDescriptor.h"
#include "net/Transport.h"
#include "net/TransportReplay.h"
#include "services/OdfId.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardBackground.h"
#include "ui/StandardButton.h"
#include "ui/UIFramework.h"

namespace {

// Where the members sit in the panel (interface pixels of 1024 x 768).
const Rect2f kPanel(212.0f, 164.0f, 600.0f, 360.0f);
const Rect2f kTitle(24.0f, 16.0f, 552.0f, 32.0f);
const Rect2f kBody(24.0f, 60.0f, 552.0f, 232.0f);

const char* const kOkayButton =
    "<StandardButton><Properties label=\"GUI_OK\" image=\"button_norm\">"
    "<Region x=\"240\" y=\"308\" u=\"120\" v=\"36\"/>"
    "<States><Default image=\"button_norm\"/><Norm image=\"button_norm\"/><High image=\"button_high\"/>"
    "<Sel image=\"button_sel\"/><Gray image=\"button_gray\"/></States>"
    "</Properties></StandardButton>";

// The button takes a plain function, so the panel is reached through its singleton.
void CloseMessage(StandardButton* /*button*/, int /*value*/) { GetMessageDisplay().Close(); }

void PlaceText(ObjectivesText* text, const Rect2f& rect) {
    text->SetRegion(rect);
    // The region is in panel coordinates, while this area counts from the text's own corner, hence
    // the origin of 0, 0.
    text->SetInformationArea(Rect2f(0.0f, 0.0f, rect.width, rect.height));
    text->SetJustification(0);
    text->SetWrap(true);
    text->SetColor(Quarn3D_Color(1.0f, 1.0f, 1.0f));
}

}  // namespace

void ObjectivesText::SetText(const char* text) {
    // A null counts as an empty text, and either one marks the text as set.
    m_text = text ? text : "";
    m_hasText = true;
}

void ObjectivesText::GetInformation(TextInformation& out) {
    // A text never set shows nothing (no stand-in file is read over the
    // mission's objectives).
    out.color = m_color;
    out.text = m_text.c_str();
}

MessagePauseHooks& GetMessagePauseHooks() {
    // The function pointer inside starts as null, so pause requests do nothing until the program
    // installs one.
    static MessagePauseHooks s_hooks;
    return s_hooks;
}

void SetMessagePause(bool visible) {
    const Transport* transport = Transport::GetWorldTransport();
    if (!transport || !transport->IsSinglePlayerMission()) return;
    // A replay plays the cycles it recorded as run: it never stands still here.
    if (dynamic_cast<const TransportReplay*>(transport)) return;
    if (MessagePauseHooks& hooks = GetMessagePauseHooks(); hooks.setInterfacePaused)
        hooks.setInterfacePaused(visible);
}

MessageDisplay& GetMessageDisplay() {
    static std::unique_ptr<MessageDisplay> display(new MessageDisplay());
    return *display;
}

MessageDisplay::MessageDisplay() {
    SetName("MessageDisplay");
    Register(kLayers, kPriority);
    // Set directly and not through SetHiddenSilently, so building the display sends no pause
    // request.
    m_visible = false;
}

MessageDisplay::~MessageDisplay() { Unload(); }

void MessageDisplay::LoadContents() {
    SetHiddenSilently(true);
    // Above the objectives panel: the okay button takes the mouse while shown.
    GetCursorInterface().AddCursorContainer(this, kCursorPriority);
    SetRegion(kPanel);
    m_background = new StandardBackground(this);
    m_background->SetName("objectivesBackgroundPanel");
    m_okay = new StandardButton(this, &CloseMessage, 0);
    LXMLDocument layout;
    layout.Parse(kOkayButton);
    m_okay->ReadProperties(layout.FirstChildElement());
    m_okay->SetClickCallback(&CloseMessage, 0);
    m_okay->SetName("objectivesOkayButton");
    m_title = new ObjectivesText(this);
    m_title->SetName("objectivesTitle");
    PlaceText(m_title, kTitle);
    m_body = new ObjectivesText(this);
    m_body->SetName("objectivesText");
    PlaceText(m_body, kBody);
}

// The display deletes its children itself. The pointers go back to null because the update, draw
// and message methods test them, and because the destructor runs this again after an earlier
// Unload.
void MessageDisplay::Unload() {
    delete m_okay;
    delete m_body;
    delete m_title;
    delete m_background;
    m_okay = nullptr;
    m_body = nullptr;
    m_title = nullptr;
    m_background = nullptr;
    GetCursorInterface().RemoveCursorContainer(this);
    DisplayInterface::Unload();
}

void MessageDisplay::UpdateUnderCursor(float dt) {
    if (m_background) m_background->Update(dt);
    if (m_okay) m_okay->Update(dt);
}

void MessageDisplay::Draw() {
    if (!IsVisible()) return;
    DrawRect(Rect2f(0.0f, 0.0f, kPanel.width, kPanel.height), Quarn3D_Color(0.02f, 0.05f, 0.16f), 1.0f,
             false);
    DrawRect(Rect2f(0.0f, 0.0f, kPanel.width, kPanel.height), Quarn3D_Color(0.45f, 0.6f, 1.0f), 1.0f, true);
    if (m_background) m_background->Draw();
    if (m_okay) m_okay->Draw();
    if (m_title) m_title->Draw();
    if (m_body) m_body->Draw();
    if (GetUIFrameworkState().cursorContainer.Get() == this)
        GetCursorInterface().SetFrameCursor(&GetStandardCursor());
}

void MessageDisplay::SetHiddenSilently(bool hidden) {
    StandardContainer::SetHiddenSilently(hidden);
    // m_visible is read after the base class has handled the call, so the pause follows the state
    // the panel ended up in, not the argument.
    SetMessagePause(m_visible);
}

void MessageDisplay::Close() {
    StandardContainer::SetHiddenSilently(true);
    SetMessagePause(m_visible);
}

void MessageDisplay::ShowMessage(const char* text) {
    const std::string all = text ? text : "";
    // With "Alert\r\nHold the line" the line feed is at 6: the title becomes "Alert" once its CR
    // is dropped, and the body is everything from 7 on. CRs inside the body stay.
    const size_t lineFeed = all.find('\n');
    if (lineFeed == std::string::npos) {
        if (m_body) m_body->SetText("");
        return;
    }
    std::string title = all.substr(0, lineFeed);
    // A file with CR LF line ends keeps no CR in its title.
    if (!title.empty() && title.back() == '\r') title.pop_back();
    if (m_title) m_title->SetText(title.c_str());
    if (m_body) m_body->SetText(all.substr(lineFeed + 1).c_str());
}

void MessageDisplay::ShowMessageFile(const char* fileName) {
    if (!IsBareFileName(fileName)) {
        LWARN("ShowMessageFile(): file name \"%s\" refused (not a bare data file name)\n",
              fileName ? fileName : "");
        return;
    }
    GenericItem* item = ItemCacheGetItem(fileName);
    if (!item) return;
    if (m_title && m_body) {
        // Size() bounds the copy, so the file data needs no terminating zero.
        const std::string text = item->Data()
                                     ? std::string(reinterpret_cast<const char*>(item->Data()), item->Size())
                                     : std::string();
        ShowMessage(text.c_str());
        // An empty file clears the body but does not open the panel.
        if (!text.empty()) SetHiddenSilently(false);
    }
    // The text was copied, so nothing here points into the item any more when it is given back.
    item->Release();
}
