// The fleet screen's rules on the starter ship classes: buying to the last
// point, the refund at the decommissioning factor and from the class cost
// when a ship has no value, a campaign's hero kept with the hero texts, the
// twenty-sixth upgrade refused for free, the offer's order and its era and
// cost limits.
#include <gtest/gtest.h>

#include <strings.h>

#include <string>

#include "command/FleetConstructionMode.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObjectWiring.h"
#include "object/Upgrade.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/Race.h"
#include "services/CampaignState.h"
#include "services/OdfId.h"
#include "support/StarterDataFolder.h"
#include "ui/StandardText.h"
#include "ui/UIEvent.h"
#include "ui/UIMessages.h"

// Both functions are defined elsewhere and must be declared outside the unnamed namespace. Inside
// it they would name new functions local to this file, and the link would fail.
int32_t LoadShipClasses();
void InstallCraftHooks();

namespace {

OdfId Id(const char* file) {
    OdfId id;
    id.SetName(file);
    return id;
}

// Gives null when the file names no loaded class or one that is not a craft's. Most tests assert
// on the result before they use it.
const CraftClass* Class(const char* file) {
    return dynamic_cast<const CraftClass*>(GameObjectClass::FindRuntimeClass(Id(file)));
}

class FleetScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion in SetUp keeps the test's body from running, so the tests can count
        // on the data folder, the engine and the mode being there.
        ASSERT_TRUE(m_folder.Entered());
        OpenRaces();
        InstallCraftHooks();
        m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
        ASSERT_GT(LoadShipClasses(), 0);
        m_mode = new FleetConstructionMode(nullptr);
        // The concord in the era of everything.
        const CraftClass* cruiser = Class("concord_cruiser.odf");
        ASSERT_TRUE(cruiser && cruiser->m_race);
        // The race is known to the mode by its instantActionSlot, and the offer test compares the
        // offered classes with this same number.
        m_race = cruiser->m_race->instantActionSlot;
        // The two years bound the era on offer and the last number is how many ships the fleet can
        // hold, here 6. The layout test passes 2 and then finds its third slot hidden.
        m_mode->SetWindow(m_race, 2150, 2401, 6);
    }
    void TearDown() override {
        delete m_mode;
        // The hero test sets the address of a local object as the session's transport. That object
        // is gone once the test body ends, so the pointer must not stay behind.
        Transport::SetSessionTransport(nullptr);
        GameObjectClass::DeleteAllClassRecords();
        m_engine->DestroyAllDatabases();
        delete m_engine;
        CloseRaces();
    }
    // Returns the mode's own fleet by reference, so points and ships set through it are the ones a
    // purchase or a sale works on.
    CampaignState& Fleet() { return m_mode->GetWorkingFleet(); }

    StarterDataFolder m_folder;
    Quarn3D_GraphicsSettings m_settings;
    Quarn3D_GraphicsEngine* m_engine = nullptr;
    FleetConstructionMode* m_mode = nullptr;
    int32_t m_race = 0;
};

TEST_F(FleetScreen, BuyingToTheLastPointAndSellingBackAtTheFactor) {
    const CraftClass* cruiser = Class("concord_cruiser.odf");
    ASSERT_NE(cruiser, nullptr);
    const float cost = cruiser->m_commandPointCost;
    // The points equal the cost exactly, which tests the limit itself: a purchase must compare
    // with "at least" and not with "more than".
    Fleet().SetCommandPoints(cost);
    m_mode->PurchaseShip("concord_cruiser.odf");
    ASSERT_EQ(Fleet().GetFleet().Count(), 1) << "a cost equal to the points buys";
    EXPECT_EQ(Fleet().GetCommandPoints(), 0.0f) << "and leaves 0";
    m_mode->PurchaseShip("concord_cruiser.odf");
    EXPECT_EQ(Fleet().GetFleet().Count(), 1) << "no points, no second ship";

    // The refund is the ship's value times the factor, rounded down: 1201 x 0.5 = 600.5 gives 600.
    // A value of 0 is replaced by the class cost before the factor applies.
    struct Row {
        const char* rule;
        float value, factor;
        int32_t refund;
    } rows[] = {
        {"bought for 1200, factor 1.0: 1200 back", 1200.0f, 1.0f, 1200},
        {"value 0 refunds the class cost", 0.0f, 1.0f, int32_t(cost)},
        {"half the value at factor 0.5, floored", 1201.0f, 0.5f, 600},
    };
    for (const Row& r : rows) {
        // The factor is a global setting, so each row writes it before asking for the refund, and
        // it goes back to 1.0 after the loop.
        cfg_COMMAND_POINTS_MULTIPLIER_FOR_DECOMMISSIONING_SHIP = r.factor;
        FleetObject* ship = Fleet().GetFleet()[0];
        ship->SetValue(r.value);
        EXPECT_EQ(FleetConstructionMode::Refund(*ship, *cruiser), r.refund) << r.rule;
    }
    cfg_COMMAND_POINTS_MULTIPLIER_FOR_DECOMMISSIONING_SHIP = 1.0f;
    // The value is set apart from the class cost, so the 1200 points after the sale can only come
    // from the ship's value. The purchase had left 0.
    Fleet().GetFleet()[0]->SetValue(1200.0f);
    m_mode->SellShip(0);
    EXPECT_EQ(Fleet().GetFleet().Count(), 0);
    EXPECT_EQ(Fleet().GetCommandPoints(), 1200.0f) << "sold for 1200";
    // Slot 0 is empty by now and slot -1 never exists. Neither call may change the points.
    m_mode->SellShip(0);
    m_mode->SellShip(-1);
    EXPECT_EQ(Fleet().GetCommandPoints(), 1200.0f) << "an empty or negative slot sells nothing";
}

