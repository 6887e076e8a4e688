// The text widgets, multi-icons, text entry, overlay texts and the screen
// fade, without drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UITestSupport.h"
#include "net/TransportLocal.h"
#include "platform/PlatClock.h"
#include "rules/GameType.h"
#include "ui/InputWiring.h"
#include "ui/InterfaceUtil.h"
#include "ui/OverlayText.h"
#include "ui/StandardInputText.h"
#include "ui/StandardModel.h"
#include "ui/StandardSprite.h"
#include "ui/StandardText.h"
#include "ui/WidgetText.h"

namespace {

// Builds one component from an XML snippet. The component reads from the snippet's root element,
// so the xml has to carry the component's own tag with Properties inside it. The parent is only
// handed to the constructor; the component is not appended to it, and the returned pointer owns
// it.
template <class T>
std::unique_ptr<T> Read(StandardContainer* parent, const char* xml) {
    auto doc = ParseXml(xml);
    auto component = std::make_unique<T>(parent);
    component->ReadProperties(doc->FirstChildElement());
    return component;
}

TEST(TextWidgets, LabelsJustificationsColoursAndDynamicTexts) {
    StandardContainer root(nullptr);
    auto label = Read<StandardPureTextCodeLabel>(
        &root, "<StandardPureText><Properties label=\"NO_SUCH_KEY\" align=\"center\"/></StandardPureText>");
    EXPECT_STREQ(label->GetDisplayText(), "NO_SUCH_KEY") << "a missing key shows itself";
    EXPECT_EQ(label->GetJustification(), 10u);
    auto middle = Read<StandardPureTextCodeLabel>(
        &root, "<StandardPureText><Properties align=\"middle\"/></StandardPureText>");
    EXPECT_EQ(middle->GetJustification(), 8u) << "not a justification: the code stays";
    EXPECT_EQ(middle->GetDisplayText(), nullptr) << "no key, nothing drawn";
    // The names mix upper and lower case on purpose, because the lookup has to ignore case. The
    // last name matches nothing and must give back the fallback passed as the second argument,
    // here 99.
    const struct {
        const char* name;
        uint32_t code;
    } names[] = {{"TOP_LEFT", 0},        {"bottom_right", 5}, {"Center_Left", 8}, {"TOP_CENTER_BY_LINE", 18},
                 {"CENTER_BY_LINE", 26}, {"nonesuch", 99}};
    for (const auto& n : names) EXPECT_EQ(ParseJustification(n.name, 99), n.code) << n.name;

    UIEvent color(UIMessage(UIMSG_SET_COLOR));
    // Colour parts arrive as bytes and are kept as fractions of 255, so 255 becomes 1.0.
    color.SetInt(255, "a");
    label->HandleEvent(&color);
    EXPECT_FLOAT_EQ(label->GetAlpha(), 1.0f);

    // Rules for putting a value into a dynamic label: an empty label gives the value itself, %s
    // takes the value, %% becomes one percent sign, and other codes such as %n and %d stay as
    // written. In the last row the value is itself "%n"; it goes in as plain text and is not read
    // as a format again.
    const struct {
        const char* dynamicLabel;
        const char* value;
        const char* shown;
    } dynamic[] = {{"", "GUI_TITLE", "GUI_TITLE"},
                   {"Score: %s", "12", "Score: 12"},
                   {"%s%% done", "50", "50% done"},
                   {"%n %d %s", "%n", "%n %d %n"}};
    for (const auto& d : dynamic) {
        // The format has to be in place before the text arrives, since the SET_TEXT event is what
        // combines the two into the label.
        label->SetDynamicLabel(d.dynamicLabel);
        UIEvent text(UIMessage(UIMSG_SET_TEXT), d.value);
        label->HandleEvent(&text);
        EXPECT_STREQ(label->GetLabel(), d.shown) << d.dynamicLabel;
    }
    // A formatted label is cut, not refused, when it is too long: of 2000 characters the first
    // 1023 stay.
    label->SetLabelFormatted("%s", std::string(2000, 'x').c_str());
    EXPECT_EQ(std::string(label->GetLabel()).size(), 1023u);
}

TEST(TextWidgets, SendTextMessagePassesTheLabelOnAndIgnoresUnknownTypes) {
    StandardContainer root(nullptr);
    root.SetName("root");
    auto* from = new StandardPureTextCodeLabel(&root);
    from->SetLabelKey("GUI_NAME");
    auto* to = new StandardPureTextCodeLabel(&root);
    // The events below choose their receiver by this name, so it is set and both labels are hung
    // under the root before anything is sent.
    to->SetName("target");
    root.AppendChild(from);
    root.AppendChild(to);
    // The event's text names the type of message to send on. The unknown type goes first, while
    // the target's label is still empty, so a wrongly delivered message would show.
    UIEvent unknown(UIMessage(UIMSG_SEND_TEXT_MESSAGE), "NO_SUCH_MESSAGE");
    unknown.SetString("target", "name");
    from->HandleEvent(&unknown);
    EXPECT_STREQ(to->GetLabel(), "");
    UIEvent send(UIMessage(UIMSG_SEND_TEXT_MESSAGE), "UI_SET_TEXT");
    send.SetString("target", "name");
    from->HandleEvent(&send);
    EXPECT_STREQ(to->GetLabel(), "GUI_NAME");
}

// Notes each trigger and then passes it to the base class, so the icon behaves as usual while the
// test can see which triggers fired and in what order.
class RecordingIcon : public StandardMultiIcon {
public:
    explicit RecordingIcon(StandardContainer* parent) : StandardMultiIcon(parent) {}
    int FireEvent(const char* trigger, const void* context) override {
        fired.push_back(trigger);
        return StandardMultiIcon::FireEvent(trigger, context);
    }
    std::vector<std::string> fired;
};

TEST(MultiIcon, StatesFallBackToDefaultAndSelectByIndexAndImage) {
    StandardContainer root(nullptr);
    auto icon = Read<RecordingIcon>(
        &root,
        "<StandardMultiIcon><Properties image=\"a\" state=\"On\"><States><Default image=\"d\"/>"
        "<On image=\"on\"/><Off image=\"off\"><Color r=\"255\" g=\"0\" b=\"0\" a=\"128\"/></Off>"
        "</States></Properties></StandardMultiIcon>");
    EXPECT_EQ(icon->GetStateCount(), 3);
    EXPECT_EQ(icon->GetCurrentStateName(), "On");
    // Drops whatever was fired while the properties were read, so the checks below see only the
    // selections made here.
    icon->fired.clear();
    EXPECT_EQ(icon->SelectState("On", false), 0);
    EXPECT_TRUE(icon->fired.empty()) << "the current state again fires nothing";
    // A state that does not exist selects Default, and the trigger fired carries the name of the
    // state entered, not the one asked for.
    icon->SelectState("Missing", false);
    EXPECT_EQ(icon->GetCurrentStateName(), "Default");
    EXPECT_EQ(icon->fired, std::vector<std::string>{"Default"});

    UIEvent byIndex(UIMessage(UIMSG_SET_STATE));
    byIndex.SetInt(1, "index");  // name order: Default, Off, On
    icon->HandleEvent(&byIndex);
    EXPECT_EQ(icon->GetCurrentStateName(), "Off");
    // The Off state's own colour has a=128, and 128 / 255 = 0.50196.
    EXPECT_NEAR(icon->GetCurrentState().alpha, 0.50196f, 1e-5f);
    UIEvent below(UIMessage(UIMSG_SET_STATE));
    below.SetInt(-1, "index");
    icon->HandleEvent(&below);
    EXPECT_EQ(icon->GetCurrentStateName(), "Off") << "ignored";

    // Without an index the image goes to all states, not just the current one. That is why the
    // loop below visits the other two, which had "d" and "on" before.
    UIEvent all(UIMessage(UIMSG_SET_IMAGE), "every");
    icon->HandleEvent(&all);
    EXPECT_EQ(icon->GetCurrentState().image, "every") << "shown at once";
    for (const char* s : {"Default", "On"}) {
        icon->SelectState(s, false);
        EXPECT_EQ(icon->GetCurrentState().image, "every") << s;
    }

    UIEvent alpha(UIMessage(UIMSG_SET_ALPHA));
    alpha.SetInt(128, "a");
    icon->HandleEvent(&alpha);
    EXPECT_NEAR(icon->GetAlpha(), 0.50196f, 1e-5f);
    UIEvent none(UIMessage(UIMSG_SET_ALPHA));
    icon->HandleEvent(&none);
    EXPECT_NEAR(icon->GetAlpha(), 0.50196f, 1e-5f) << "neither \"a\" nor \"val\": unchanged";

    // The event carries degrees and the icon keeps radians: 90 * pi / 180 = 1.5707964.
    UIEvent angle(UIMessage(UIMSG_SET_ANGLE));
    angle.SetFloat(90.0f, "val");
    icon->HandleEvent(&angle);
    EXPECT_NEAR(icon->GetAngle(), 1.5707964f, 1e-6f);
    // Taken as a copy, so that it still holds the old colour after the event has been handled.
    const Quarn3D_Color before = icon->GetColor();
    UIEvent badColour(UIMessage(UIMSG_SET_COLOR_FROM_INDEX));
    badColour.SetInt(999, "val");
    icon->HandleEvent(&badColour);
    EXPECT_EQ(icon->GetColor().r, before.r) << "outside the team colours: ignored";
}

TEST(ModelComponent, AModelThatDoesNotLoadGivesNoInstanceAndTheIconNamesTheModel) {
    StandardContainer root(nullptr);
    auto model = Read<StandardModel>(
        &root, "<StandardModel><Properties model=\"no_such_model\" autoRotate=\"true\"/></StandardModel>");
    EXPECT_EQ(model->GetInstance(), nullptr);
    // autoRotate is on, so a whole second of update would turn a model that had an instance.
    model->Update(1.0f);
    EXPECT_EQ(model->GetRotation().y, 0.0f) << "without an instance the update does nothing";
    // With IconOnly the model's name is turned into an image name by putting "hi_" in front. An
    // empty name is the exception: it clears the image and does not leave a bare "hi_".
    auto icon = Read<StandardModel>(&root, "<StandardModel><Properties IconOnly=\"true\"/></StandardModel>");
    UIEvent set(UIMessage(UIMSG_SET_MODEL), "concord_cruiser");
    icon->HandleEvent(&set);
    EXPECT_EQ(icon->GetIconState().image, "hi_concord_cruiser");
    UIEvent clear(UIMessage(UIMSG_SET_MODEL), "");
    icon->HandleEvent(&clear);
    EXPECT_EQ(icon->GetIconState().image, "");
}

// ---------------------------------------------------------------------------

enum : int32_t { kShift = 0x200, kCaps = 0x800, kCtrl = 0x100 };

// Sends a text one key at a time, as typing would. The cast through uint8_t keeps a char above 127
// from becoming a negative number, whose high bits would look like the shift, caps and ctrl flags.
// Use it for ASCII only: a byte such as 194 would arrive as the Home key.
void Type(StandardInputText& field, const std::string& text) {
    for (char c : text) field.HandleKey(int32_t(uint8_t(c)));
}

TEST(TextEntry, TypingStopsAtTheMaximumOrTheHardLimit) {
    StandardContainer root(nullptr);
    StandardInputText field(&root);
    field.SetMaxLength(16);
    Type(field, std::string(40, 'a'));
    EXPECT_EQ(field.GetCount(), 16);
    // No maximum is set here, so typing runs up to the hard limit: 200 keys give 128 characters.
    StandardInputText open(&root);
    Type(open, std::string(200, 'b'));
    EXPECT_EQ(open.GetCount(), 128);
    open.SetText(std::string(150, 'c').c_str());
    EXPECT_EQ(open.GetCount(), 150) << "SetText is not held to the typing limit";
}

TEST(TextEntry, SetTextReplacesWhateverTheCursorStandsOn) {
    StandardContainer root(nullptr);
    StandardInputText field(&root);
    field.SetText("9000,50");
    field.SetText("9000,50");
    EXPECT_STREQ(field.GetText(), "9000,50") << "set twice, not doubled";
    // Typing makes the text longer than the one set next, and Home then moves the cursor to 0. An
    // insert at the cursor would give "xy" followed by the old text.
    Type(field, "ab");
    field.HandleKey(194);  // Home: the cursor to the start
    field.SetText("xy");
    EXPECT_STREQ(field.GetText(), "xy") << "not typed in at the cursor";
    // The cursor ends up behind the last character of the new text, ready for more typing.
    EXPECT_EQ(field.GetCursor(), 2);
    field.SetMaxLength(4);
    // SetText does obey a maximum that was set: eight characters are cut to four.
    field.SetText("abcdefgh");
    EXPECT_STREQ(field.GetText(), "abcd");
    field.SetText("");
    EXPECT_EQ(field.GetCount(), 0);
}

TEST(TextEntry, RefusalsAtTheStartAndOfBackslash) {
    StandardContainer root(nullptr);
    // These characters are refused only as the first one of a field with a maximum, with or
    // without shift. Both tries leave the count at 0; once 'x' stands there the same key is taken,
    // which makes 2.
    for (const char first : {' ', ';', '=', '2', '3'}) {
        StandardInputText field(&root);
        field.SetMaxLength(16);
        field.HandleKey(first);
        field.HandleKey(first | kShift);
        EXPECT_EQ(field.GetCount(), 0) << first;
        field.HandleKey('x');
        field.HandleKey(first);
        EXPECT_EQ(field.GetCount(), 2) << first;
    }
    StandardInputText field(&root);
    field.SetMaxLength(16);
    // With a maximum set the backslash is dropped at any place, here in the middle, and the keys
    // around it are still taken.
    Type(field, "a\\b");
    EXPECT_STREQ(field.GetText(), "ab");
    StandardInputText open(&root);
    Type(open, "a\\b");
    EXPECT_STREQ(open.GetText(), "a\\b") << "without a maximum the backslash is taken";
}

TEST(TextEntry, SelectionEditingAndShiftedKeys) {
    StandardContainer root(nullptr);
    StandardInputText field(&root);
    Type(field, "hello");
    field.HandleKey(194);  // Home
    // Key 200 with shift moves the selection's end one character on, so two of them from the start
    // select "he", the range 0 to 2. The next typed key replaces the whole selection: "hello"
    // becomes "jllo" with the cursor behind the 'j'.
    field.HandleKey(200 | kShift);
    field.HandleKey(200 | kShift);
    EXPECT_EQ(field.GetSelectionStart(), 0);
    EXPECT_EQ(field.GetSelectionEnd(), 2);
    field.HandleKey('j');
    EXPECT_STREQ(field.GetText(), "jllo");
    EXPECT_EQ(field.GetCursor(), 1);

    StandardInputText empty(&root);
    // Key 8 is Backspace; with nothing in front of the cursor it must leave the count at 0 and not
    // go below it.
    empty.HandleKey(8);
    EXPECT_EQ(empty.GetCount(), 0);
    field.HandleKey(195);  // End
    // Delete takes the character behind the cursor and Backspace the one before it. At the end of
    // the text Delete therefore finds nothing, while Backspace removes the 'o'.
    field.HandleKey(193);  // Delete at the end
    EXPECT_STREQ(field.GetText(), "jllo");
    field.HandleKey(8);
    EXPECT_STREQ(field.GetText(), "jll");

    StandardInputText shifted(&root);
    // Caps shifts digits as well as letters, so '1' gives '!'. Shift turns 'a' into 'A' but leaves
    // '=' as it is, and a key with ctrl enters nothing. That makes three characters out of four
    // keys.
    shifted.HandleKey('1' | kCaps);
    shifted.HandleKey('a' | kShift);
    shifted.HandleKey('=' | kShift);
    shifted.HandleKey('b' | kCtrl);
    EXPECT_STREQ(shifted.GetText(), "!A=");
}

TEST(TextEntry, IndicesStayWithinTheCells) {
    StandardContainer root(nullptr);
    StandardInputText field(&root);
    Type(field, "abcdefghij");
    // Leaves a cursor and a selection that belong to a text of ten characters. Lowering the
    // maximum to 4 cuts the text beneath them, so the cursor, the selection's end and the last
    // visible index all have to come down with it.
    field.HandleKey(201 | kShift);
    field.HandleKey(201 | kShift);
    field.SetMaxLength(4);
    EXPECT_EQ(field.GetCount(), 4);
    EXPECT_LE(field.GetCursor(), 4);
    EXPECT_LE(field.GetSelectionEnd(), 4);
    EXPECT_LE(field.GetLastVisible(), 4);
    field.HandleKey('z');  // full: refused, no read past the cells
    field.Clear();
    EXPECT_EQ(field.GetCursor(), 0);
    EXPECT_EQ(field.GetLastVisible(), 0);
    // Backspace and Delete on the emptied field: neither may move the count or an index below 0.
    field.HandleKey(8);
    field.HandleKey(193);
    EXPECT_EQ(field.GetCount(), 0);
}

TEST(TextEntry, SetTextAndMessages) {
    StandardContainer root(nullptr);
    StandardInputText field(&root);
    Type(field, "old");
    // Home first, so that text inserted at the cursor would show up as "new text" followed by
    // "old".
    field.HandleKey(194);
    UIEvent set(UIMessage(UIMSG_SET_TEXT), "new text");
    field.HandleEvent(&set);
    EXPECT_STREQ(field.GetText(), "new text");
    EXPECT_EQ(field.GetCursor(), 8);

    auto* target = new StandardPureTextCodeLabel(&root);
    target->SetName("target");
    root.AppendChild(target);
    auto* sender = new StandardInputText(&root);
    root.AppendChild(sender);
    // The field sends on its own text, just as a label sends its label. The unknown type again
    // goes first, while the target is still empty.
    sender->SetText("typed");
    UIEvent unknown(UIMessage(UIMSG_SEND_TEXT_MESSAGE), "NOT_A_MESSAGE");
    unknown.SetString("target", "name");
    sender->HandleEvent(&unknown);
    EXPECT_STREQ(target->GetLabel(), "");
    UIEvent send(UIMessage(UIMSG_SEND_TEXT_MESSAGE), "UI_SET_TEXT");
    send.SetString("target", "name");
    sender->HandleEvent(&send);
    EXPECT_STREQ(target->GetLabel(), "typed");
}

TEST(TextEntry, EscapeLeavesEditingAndLowersTheCount) {
    StandardContainer root(nullptr);
    // The count is shared by all input fields, so the test compares with the value found at the
    // start and does not expect 0.
    const int before = GetEditingInputFieldCount();
    {
        StandardInputText field(&root);
        field.BeginEditing();
        EXPECT_EQ(GetEditingInputFieldCount(), before + 1);
        // Key 27 is Escape. It ends the editing and takes this field out of the count at once.
        field.HandleKey(27);
        EXPECT_FALSE(field.IsEditing());
        EXPECT_EQ(GetEditingInputFieldCount(), before);
        // Editing starts again so that the field is destroyed in the middle of it. The destructor
        // has to lower the count itself, or it would stay one too high for good.
        field.BeginEditing();
    }
    EXPECT_EQ(GetEditingInputFieldCount(), before) << "destroyed while editing";
}

// ---------------------------------------------------------------------------

TEST(OverlayTexts, FadesIdsAndRemoval) {
    OverlayText& overlay = GetOverlayText();
    // The overlay is shared by the whole program, so texts left by earlier tests have to go before
    // any are counted.
    overlay.RemoveAllTexts();
    const int32_t a = overlay.AddText(-1.0f, 100.0f, 0, "Centred", Quarn3D_Color(1, 1, 1), true, nullptr);
    ASSERT_NE(overlay.FindText(a), nullptr);
    // The call passes 0 as the justification, yet the text gets 18, the code that
    // ParseJustification gives for TOP_CENTER_BY_LINE.
    EXPECT_EQ(overlay.FindText(a)->GetJustification(), 18u) << "centred whatever the justification";
    EXPECT_EQ(overlay.FindText(a)->GetFade(), 0.0f);
    // A text fades in over one second: ten steps of 0.1 take it from 0 to 1. The sum of the steps
    // is not exact in floating point, hence the tolerance.
    for (int i = 0; i < 10; ++i) overlay.PreUpdatePlay(0.1f);
    EXPECT_NEAR(overlay.FindText(a)->GetFade(), 1.0f, 1e-5f);
    overlay.FadeOutText(a);
    // One step more than the ten that make a second, so that rounding cannot leave a last trace of
    // the fade. Once faded out, the text removes itself and its id finds nothing.
    for (int i = 0; i < 11; ++i) overlay.PreUpdatePlay(0.1f);
    EXPECT_EQ(overlay.FindText(a), nullptr);
    const int32_t b = overlay.AddText(10.0f, 10.0f, 0, "Next", Quarn3D_Color(1, 1, 1), false, nullptr);
    EXPECT_GT(b, a) << "ids are never reused";
    // Removing an id that does not exist is harmless: the one text stays.
    overlay.RemoveText(b + 100);
    EXPECT_EQ(overlay.GetTextCount(), 1);
    overlay.RemoveAllTexts();
    EXPECT_EQ(overlay.GetTextCount(), 0);
}

// Counts the two halves of the completion contract. Each BeginWait must be matched by one EndWait,
// so waiting is back at 0 when all fades are done, and ended tells how many have finished.
struct WaitCounter : ScreenFadeCompletion {
    int waiting = 0, ended = 0;
    void BeginWait() override { ++waiting; }
    void EndWait() override {
        --waiting;
        ++ended;
    }
};

TEST(ScreenFadeTest, DelayDurationInstantAndSeveralSharesInAFrame) {
    ScreenFade& fade = GetScreenFade();
    // The fade is given a pointer to this counter, so the counter has to live until the fade has
    // called EndWait.
    WaitCounter counter;
    fade.Reset();
    fade.SetDuration(2.0f);
    fade.SetDelay(1.0f);
    fade.FadeToCover(&counter);
    // The wait begins with the call itself, before the delay has run and before any frame.
    EXPECT_EQ(counter.waiting, 1);
    // 30 frames a second; each frame two snapshots of half a frame.
    int frame = 0;
    auto frameStep = [&] {
        // Both calls belong to one frame, so their times have to add up: 1/60 + 1/60 = 1/30 second
        // by the time of Draw. Were only one of them counted, the fade would take twice as long.
        fade.PreUpdatePlay(1.0f / 60.0f);
        fade.PreUpdatePlay(1.0f / 60.0f);
        fade.Draw();
        ++frame;
    };
    while (frame < 29) frameStep();
    // The delay of 1 second lasts 30 frames, and after 29 of them about 0.97 seconds have passed.
    EXPECT_EQ(fade.GetLevel(), 0.0f) << "clear through the delay";
    while (frame < 120 && counter.ended == 0) frameStep();
    // Delay and duration make 3 seconds, or 90 frames at 30 a second, and the tolerance allows for
    // a frame or two around the end. The loop's bound of 120 only stops the test from hanging if
    // EndWait never comes.
    EXPECT_NEAR(frame, 91, 2) << "covered two seconds after the delay";
    EXPECT_EQ(fade.GetLevel(), 1.0f);
    for (int i = 0; i < 30; ++i) frameStep();
    EXPECT_EQ(fade.GetMode(), ScreenFade::kToCover);
    EXPECT_EQ(fade.GetLevel(), 1.0f) << "stays covered";
    fade.Reset();
    EXPECT_EQ(fade.GetMode(), ScreenFade::kOff);

    fade.SetDuration(0.0f);
    fade.FadeToClear(&counter);
    frameStep();
    frameStep();
    // Two frames are enough here, though the delay set for the first fade would have taken 30: it
    // no longer holds this fade back.
    EXPECT_EQ(fade.GetMode(), ScreenFade::kOff) << "a duration of 0 is instant";
    // Both fades, to cover and to clear, have ended their waits, so nobody is left waiting.
    EXPECT_EQ(counter.waiting, 0);
    EXPECT_EQ(counter.ended, 2);
    // The fade is shared too, so it is left switched off and with a duration other than 0.
    fade.SetDuration(1.0f);
    fade.Reset();
}

}  // namespace

