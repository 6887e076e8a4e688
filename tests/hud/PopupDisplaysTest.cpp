// The front end's pop-ups: where they register, that they hold the mouse
// while they live, that an OK display whose owner sets deleteAfterDraw is
// deleted by the draw pass, that the help text comes in lines of at most 79
// characters from its file, and that a password goes with its display.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "hud/PopupDisplays.h"
#include "support/StarterDataFolder.h"
#include "ui/StandardInputText.h"
#include "ui/StandardScrollRegion.h"
#include "ui/StandardText.h"
#include "ui/UIFramework.h"

namespace {

int s_clicked = -1;
void Owner(StandardButton*, int value) { s_clicked = value; }

bool Listed(const DisplayInterface* d) {
    const std::vector<DisplayInterface*>& all = GetAllDisplays();
    return std::find(all.begin(), all.end(), d) != all.end();
}

bool InDrawList(const DisplayInterface* d, int32_t* layers, int32_t* priority) {
    for (const DisplayEntry& e : GetDisplayDrawList())
        if (e.display == d) {
            *layers = e.layers;
            *priority = e.priority;
            return true;
        }
    return false;
}

TEST(PopupDisplays, AnOkDisplayInTheFrontEndLayerIsDeletedByTheDrawAfterItsOwnerClosesIt) {
    OkDisplay* ok = ShowOkDisplay("TITLE_KEY", "MESSAGE_KEY", &Owner);
    ASSERT_NE(ok, nullptr);
    EXPECT_STREQ(ok->GetName(), "OkDisplay");
    int32_t layers = 0, priority = 0;
    ASSERT_TRUE(InDrawList(ok, &layers, &priority));
    EXPECT_EQ(layers, 16);
    EXPECT_EQ(priority, 11);
    EXPECT_EQ(GetUIFrameworkState().captureDisplay.Get(), ok) << "it alone takes the mouse";
    ASSERT_NE(ok->GetButton(), nullptr) << "the button comes with the load";
    EXPECT_STREQ(ok->GetTitle()->GetLabel(), "TITLE_KEY");
    s_clicked = -1;
    ok->GetButton()->Click();
    EXPECT_EQ(s_clicked, 1) << "OK tells the owner 1";
    ok->SetDeleteAfterDraw(true);
    DrawDisplays(16);
    EXPECT_FALSE(Listed(ok)) << "drawn no more: deleted";
    EXPECT_EQ(GetUIFrameworkState().captureDisplay.Get(), nullptr) << "the mouse is free again";
}

TEST(PopupDisplays, AHelpLineOfOverAHundredCharactersShowsAsTwoLinesAtLeast) {
    StarterDataFolder data;
    ASSERT_TRUE(data.Entered());
    auto* help = new HelpDisplay(&Owner);
    // A file the data file system lacks adds nothing.
    help->ReadHelpFile("no_such_help.txt");
    const size_t before = help->GetScroll()->GetTextLines().size();
    help->ReadHelpFile("help.txt");
    const auto& lines = help->GetScroll()->GetTextLines();
    // The starter help file: four lines, its second of more than 100
    // characters, so five lines at least; no chunk longer than 79
    // characters, no line end kept.
    EXPECT_GE(lines.size() - before, 5u);
    for (const auto& line : lines) {
        EXPECT_LE(line.text.size(), HelpDisplay::kChunkChars);
        EXPECT_EQ(line.text.find('\r'), std::string::npos);
        EXPECT_EQ(line.text.find('\n'), std::string::npos);
    }
    delete help;
}

TEST(PopupDisplays, ThePasswordFieldTakesTypedTextAndTheGameNameStartsWithTheKeptOne) {
    auto* pw = new PasswordDisplay(&Owner);
    pw->GetInput()->SetText("secret");
    EXPECT_STREQ(pw->GetInput()->GetText(), "secret");
    delete pw;
    auto* name = new GameNameDisplay(&Owner, "Last game");
    EXPECT_STREQ(name->GetGameName()->GetText(), "Last game") << "the name the front end kept";
    EXPECT_STREQ(name->GetName(), "GameNameDisplay");
    delete name;
}

}  // namespace