TEST_F(FleetScreen, ACampaignsHeroStaysAndTheConfirmationShowsTheHeroTexts) {
    // A campaign game: the plain single-player transport.
    TransportLocal campaign;
    Transport::SetSessionTransport(&campaign);
    // The hero rule depends on the kind of game, so the test first makes sure that this transport
    // counts as kind 0, the campaign.
    ASSERT_EQ(FleetConstructionMode::GameKind(), 0);
    Fleet().SetCommandPoints(5000.0f);
    // The ship goes straight into the fleet without a purchase, so the points stay at 5000 and any
    // refund would show.
    AddFleetShip(Fleet(), *Class("concord_hero_sentinel.odf"));
    ASSERT_EQ(Fleet().GetFleet().Count(), 1);
    // The popups the confirmation writes into.
    auto* popup = new StandardContainer(m_mode);
    // The confirmation finds its popups by name, and both hold a child called "Text". A plain
    // ship's question goes to YesNoPopup and the hero's notice to SinglePopup.
    popup->SetName("YesNoPopup");
    auto* text = new StandardPureText(popup);
    text->SetName("Text");
    popup->AppendChild(text);
    m_mode->AppendChild(popup);
    auto* single = new StandardContainer(m_mode);
    single->SetName("SinglePopup");
    auto* title = new StandardPureText(single);
    title->SetName("Title");
    auto* singleText = new StandardPureText(single);
    singleText->SetName("Text");
    single->AppendChild(title);
    single->AppendChild(singleText);
    m_mode->AppendChild(single);

    // The hero's texts land in the single popup while the yes/no text stays empty. The labels
    // expected here are the text keys themselves.
    m_mode->ConfirmSellShip(0);
    EXPECT_STREQ(title->GetLabel(), "FC_CONFIRM_DECOMM");
    EXPECT_STREQ(singleText->GetLabel(), "FC_SELL_HERO");
    EXPECT_STREQ(text->GetLabel(), "") << "no refund offered";
    // Selling directly, without the confirmation, must be refused as well, so the rule does not
    // rest on the popup alone.
    m_mode->SellShip(0);
    EXPECT_EQ(Fleet().GetFleet().Count(), 1) << "the hero stays";
    EXPECT_EQ(Fleet().GetCommandPoints(), 5000.0f);

    // A plain ship offers its refund.
    AddFleetShip(Fleet(), *Class("concord_cruiser.odf"));
    Fleet().GetFleet()[1]->SetValue(350.0f);
    m_mode->ConfirmSellShip(1);
    // The label joins the text key, the refund and a fixed ending. The value 350 at factor 1.0
    // gives a refund of 350.
    EXPECT_STREQ(text->GetLabel(), "FC_CONFIRM_DECOMM_TEXT 350 ? \n");
}