namespace {

TEST(FrameRateLine, TheTransportsFrameRateShowsAsOneOverlayText) {
    plat::VirtualClock clock(1000);
    // SetClock hands back the clock in use before. It must be put back at the end, because the
    // virtual clock is a local that dies with the test.
    plat::Clock* previous = plat::SetClock(&clock);
    // Connects the transport's status text to the overlay; without it the transport's line would
    // not arrive there.
    InstallInterfaceHooks();
    GetOverlayText().RemoveAllTexts();
    {
        TransportLocal transport;
        transport.SetShowFrameRate(true);
        for (int second = 0; second < 2; ++second)
            for (int frame = 0; frame < 30; ++frame) {
                // Thirty frames of 35 ms make 1050 ms, just over a second, so each round of the
                // outer loop is long enough for a new frame rate line.
                clock.Advance(35);
                transport.UpdateStatusText();
            }
        ASSERT_EQ(GetOverlayText().GetTextCount(), 1) << "the last second's line replaced the first";
        bool found = false;
        // The id is not known here, since the hook added the text. Ids only grow and are not used
        // again, so the search tries them from 0 up.
        for (int32_t id = 0; id < 100000 && !found; ++id)
            if (SingleOverlayText* text = GetOverlayText().FindText(id)) {
                found = true;
                // rfind with position 0 can only match at the very start, so this checks the
                // beginning of the label.
                EXPECT_EQ(std::string(text->GetLabel()).rfind("Frame Rate = ", 0), 0u) << text->GetLabel();
                EXPECT_NE(std::string(text->GetLabel()).find(" fps"), std::string::npos);
            }
        EXPECT_TRUE(found);
    }
    GetOverlayText().RemoveAllTexts();
    // Takes the hooks out again, so that later tests do not write to the overlay through them.
    GetTransportStatusTextHooks() = TransportStatusTextHooks();
    plat::SetClock(previous);
}

// The game type's message goes up as one overlay text, without a fade, and
// the next message replaces it.
TEST(GameTypeMessage, ShowsAsOneOverlayTextAndTheNextReplacesIt) {
    InstallInterfaceHooks();
    GetOverlayText().RemoveAllTexts();
    // The new game type goes in and the old one comes back. The old one is kept, so that the last
    // lines can put it back and delete the one made here.
    GameType* previous = ReplaceGameType(MakeGameType(0));
    GameTypeGeneral* general = GetGeneralGameType();
    ASSERT_NE(general, nullptr);
    // Returns the text with the lowest id, or an empty string when there is none. As one text is
    // up at a time, that is the message shown.
    const auto label = []() -> std::string {
        for (int32_t id = 0; id < 100000; ++id)
            if (SingleOverlayText* text = GetOverlayText().FindText(id)) return text->GetLabel();
        return {};
    };
    general->ShowMessage("EVENTS_VICTORY");
    EXPECT_EQ(GetOverlayText().GetTextCount(), 1);
    EXPECT_FALSE(label().empty());
    const std::string first = label();
    general->ShowMessage("EVENTS_FAILURE");
    EXPECT_EQ(GetOverlayText().GetTextCount(), 1) << "the first message was not removed";
    EXPECT_NE(label(), first);
    // An empty message puts up no new text but still takes the old one down.
    general->ShowMessage("");
    EXPECT_EQ(GetOverlayText().GetTextCount(), 0);
    delete ReplaceGameType(previous);
    GetOverlayText().RemoveAllTexts();
}

}  // namespace
