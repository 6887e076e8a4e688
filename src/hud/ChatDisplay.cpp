/*
 * Keeps the newest chat lines with their colours and expiry times and prints them centred, one
 * below another. The free functions pass text to the single panel while it exists and drop it
 * otherwise; the text ends in AddLine, which stamps the expiry time. Lines and expiry times sit in
 * two vectors that match by index, so both must change together. Draw removes expired lines before
 * it prints.
 */
#include "hud/ChatDisplay.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/LConfigValue.h"
#include "core/LXML.h"
#include "hud/InGameChat.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Font.h"
#include "rules/Team.h"
#include "ui/InterfaceResources.h"
#include "ui/TextEntry.h"
#include "ui/UIFramework.h"

LCONFIG_DEFINE_INT(cfg_ChatLineExpireTimeSec, 5, true);

namespace {

ChatDisplay* s_chatDisplay = nullptr;
uint32_t (*s_clock)() = &LTimeMilliseconds;

const Vector3 kDefaultChatColor(0.0f, 1.0f, 0.0f);

const char* const kTestLines[5] = {"Small String", "Small a;lkdfja;ldkfjasString",
                                   "Small adlkfalkdfjafjkafj String", "gbinagoiagoe  falkdfjalkString",
                                   "Small"};

}  // namespace

void SetChatClock(uint32_t (*clock)()) { s_clock = clock ? clock : &LTimeMilliseconds; }

ChatDisplay::ChatDisplay() : StandardContainer(nullptr) {
    LoadXmlFile("ChatDisplay.xml");
    if (const LXMLElement* t = FindTemplate("SingleChatTextTemplate"))
        m_templateProperties = t->FindChildElement("Properties");
}

ChatDisplay::~ChatDisplay() = default;

void ChatDisplay::RemoveOldestLine() {
    if (!m_lines.empty()) m_lines.erase(m_lines.begin());
    if (!m_expiry.empty()) m_expiry.erase(m_expiry.begin());
}

void ChatDisplay::AddLine(const char* text, const Vector3& color) {
    // Makes room first, so the count does not pass kMaxLines.
    if (int32_t(m_lines.size()) >= kMaxLines) RemoveOldestLine();
    m_lines.push_back(Line{text ? text : "", color});
    // With the default of 5 seconds, a line added at 12000 is due at 17000. The unsigned sum may
    // wrap, which ExpireLines allows for.
    m_expiry.push_back(s_clock() + uint32_t(cfg_ChatLineExpireTimeSec) * 1000u);
}

void ChatDisplay::AddMessage(const char* text) { AddLine(text, kDefaultChatColor); }

void ChatDisplay::AddTeamMessage(const char* text, int32_t team) {
    const Team* t = GetTeam(team);
    AddLine(text, t ? t->color : kDefaultChatColor);
}

void ChatDisplay::ExpireLines() {
    // The signed difference stays right when the millisecond counter wraps: an expiry of 100 seen
    // at 4294967290 gives 106, so the line stays. A line due exactly now stays too. The check
    // stops at the first line not yet past its time.
    const uint32_t now = s_clock();
    while (!m_expiry.empty() && int32_t(m_expiry.front() - now) < 0) RemoveOldestLine();
}

void ChatDisplay::Draw() {
    ExpireLines();
    // The font prints in device pixels; the region is in interface units.
    Rect2f rect = GetLocalRect();
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_device)
        rect = InterfaceToViewport(rect, Rect2f(0.0f, 0.0f, float(engine->m_device->m_deviceWidth),
                                                float(engine->m_device->m_deviceHeight)));
    const char* fontName = m_templateProperties ? m_templateProperties->GetAttribute("font", "") : "";
    FontHandle* handle = FindFontByName(fontName);
    // A missing handle, or one without a font, falls back to the default font; with none at all no
    // text is printed.
    Quarn3D_Font* font = handle && handle->font ? handle->font : GetDefaultFont();
    if (font) {
        font->m_backgroundColor = Quarn3D_Color{0.0f, 0.0f, 0.0f};
        font->m_backgroundAlpha = 1.0f;
        const int32_t centre = int32_t(rect.x + rect.width * 0.5f);
        float y = float(int32_t(rect.y));
        const float step = font->GetLineHeight();
        for (const Line& line : m_lines) {
            font->m_textColor = Quarn3D_Color{line.color.x, line.color.y, line.color.z};
            font->m_textAlpha = 1.0f;
            // Half the measured width goes left of the centre: a text 200 pixels wide around
            // centre 400 starts at 300.
            Vector2 size;
            font->MeasureText(&size, line.text.c_str());
            // The text is an argument and not the format, so a percent sign in chat prints as it
            // is.
            font->Print(Vector2(float(centre) - size.x * 0.5f, y), "%s", line.text.c_str());
            y += step;
        }
    }
    if (m_drawOutline) StandardContainer::Draw();
}

ChatDisplay* GetChatDisplay() { return s_chatDisplay; }

void CreateChatDisplay() {
    if (!s_chatDisplay) s_chatDisplay = new ChatDisplay();
}

void CloseChatDisplay() {
    delete s_chatDisplay;
    // Cleared so that later messages find no panel and are dropped.
    s_chatDisplay = nullptr;
    if (TextEntryField* focused = TextEntryGetFocused()) {
        TextEntrySetFocus(focused, false);
        HideChatLine();
    }
}

void AddChatMessage(const char* text) {
    if (s_chatDisplay) s_chatDisplay->AddMessage(text);
}

void AddTeamChatMessage(const char* text, int32_t team) {
    if (s_chatDisplay) s_chatDisplay->AddTeamMessage(text, team);
}

void AddChatLineColored(const char* text, float r, float g, float b) {
    if (s_chatDisplay) s_chatDisplay->AddLine(text, Vector3(r, g, b));
}

void WriteMessage(const char* argument) {
    if (!s_chatDisplay) return;
    if (!argument) {
        s_chatDisplay->AddMessage("Test Message");
        return;
    }
    // Compares the first four characters without regard to case, so "test 5" and "Testing" both
    // take this branch.
    if (strncasecmp(argument, "test", 4) == 0) {
        // Without a count after a space, nothing is added.
        const char* space = std::strchr(argument, ' ');
        const long n = space ? std::strtol(space + 1, nullptr, 10) : 0;
        // Only the last three lines would stay: the earlier ones are not made.
        for (long i = n > ChatDisplay::kMaxLines ? n - ChatDisplay::kMaxLines : 0; i < n; ++i)
            s_chatDisplay->AddMessage(kTestLines[i % 5]);
        return;
    }
    s_chatDisplay->AddMessage(argument);
}
