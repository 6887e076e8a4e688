/*
 * Turns caption files into heap-allocated pages and plays them in a loop with fades. The parser
 * collects text and settings in one page and hands a copy to the sequence at a page break, at the
 * size limit and at the end of the file. Update starts the pages in turn, then ages and draws the
 * items that show them. Items point to pages owned by m_pages, so a page must outlive its item.
 */
#include "render/Quarn3D_TextSequence.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "render/FontSets.h"
#include "render/Quarn3D_Font.h"
#include "render/Quarn3D_GraphicsEngine.h"

namespace {

float Now() {
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    return engine ? engine->GetTime() : 0.0f;
}

}  // namespace

Quarn3D_Font* Quarn3D_TextSequenceFont(int index) {
    const FontHandle* h = FindFontHandle(index == 1 ? "title" : index == 2 ? "big" : "default");
    return h ? h->font : nullptr;
}

bool Quarn3D_TextSequence_Parser::ParseLine(char* line) {
    const char* first = NextToken();
    if (strcasecmp(first, "@color") == 0) {
        m_page.m_color = NextColor();
        return true;
    }
    // From here on commands match by prefix, so "@location" works as "@loc"; "@color" has to be
    // the whole token.
    if (strncasecmp(first, "@cls", 4) == 0) {
        AddPage();
        return true;
    }
    if (strncasecmp(first, "@font", 5) == 0) {
        m_page.m_font = NextInt();
        return true;
    }
    if (strncasecmp(first, "@hold", 5) == 0) {
        m_page.m_hold = NextFloat();
        return true;
    }
    if (strncasecmp(first, "@loc", 4) == 0) {
        const Vector2 v = NextVector2();
        m_page.m_x = v.x;
        m_page.m_y = v.y;
        return true;
    }
    // An empty line adds a newline. Text lines are appended from line, not from the token, so
    // their first word is kept.
    if (!*line) {
        if (m_page.m_text.size() + 1 > kMaxPageText) AddPage();
        m_page.m_text += '\n';
        return true;
    }
    // A line longer than a page continues on further pages.
    size_t left = std::strlen(line);
    const char* p = line;
    while (left > 0) {
        // With 1500 characters collected, a line of 600 moves whole to a new page. A line of 4500
        // on an empty page is cut into 2000, 2000 and 500.
        if (m_page.m_text.size() + left > kMaxPageText && !m_page.m_text.empty()) AddPage();
        const size_t take = std::min(left, kMaxPageText - m_page.m_text.size());
        m_page.m_text.append(p, take);
        p += take;
        left -= take;
    }
    return true;
}

void Quarn3D_TextSequence_Parser::AddPage() {
    if (m_sequence) m_sequence->AddPage(m_page);
    // Colour, font, hold and position stay, so they carry over to the next page until a command
    // changes them.
    m_page.m_text.clear();
}

Quarn3D_TextSequence::~Quarn3D_TextSequence() {
    m_items.clear();
    for (Quarn3D_TextSequencePage* p : m_pages) delete p;
}

void Quarn3D_TextSequence::AddPage(const Quarn3D_TextSequencePage& page) {
    m_pages.push_back(new Quarn3D_TextSequencePage(page));
}

int Quarn3D_TextSequence::Load(const char* file) {
    Quarn3D_TextSequence_Parser parser(this);
    const int r = parser.Parse(nullptr, file);
    Loaded();
    return r;
}

int Quarn3D_TextSequence::LoadText(const char* text, size_t length, const char* name) {
    Quarn3D_TextSequence_Parser parser(this);
    const int r = parser.ParseText(nullptr, text, length, name);
    Loaded();
    return r;
}

// Runs after a failed parse too. A start time of 0 has already come, so the next unpaused Update
// shows the first page at once.
void Quarn3D_TextSequence::Loaded() {
    m_current = 0;
    m_nextStart = 0.0f;
}

void Quarn3D_TextSequence::Restart() {
    m_items.clear();
    m_nextStart = Now();
}

void Quarn3D_TextSequence::ScalePositions(float sx, float sy) {
    for (Quarn3D_TextSequencePage* p : m_pages) {
        // Scales in place, so calls add up: 0.5 twice leaves a quarter.
        p->m_x *= sx;
        p->m_y *= sy;
    }
}

void Quarn3D_TextSequence::Skip() {
    m_items.clear();
    m_nextStart = Now();
}

void Quarn3D_TextSequence::Update() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine) engine->m_statWord = 0;
    const float now = Now();
    if (!m_pause && !m_pages.empty()) {
        // A negative m_nextStart means that no start is planned; the next page then comes 3
        // seconds after this Update finds no item left.
        if (m_items.empty() && m_nextStart < 0.0f) m_nextStart = now + 3.0f;
        if (m_nextStart >= 0.0f && now >= m_nextStart) {
            m_items.push_back({m_pages[size_t(m_current)], now, 1.0f});
            m_nextStart = -1.0f;
            m_current = (m_current + 1) % int(m_pages.size());
        }
    }
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (!m_pause) {
            const float e = now - it->start;
            // With a hold of 2, alpha climbs to 1 in the first second and stays there up to second
            // 3. After that it falls to 0 at second 5, and the item goes after second 6.
            const float b = e - (it->page->m_hold + 1.0f);
            if (b > 3.0f) {
                it = m_items.erase(it);
                continue;
            }
            it->alpha = b > 0.0f ? std::max((2.0f - b) / 3.0f, 0.0f) : std::min(e, 1.0f);
        }
        if (Quarn3D_Font* font = Quarn3D_TextSequenceFont(it->page->m_font)) {
            font->m_textColor = it->page->m_color;
            font->m_textAlpha = it->alpha;
            // The page text is shown as it stands, never as a format.
            font->PrintAligned({it->page->m_x, it->page->m_y}, 0x1A, "%s", it->page->m_text.c_str());
        }
        ++it;
    }
    if (engine) engine->m_statWord = 3;
}
