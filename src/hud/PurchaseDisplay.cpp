/*
 * The constructor takes a snapshot of the offers, the fleet and the spendable points, and the
 * screen then works on these copies. Update sends a left click to PickAt, which sets the choice
 * and its cost; the button calls Buy, which moves the class from m_forSale to m_bought and lowers
 * m_points. The destructor passes m_bought to SendPurchase, so each way of deleting the screen
 * also places the order. ExecutePurchaseShips works out costs and points again from the ids and
 * the team's own state before it builds. Two file-level pointers track the open screen and a
 * hidden one awaiting deletion.
 */
#include "hud/PurchaseDisplay.h"

#include <algorithm>
#include <cmath>

#include "core/LLog.h"
#include "hud/SlidingPanel.h"
#include "net/NetOrderTypes.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/CampaignState.h"
#include "tactical/AI.h"
#include "ui/CursorInterface.h"
#include "ui/InputControls.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardBackground.h"
#include "ui/StandardButton.h"
#include "ui/StandardText.h"
#include "ui/UIFramework.h"
#include "ui/WidgetText.h"

namespace {

// s_open is the screen callers can reach, s_closing a hidden one waiting for deletion. They are
// separate so that a new screen can open before the old one is gone.
PurchaseDisplay* s_open = nullptr;
PurchaseDisplay* s_closing = nullptr;

bool LiveOwn(const Craft& c, int32_t team) {
    return c.GetTeam() == team && c.IsVisibleToLocalTeam() && !c.IsDying();
}

// The search covers the offered classes alone, so the id of a class that exists but is not on
// offer also gives null.
const CraftClass* OfferById(uint32_t id) {
    for (const CraftClass* c : PurchaseDisplay::OfferedClasses())
        if (c->GetOdfId().Get() == id) return c;
    return nullptr;
}

// The row's text: the class's name and the ship's (none before it is built).
void RowText(const CraftClass& c, const GameObject* ship, char* out, size_t size) {
    // A missing ship or a null name becomes an empty string, since "%s" must not be given null.
    const char* name = ship && ship->GetName() ? ship->GetName() : "";
    std::snprintf(out, size, "%s: %s", c.GetShipClassName(), name);
}

}  // namespace

const char* const PurchaseDisplay::kOfferFiles[kOffers] = {
    "concord_hero_vanguard.odf", "concord_hero_sentinel.odf", "concord_hero_escort.odf"};

int32_t PurchaseDisplay::CostOf(const CraftClass& c) {
    // The fraction is dropped: 7.9 costs 7. The finite test comes first because converting an
    // infinity or NaN to an integer is undefined.
    const float cost = c.m_commandPointCost;
    return std::isfinite(cost) ? int32_t(cost) : 0;
}

int32_t PurchaseDisplay::SpendablePoints(int32_t team) {
    Transport* transport = Transport::GetWorldTransport();
    const CampaignState* campaign = transport ? transport->GetTeamCampaignState(team) : nullptr;
    if (!campaign) return 0;
    const Team* record = GetTeam(team);
    // The subtraction is done in floats and cut afterwards: 20 points with 12.5 in use leave 7.5,
    // so 7 can be spent. A team without a record counts as having none in use.
    const float points = campaign->GetCommandPoints() - (record ? record->commandPointsInUse : 0.0f);
    return std::isfinite(points) ? int32_t(points) : 0;
}

std::vector<const CraftClass*> PurchaseDisplay::OfferedClasses() {
    std::vector<const CraftClass*> out;
    for (const char* file : kOfferFiles)
        if (auto* c = dynamic_cast<const CraftClass*>(GameObjectClass::BuildRuntimeClassByName(file)))
            out.push_back(c);
    return out;
}

