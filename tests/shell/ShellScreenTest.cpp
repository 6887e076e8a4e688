// The old-style shell screens without a device: the font set's heights, the
// "lang.ini" settings (read for language 2 only, sizes held, the face cut),
// the bitmap reader over files of 1, 8, 24 and 32 bits and the files it
// refuses, the bitmap cache, the current-screen chain, the widgets' text
// buffers, and the wait for the lobby's answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../services/OdfTestTree.h"
#include "core/LittleEndian.h"
#include "net/Transport.h"
#include "platform/PlatTime.h"
#include "program/IniText.h"
#include "shell/CommandLineScreens.h"
#include "shell/ShellBitmap.h"
#include "shell/ShellScreen.h"
#include "shell/ShellWidgets.h"
#include "support/LogCapture.h"
#include "support/NetworkLikeTransport.h"

namespace {

// The set holds 8, 10, 12, 14, 16 and 20. Any other height gives 12 and not the nearest one: 9
// does not go to 8 or 10, and 48 does not go to 20.
TEST(ShellFontSet, HeightsOfTheSetSelectTheirFontAndAnyOtherTheTwelvePixelOne) {
    const struct {
        int32_t asked, selected;
    } rows[] = {{8, 8},   {10, 10}, {12, 12}, {13, 12}, {14, 14}, {16, 16},
                {20, 20}, {0, 12},  {-4, 12}, {9, 12},  {48, 12}};
    for (const auto& row : rows) EXPECT_EQ(ShellFontHeightFor(row.asked), row.selected) << row.asked;
}

TEST(ShellHelpers, PointsOnTheEdgeAreOutsideAndOnlyElevenToTwentyArePending) {
    // Left, top, right, bottom. All four comparisons are strict, so the inside runs from 11 to 29
    // across and from 21 to 39 down.
    const ShellRect r{10, 20, 30, 40};
    EXPECT_TRUE(PointInRectExclusive(r, 11, 21));
    EXPECT_TRUE(PointInRectExclusive(r, 29, 39));
    EXPECT_FALSE(PointInRectExclusive(r, 10, 25)) << "left edge";
    EXPECT_FALSE(PointInRectExclusive(r, 30, 25)) << "right edge";
    EXPECT_FALSE(PointInRectExclusive(r, 15, 20)) << "top edge";
    EXPECT_FALSE(PointInRectExclusive(r, 15, 40)) << "bottom edge";
    for (int32_t status = 0; status < 60; ++status)
        EXPECT_EQ(IsTransportStatusPending(status), status >= 11 && status <= 20) << status;
}

// ---- lang.ini ---------------------------------------------------------------------------------

class ShellLangIni : public OdfTestTree {
protected:
    void SetUp() override {
        OdfTestTree::SetUp();
        // A failed ASSERT in the base class returns from that function alone, so without this
        // check the setup would go on with no tree.
        if (HasFatalFailure()) return;
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadConfig = old != nullptr;
        if (old) m_oldConfig = old;
        // The config folder lies inside the test tree, so the registry file that Language writes
        // is the one the program reads.
        setenv("XDG_CONFIG_HOME", (Root() / "config").string().c_str(), 1);
        // The ini text and the font settings outlive a test, so both are cleared before and after;
        // otherwise a later test would see an earlier file.
        ClearIniText();
        ResetShellFontSettings();
    }
    void TearDown() override {
        ResetShellFontSettings();
        ClearIniText();
        if (m_hadConfig)
            setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        OdfTestTree::TearDown();
    }
    // Has to run before LoadShellFontSettings, since the language decides whether lang.ini is read
    // at all.
    void Language(const char* code) {
        Write("config/palisade/registry.cfg", std::string("[Settings]\nProductLanguage=") + code + "\n");
    }
    bool m_hadConfig = false;
    std::string m_oldConfig;
};

TEST_F(ShellLangIni, WithoutLanguageTwoTheFileIsNotRead) {
    Language("en");
    // The file asks for 20 where the default is 14, so a wrong read would change the checked size.
    Write("lang.ini", "[Config]\nShellFont = \"DejaVu Sans\"\nShellFontSize1 = 20\n");
    // The tree is scanned after the files are written, so the lookup can find them.
    Scan();
    LoadShellFontSettings();
    SetDialogFont(nullptr);
    EXPECT_FALSE(GetShellFontSettings().read);
    EXPECT_STREQ(GetShellFontSettings().face, "bkant") << "the face before any reading";
    // Still the default 14 and not the file's 20.
    EXPECT_EQ(GetShellFontSettings().size1, 14);
    EXPECT_EQ(GetDialogFont(), nullptr) << "no font for the dialogs";
}

TEST_F(ShellLangIni, ForLanguageTwoSizesAreHeldAndTheFaceIsCut) {
    Language("ja");
    // Longer than the face field takes: 63 of the 100 characters must remain.
    const std::string longFace(100, 'F');
    Write("lang.ini", "[Config]\nShellFont = " + longFace + "\nShellFontSize1 = 200\nShellFontSize2 = 2\n");
    Scan();
    LogCapture log;
    LoadShellFontSettings();
    SetDialogFont(nullptr);
    const std::string text = log.Finish();
    const ShellFontSettings& s = GetShellFontSettings();
    EXPECT_TRUE(s.read);
    EXPECT_EQ(std::string(s.face), std::string(63, 'F'));
    // Sizes out of range go to the nearest limit and not back to the defaults: 200 becomes 48, and
    // 2 becomes 6 on the next line.
    EXPECT_EQ(s.size1, 48);
    EXPECT_EQ(s.size2, 6);
    EXPECT_NE(text.find("no baked font"), std::string::npos) << "an unknown face falls back, said once:\n"
                                                             << text;
    // The first and the last match lie at the same place, so the message occurs once even though
    // two sizes of the face are asked for.
    EXPECT_EQ(text.find("no baked font"), text.rfind("no baked font"));
}

TEST_F(ShellLangIni, AMissingFileKeepsTheDefaults) {
    Language("ja");
    Scan();
    LoadShellFontSettings();
    const ShellFontSettings& s = GetShellFontSettings();
    // The flag means that reading was due for this language, not that a file was found.
    EXPECT_TRUE(s.read);
    // The face here is the constant, while the test without language 2 sees the face from before
    // any reading.
    EXPECT_STREQ(s.face, kShellFontFace);
    EXPECT_EQ(s.size1, 14);
    EXPECT_EQ(s.size2, 12);
}

// ---- the bitmap reader ------------------------------------------------------------------------

// A bitmap file as the format lays it out; rows given bottom-up, each
// padded as the file wants.
std::string Bmp(int32_t width, int32_t height, uint16_t bits, const std::string& palette,
                const std::string& pixels) {
    // 14 bytes of file header and 40 of info header. The string starts as zeros, so every field
    // not set below, the compression among them, reads as 0.
    std::string s(54, '\0');
    auto* p = reinterpret_cast<uint8_t*>(s.data());
    p[0] = 'B';
    p[1] = 'M';
    LEPutU32(p + 2, uint32_t(54 + palette.size() + pixels.size()));
    LEPutU32(p + 10, 12345);  // a data offset the reader must not use
    LEPutU32(p + 14, 40);
    // Written as signed numbers, so that the tests can make files with negative sides.
    LEPutI32(p + 18, width);
    LEPutI32(p + 22, height);
    p[26] = 1;
    // The bit count is a two-byte field, low byte first.
    p[28] = uint8_t(bits);
    p[29] = uint8_t(bits >> 8);
    return s + palette + pixels;
}

std::string Palette(int entries) {
    std::string s;
    // Each channel follows its own rule, so swapped channels are noticed: entry 1 is blue 1, green
    // 254, red 3. From entry 86 on the red value passes 255 and wraps to one byte.
    for (int i = 0; i < entries; ++i) {
        s += char(i);        // blue
        s += char(255 - i);  // green
        s += char(i * 3);    // red
        s += char(0);
    }
    return s;
}

// Passes the exact size of the string, so the reader's bounds are those of the file made for the
// test.
ShellBitmapRead Read(const std::string& file, ShellDib& out) {
    return ReadShellDib(reinterpret_cast<const uint8_t*>(file.data()), file.size(), out);
}

TEST(ShellBitmapReader, FilesOfOneEightTwentyFourAndThirtyTwoBitsReadAsTheFormatSays) {
    // 1 bit, 9 x 2: rows of 4 bytes; the two colours kept.
    {
        ShellDib dib;
        // Nine pixels need two bytes, padded to four. 0x80 sets the highest bit, which is the
        // leftmost pixel, so the second byte holds pixel 9 alone. The explicit lengths keep the
        // zero bytes, where a plain literal would end at the first.
        const std::string pixels = std::string("\x80\x80\0\0", 4) + std::string("\x7F\x00\0\0", 4);
        ASSERT_EQ(Read(Bmp(9, 2, 1, Palette(2), pixels), dib), ShellBitmapRead::Ok);
        EXPECT_EQ(dib.header.bitCount, 1);
        EXPECT_EQ(dib.RowBytes(), 4u);
        EXPECT_EQ(dib.paletteIndices, (std::vector<uint16_t>{0, 1}));
        const std::vector<uint32_t> argb = ShellDibToArgb(dib);
        ASSERT_EQ(argb.size(), 18u);
        // Top row is the file's last: 0x7F -> first pixel index 0, then 1.
        EXPECT_EQ(argb[0], 0xFF00FF00u) << "index 0: red 0, green 255, blue 0";
        // Entry 1 is red 3, green 254, blue 1, which gives 0xFF03FE01 with full alpha.
        EXPECT_EQ(argb[1], 0xFF03FE01u) << "index 1";
        // Index 9 is the first pixel of the second output row. It comes from the file's first row,
        // because files store the bottom row first and the conversion turns them over.
        EXPECT_EQ(argb[9], 0xFF03FE01u) << "bottom row starts with a set bit";
    }
    // 8 bits, 3 x 2: stored as 24 bits in rows of 12 bytes.
    {
        ShellDib dib;
        const std::string pixels = std::string("\x01\x02\x03\0", 4) + std::string("\x04\x05\x06\0", 4);
        ASSERT_EQ(Read(Bmp(3, 2, 8, Palette(256), pixels), dib), ShellBitmapRead::Ok);
        EXPECT_EQ(dib.header.bitCount, 24) << "converted to 24 bits";
        // Three pixels of three bytes make 9, rounded up to the next multiple of four.
        EXPECT_EQ(dib.RowBytes(), 12u);
        ASSERT_EQ(dib.pixels.size(), 24u);
        EXPECT_EQ(dib.pixels[0], 1) << "blue of entry 1";
        EXPECT_EQ(dib.pixels[1], 254) << "green of entry 1";
        EXPECT_EQ(dib.pixels[2], 3) << "red of entry 1";
        // The offset is one row of 12 bytes plus two pixels of 3. The DIB keeps the file's
        // bottom-up order, so this is the file's second row.
        EXPECT_EQ(dib.pixels[12 + 6], 6) << "second row, third pixel: entry 6's blue";
        EXPECT_EQ(dib.paletteIndices.size(), 256u);
    }
    // 24 bits, 2 x 1 with magenta: rows of 8 bytes; magenta is transparent.
    {
        ShellDib dib;
        // Two pixels take 6 bytes and two more pad the row to 8. The bytes run blue, green, red,
        // so 10 20 30 becomes 0xFF302010.
        const std::string pixels("\xFF\x00\xFF\x10\x20\x30\0\0", 8);
        ASSERT_EQ(Read(Bmp(2, 1, 24, "", pixels), dib), ShellBitmapRead::Ok);
        EXPECT_EQ(dib.RowBytes(), 8u);
        const std::vector<uint32_t> argb = ShellDibToArgb(dib);
        EXPECT_EQ(argb, (std::vector<uint32_t>{0u, 0xFF302010u}));
        // With false as the second argument the magenta pixel stays opaque; the conversion makes
        // it transparent, not the reader.
        EXPECT_EQ(ShellDibToArgb(dib, false)[0], 0xFFFF00FFu) << "the DIB itself keeps its colour";
    }
    // 32 bits: four bytes a pixel, kept.
    {
        ShellDib dib;
        const std::string pixels("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
        ASSERT_EQ(Read(Bmp(1, 2, 32, "", pixels), dib), ShellBitmapRead::Ok);
        EXPECT_EQ(dib.header.bitCount, 32);
        EXPECT_EQ(dib.RowBytes(), 4u);
        // The fourth byte of each pixel, 04 and 08, is not used as alpha: both results are opaque.
        // The file's second row comes out first.
        EXPECT_EQ(ShellDibToArgb(dib), (std::vector<uint32_t>{0xFF070605u, 0xFF030201u}));
    }
}

TEST(ShellBitmapReader, BadFilesAreRefused) {
    // One row of four 24-bit pixels, 12 bytes, which needs no padding.
    const std::string row24(12, '\x40');
    const struct {
        const char* rule;
        std::string file;
        ShellBitmapRead result;
    } rows[] = {
        {"4 bits is an illegal bit count", Bmp(2, 2, 4, Palette(16), std::string(8, '\0')),
         ShellBitmapRead::IllegalBpp},
        {"16 bits likewise", Bmp(2, 2, 16, "", std::string(8, '\0')), ShellBitmapRead::IllegalBpp},
        {"53 bytes are too few", Bmp(1, 1, 24, "", "").substr(0, 53), ShellBitmapRead::ReadError},
        {"rows past the file", Bmp(4, 4, 24, "", row24 + row24 + row24), ShellBitmapRead::ReadError},
        {"a palette past the file", Bmp(1, 1, 8, Palette(100), ""), ShellBitmapRead::ReadError},
        {"a negative height", Bmp(4, -1, 24, "", row24), ShellBitmapRead::ReadError},
        {"a width of 0", Bmp(0, 1, 24, "", row24), ShellBitmapRead::ReadError},
        {"a negative width", Bmp(-4, 1, 24, "", row24), ShellBitmapRead::ReadError},
        {"sides that would overflow", Bmp(0x7FFFFFFF, 0x7FFFFFFF, 32, "", row24), ShellBitmapRead::ReadError},
        {"no file", "", ShellBitmapRead::ReadError},
    };
    // Two sizes worked out: 4 x 4 at 24 bits needs 48 bytes and the file has 36, and 8 bits needs
    // a palette of 256 entries where the file has 100. For the sides of 0x7FFFFFFF the product
    // must be refused and not wrapped to a small size.
    for (const auto& row : rows) {
        ShellDib dib;
        // A marker value: a refused file must leave the caller's DIB as it was, header included.
        dib.header.width = 99;
        EXPECT_EQ(Read(row.file, dib), row.result) << row.rule;
        EXPECT_EQ(dib.header.width, 99) << row.rule << ": nothing written";
    }
}

class ShellBitmapFiles : public OdfTestTree {};

TEST_F(ShellBitmapFiles, UnreadableFilesGiveTheBlackPlaceholderAndTheWarning) {
    const std::string row24(12, '\x40');
    Write("bitmaps/four.bmp", Bmp(2, 2, 4, Palette(16), std::string(8, '\0')));
    Write("bitmaps/short.bmp", Bmp(4, 4, 24, "", row24));
    Write("bitmaps/upside.bmp", Bmp(4, -1, 24, "", row24));
    Write("bitmaps/good.bmp", Bmp(4, 1, 24, "", row24));
    Scan();
    const struct {
        const char* path;
        // Only the 4-bit file gives the extra text about its bit count; the short, the upside-down
        // and the missing file share the general warning.
        bool illegal;
    } rows[] = {{"bitmaps\\four.bmp", true},
                {"bitmaps\\short.bmp", false},
                {"bitmaps\\upside.bmp", false},
                {"bitmaps\\missing.bmp", false}};
    for (const auto& row : rows) {
        // A new capture for each row, finished before the checks, so that one file's warning
        // cannot satisfy the next.
        LogCapture log;
        ShellBitmap bitmap(row.path, 5, 7);
        const std::string text = log.Finish();
        EXPECT_TRUE(bitmap.WasReadError()) << row.path;
        const ShellDib& dib = bitmap.GetDib();
        EXPECT_EQ(dib.header.width, 16) << row.path;
        EXPECT_EQ(dib.header.height, 16) << row.path;
        EXPECT_EQ(dib.header.bitCount, 24) << row.path;
        EXPECT_EQ(dib.header.xPelsPerMeter, 2834) << row.path;
        // The placeholder's rows are 16 * 3 = 48 bytes, already a multiple of four, and there are
        // 16 of them.
        EXPECT_EQ(dib.pixels, std::vector<uint8_t>(48 * 16, 0)) << row.path << ": black";
        // The far edges come from the placeholder's size: 5 + 16 = 21 across and 7 + 16 = 23 down.
        EXPECT_EQ(bitmap.m_right, 21) << row.path;
        EXPECT_EQ(bitmap.m_bottom, 23) << row.path;
        EXPECT_NE(text.find("(ShellBitmap Class) Bitmap Read Error!"), std::string::npos) << row.path << text;
        // Comparing the two truth values checks both directions: the text must be there for the
        // 4-bit file and absent for the others.
        EXPECT_EQ(text.find("illegal bpp") != std::string::npos, row.illegal) << row.path << text;
        EXPECT_EQ(text.find("FATAL"), std::string::npos) << row.path << ": the program goes on";
    }
    ShellBitmap good("bitmaps\\GOOD.BMP", 0, 0);
    EXPECT_FALSE(good.WasReadError()) << "found without regard to case";
    EXPECT_EQ(good.m_right, 4);
}

TEST_F(ShellBitmapFiles, TwoBitmapsOfOnePathShareOnePictureUntilBothAreReleased) {
    Write("bitmaps/sharedbuttons/a.bmp", Bmp(1, 1, 24, "", std::string(4, '\x20')));
    Scan();
    // The cache is shared by the whole program and may hold entries already, so the test checks
    // differences from this count.
    const int32_t before = GetCachedBitmapCount();
    // Made with new, so the test decides the moment each reference is dropped.
    auto* first = new ShellBitmap("bitmaps\\sharedbuttons\\a.bmp", 0, 0);
    // Other slashes and another case, yet the same file: the cache has to bring both spellings to
    // one key.
    auto* second = new ShellBitmap("bitmaps/SharedButtons/A.bmp", 10, 10);
    ASSERT_NE(first->GetCached(), nullptr);
    EXPECT_EQ(first->GetCached(), second->GetCached());
    EXPECT_EQ(first->GetPicture(), second->GetPicture());
    EXPECT_EQ(first->GetCached()->references, 2);
    EXPECT_EQ(GetCachedBitmapCount(), before + 1);
    delete first;
    EXPECT_EQ(GetCachedBitmapCount(), before + 1) << "the second still holds it";
    // The picture is still reached through the second bitmap, so deleting the first must lower the
    // count and free nothing.
    EXPECT_EQ(second->GetCached()->references, 1);
    delete second;
    EXPECT_EQ(GetCachedBitmapCount(), before);
    // Neither null nor an empty path makes an entry.
    EXPECT_EQ(GetCachedBitmap(nullptr), nullptr);
    EXPECT_EQ(GetCachedBitmap(""), nullptr);
}

// ---- screens and widgets ----------------------------------------------------------------------

TEST(ShellScreens, DestroyingAScreenRestoresTheOneBefore) {
    // Another screen may exist already, so the chain is checked back to this one and not to null.
    Shell::Screen* before = Shell::Screen::GetCurrent();
    auto* a = new Shell::Screen("a.bmp");
    EXPECT_EQ(Shell::Screen::GetCurrent(), a);
    auto* b = new Shell::Screen("b.bmp");
    EXPECT_EQ(Shell::Screen::GetCurrent(), b);
    EXPECT_EQ(b->GetPreviousScreen(), a);
    // The newest screen goes first. Each destructor makes its predecessor current, so the order of
    // deletion has to be the reverse of creation.
    delete b;
    EXPECT_EQ(Shell::Screen::GetCurrent(), a);
    delete a;
    EXPECT_EQ(Shell::Screen::GetCurrent(), before);
    // A dialog needs a current screen, so the refusal can be checked just when none was there
    // before this test.
    if (!before) {
        EXPECT_EQ(RunScreenDialog(nullptr, nullptr, 1), -1) << "no screen, no dialog";
    }
}

TEST(ShellScreens, TheColourHooksGiveTheirColours) {
    Shell::Screen screen("");
    ShellDc dc;
    EXPECT_EQ(screen.OnColourStatic(dc), SHELL_BRUSH_BLACK);
    EXPECT_EQ(dc.textColour, ShellRgb(255, 0, 0));
    // Static texts are painted on solid black, while the edit and list box hooks ask for a
    // transparent background.
    EXPECT_FALSE(dc.transparentBackground);
    EXPECT_EQ(dc.backgroundColour, ShellRgb(0, 0, 0));
    ShellDc edit;
    EXPECT_EQ(screen.OnColourEdit(edit), SHELL_BRUSH_BLACK);
    EXPECT_EQ(edit.textColour, ShellRgb(255, 0, 0));
    EXPECT_TRUE(edit.transparentBackground);
    ShellDc list;
    EXPECT_EQ(screen.OnColourListBox(list), SHELL_BRUSH_BLACK);
    EXPECT_TRUE(list.transparentBackground);
    EXPECT_EQ(screen.OnColourDialog(dc), SHELL_BRUSH_BLACK);
}

TEST(ShellWidgetTexts, TextsLongerThanTheBuffersAreCut) {
    // Longer than each buffer tested here, so every text below has to be cut.
    const std::string longText(3000, 'x');
    TextLabel label(nullptr, longText.c_str(), 0, 0, 10, 10, 0);
    EXPECT_EQ(std::string(label.GetText()).size(), 1023u);
    EXPECT_EQ(label.GetFormat(), kLabelCentred) << "format 0 is centred";
    label.SetText(longText.c_str());
    // SetText must cut in the same way as the constructor.
    EXPECT_EQ(std::string(label.GetText()).size(), 1023u);
    ShellButton button(nullptr, 1, nullptr, nullptr, nullptr, 0, 0, 10, 10, true, longText.c_str());
    EXPECT_EQ(std::string(button.GetText()).size(), 127u);
    button.SetSounds(longText.c_str(), longText.c_str());
    EXPECT_EQ(std::string(button.GetHighlightSound()).size(), 63u);
    EXPECT_EQ(std::string(button.GetPressSound()).size(), 63u);
    // A cut never leaves half a character.
    std::string accents;
    // Each of these characters takes two bytes in UTF-8, 200 bytes in all. The limit of 127 would
    // split the 64th, so the cut falls back to 126 bytes, which is 63 whole characters.
    for (int i = 0; i < 100; ++i) accents += "\xC3\xA9";
    ShellButton accented(nullptr, 1, nullptr, nullptr, nullptr, 0, 0, 10, 10, true, accents.c_str());
    EXPECT_EQ(std::string(accented.GetText()).size(), 126u);
    EXPECT_NE(button.GetStatePicture(ShellButton::STATE_NORMAL), nullptr) << "a white picture without a file";
}

TEST(ShellWidgetStates, DisabledOrUnclickableButtonsKeepTheirState) {
    ShellButton button(nullptr, 1, nullptr, nullptr, nullptr, 10, 10, 100, 20, true, "NULL");
    // The last two numbers of the position are width and height: the button covers 10 to 110
    // across and 10 to 30 down, so (50, 20) is inside.
    EXPECT_TRUE(button.HitTest(50, 20));
    EXPECT_FALSE(button.HitTest(10, 20)) << "the edge is outside";
    EXPECT_TRUE(button.SetState(ShellButton::STATE_HIGHLIGHTED));
    // The result tells whether the state changed, so setting the same state twice gives false the
    // second time.
    EXPECT_FALSE(button.SetState(ShellButton::STATE_HIGHLIGHTED)) << "the same state again";
    EXPECT_FALSE(button.SetState(3)) << "no such state";
    EXPECT_FALSE(button.SetState(ShellButton::STATE_PRESSED, false, true))
        << "a capture is needed and none exists";
    // False says that nothing was erased, not that the call was refused: the next two checks show
    // that the button is disabled.
    EXPECT_FALSE(button.Disable(true)) << "without a capture nothing is erased";
    EXPECT_FALSE(button.SetState(ShellButton::STATE_NORMAL));
    EXPECT_FALSE(button.HitTest(50, 20));
    // Enabled again first, so that the refusals below come from SetClickable alone.
    button.Enable(false);
    button.SetClickable(false);
    EXPECT_FALSE(button.SetState(ShellButton::STATE_NORMAL));
    EXPECT_FALSE(button.OnLeftButtonDown(50, 20));
}

// ---- the lobby wait ---------------------------------------------------------------------------

// A lobby that answers with the next kind of its script at each service.
class ScriptedLobby : public NetworkLikeTransport {
public:
    // An empty script is allowed: such a lobby counts its services and sets no outcome.
    explicit ScriptedLobby(std::vector<int32_t> kinds) : m_kinds(std::move(kinds)) {}
    void Service() override {
        ++services;
        // Past the end of the script the last outcome stays in place, so a script of one pending
        // kind stays pending for good.
        if (m_next < m_kinds.size()) {
            SessionOutcome outcome;
            outcome.Set(m_kinds[m_next++], "", "");
            SetOutcome(outcome);
        }
    }
    int services = 0;

private:
    std::vector<int32_t> m_kinds;
    size_t m_next = 0;
};

// A pending kind keeps the wait going, and the first other kind ends it, as success or as failure.
// With {15, 12, 4} the third service brings 4, so three services are counted; {13, 46} ends as a
// failure after two.
TEST(ShellLobbyWait, TheWaitEndsOnTheFirstKindOutsideElevenToTwenty) {
    const struct {
        const char* rule;
        std::vector<int32_t> kinds;
        bool result;
        int services;
    } rows[] = {
        {"connected after two tries", {15, 12, 4}, true, 3},
        {"in a set-up session", {11, 8}, true, 2},
        {"a failure code", {13, 46}, false, 2},
        {"kind 9 is no success", {9}, false, 1},
        {"made at once", {2}, true, 1},
    };
    for (const auto& row : rows) {
        auto* lobby = new ScriptedLobby(row.kinds);
        Transport::SetSessionTransport(lobby);
        EXPECT_EQ(WaitForTransportStatus(), row.result) << row.rule;
        EXPECT_EQ(lobby->services, row.services) << row.rule << ": one service a frame";
        // The lobby is taken out of the global before it is deleted, so the global does not point
        // at freed memory. This also leaves no transport for the last check.
        Transport::SetSessionTransport(nullptr);
        delete lobby;
    }
    EXPECT_FALSE(WaitForTransportStatus()) << "no transport";
}

TEST(ShellLobbyWait, ALobbyThatNeverAnswersIsGivenUpAtTheLimit) {
    // The limit is a global setting, so it is saved here and put back at the end for the tests
    // that follow.
    const int saved = cfg_lobbyWaitTimeoutMs;
    cfg_lobbyWaitTimeoutMs = 80;
    // One pending kind that stays in place after the first service, so that the time limit alone
    // can end the wait.
    auto* lobby = new ScriptedLobby({15});
    Transport::SetSessionTransport(lobby);
    LogCapture log;
    EXPECT_FALSE(WaitForTransportStatus());
    const std::string text = log.Finish();
    Transport::SetSessionTransport(nullptr);
    EXPECT_GE(lobby->services, 2) << "polled each frame until the limit";
    // 80 services in 80 ms would be one each millisecond; a wait that lets a frame pass between
    // polls stays well below that.
    EXPECT_LT(lobby->services, 80) << "frames, not a busy loop";
    EXPECT_NE(text.find("no answer in 80 ms"), std::string::npos) << text;
    delete lobby;
    cfg_lobbyWaitTimeoutMs = saved;
}

}  // namespace

namespace {

// ---- the modal dialog without a device ----------------------------------------------------------

// Ends itself at its third timer tick; with a lobby wait at the first.
class TimedScreen : public Shell::Screen {
public:
    TimedScreen() : Shell::Screen("") {}
    void OnInit(plat::WindowHandle) override { ++inits; }
    void OnTimer() override {
        // The time of each tick is kept so that the test can measure the gaps between them.
        ticks.push_back(plat::GetTickCount());
        if (waitAtFirstTick && ticks.size() == 1) {
            // The frames drawn inside the wait are the difference of the shared counter before and
            // after it, since the wait runs the dialog's frames itself.
            framesBeforeWait = s_frames;
            waited = WaitForTransportStatus();
            framesInWait = s_frames - framesBeforeWait;
        }
        // The 5 passed here is what RunScreenDialog must return.
        if (ticks.size() == 3) EndDialog(GetWindow(), 5);
    }
    void OnDestroy() override { destroyed = true; }
    // Static, because the frame hook takes a plain function and a pointer; that is also why the
    // counter is a static member.
    static void CountFrame(int32_t, void*) { ++s_frames; }

