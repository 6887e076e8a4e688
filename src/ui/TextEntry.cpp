/*
 * Keeps the on-screen text fields in a linked list headed by s_head and turns key codes into edits
 * of the focused one. TextEntryKey handles editing keys itself and passes the rest to Type, which
 * translates the character for the keyboard layout, checks that it fits and inserts it at the
 * cursor. Each edit keeps promptLength <= cursor <= length <= 279 and a zero byte at
 * buffer[length]. Edits raise kChanged; TextEntryDrawAll prints the visible fields and lowers it.
 */
#include "ui/TextEntry.h"

#include <cstring>

#include "net/GameSetup.h"
#include "net/Transport.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Font.h"
#include "rules/RtsConfig.h"
#include "services/Language.h"

namespace {

TextEntryField* s_head = nullptr;

// Type measures and TextEntryDrawAll prints with this same font, so the width limit matches what
// is drawn.
Quarn3D_Font* EntryFont() { return GetDefaultFont(); }

void HideChatEntryField() {
    if (GetTextEntryHooks().hideChatLine) GetTextEntryHooks().hideChatLine();
}

struct Pair {
    uint8_t from;
    uint8_t to;
};

// Linear search where the first match wins. A character with no entry comes back unchanged, so a
// table can leave out keys that keep their character.
uint8_t Map(const Pair* table, size_t n, uint8_t c) {
    for (size_t i = 0; i < n; ++i)
        if (table[i].from == c) return table[i].to;
    return c;
}

uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

const Pair kUsShift[] = {{'\'', '"'}, {',', '<'}, {'-', '_'}, {'.', '>'}, {'/', '?'}, {'0', ')'},
                         {'1', '!'},  {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'},
                         {'7', '&'},  {'8', '*'}, {'9', '('}, {';', ':'}, {'[', '{'}, {'\\', '|'},
                         {']', '}'},  {'`', '~'}, {'=', '+'}};

const Pair kFrenchShift[] = {{',', '?'}, {':', '/'}, {';', '.'}, {'=', '+'}};
const Pair kFrench[] = {{'0', 224}, {'1', '&'}, {'2', 233}, {'3', '"'}, {'4', 180}, {'5', '('},
                        {'6', '-'}, {'7', 232}, {'8', '_'}, {'9', 231}, {'<', '>'}};

const Pair kSpanishShift[] = {{'\'', '?'}, {'+', '*'}, {',', ';'}, {'-', '_'}, {'.', ':'}, {'0', '='},
                              {'1', '!'},  {'2', '"'}, {'3', '.'}, {'4', '$'}, {'5', '%'}, {'6', '&'},
                              {'7', '/'},  {'8', '('}, {'9', ')'}, {'<', '>'}, {'`', 136}, {161, 191},
                              {186, 'a'},  {231, 199}, {241, 209}};
const Pair kSpanish[] = {{186, 'o'}};

const Pair kPortugueseShift[] = {{'\'', '?'}, {'+', '*'}, {',', ';'}, {'-', '_'}, {'.', ':'}, {'0', '='},
                                 {'1', '!'},  {'2', '"'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '&'},
                                 {'7', '/'},  {'8', '('}, {'9', ')'}, {'<', '>'}, {171, '>'}, {'\\', '|'},
                                 {'~', 136},  {161, 191}, {180, '`'}, {186, 'a'}, {231, 199}, {241, 209}};
const Pair kPortuguese[] = {{'<', '<'}, {171, '<'}, {'~', 152}, {186, 'o'}};

template <size_t N>
uint8_t MapTable(const Pair (&table)[N], uint8_t c) {
    return Map(table, N, c);
}

// The drawn width of the whole buffer with c inserted at the cursor.
float WidthWith(const TextEntryField& f, uint8_t c, Quarn3D_Font* font) {
    char text[TextEntryField::kBufferSize + 1];
    std::memcpy(text, f.buffer, size_t(f.cursor));
    text[f.cursor] = char(c);
    std::memcpy(text + f.cursor + 1, f.buffer + f.cursor, size_t(f.length - f.cursor));
    text[f.length + 1] = 0;
    Vector2 size;
    font->MeasureText(&size, text);
    return size.x;
}

void Changed(TextEntryField* f) { f->flags |= TextEntryField::kChanged; }

// A character that doesn't fit is dropped but still reported as used, so a full field keeps
// claiming the keys.
int Type(TextEntryField* f, uint8_t key, bool shift) {
    const uint8_t c = TextEntryTranslate(key, shift);
    if (c < 32) return TEXTENTRY_UNUSED;
    // This test has to come before WidthWith, whose copy it bounds. It also leaves room for the
    // terminator: 278 characters become 279, and buffer[279] is the last byte.
    if (f->length >= TextEntryField::kMaxLength) return TEXTENTRY_USED;
    if (Quarn3D_Font* font = EntryFont())
        if (WidthWith(*f, c, font) > float(f->widthLimit)) return TEXTENTRY_USED;
    // Opens a one-byte gap at the cursor. The old terminator isn't moved, so it is written again
    // once length has grown.
    std::memmove(f->buffer + f->cursor + 1, f->buffer + f->cursor, size_t(f->length - f->cursor));
    f->buffer[f->cursor] = char(c);
    ++f->length;
    ++f->cursor;
    f->buffer[f->length] = 0;
    Changed(f);
    return TEXTENTRY_USED;
}

}  // namespace

// The flags are tested in order, so French wins if several are set. With shift, ASCII letters
// become capitals before the table is searched. Under the French flag '7' gives 232, and shift
// with '7' finds no entry and stays '7'; the US table turns shift with '7' into '&'.
uint8_t TextEntryTranslate(uint8_t c, bool shift) {
    if (g_bKeyboardFrench) return shift ? MapTable(kFrenchShift, Upper(c)) : MapTable(kFrench, c);
    if (g_bKeyboardSpanish) return shift ? MapTable(kSpanishShift, Upper(c)) : MapTable(kSpanish, c);
    if (g_bKeyboardPortuguese) return shift ? MapTable(kPortugueseShift, Upper(c)) : MapTable(kPortuguese, c);
    return shift ? MapTable(kUsShift, Upper(c)) : c;
}

TextEntryHooks& GetTextEntryHooks() {
    static TextEntryHooks hooks;
    return hooks;
}

// The field lives until TextEntryDestroy. Focus can't be requested through desc.flags, because
// that would bypass the one-focus rule kept by TextEntrySetFocus; kVisible is taken as given.
TextEntryField* TextEntryCreate(const TextEntryDesc& desc) {
    auto* f = new TextEntryField;
    f->x = desc.x;
    f->y = desc.y;
    f->widthLimit = desc.widthLimit;
    f->flags = desc.flags & ~(TextEntryField::kFocus | TextEntryField::kChanged);
    f->history = desc.history;
    f->enter = desc.enter;
    f->user = desc.user;
    f->next = s_head;
    if (s_head) s_head->prev = f;
    s_head = f;
    return f;
}

// When f is the head, the next field takes its place. A walk over the list must read next before
// destroying the field it stands on.
void TextEntryDestroy(TextEntryField* f) {
    if (!f) return;
    if (f->prev) f->prev->next = f->next;
    if (f->next) f->next->prev = f->prev;
    if (s_head == f) s_head = f->next;
    delete f;
}

TextEntryField* TextEntryFirst() { return s_head; }

void TextEntrySetVisible(TextEntryField* f, bool on) {
    if (!f) return;
    if (on)
        f->flags |= TextEntryField::kVisible;
    else
        f->flags &= ~TextEntryField::kVisible;
}

void TextEntrySetFocus(TextEntryField* f, bool on) {
    if (!f) return;
    if (on)
        for (TextEntryField* o = s_head; o; o = o->next) o->flags &= ~TextEntryField::kFocus;
    if (on)
        f->flags |= TextEntryField::kFocus;
    else
        f->flags &= ~TextEntryField::kFocus;
}

TextEntryField* TextEntryGetFocused() {
    for (TextEntryField* f = s_head; f; f = f->next)
        if (f->flags & TextEntryField::kFocus) return f;
    return nullptr;
}

void TextEntrySetPrompt(TextEntryField* f, const char* prompt) {
    if (!f) return;
    if (!prompt) prompt = "";
    const int promptLength = int(strnlen(prompt, TextEntryField::kMaxLength));
    // The typed text shares the buffer with the old prompt, so it is saved before the buffer is
    // wiped.
    char typed[TextEntryField::kBufferSize];
    int typedLength = f->length - f->promptLength;
    std::memcpy(typed, f->buffer + f->promptLength, size_t(typedLength));
    // With a 10-character prompt, 275 typed characters are cut to 279 - 10 = 269, and a cursor at
    // 272 in the text moves back to 269. Only the length is limited here; widthLimit is tested
    // when typing.
    if (typedLength > TextEntryField::kMaxLength - promptLength)
        typedLength = TextEntryField::kMaxLength - promptLength;
    int cursorInText = f->cursor - f->promptLength;
    if (cursorInText > typedLength) cursorInText = typedLength;
    std::memset(f->buffer, 0, sizeof(f->buffer));
    std::memcpy(f->buffer, prompt, size_t(promptLength));
    std::memcpy(f->buffer + promptLength, typed, size_t(typedLength));
    f->promptLength = promptLength;
    f->length = promptLength + typedLength;
    f->cursor = promptLength + cursorInText;
    Changed(f);
}

// The prompt goes too, so it has to be set again afterwards.
void TextEntryClear(TextEntryField* f) {
    if (!f) return;
    std::memset(f->buffer, 0, sizeof(f->buffer));
    f->promptLength = f->length = f->cursor = 0;
    Changed(f);
}

// The switch looks at the low byte before translation. Raw 199 is therefore a history key, while
// shift with 231, which the Spanish table turns into 199, is inserted as a character.
int TextEntryKey(TextEntryField* f, uint32_t code) {
    if (!f || code == 0 || (code & TEXTENTRY_REFUSED_BITS) || !(f->flags & TextEntryField::kFocus))
        return TEXTENTRY_UNUSED;
    const uint8_t key = uint8_t(code & 0xFF);
    switch (key) {
        case 8:
            if (f->cursor > f->promptLength) {
                // The count includes the terminator: with length 5 and cursor 3, bytes 3 to 5 move
                // down to 2.
                std::memmove(f->buffer + f->cursor - 1, f->buffer + f->cursor,
                             size_t(f->length - f->cursor + 1));
                --f->cursor;
                --f->length;
                Changed(f);
            }
            return TEXTENTRY_USED;
        case 13:
            // The callback gets a pointer into the field's own buffer and must leave the field
            // alive, because f is used again below. Focus is dropped after it returns, so it can
            // focus another field but can't keep the focus here.
            if (f->enter) f->enter(f, f->Text());
            Changed(f);
            HideChatEntryField();
            f->flags &= ~TextEntryField::kFocus;
            return TEXTENTRY_ENTER;
        case 27:
            Changed(f);
            HideChatEntryField();
            f->flags &= ~TextEntryField::kFocus;
            return TEXTENTRY_ESCAPE;
        case 193:
            if (f->cursor < f->length) {
                std::memmove(f->buffer + f->cursor, f->buffer + f->cursor + 1, size_t(f->length - f->cursor));
                --f->length;
                Changed(f);
            }
            return TEXTENTRY_USED;
        case 194:
            f->cursor = f->promptLength;
            return TEXTENTRY_USED;
        case 198:
        case 199:
            if (f->history) f->history(f, key == 198 ? 1 : 0);
            return TEXTENTRY_USED;
        case 200:
            if (f->cursor < f->length) ++f->cursor;
            return TEXTENTRY_USED;
        case 201:
            if (f->cursor > f->promptLength) --f->cursor;
            return TEXTENTRY_USED;
        default:
            break;
    }
    // Claimed without effect. Left to Type, 9 and 10 would be reported as unused and the higher
    // codes could be inserted as text.
    if (key == 9 || key == 10 || (key >= 177 && key <= 192) || (key >= 195 && key <= 197) ||
        (key >= 202 && key <= 206) || key == 255)
        return TEXTENTRY_USED;
    return Type(f, key, (code & TEXTENTRY_SHIFT) != 0);
}

void TextEntryDrawAll() {
    // Call site: the render frame draws the fields after the memory report
    // overlay.
    Quarn3D_Font* font = EntryFont();
    // Call site: the interface's default text colour; white until the
    // interface exists.
    Quarn3D_Color colour{1.0f, 1.0f, 1.0f};
    if (Transport* transport = Transport::GetSessionTransport())
        if (const GameSetup* setup = transport->GetGameSetup()) {
            const Vector3 team = TeamColor(setup->GetSlotColor(setup->GetLocalSlot()));
            if (team.x != 0.0f || team.y != 0.0f || team.z != 0.0f) colour = {team.x, team.y, team.z};
        }
    for (TextEntryField* f = s_head; f; f = f->next) {
        if (!(f->flags & TextEntryField::kVisible)) continue;
        if (font) {
            font->m_textColor = colour;
            font->m_textAlpha = 1.0f;
            // The text is passed as an argument, so a typed percent sign isn't read as a format.
            font->Print({float(f->x), float(f->y)}, "%s", f->buffer);
        }
        // Cleared even with no font, but only for visible fields: a hidden one keeps the flag
        // until it is shown.
        f->flags &= ~TextEntryField::kChanged;
    }
}