PurchaseDisplay::PurchaseDisplay() {
    SetName("PurchaseDisplay");
    Register(UILAYER_PARABOLIC, kPriority);
    Register(UILAYER_TACTICAL, kPriority);
    Register(UILAYER_MAP, kPriority);
    m_background = new StandardBackground(this);
    m_background->SetName("PurchaseScrnbkgnd");
    AppendChild(m_background);
    // The callback captures nothing and finds the display through the button's parent, so the
    // button must stay a direct child of a PurchaseDisplay for the cast to hold.
    m_buyButton = new StandardButton(
        this, [](StandardButton* b, int) { static_cast<PurchaseDisplay*>(b->GetParent())->Buy(); }, 0);
    m_buyButton->SetName("BuyBttn");
    AppendChild(m_buyButton);
    // Holds the addresses of the member pointers, so that the loop can store each new text in its
    // own member.
    StandardPureText** texts[3] = {&m_title, &m_costText, &m_pointsText};
    const char* names[3] = {"BuyScrnTitle", "BuyScrnCost", "BuyScrnCP"};
    for (int i = 0; i < 3; ++i) {
        *texts[i] = new StandardPureText(this);
        (*texts[i])->SetName(names[i]);
        AppendChild(*texts[i]);
    }
    ReadPanelLayout(*this, kLayoutFile);

    m_team = GetLocalPlayerTeam();
    m_forSale = OfferedClasses();
    m_chosen = 0;
    m_points = SpendablePoints(m_team);
    ShowPoints();
    m_panels[0] = Rect2f(550.0f, 50.0f, 400.0f, 600.0f);
    m_panels[1] = Rect2f(50.0f, 50.0f, 400.0f, 600.0f);
    for (Craft* c : Craft::GetCraftList())
        if (c && LiveOwn(*c, m_team)) m_fleet.push_back(c);
    // A twentieth of the panel height for kRows rows: 600 gives 30, so row 0 starts at 50 and row
    // 19 ends at 650, the panel's lower edge. Changing kRows means changing the 0.05 too.
    const float h = std::floor(0.05f * m_panels[1].height);
    for (int32_t i = 0; i < kRows; ++i) {
        // The first kRows rectangles are the offer rows on the left panel, the next kRows the
        // fleet rows on the right. PickAt and Draw rely on this split.
        m_rows[i] = Rect2f(m_panels[1].x, m_panels[1].y + h * float(i), m_panels[1].width, h);
        m_rows[kRows + i] = Rect2f(m_panels[0].x, m_panels[0].y + h * float(i), m_panels[0].width, h);
    }
    m_cost = m_forSale.empty() ? 0 : CostOf(*m_forSale[0]);
    ShowCost();
}

PurchaseDisplay::~PurchaseDisplay() {
    // Goes first, while the bought list and the team are still there to be read.
    SendPurchase();
    if (m_listedForCursor) GetCursorInterface().RemoveCursorContainer(this);
    Unregister(this, -1);
    // The framework and the two file-level pointers must not keep the address of a deleted screen,
    // whoever deleted it.
    if (GetUIFrameworkState().cursorContainer.Get() == this) GetUIFrameworkState().cursorContainer = nullptr;
    if (s_open == this) s_open = nullptr;
    if (s_closing == this) s_closing = nullptr;
}

void PurchaseDisplay::ShowCost() {
    if (m_costText) m_costText->SetLabelFormatted("Cost: %d", int(m_cost));
}

void PurchaseDisplay::ShowPoints() {
    if (m_pointsText) m_pointsText->SetLabelFormatted("CP: %d", int(m_points));
}

void PurchaseDisplay::BeginFrame() {
    // Open, the screen takes the mouse from the battle view beneath it.
    if (m_listedForCursor) return;
    // Makes the registration happen once, though BeginFrame runs again and again, and tells the
    // destructor that there is one to remove.
    m_listedForCursor = true;
    GetCursorInterface().AddCursorContainer(this, SlidingPanel::kCursorPriority + 1, true);
}

bool PurchaseDisplay::CanHoldCursor() {
    const UIFrameworkState& s = GetUIFrameworkState();
    const Rect2f r = GetScreenRect();
    return s.mouseX >= r.x && s.mouseX <= r.x + r.width && s.mouseY >= r.y && s.mouseY <= r.y + r.height;
}

void PurchaseDisplay::PickAt(float x, float y) {
    for (int32_t i = 0; i < int32_t(m_forSale.size()) && i < kRows; ++i) {
        const Rect2f& r = m_rows[i];
        // Both edges count as inside, so neighbouring rows share a line; a click on it picks the
        // upper row, which is tested first. A click outside the rows leaves the choice as it was.
        if (x < r.x || x > r.x + r.width || y < r.y || y > r.y + r.height) continue;
        m_chosen = i;
        m_cost = CostOf(*m_forSale[size_t(i)]);
        ShowCost();
        return;
    }
}

