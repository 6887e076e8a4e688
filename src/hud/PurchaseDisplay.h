// The purchase display: the ship buy screen the player statistics panel
// opens during a mission. The left list offers three hero ships of the
// first race, the right list shows the player's ships and then those bought
// while the screen is open; the buy button spends the campaign's command
// points on the chosen offer. Nothing is built while the screen is open:
// the rows read class records. Closing sends one order (the team and the
// bought classes), and every machine checks it again and builds the ships
// in the game cycle at the player's best station.
//
// Main thread only. The screen is presentation state; the purchase order's
// execution is simulation (ExecutePurchaseShips).
#pragma once

#include <cstdint>
#include <vector>

#include "core/Rect2f.h"
#include "ui/DisplayInterface.h"

class CraftClass;
class GameObject;
class StandardBackground;
class StandardButton;
class StandardPureText;

class PurchaseDisplay : public DisplayInterface {
public:
    static constexpr int32_t kOffers = 3;
    // The hero ships offered, in their order.
    static const char* const kOfferFiles[kOffers];
    static constexpr const char* kLayoutFile = "PurchaseDisplay.xml";
    static constexpr int32_t kPriority = 5;
    static constexpr int32_t kRows = 20;

    PurchaseDisplay();
    // Closing sends the purchase.
    ~PurchaseDisplay() override;

    void BeginFrame() override;
    void Update(float dt) override;
    void Draw() override;
    bool CanHoldCursor() override;

    // The buy button's press.
    void Buy();
    // A left press at a point relative to the display picks an offer row.
    void PickAt(float x, float y);
    // The order the bought ships make; false when none were bought or no
    // round is being built.
    bool SendPurchase();

    int32_t GetCommandPoints() const { return m_points; }
    int32_t GetCost() const { return m_cost; }
    int32_t GetChosen() const { return m_chosen; }
    const std::vector<const CraftClass*>& GetForSale() const { return m_forSale; }
    const std::vector<const CraftClass*>& GetBought() const { return m_bought; }
    const std::vector<GameObject*>& GetFleet() const { return m_fleet; }
    const Rect2f& GetRow(int32_t i) const { return m_rows[i]; }
    StandardButton* GetBuyButton() const { return m_buyButton; }
    StandardPureText* GetCostText() const { return m_costText; }
    StandardPureText* GetPointsText() const { return m_pointsText; }

    // The whole part of a class's command-point cost.
    static int32_t CostOf(const CraftClass& craftClass);
    // What a team may spend: its campaign command points less its committed
    // points, whole; 0 without a campaign state.
    static int32_t SpendablePoints(int32_t team);
    // The offered classes, loaded; a file that is no craft class is left out.
    static std::vector<const CraftClass*> OfferedClasses();

private:
    void ShowCost();
    void ShowPoints();

    std::vector<GameObject*> m_fleet;
    std::vector<const CraftClass*> m_forSale;
    std::vector<const CraftClass*> m_bought;
    StandardBackground* m_background = nullptr;
    StandardButton* m_buyButton = nullptr;
    StandardPureText* m_title = nullptr;
    StandardPureText* m_costText = nullptr;
    StandardPureText* m_pointsText = nullptr;
    int32_t m_points = 0;
    int32_t m_cost = 0;
    Rect2f m_rows[2 * kRows];
    Rect2f m_panels[2];
    int32_t m_chosen = 0;
    int32_t m_team = 0;
    bool m_listedForCursor = false;
};

// Opens the screen (the statistics panel's button); one at a time.
PurchaseDisplay* OpenPurchaseDisplay();
// Closes it: the purchase is sent and the screen goes.
void ClosePurchaseDisplay();
PurchaseDisplay* GetOpenPurchaseDisplay();
// Closes it from inside the display walk: hidden now, deleted (and the
// purchase sent) after this frame's draw pass; a new one may open at once.
void ClosePurchaseDisplayAfterDraw();
// The one closed so, when no draw pass took it yet: deleted now (outside
// the display walks' current display).
void DeleteClosedPurchaseDisplay();

// The purchase order's execution on every machine: each class id must be an
// offered class and the team's points must cover them all; then each ship
// is built at the team's best station (a starbase, else a planet, else any
// of its crafts; the map area's centre without one), joins the mission and
// the team, and its cost is committed. Anything else is refused and logged.
void ExecutePurchaseShips(int32_t team, const uint32_t* classIds, int32_t count);
