// Text entry fields: one table over the key handling, the layout tables,
// the prompt, the focus, and the fields drawn on llvmpipe in the local
// team's colour.
#include <string>
#include <vector>

#include "services/TextFixture.h"
#include "net/GameSetup.h"
#include "net/TransportLocal.h"
#include "rules/RtsConfig.h"
#include "services/Language.h"
#include "services/OdfId.h"
#include "ui/TextEntry.h"

namespace {

// The callbacks take no user pointer from these tests, so what they receive is collected in
// file-level vectors. TearDown empties both, since otherwise one test's entries would show up in
// the next test's comparison.
std::vector<std::string> s_entered;
std::vector<int> s_history;
// The text is copied into a std::string during the call, so the later comparison does not depend
// on the field's buffer, which is gone once the field is destroyed.
void Entered(TextEntryField*, const char* text) { s_entered.emplace_back(text); }
void History(TextEntryField*, int direction) { s_history.push_back(direction); }

enum Layout { US, FRENCH, SPANISH, PORTUGUESE };

// Writes all three globals on each call, so at most one layout flag is on. US has no flag of its
// own: it is the state with all three off.
void SetLayout(Layout l) {
    g_bKeyboardFrench = l == FRENCH;
    g_bKeyboardSpanish = l == SPANISH;
    g_bKeyboardPortuguese = l == PORTUGUESE;
}

class TextEntryTest : public TextFixture {
protected:
    void TearDown() override {
        while (TextEntryField* f = TextEntryFirst()) TextEntryDestroy(f);
        SetLayout(US);
        s_entered.clear();
        s_history.clear();
        ResetRtsConfig();
        ItemCacheClear();
        // Set only by the test that needs a session. The global is cleared before the delete so
        // that it does not point at a destroyed transport, and the base class teardown runs last.
        if (m_transport) {
            Transport::SetSessionTransport(nullptr);
            delete m_transport;
        }
        TextFixture::TearDown();
    }
    // The default limit of 100000 is far wider than any text typed here, so width plays no part
    // unless a test asks for it. The new field takes the focus, which TextEntryKey needs before it
    // accepts a code, so a second Make takes it from the first field.
    TextEntryField* Make(uint32_t widthLimit = 100000, uint32_t x = 10, uint32_t y = 10) {
        TextEntryDesc d;
        d.x = x;
        d.y = y;
        d.widthLimit = widthLimit;
        d.enter = &Entered;
        d.history = &History;
        TextEntryField* f = TextEntryCreate(d);
        TextEntrySetVisible(f, true);
        TextEntrySetFocus(f, true);
        return f;
    }
    TransportLocal* m_transport = nullptr;
};

// Or'ed onto a key code to mark shift as held, as in '1' | S.
constexpr uint32_t S = TEXTENTRY_SHIFT;

TEST_F(TextEntryTest, KeysFollowTheTable) {
    StartText(256, 64);
    // One short of kMaxLength (279): as a prompt it leaves room for a single typed character, so
    // 'a' fits and 'b' is dropped although its key still returns 1.
    const std::string long278(278, 'x');
    struct Case {
        const char* what;
        Layout layout;
        std::string prompt;
        uint32_t widthLimit;
        std::vector<uint32_t> codes;
        // Result of the last code alone: 0 for a code not used, 1 for one handled, 2 for enter, 3
        // for escape. Handled does not mean the text changed.
        int lastResult;
        std::string text;  // after the prompt
        // Counts the prompt too. With "> " and "hi" typed it is 2 + 2 = 4.
        int cursor;        // in the whole buffer
        bool focused;
    };
    // To trace a row: with prompt ">", typing 'b' puts the cursor at 2, 194 (home) moves it back
    // to 1, and 'a' goes in there, giving "ab" with the cursor at 2.
    const Case cases[] = {
        {"enter passes the typed text", US, "> ", 100000, {'h', 'i', 13}, 2, "hi", 4, false},
        {"escape", US, "> ", 100000, {'h', 27}, 3, "h", 3, false},
        {"backspace right after the prompt", US, "> ", 100000, {8}, 1, "", 2, true},
        {"backspace deletes before the cursor", US, "", 100000, {'a', 'b', 8}, 1, "a", 1, true},
        {"right at the end stays", US, "", 100000, {'a', 200}, 1, "a", 1, true},
        {"delete at the end deletes nothing", US, "", 100000, {'a', 193}, 1, "a", 1, true},
        {"delete at the cursor", US, "", 100000, {'a', 'b', 201, 193}, 1, "a", 1, true},
        {"left never into the prompt", US, ">", 100000, {'a', 201, 201, 201}, 1, "a", 1, true},
        {"home goes to the prompt's end", US, ">", 100000, {'b', 194, 'a'}, 1, "ab", 2, true},
        {"the French flag makes 2 into code 233", FRENCH, "", 100000, {'2'}, 1, "\xE9", 1, true},
        {"French shift", FRENCH, "", 100000, {',' | S, 'q' | S}, 1, "?Q", 2, true},
        {"shift and 1 give !", US, "", 100000, {'1' | S, '[' | S, 'a' | S}, 1, "!{A", 3, true},
        {"Spanish shift", SPANISH, "", 100000, {'3' | S, '`' | S}, 1, ".\x88", 2, true},
        {"Portuguese tilde", PORTUGUESE, "", 100000, {'~', '~' | S}, 1, "\x98\x88", 2, true},
        {"a code with bit 8 is not used", US, "", 100000, {'a' | 0x100}, 0, "", 0, true},
        {"a code with bit 10 is not used", US, "", 100000, {'a' | 0x400}, 0, "", 0, true},
        {"a zero code is not used", US, "", 100000, {0}, 0, "", 0, true},
        {"a control character is not used", US, "", 100000, {5}, 0, "", 0, true},
        {"keys that do nothing", US, "", 100000, {9, 10, 177, 192, 195, 202, 255}, 1, "", 0, true},
        {"the 279th position", US, long278, 100000, {'a', 'b'}, 1, "a", 279, true},
        {"the width limit", US, "", 30, {'W', 'W', 'W', 'W', 'W', 'W', 'W', 'W'}, 1, "W", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLayout(c.layout);
        TextEntryField* f = Make(c.widthLimit);
        TextEntrySetPrompt(f, c.prompt.c_str());
        // No row expects -1, so a row with no codes would fail instead of passing unnoticed.
        int result = -1;
        for (uint32_t code : c.codes) result = TextEntryKey(f, code);
        EXPECT_EQ(result, c.lastResult);
        if (c.what != std::string("the width limit")) EXPECT_EQ(std::string(f->Text()), c.text);
        // How many letters fit depends on the font, so the width row skips the text comparison and
        // subtracts length - 1. The result is 1 exactly when the cursor stands at the end of the
        // text.
        EXPECT_EQ(f->cursor - (c.what == std::string("the width limit") ? f->length - 1 : 0), c.cursor);
        EXPECT_EQ((f->flags & TextEntryField::kFocus) != 0, c.focused);
        EXPECT_LE(f->length, TextEntryField::kMaxLength);
        // The terminator must hold even at length 279, so the buffer needs at least 280
        // characters.
        EXPECT_EQ(f->buffer[f->length], 0);
        TextEntryDestroy(f);
        SetLayout(US);
    }
    // One row sends code 13, so one entry is expected over the whole table; escape must not reach
    // the enter callback.
    EXPECT_EQ(s_entered, (std::vector<std::string>{"hi"}));
}

TEST_F(TextEntryTest, TheWidthLimitStopsTypingBeforeTheDrawnTextPassesIt) {
    StartText(256, 64);
    TextEntryField* f = Make(40);
    // Each key returns 1, including those refused for width, so the length is what shows where
    // typing stopped.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(TextEntryKey(f, 'W'), 1);
    EXPECT_GT(f->length, 0);
    EXPECT_LT(f->length, 30);
    Vector2 size;
    m_font->MeasureText(&size, f->buffer);
    EXPECT_LE(size.x, 40.0f);
    m_font->MeasureText(&size, (std::string(f->buffer) + "W").c_str());
    EXPECT_GT(size.x, 40.0f) << "one more would pass the limit";
}

TEST_F(TextEntryTest, HistoryKeysCallTheHistoryCallback) {
    TextEntryField* f = Make();
    EXPECT_EQ(TextEntryKey(f, 198), 1);
    EXPECT_EQ(TextEntryKey(f, 199), 1);
    // Code 198 passes direction 1 and code 199 passes 0.
    EXPECT_EQ(s_history, (std::vector<int>{1, 0}));
    f->history = nullptr;
    EXPECT_EQ(TextEntryKey(f, 198), 1);
    TextEntrySetFocus(f, false);
    EXPECT_EQ(TextEntryKey(f, 'a'), 0) << "without the focus";
    EXPECT_EQ(f->length, 0);
}

TEST_F(TextEntryTest, ReplacingThePromptKeepsTheCursorOnItsTypedCharacter) {
    TextEntryField* f = Make();
    TextEntrySetPrompt(f, "To all: ");
    // The cast keeps the code within 0 to 255 even where char is signed.
    for (char c : std::string("hello")) TextEntryKey(f, uint8_t(c));
    TextEntryKey(f, 201);
    TextEntryKey(f, 201);  // before the second "l"
    ASSERT_EQ(f->buffer[f->cursor], 'l');
    TextEntrySetPrompt(f, "> ");
    EXPECT_STREQ(f->buffer, "> hello");
    // The cursor was at 8 + 5 - 2 = 11, three characters into the typed text. The prompt shrinks
    // from 8 to 2, so it moves to 2 + 3 = 5.
    EXPECT_EQ(f->cursor, 2 + 3);
    EXPECT_STREQ(f->Text(), "hello");

    const std::string huge(400, 'p');
    // A prompt that fills the buffer pushes out the typed "hello", leaving Text() empty and the
    // cursor at the prompt's end.
    TextEntrySetPrompt(f, huge.c_str());
    EXPECT_EQ(f->promptLength, TextEntryField::kMaxLength) << "the prompt is cut to 279";
    EXPECT_EQ(f->length, TextEntryField::kMaxLength);
    EXPECT_STREQ(f->Text(), "");
    EXPECT_EQ(f->cursor, f->promptLength);
    EXPECT_EQ(TextEntryKey(f, 'a'), 1);
    EXPECT_EQ(f->length, TextEntryField::kMaxLength) << "nothing fits any more";

    // Clearing removes the prompt as well as the typed text.
    TextEntryClear(f);
    EXPECT_EQ(f->length, 0);
    EXPECT_EQ(f->cursor, 0);
    EXPECT_EQ(f->buffer[0], 0);
}

TEST_F(TextEntryTest, FocusingOneFieldUnfocusesTheOthers) {
    TextEntryField* a = Make();
    TextEntryField* b = Make();
    EXPECT_EQ(TextEntryFirst(), b) << "newest first";
    EXPECT_EQ(TextEntryGetFocused(), b);
    EXPECT_FALSE(a->flags & TextEntryField::kFocus);
    TextEntrySetFocus(a, true);
    EXPECT_EQ(TextEntryGetFocused(), a);
    EXPECT_FALSE(b->flags & TextEntryField::kFocus);
    EXPECT_EQ(TextEntryKey(b, 'x'), 0);
    TextEntryDestroy(a);
    // Destroying the focused field does not hand the focus to the remaining one.
    EXPECT_EQ(TextEntryGetFocused(), nullptr);
    EXPECT_EQ(TextEntryFirst(), b);
}

TEST_F(TextEntryTest, AFieldDrawsInTheLocalTeamsColourOrTheDefaultWhenThatIsBlack) {
    // The file has to exist before the item cache is rebuilt, and the cache before ReadTeamColors
    // looks for it.
    m_tree.Write("odf/other/teamcolor.odf", "green = 0 1 0\nblue = 0 0 1\n");
    StartText(256, 96);
    ItemCacheRebuild();
    ReadTeamColors();
    const int green = TeamColorIndexFromName("green");
    // Index 0 serves as the black colour further down, so green must have another index.
    ASSERT_GT(green, 0);
    ASSERT_EQ(TeamColor(green).y, 1.0f);
    m_transport = new TransportLocal();
    Transport::SetSessionTransport(m_transport);
    m_transport->CreateGameSetup(true, 0, 0);
    GameSetup* setup = m_transport->GetGameSetup();
    setup->SetSlotTypeRaw(0, SetupSlotType::Human);
    setup->GetDetails().m_slots[0].m_color = green;

    TextEntryField* f = Make(100000, 10, 10);
    TextEntrySetPrompt(f, "> ");
    TextEntryKey(f, 'M');
    // The percent sign checks that typed text reaches the font as it is, not as a format string.
    TextEntryKey(f, '%');
    EXPECT_TRUE(f->flags & TextEntryField::kChanged);
    // Made after the typing into the first field, because Make moves the focus here. It is hidden
    // after its own key, so its changed flag is set and must survive the draw.
    TextEntryField* hidden = Make(100000, 10, 60);
    TextEntryKey(hidden, 'M');
    TextEntrySetVisible(hidden, false);
    Begin();
    TextEntryDrawAll();
    EXPECT_FALSE(f->flags & TextEntryField::kChanged) << "cleared when drawn";
    EXPECT_TRUE(hidden->flags & TextEntryField::kChanged) << "a hidden field is not drawn";
    EXPECT_STREQ(Quarn3D_FontTextBuffer(), "> M%");
    const int lh = LineHeight();
    uint32_t p = Brightest(10, 10, 256, 10 + lh);
    // The pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The bounds are
    // loose, so the test does not depend on an exact shade.
    EXPECT_GT((p >> 8) & 0xFF, 150u) << std::hex << p;
    EXPECT_LT((p >> 16) & 0xFF, 60u) << std::hex << p;
    EXPECT_LT(p & 0xFF, 60u) << std::hex << p;
    // Covers the hidden field's place at y 60; the next check covers the rows above the visible
    // field at y 10.
    EXPECT_EQ(LitCount(0, 50, 256, 96), 0);
    EXPECT_EQ(LitCount(0, 0, 256, 9), 0);

    // A black team colour gives the default (white).
    setup->GetDetails().m_slots[0].m_color = 0;
    Dev()->EndScene();
    Begin();
    // Nothing was typed since the last draw, yet the new colour must show, so the colour is looked
    // up at draw time and the field is drawn without its changed flag.
    TextEntryDrawAll();
    p = Brightest(10, 10, 256, 10 + lh);
    EXPECT_GT((p >> 16) & 0xFF, 150u) << std::hex << p;
    EXPECT_GT((p >> 8) & 0xFF, 150u) << std::hex << p;
    EXPECT_GT(p & 0xFF, 150u) << std::hex << p;
}

}  // namespace
