// The front end's pop-ups: where they register, that they hold the mouse
// while they live, that an OK display whose owner sets deleteAfterDraw is
// deleted by the draw pass, that the help text comes in lines of at most 79
// characters from its file, and that a password goes with its display.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "hud/PopupDisplays.h"
#include "net/GameSetup.h"
#include "object/CraftClass.h"
#include "support/NetworkLikeTransport.h"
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

// Three starter classes priced for the table; their own costs come back.
class PricedClasses {
public:
    PricedClasses(std::initializer_list<std::pair<const char*, float>> rows) {
        for (const auto& row : rows) {
            auto* c = dynamic_cast<CraftClass*>(GameObjectClass::FindRuntimeClassByName(row.first));
            if (!c) continue;
            m_kept.push_back({c, c->m_commandPointCost});
            c->m_commandPointCost = row.second;
            OdfId id;
            id.SetName(row.first);
            m_fleet.push_back({id, "fleet_ship", ""});
        }
    }
    ~PricedClasses() {
        for (const auto& k : m_kept) k.first->m_commandPointCost = k.second;
    }
    const std::vector<MissionFleetDisplay::Record>& Fleet() const { return m_fleet; }

private:
    std::vector<std::pair<CraftClass*, float>> m_kept;
    std::vector<MissionFleetDisplay::Record> m_fleet;
};

TEST(PopupDisplays, AMissionFleetIsChosenWithinItsPointsAndAChosenShipAlwaysGoesBack) {
    StarterDataFolder data;
    ASSERT_TRUE(data.Entered());
    // Costs are whole points: a fraction below the next point buys nothing.
    const PricedClasses priced(
        {{"concord_cruiser.odf", 1200.9f}, {"concord_frigate.odf", 1000.0f}, {"concord_scout.odf", 900.0f}});
    ASSERT_EQ(priced.Fleet().size(), 3u);
    auto* fleet = new MissionFleetDisplay(&Owner, priced.Fleet());
    EXPECT_EQ(fleet->GetAvailablePoints(), 3000.0f) << "no transport: the single-player budget";
    ASSERT_EQ(fleet->GetShipButtons().size(), 3u);
    EXPECT_EQ(fleet->Cost(0), 1200);
    const struct {
        int32_t index;
        bool changed;
        float remaining;
        std::vector<int32_t> chosen;
    } steps[] = {
        {0, true, 1800.0f, {0}},    {1, true, 800.0f, {0, 1}},
        {2, false, 800.0f, {0, 1}},  // 900 over the 800 left
        {1, true, 1800.0f, {0}},     // a chosen ship goes back
        {2, true, 900.0f, {0, 2}},   // and makes room
        {1, false, 900.0f, {0, 2}}, {0, true, 2100.0f, {2}},
        {7, false, 2100.0f, {2}},  // no such record
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.index);
        EXPECT_EQ(fleet->Toggle(step.index), step.changed);
        EXPECT_EQ(fleet->RemainingPoints(), step.remaining);
        EXPECT_EQ(fleet->GetChosen(), step.chosen);
    }
    // With every point spent a chosen ship still goes back.
    fleet->SetAvailablePoints(900.0f);
    EXPECT_FALSE(fleet->CanAdd(2)) << "already chosen";
    EXPECT_TRUE(fleet->Toggle(2));
    EXPECT_TRUE(fleet->GetChosen().empty());
    int32_t layers = 0, priority = 0;
    ASSERT_TRUE(InDrawList(fleet, &layers, &priority));
    EXPECT_EQ(layers, 16);
    EXPECT_EQ(priority, 11);
    EXPECT_NE(GetUIFrameworkState().captureDisplay.Get(), fleet)
        << "the fleet display does not hold the mouse";
    delete fleet;

    // A network game's budget is its set-up's fleet points.
    NetworkLikeTransport network;
    network.CreateGameSetup(true, 0, 0);
    ASSERT_NE(network.GetGameSetup(), nullptr);
    network.GetGameSetup()->GetDetails().m_commandPoints = 2500;
    Transport* const kept = Transport::GetSessionTransport();
    Transport::SetSessionTransport(&network);
    fleet = new MissionFleetDisplay(&Owner, priced.Fleet());
    EXPECT_EQ(fleet->GetAvailablePoints(), 2500.0f);
    delete fleet;
    Transport::SetSessionTransport(kept);
}

}  // namespace
