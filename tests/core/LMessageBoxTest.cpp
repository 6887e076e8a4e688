/*
 * Tests the message box layer at two points where a function can be swapped: the box function that
 * Show calls between its callbacks, and the show function that receives the title and buttons from
 * DialogBox. A recorder at either point writes what it was given into file-level state, which the
 * test then compares. The callbacks stay registered for the whole run, and SetUp clears their
 * event list so that a test sees its own events. The fixture puts back the box function after each
 * test, but a test that sets the show function has to reset it itself.
 */
#include "core/LMessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/PlatMessageBox.h"

namespace {

// Callbacks and RecordingBox share this one list, so its order shows what ran before what.
std::vector<std::string> s_events;

// Callbacks are registered for good; these record what happens around each box.
class RecordingCallback : public LMessageBox::Callback {
public:
    explicit RecordingCallback(const char* name) : m_name(name) {}
    void BeforeMessageBox() override { s_events.push_back(std::string("before ") + m_name); }
    void AfterMessageBox() override { s_events.push_back(std::string("after ") + m_name); }

private:
    const char* m_name;
};
// Objects at namespace scope are constructed in the order they are defined here, which makes
// "first" register before "second". Swapping the two lines would break the expected event order.
RecordingCallback s_first("first");
RecordingCallback s_second("second");

// The result 3 differs from the 0 that Show gives without a box function, so a test can tell that
// the box's answer was passed on.
int RecordingBox(const char* text, const char* caption, int kind, void*) {
    s_events.push_back(std::string("box ") + caption + " " + text + " " + std::to_string(kind));
    return 3;
}

class LMessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);  // never block on a real box
        m_saved = LMessageBox::GetBoxFunction();
        s_events.clear();
    }
    void TearDown() override { LMessageBox::SetBoxFunction(m_saved); }
    LMessageBox::BoxFunction m_saved = nullptr;
};

TEST_F(LMessageBoxTest, TheProgramsDialogIsInstalledByDefault) {
    // SetUp read this value before the test could change it. It is still the default because
    // TearDown restores it after each test.
    EXPECT_EQ(m_saved, &LMessageBox::DialogBox);
}

TEST_F(LMessageBoxTest, ShowRunsCallbacksAroundTheBoxInRegistrationOrder) {
    LMessageBox::SetBoxFunction(&RecordingBox);
    EXPECT_EQ(LMessageBox::Show("text", "cap", 4, nullptr), 3);
    EXPECT_EQ(s_events, (std::vector<std::string>{"before first", "before second", "box cap text 4",
                                                  "after first", "after second"}));

    // Without a box function the callbacks still run in pairs, and Show answers 0.
    s_events.clear();
    LMessageBox::SetBoxFunction(nullptr);
    EXPECT_EQ(LMessageBox::Show("text", "cap", 4, nullptr), 0);
    EXPECT_EQ(s_events,
              (std::vector<std::string>{"before first", "before second", "after first", "after second"}));
}

// Kinds 2, 3 and 4 have dialogs of their own; 0, 1 and the unknown 99 all end at dialog 403 with a
// single button. The vectors are compared whole, so button order counts too.
TEST_F(LMessageBoxTest, DialogByKind) {
    struct {
        int kind;
        int dialog;
        std::vector<int> ids;
    } cases[] = {
        {4, 401, {3001, 3000, 3002, 3004}},
        {2, 402, {3002, 3004}},
        {3, 404, {3001, 3000, 3002}},
        {1, 403, {3001}},
        {0, 403, {3001}},
        {99, 403, {3001}},
    };
    for (const auto& c : cases) {
        const LMessageBox::Button* buttons = nullptr;
        int count = 0;
        EXPECT_EQ(LMessageBox::DialogForKind(c.kind, &buttons, &count), c.dialog) << c.kind;
        std::vector<int> ids;
        for (int i = 0; i < count; ++i) ids.push_back(buttons[i].id);
        EXPECT_EQ(ids, c.ids) << c.kind;
    }
}

// Four ids are translated, and others come back unchanged, such as 3003 and -1. An id of 0
// therefore gives the same result as button 3001.
TEST_F(LMessageBoxTest, ControlIdsMapToResults) {
    const int cases[][2] = {{3000, 1}, {3001, 0}, {3002, 2}, {3004, 3}, {3003, 3003}, {-1, -1}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(LMessageBox::MapControlId(c[0]), c[1]) << c[0];
}

TEST_F(LMessageBoxTest, LongTextIsCutWithDoubledLineBreaks) {
    std::string text;
    // Every 50th character is a line break, so 50 characters of input take 51 in the output once
    // the carriage return is added.
    for (int i = 0; i < 5000; ++i) text += (i % 50 == 49) ? '\n' : 'x';
    static char out[LMessageBox::kTextBufferSize];
    const int n = LMessageBox::PrepareText(text.c_str(), out, sizeof(out));
    // A line break takes two bytes and must not be split, so the cut may fall one byte short of
    // the limit: 4093 and 4094 both pass.
    EXPECT_GT(n, 4092);
    EXPECT_LE(n, 4094);
    EXPECT_EQ(static_cast<int>(strlen(out)), n);
    std::string shown(out);
    // The text starts with 49 letters, so the first break is found at index 50 and at - 1 stays in
    // range.
    for (size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at + 1))
        EXPECT_EQ(shown[at - 1], '\r') << at;
    // Remove the carriage returns and the start of the text comes back.
    std::string plain;
    for (char c : shown)
        if (c != '\r') plain += c;
    // The end of the text was cut, so only as much of the source as came through is compared.
    EXPECT_EQ(plain, text.substr(0, plain.size()));

    // A line break at the very end still fits with its terminator.
    std::string breaks(3000, '\n');
    // 3000 breaks would need 6000 bytes. 2047 whole pairs make 4094, which puts the last '\n' at
    // index 4093.
    const int m = LMessageBox::PrepareText(breaks.c_str(), out, sizeof(out));
    EXPECT_EQ(m, 4094);
    EXPECT_EQ(out[4093], '\n');
}