void PurchaseDisplay::Update(float dt) {
    GetCursorInterface().SetFrameCursor(&GetShellCursor());
    // Updating the children can run callbacks that delete this display. The safe pointer shows
    // that, and no member may be touched after it turns null.
    LSafePointer<StandardComponent> self(this);
    StandardContainer::Update(dt);
    if (!self) return;
    static UINamedControl s_leftClick("left_click");
    if (!s_leftClick.Active()) return;
    const UIFrameworkState& s = GetUIFrameworkState();
    const Rect2f me = GetScreenRect();
    PickAt(float(s.mouseX) - me.x, float(s.mouseY) - me.y);
}

void PurchaseDisplay::Buy() {
    // With nothing left for sale the size is 0, so the range test also covers the empty list.
    if (m_chosen < 0 || m_chosen >= int32_t(m_forSale.size()) || m_points < m_cost) return;
    const CraftClass* bought = m_forSale[size_t(m_chosen)];
    m_forSale.erase(m_forSale.begin() + m_chosen);
    m_bought.push_back(bought);
    // The choice moves to the offer above, or stays at the top: buying index 2 of three leaves
    // index 1 of two, and buying index 0 keeps 0. It is a valid index unless the list is now
    // empty.
    m_chosen = std::max(m_chosen - 1, 0);
    m_points -= CostOf(*bought);
    ShowPoints();
    m_cost = m_forSale.empty() ? 0 : CostOf(*m_forSale[size_t(m_chosen)]);
    ShowCost();
}

bool PurchaseDisplay::SendPurchase() {
    if (m_bought.empty()) return false;
    uint32_t ids[NetOrderPurchaseShips::kMaxShips] = {};
    int32_t n = 0;
    for (const CraftClass* c : m_bought)
        if (n < NetOrderPurchaseShips::kMaxShips) ids[n++] = c->GetOdfId().Get();
    // Emptied before the order is issued, so a second call, such as the destructor's, cannot send
    // the same ships again.
    m_bought.clear();
    const bool sent = NetOrderPurchaseShips(m_team, ids, n).Issue();
    return sent;
}

void PurchaseDisplay::Draw() {
    if (m_background) m_background->Draw();
    const Quarn3D_Color black(0.0f, 0.0f, 0.0f), white(1.0f, 1.0f, 1.0f);
    for (const Rect2f& panel : m_panels) DrawRect(panel, black, 1.0f, true);
    if (m_buyButton) m_buyButton->Draw();
    for (StandardPureText* t : {m_title, m_costText, m_pointsText})
        if (t) t->Draw();
    FontHandle* font = FindFontByName("smallish");
    char text[160];
    for (int32_t i = 0; i < int32_t(m_forSale.size()) && i < kRows; ++i) {
        RowText(*m_forSale[size_t(i)], nullptr, text, sizeof text);
        const bool chosen = i == m_chosen;
        if (chosen) DrawRect(m_rows[i], white, 1.0f, true);
        // The text goes in as an argument, not as the format, so a percent sign in a name is not
        // read as a conversion.
        DrawText("%s", m_rows[i], 10, chosen ? black : white, 1.0f, font, false, text);
    }
    // One counter runs through both loops, so bought ships follow directly after the fleet and
    // together they fill at most kRows rows.
    int32_t row = 0;
    for (GameObject* ship : m_fleet) {
        if (row >= kRows) break;
        const auto* c = HandleToLiveGameObject(ship->GetHandle()) == ship
                            ? dynamic_cast<const CraftClass*>(&ship->GetClass())
                            : nullptr;
        if (!c) continue;
        RowText(*c, ship, text, sizeof text);
        DrawText("%s", m_rows[kRows + row++], 10, white, 1.0f, font, false, text);
    }
    for (const CraftClass* c : m_bought) {
        if (row >= kRows) break;
        RowText(*c, nullptr, text, sizeof text);
        DrawText("%s", m_rows[kRows + row++], 10, white, 1.0f, font, false, text);
    }
}

PurchaseDisplay* OpenPurchaseDisplay() {
    if (s_open) return s_open;
    s_open = new PurchaseDisplay();
    s_open->PreLoad();
    s_open->PrepareLoad();
    s_open->Load();
    return s_open;
}