TEST_F(FleetScreen, TheTwentySixthUpgradeIsRefusedAndCostsNothing) {
    const CraftClass* cruiser = Class("concord_cruiser.odf");
    ASSERT_NE(cruiser, nullptr);
    ASSERT_NE(cruiser->m_upgradeHandler, nullptr);
    Fleet().SetCommandPoints(100000.0f);
    m_mode->PurchaseShip("concord_cruiser.odf");
    ASSERT_EQ(Fleet().GetFleet().Count(), 1);
    UIEvent select(UIMessage(UIMSG_SET_TAG));
    // SetString takes the value first and the name second: this event carries key = selectedSlot
    // and value = 0. PurchaseUpgrade names no ship and works on the selected slot, so the
    // selection has to come first.
    select.SetString("selectedSlot", "key");
    select.SetString("0", "value");
    m_mode->HandleEvent(&select);
    ASSERT_EQ(m_mode->SelectedSlot(), 0);
    FleetObject* ship = Fleet().GetFleet()[0];
    // The ship's value is noted before the upgrade is bought, so the rise of 200 can be measured
    // without assuming what the purchase of the ship set it to.
    const float value = ship->GetValue();
    m_mode->PurchaseUpgrade("shieldBoost");
    ASSERT_EQ(ship->GetUpgradeCount(), 1) << "the shield boost bought";
    EXPECT_EQ(Fleet().GetCommandPoints(), 100000.0f - 200.0f - cruiser->m_commandPointCost);
    EXPECT_EQ(ship->GetValue(), value + 200.0f) << "its cost joins the ship's value";
    m_mode->PurchaseUpgrade("shieldBoost");
    EXPECT_EQ(ship->GetUpgradeCount(), 1) << "a ship has each upgrade once";
    // Fill the ship to 25 with the same id; the next different one is
    // refused and costs nothing.
    while (ship->GetUpgradeCount() < FleetObject::kMaxUpgrades) ship->AddUpgrade(99, 0.0f);
    // The fill added 24 upgrades to the one already bought. AddUpgrade works on the ship alone, so
    // it skips the once-only rule and takes no points, and it is the purchase that has to enforce
    // the limit.
    const float before = Fleet().GetCommandPoints();
    m_mode->PurchaseUpgrade("cloakDetector");
    EXPECT_EQ(ship->GetUpgradeCount(), 25);
    EXPECT_EQ(Fleet().GetCommandPoints(), before) << "the twenty-sixth costs nothing";
    // Finding cloakDetector among the class's upgrades also shows that the purchase above failed
    // because the ship was full and not because the name was unknown.
    EXPECT_EQ(FleetConstructionMode::FindUpgrade(*ship, *cruiser, "CLOAKDETECTOR")->m_cost, 250)
        << "names compare without case";
}

TEST_F(FleetScreen, TheOfferIsTheRacesClassesOfTheEraCheaperFirstAmongEqualShowclasses) {
    const std::vector<const CraftClass*> offer = m_mode->EligibleClasses();
    ASSERT_FALSE(offer.empty());
    // Each class is compared only with the one before it. That is enough to prove the whole order,
    // because both comparisons carry over from neighbour to neighbour.
    for (size_t i = 0; i < offer.size(); ++i) {
        const CraftClass* c = offer[i];
        EXPECT_GT(c->m_commandPointCost, 0.0f) << c->GetOdfName();
        // A class without a race counts as -1, so it fails the comparison instead of being read
        // through a null pointer.
        EXPECT_EQ(c->m_race ? c->m_race->instantActionSlot : -1, m_race) << c->GetOdfName();
        if (i == 0) continue;
        const int order = strcasecmp(offer[i - 1]->m_showclass, c->m_showclass);
        EXPECT_GE(order, 0) << "showclass descending: " << c->GetOdfName();
        if (order == 0)
            EXPECT_LE(offer[i - 1]->m_commandPointCost, c->m_commandPointCost)
                << "equal showclass, cheaper first: " << c->GetOdfName();
    }
    // The escort and the frigate share a showclass: the cheaper stands first.
    auto at = [&](const char* file) {
        for (size_t i = 0; i < offer.size(); ++i)
            if (std::string(offer[i]->GetOdfName()) == file) return int(i);
        return -1;
    };
    const CraftClass* frigate = Class("concord_frigate.odf");
    const CraftClass* escort = Class("concord_hero_escort.odf");
    ASSERT_TRUE(frigate && escort);
    // A class that is not offered gives -1, which would pass the "less than" check below. Both
    // positions are therefore checked first.
    ASSERT_GE(at("concord_frigate.odf"), 0);
    ASSERT_GE(at("concord_hero_escort.odf"), 0);
    EXPECT_LT(at("concord_frigate.odf"), at("concord_hero_escort.odf")) << "the frigate costs less";

    // Outside the era window or at cost 0: absent.
    const CraftClass* cruiser = Class("concord_cruiser.odf");
    ASSERT_NE(cruiser, nullptr);
    // The window now ends one year before the cruiser's start, the tightest window that leaves it
    // out. If the cruiser started in 2200, the window would end in 2199.
    m_mode->SetWindow(m_race, 2150, cruiser->m_startYear - 1, 6);
    for (const CraftClass* c : m_mode->EligibleClasses()) {
        EXPECT_NE(c, cruiser) << "the cruiser starts after the window";
        EXPECT_LT(c->m_startYear, cruiser->m_startYear) << c->GetOdfName();
    }
    // This looks through the first offer, made with the wide window, so the era cannot be the
    // reason the rig is absent.
    for (const CraftClass* c : offer) EXPECT_NE(std::string(c->GetOdfName()), "concord_rig.odf") << "no cost";
}