    int inits = 0;
    bool destroyed = false;
    bool waitAtFirstTick = false, waited = false;
    int framesBeforeWait = 0, framesInWait = 0;
    std::vector<uint32_t> ticks;
    static int s_frames;
};
int TimedScreen::s_frames = 0;

TEST(ShellDialog, TheTimerTicksEveryHundredMillisecondsAfterTheTransportsServiceUntilEndDialog) {
    // The empty script leaves the status alone; this lobby is here to count services.
    auto* lobby = new ScriptedLobby({});
    Transport::SetSessionTransport(lobby);
    // The counter outlives each screen, so both dialog tests start it at 0.
    TimedScreen::s_frames = 0;
    SetScreenDialogFrameHook(&TimedScreen::CountFrame, nullptr);
    intptr_t result = 0;
    {
        TimedScreen screen;
        result = RunScreenDialog(nullptr, nullptr, 1);
        EXPECT_EQ(screen.inits, 1);
        EXPECT_TRUE(screen.destroyed);
        ASSERT_EQ(screen.ticks.size(), 3u);
        // The subtraction is unsigned, so the gap is right even if the tick count wraps between
        // the two ticks.
        EXPECT_GE(screen.ticks[1] - screen.ticks[0], 100u);
        EXPECT_GE(screen.ticks[2] - screen.ticks[1], 100u);
        EXPECT_EQ(screen.GetBackground(), nullptr) << "the background goes with the dialog";
    }
    SetScreenDialogFrameHook(nullptr, nullptr);
    EXPECT_EQ(result, 5);
    // Three services for three ticks, although more than six frames ran: the service belongs to
    // the timer and not to the frame.
    EXPECT_EQ(lobby->services, 3) << "the transport's service before each tick";
    EXPECT_GT(TimedScreen::s_frames, 6) << "frames run between the ticks";
    EXPECT_FALSE(Shell::HasBackgroundCapture());
    Transport::SetSessionTransport(nullptr);
    delete lobby;
}

TEST(ShellDialog, AWaitInsideTheTimerPollsOncePerFrameAndTheTimerWaitsForIt) {
    // The first 15 is taken by the service before the tick. The wait then polls four times, for
    // 15, 15, 15 and 4, with three frames between those polls.
    auto* lobby = new ScriptedLobby({15, 15, 15, 15, 4});
    Transport::SetSessionTransport(lobby);
    TimedScreen::s_frames = 0;
    SetScreenDialogFrameHook(&TimedScreen::CountFrame, nullptr);
    {
        TimedScreen screen;
        screen.waitAtFirstTick = true;
        EXPECT_EQ(RunScreenDialog(nullptr, nullptr, 1), 5);
        EXPECT_TRUE(screen.waited);
        // The timer's service, then one per poll: the answer came at the fifth.
        EXPECT_EQ(screen.framesInWait, 3) << "a frame between each poll";
        // The tick that waited counts as one, and the timer goes on afterwards to the third tick,
        // which ends the dialog.
        ASSERT_EQ(screen.ticks.size(), 3u);
    }
    SetScreenDialogFrameHook(nullptr, nullptr);
    Transport::SetSessionTransport(nullptr);
    delete lobby;
}

// Valid files with random bytes changed: the reader refuses or reads, and
// what it reads converts whole.
TEST(ShellBitmapReader, DamagedFilesNeverReadOutsideTheirBytes) {
    // One valid file for each accepted bit count, so the damage reaches every path of the reader.
    const std::string seeds[] = {
        Bmp(9, 2, 1, Palette(2), std::string(8, '\x55')), Bmp(3, 2, 8, Palette(256), std::string(8, '\x07')),
        Bmp(2, 2, 24, "", std::string(16, '\x33')), Bmp(1, 2, 32, "", std::string(8, '\x44'))};
    // A fixed start value gives the same files on each run, so a failure can be repeated.
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a short cycle, so the lowest eight are
        // dropped.
        return state >> 8;
    };
    int read = 0;
    for (int i = 0; i < 4000; ++i) {
        std::string file = seeds[i % 4];
        const int changes = 1 + int(next() % 4);
        for (int c = 0; c < changes; ++c) file[next() % file.size()] = char(next());
        // About one file in five is also cut short. The new size is below the old one and may be
        // 0. The cut comes after the changes, so the remainder by file.size() above does not
        // divide by zero.
        if (next() % 5 == 0) file.resize(next() % file.size());
        ShellDib dib;
        if (Read(file, dib) != ShellBitmapRead::Ok) continue;
        ++read;
        // The sides are widened before they are multiplied, so a large accepted size cannot
        // overflow the 32-bit type.
        ASSERT_EQ(ShellDibToArgb(dib).size(), size_t(dib.header.width) * size_t(dib.header.height));
        ASSERT_GE(dib.pixels.size(), dib.RowBytes() * size_t(dib.header.height));
    }
    // Guards the test itself: if nearly all files were refused, the checks in the loop would
    // hardly run.
    EXPECT_GT(read, 100) << "most changes leave a readable file";
}

}  // namespace