TEST_F(LMessageBoxTest, HeadlessDialogAnswersWithItsDefaultButton) {
    struct {
        int kind;
        int result;
    } cases[] = {{1, LMessageBox::RESULT_OK},
                 {2, LMessageBox::RESULT_DEBUG},
                 {3, LMessageBox::RESULT_CONTINUE},
                 {4, LMessageBox::RESULT_CONTINUE}};
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(LMessageBox::Show("line one\nline two", "Caption", c.kind, nullptr), c.result);
        // This also ends the capture. gtest allows one stderr capture at a time, so it must happen
        // before the next pass starts another.
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Vantrell: Palisade: Caption"), std::string::npos) << err;
        EXPECT_NE(err.find("line one\nline two"), std::string::npos) << err;  // no stray '\r'
        EXPECT_EQ(err.find('\r'), std::string::npos);
    }
    ::testing::internal::CaptureStderr();
    LMessageBox::Show("t", "c", 4, nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Labels are printed in button order and without the ampersand that texts such as "&Continue"
    // carry.
    EXPECT_NE(err.find("[buttons: Continue Ignore Debug Quit; answered: Continue]"), std::string::npos)
        << err;
}

// Carries data both ways: answer is set by the test before the call, the other fields are filled
// in by RecordShown.
struct ShownBox {
    std::string title;
    std::vector<int> ids;
    std::string defaultText;
    int answer = 0;
};
ShownBox s_box;
int RecordShown(const char* title, const char*, const plat::MessageBoxButton* buttons, int count) {
    s_box.title = title;
    s_box.ids.clear();
    for (int i = 0; i < count; ++i) {
        s_box.ids.push_back(buttons[i].id);
        if (buttons[i].isDefault) s_box.defaultText = buttons[i].text;
    }
    return s_box.answer;
}

TEST_F(LMessageBoxTest, DialogShowsButtonsByKindAndMapsTheAnswer) {
    LMessageBox::SetShowFunction(&RecordShown);
    struct Case {
        int kind;
        std::vector<int> ids;
        const char* defaultText;
    };
    const Case kinds[] = {
        {0, {3001}, "OK"},
        {1, {3001}, "OK"},
        {2, {3002, 3004}, "&Debug"},
        {3, {3001, 3000, 3002}, "&Continue"},
        {4, {3001, 3000, 3002, 3004}, "&Continue"},
        {9, {3001}, "OK"},
    };
    for (const Case& c : kinds) {
        SCOPED_TRACE(c.kind);
        s_box.answer = 3001;
        EXPECT_EQ(LMessageBox::DialogBox("text", "Caption", c.kind, nullptr), 0);
        EXPECT_EQ(s_box.ids, c.ids);
        EXPECT_EQ(s_box.defaultText, c.defaultText);
        EXPECT_EQ(s_box.title, "Vantrell: Palisade: Caption");
    }
    // The kind stays at 4 while the answer varies, which shows that DialogBox maps ids as
    // MapControlId does, passing on unlisted ones such as 77.
    const std::pair<int, int> results[] = {{3000, 1}, {3001, 0}, {3002, 2}, {3004, 3}, {-1, -1}, {77, 77}};
    for (const auto& [id, result] : results) {
        s_box.answer = id;
        EXPECT_EQ(LMessageBox::DialogBox("text", "Caption", 4, nullptr), result) << id;
    }
    // The fixture does not restore the show function. Left in place, the recorder would swallow
    // the stderr output that the title test reads.
    LMessageBox::SetShowFunction(nullptr);
}

TEST_F(LMessageBoxTest, TitleIsCutTo127Characters) {
    const std::string caption(300, 'c');
    ::testing::internal::CaptureStderr();
    LMessageBox::Show("t", caption.c_str(), 1, nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    // The fixed prefix is 20 characters long and counts towards the 127, which leaves 107 for the
    // caption. The line break in the search below proves that the title ends there.
    const std::string title = "Vantrell: Palisade: " + std::string(127 - 20, 'c');
    EXPECT_NE(err.find("[MessageBox] " + title + "\n"), std::string::npos) << err;
}

}  // namespace