void ClosePurchaseDisplay() {
    PurchaseDisplay* open = s_open;
    // Cleared before the delete, so GetOpenPurchaseDisplay gives null while the destructor runs.
    s_open = nullptr;
    delete open;
}

PurchaseDisplay* GetOpenPurchaseDisplay() { return s_open; }

void ClosePurchaseDisplayAfterDraw() {
    PurchaseDisplay* open = s_open;
    if (!open) return;
    // s_closing has room for one screen, so an earlier one still waiting is deleted, and its order
    // sent, before this one takes the place.
    DeleteClosedPurchaseDisplay();
    s_open = nullptr;
    s_closing = open;
    open->SetHiddenSilently(true);
    open->SetDeleteAfterDraw(true);
}

void DeleteClosedPurchaseDisplay() {
    // A frame that drew nothing (headless) left it: it goes now.
    PurchaseDisplay* closing = s_closing;
    s_closing = nullptr;
    delete closing;
}

void ExecutePurchaseShips(int32_t team, const uint32_t* ids, int32_t count) {
    // Logs the reason and returns nothing, so each check can refuse and leave in a single
    // statement. All checks come before the first build, so a refused order changes nothing.
    auto refuse = [&](const char* why) {
        LLOG_WARN(LogInterface(), "purchase of %d ships for team %d refused: %s\n", int(count), int(team),
                  why);
    };
    if (!ids || count < 1 || count > NetOrderPurchaseShips::kMaxShips) return refuse("no ships or too many");
    if (team < 1 || team >= kTeamTableSize || !GetTeam(team)) return refuse("no such team");
    std::vector<const CraftClass*> classes;
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        const CraftClass* c = OfferById(ids[i]);
        if (!c) return refuse("a class that is not offered");
        // OfferById gives the same class record for the same id, so comparing pointers is enough
        // to find a repeat.
        if (std::find(classes.begin(), classes.end(), c) != classes.end())
            return refuse("an offer bought twice");
        classes.push_back(c);
        total += PurchaseDisplay::CostOf(*c);
    }
    if (total > PurchaseDisplay::SpendablePoints(team)) return refuse("too few command points");

    // The anchor: the last found of the best kind, a starbase before a
    // planet before any other craft.
    Craft* anchor = nullptr;
    int32_t best = 0;
    for (Craft* c : Craft::GetCraftList()) {
        if (!c || c->GetTeam() != team || c->IsDying()) continue;
        const auto* cc = dynamic_cast<const CraftClass*>(&c->GetClass());
        const int32_t rank = (cc && cc->m_isStarbase) ? 3 : c->IsPlanet() ? 2 : 1;
        // Ranks start at 1, so any living craft beats the initial 0. With ">=" a later craft of
        // equal rank replaces the earlier: of starbase, planet, starbase the second starbase wins.
        if (rank >= best) best = rank, anchor = c;
    }
    Matrix34 at = Matrix34Identity;
    if (anchor) {
        at = anchor->GetMatrix();
    } else {
        const Terramap& map = GetTerramap();
        // Row 3 is the position; the rotation stays that of the identity. An axis from -1000 to
        // 3000 gives 1000.
        at.SetRow(3, Vector3(0.5f * (map.playMinX + map.playMaxX), 0.5f * (map.playMinY + map.playMaxY),
                             0.5f * (map.playMinZ + map.playMaxZ)));
    }
    Team* record = GetTeam(team);
    for (const CraftClass* c : classes) {
        auto* cls = const_cast<CraftClass*>(c);
        GameObject* ship = cls->BuildObject(at, team, 0, nullptr, false, 0, 0.0f, 2, 0);
        if (!ship) {
            LLOG_WARN(LogInterface(), "purchase for team %d: %s could not be built\n", int(team),
                      c->GetOdfName());
            // A ship that fails to build costs nothing, and the rest of the order still goes on.
            continue;
        }
        if (GetAIMissionServices().addProcessFor) GetAIMissionServices().addProcessFor(*ship);
        ship->SetPerceivedTeam(team);
        // Adds the uncut cost, which SpendablePoints subtracts from then on, so the next order
        // sees these points as used.
        record->commandPointsInUse += c->m_commandPointCost;
    }
}