TEST_F(FleetScreen, TheLayoutsListsFillFromTheOfferAndTheFleet) {
    // The element types must be registered before the layout is read, because the names in the XML
    // are turned into objects through that registration.
    RegisterFleetConstructionElements();
    RegisterModeElements();
    StandardContainer root(nullptr);
    auto* screen = dynamic_cast<FleetConstructionMode*>(root.CreateChildFromXmlFile("fleet.xml", -1));
    ASSERT_NE(screen, nullptr) << "fleet.xml's root is the mode";
    // This screen comes from the layout and is not the fixture's m_mode, so it needs its own
    // window and points.
    screen->SetWindow(m_race, 2150, 2401, 2);
    screen->GetWorkingFleet().SetCommandPoints(1000.0f);
    screen->PopulateShips("ShipList");
    auto* list = dynamic_cast<StandardContainer*>(screen->FindByName("ShipList"));
    ASSERT_NE(list, nullptr);
    const std::vector<const CraftClass*> offer = screen->EligibleClasses();
    ASSERT_EQ(list->GetChildCount(), int(offer.size())) << "a thumbnail per offered class";
    // The thumbnails follow the order of EligibleClasses, so child 0 stands for offer[0]. The
    // purchase below relies on this.
    EXPECT_STREQ(list->GetChild(0)->GetName(), offer[0]->m_unitName);
    EXPECT_STREQ(list->FindTag("lastHighlighted"), offer[0]->m_unitName) << "the first one highlighted";
    // The first thumbnail's buy button buys its class.
    auto* buy = list->GetChild(0)->FindByName("Buy");
    ASSERT_NE(buy, nullptr);
    // Firing the button's own trigger, instead of calling PurchaseShip, also tests that the layout
    // ties the button to the right class.
    buy->FireEvent("Click", nullptr);
    ASSERT_EQ(screen->GetWorkingFleet().GetFleet().Count(), 1);
    EXPECT_EQ(screen->GetWorkingFleet().GetFleet()[0]->GetPrjID(), offer[0]->GetOdfId());
    screen->PopulateFleet("FleetList");
    auto* fleet = dynamic_cast<StandardContainer*>(screen->FindByName("FleetList"));
    ASSERT_NE(fleet, nullptr);
    auto* slot1 = fleet->FindByName("Slot1");
    auto* slot2 = fleet->FindByName("Slot2");
    ASSERT_TRUE(slot1 && slot2);
    // Slots count from 0. The ship just bought is in Slot0, Slot1 exists but is empty, and Slot2
    // is beyond the limit of two and stays hidden.
    EXPECT_TRUE(slot1->IsVisible());
    EXPECT_FALSE(slot2->IsVisible()) << "two slots in the fleet";
    auto* empty = dynamic_cast<StandardPureTextCodeLabel*>(slot1->FindByName("ShipName"));
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->GetLabel(), "GUI_MPS_EMPTY");
    auto* points = dynamic_cast<StandardPureTextCodeLabel*>(fleet->FindByName("Points"));
    ASSERT_NE(points, nullptr);
    // The label shows whole points, so the expected number drops any fraction of what is left of
    // the 1000.
    EXPECT_EQ(std::string(points->GetLabel()), std::to_string(int(1000.0f - offer[0]->m_commandPointCost)));
}

}  // namespace