TEST(CommandLineScreens, FailureTextsAndTheDefaultGameName) {
    const struct {
        int32_t status;
        const char* key;
    } cases[] = {{46, "bad_password"},  {47, "username_in_use"}, {48, "bad_ping"},  {49, "bad_crc"},
                 {50, "locked"},        {51, "launched"},        {52, "abandoned"}, {53, "full"},
                 {54, "no_connection"}, {55, "host_lost"},       {56, "host_quit"}, {24, "no_connection"},
                 {0, "no_connection"}};
    // 46 to 56 are the failure codes with an entry here, and 54 is a lost connection by itself. 24
    // and 0 have no text of their own and fall back to the same key.
    for (const auto& c : cases) EXPECT_STREQ(CommandLineFailureKey(c.status), c.key) << c.status;
    const CommandLineIdentity ann{LStr("Ann"), LStr(""), LStr("")};
    // An empty game name is replaced by one made from the player's name. Both temporaries live
    // until the end of the full expression, so the two text pointers are still valid when they are
    // compared.
    EXPECT_STREQ(CommandLineHostScreen("", "", ann, false).GetGameName(), MakeDefaultGameName("Ann").c_str());
    // A name that was given is kept as it is, and the player's name plays no part.
    EXPECT_STREQ(CommandLineHostScreen("Duel", "", ann, true).GetGameName(), "Duel");
}
