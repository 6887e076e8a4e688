/*
 * Runs the screen where a player spends command points on a fleet: buying and selling ships,
 * adding upgrades and viewing their data. Activate copies the shared campaign state into m_fleet
 * and works out race, years, slots and points; from then on purchases and sales change that copy
 * alone, until SaveCampaignState writes it back. HandleEvent turns UI messages into calls of the
 * populate, purchase and sell methods. Those find panels by child name and report outcomes by
 * firing named events for the layout to react to. Purchases and sales redraw nothing themselves,
 * so the layout has to send the populate messages afterwards.
 */
#include "command/FleetConstructionMode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/CraftClass.h"
#include "object/GameObjectClass.h"
#include "object/ShipSystem.h"
#include "object/Upgrade.h"
#include "object/WeaponSystem.h"
#include "render/Quarn3D_Texture.h"
#include "rules/Race.h"
#include "services/Localized_Strings.h"
#include "services/NamedId.h"
#include "ui/InterfaceUtil.h"
#include "ui/UIEvent.h"
#include "ui/UIMessages.h"

// Replaces the fleet's points in Activate when the campaign mission is not part of a sequence.
LCONFIG_DEFINE_FLOAT(cfg_GiveCommandPoints, 80000.0f, false);
// Scales both the refund shown in the panels and the one paid: at 0.5 a ship worth 1000 returns
// 500.
LCONFIG_DEFINE_FLOAT(cfg_COMMAND_POINTS_MULTIPLIER_FOR_DECOMMISSIONING_SHIP, 1.0f, false);

// One instance for the whole program, built on the first call and returned by reference so that
// other code can fill in the callbacks. Activate tests currentMission before calling it, so an
// unset hook is allowed.
FleetConstructionHooks& GetFleetConstructionHooks() {
    static FleetConstructionHooks hooks;
    return hooks;
}

namespace {

// Message ids by name, compared with the event type in HandleEvent. purchaseShip is also what
// PopulateShips binds to the buy buttons, so both ends share one id.
struct FleetIds {
    MessageId loadOdfs{"SYSTEM_LOAD_ODFS"};
    MessageId populateFleet{"SYSTEM_POPULATE_FLEET"};
    MessageId populateShips{"SYSTEM_POPULATE_SHIPS"};
    MessageId populateShipData{"SYSTEM_POPULATE_SHIP_DATA"};
    MessageId populateFleetShipData{"SYSTEM_POPULATE_FLEET_SHIP_DATA"};
    MessageId purchaseShip{"SYSTEM_PURCHASE_SHIP"};
    MessageId sellShip{"SYSTEM_SELL_SHIP"};
    MessageId confirmSellShip{"SYSTEM_CONFIRM_SELL_SHIP"};
    MessageId saveCampaignState{"SYSTEM_SAVE_CAMPAIGN_STATE"};
    MessageId packAndSend{"SYSTEM_PACK_AND_SEND_CAMPAIGN_STATE"};
    MessageId populateUpgrade{"SYSTEM_POPULATE_UPGRADE"};
    MessageId purchaseUpgrade{"SYSTEM_PURCHASE_UPGRADE"};
    MessageId checkSellShip{"SYSTEM_CHECK_SELL_SHIP"};
};
const FleetIds& Ids() { return CurrentIds<FleetIds>(); }

// The era window of a set-up era index: 0..2 one era each, 3 and 4 (and
// anything else) all of them.
void EraWindow(int32_t era, int32_t& first, int32_t& last) {
    // The windows are inclusive and join without a gap: era 1 gives 2202 to 2301, while era 4
    // gives 2150 to 2401.
    static const int32_t kFirst[3] = {2150, 2202, 2302}, kLast[3] = {2201, 2301, 2401};
    const bool one = era >= 0 && era < 3;
    first = one ? kFirst[era] : 2150;
    last = one ? kLast[era] : 2401;
}

// The order must match the system indices: FillShipPanel uses one counter for these child names,
// for m_hasSystem and m_systemClasses, and for the m_systemType of upgrades.
const char* const kSystemNames[5] = {"Hull", "Shield", "Engine", "Sensor", "Weapon"};

// A null component is ignored and null text becomes an empty string, so callers can pass the
// result of Child straight in and a layout may leave out optional parts.
void Send(StandardComponent* c, UIMessageType type, const char* text) {
    if (!c) return;
    UIEvent e(UIMessage(type));
    e.SetString(text ? text : "", "val");
    c->HandleEvent(&e);
}

void SendText(StandardComponent* c, const char* text) { Send(c, UIMSG_SET_TEXT, text); }

void SendModel(StandardComponent* c, const CraftClass& craftClass) {
    if (!c) return;
    UIEvent e(UIMessage(UIMSG_SET_MODEL));
    e.SetString(craftClass.m_baseName.c_str(), "val");
    // The fourth faction's models take their own look.
    e.SetBool(craftClass.m_race && craftClass.m_race->raceId == 3, "IsSkarn");
    c->HandleEvent(&e);
}

void SendFrame(StandardComponent* c, float time) {
    if (!c) return;
    UIEvent e(UIMessage(UIMSG_SET_ANIMATION_FRAME));
    e.SetFloat(time, "time");
    c->HandleEvent(&e);
}

// Passing a null parent through lets lookups be nested without a check at each level.
StandardComponent* Child(StandardComponent* parent, const char* name) {
    return parent ? parent->FindByName(name) : nullptr;
}

// Returns null for a refused name, and also when the definition found is not a craft, since the
// cast then fails. File names reach this from UI events and from the mission's hero entry.
const CraftClass* ClassOfFile(const char* file) {
    // Class files are bare names inside the object definition folders.
    if (!file || !file[0] || file[0] == '.' || std::strchr(file, '/') || std::strchr(file, '\\') ||
        std::strchr(file, ':'))
        return nullptr;
    return dynamic_cast<const CraftClass*>(GameObjectClass::BuildRuntimeClassByName(file));
}

const CraftClass* ClassOfId(OdfId id) {
    return dynamic_cast<const CraftClass*>(GameObjectClass::BuildRuntimeClass(id));
}

// This is the race's instantActionSlot, the number EligibleClasses compares with m_race, and not
// the raceId that SendModel tests. A class without a race gives -1.
int32_t RaceOf(const CraftClass& c) { return c.m_race ? c.m_race->instantActionSlot : -1; }

const std::vector<Upgrade*>* UpgradesOf(const CraftClass& c) {
    return c.m_upgradeHandler ? &c.m_upgradeHandler->GetList() : nullptr;
}

// A system the class lacks, or one without a class record, counts as 0, so its bar in the panel is
// empty.
float Strength(const CraftClass& c, int32_t system) {
    return c.m_hasSystem[system] && c.m_systemClasses[system] ? float(c.m_systemClasses[system]->m_level)
                                                              : 0.0f;
}

void ShowPoints(StandardComponent* c, float value) {
    char text[32] = " ";
    if (value > 0.0f && int32_t(value) != 0) std::snprintf(text, sizeof text, "%d", int(value));
    SendText(c, text);
}

// The class's names and value as the campaign's name choice reads them.
class OfferedShipClass : public FleetShipClass {
public:
    // The definition name is the file name up to its first dot, so "abc.odf" becomes "abc". The
    // copy is cut to 63 characters to fit the buffer.
    explicit OfferedShipClass(const CraftClass& c) : m_class(c) {
        std::snprintf(m_name, sizeof m_name, "%s", c.GetOdfName());
        if (char* dot = std::strchr(m_name, '.')) *dot = '\0';
    }
    const char* GetDefinitionName() const override { return m_name; }
    int GetShipNameCount() const override { return int(m_class.m_possibleCraftNames.size()); }
    // An index outside the list yields an empty name, which also covers a class that has no names
    // at all.
    const char* GetShipName(int i) const override {
        return i >= 0 && i < GetShipNameCount() ? m_class.m_possibleCraftNames[size_t(i)].c_str() : "";
    }
    int& NameCounter() override { return m_counter; }
    float GetValue() const override { return m_class.m_commandPointCost; }
    // Reports that no cost was found and leaves the output argument untouched.
    bool FindUpgradeCost(int32_t, float&) const override { return false; }

private:
    // Held by reference: this adapter must not outlive the class record. AddFleetShip keeps it on
    // the stack for one call.
    const CraftClass& m_class;
    char m_name[64] = "";
    int m_counter = 0;
};

}  // namespace

// Takes no command points. PurchaseShip charges for the ship after this succeeds, while the
// mission hero added by Activate is free.
bool AddFleetShip(CampaignState& fleet, const CraftClass& c) {
    // The campaign's own class lookup is not installed in every program: the
    // ship is made here from the class record, named as the campaign names.
    OfferedShipClass names(c);
    auto* ship = new FleetObject;
    ship->SetPrjID(c.GetOdfId());
    // The chosen index is stored with the name, so both must come from this one call.
    const int index = fleet.ChooseShipName(names, false);
    ship->SetName(names.GetShipName(index), index);
    ship->SetValue(c.m_commandPointCost);
    ship->SetPlaced(false);
    // A negative result means the fleet refused the ship. It still belongs to this function then
    // and has to be deleted here; after a successful Add it must not be.
    if (fleet.GetFleet().Add(ship) < 0) {
        delete ship;
        return false;
    }
    return true;
}

FleetConstructionMode::FleetConstructionMode(StandardContainer* parent) : UIMode(parent) {}

// Returns 0 for a campaign mission, 1 for skirmish and 2 for multiplayer, the order Activate
// relies on when it picks its event. The session transport is asked before the world transport,
// and with neither the game counts as skirmish.
int32_t FleetConstructionMode::GameKind() {
    const Transport* t = Transport::GetSessionTransport();
    if (!t) t = Transport::GetWorldTransport();
    if (!t) return 1;
    if (t->IsSinglePlayerMission()) return 0;
    return t->IsInstantAction() ? 1 : 2;
}

// Reads the slot from "val", then lets "tag" override it: "tag" names a UI tag whose value holds
// the slot. With "val" 2 and a tag whose value is "4" the result is 4; if that tag is not set, 2
// stands. Without either the result is -1, which ShipClass rejects.
int32_t FleetConstructionMode::SlotOf(UIEvent* event) const {
    int slot = -1;
    if (!event) return slot;
    event->GetInt(slot, "val");
    LStr tag;
    if (event->GetString(tag, "tag") && tag.GetLength() > 0)
        if (const char* value = FindTag(tag.c_str())) slot = std::atoi(value);
    return slot;
}

int32_t FleetConstructionMode::SelectedSlot() const {
    const char* value = FindTag("selectedSlot");
    return value ? std::atoi(value) : -1;
}

// A non-null result also proves that the slot is in range and holds a ship. Callers depend on this
// when they index the fleet with the same slot straight afterwards, so keep the call ahead of such
// accesses.
const CraftClass* FleetConstructionMode::ShipClass(int32_t slot) const {
    const auto& fleet = m_fleet.GetFleet();
    if (slot < 0 || slot >= fleet.Count() || !fleet[slot]) return nullptr;
    return ClassOfId(fleet[slot]->GetPrjID());
}

// Order matters here: the campaign state is copied first because the later steps adjust that copy,
// and the opening events are fired last, when race, years, slots and points are settled. Returns
// false without touching anything if the mode is already active.
bool FleetConstructionMode::Activate() {
    if (IsActive()) return false;
    CampaignServices& services = GetCampaignServices();
    if (CampaignState* global = services.contextState ? services.contextState() : nullptr)
        m_fleet.CopyFrom(*global);
    else
        m_fleet.Reset();
    const Transport* t = Transport::GetSessionTransport();
    const GameSetup* setup = t ? t->GetGameSetup() : nullptr;
    const int32_t slot = setup ? setup->GetLocalSlot() : 0;
    // Slots count from 0 and teams from 1, so slot 0 is team 1.
    m_fleet.SetTeam(slot + 1);
    if (!IsCampaignGame()) {
        m_race = setup ? setup->GetSlotRace(slot) : 0;
        // Without a game setup the default 4 selects the full range of years; race and slot count
        // fall back to 0.
        const int32_t era = setup ? setup->GetEra() : 4;
        EraWindow(era, m_firstYear, m_lastYear);
        m_slots = setup ? setup->GetFleetSize() : 0;
        // Only an empty fleet receives the starting points. One that already has ships keeps its
        // copied balance, otherwise the points spent on those ships would come back on every
        // entry.
        if (m_fleet.GetFleet().Count() == 0 && setup)
            m_fleet.SetCommandPoints(float(setup->GetFleetPoints()));
    } else {
        m_race = setup ? setup->GetSlotRace(slot) : 0;
        FleetMissionEntry entry;
        const FleetConstructionHooks& hooks = GetFleetConstructionHooks();
        // If no mission is reported, the years, slots, points and hero are left as they are.
        if (hooks.currentMission && hooks.currentMission(entry)) {
            // The window is a single year, so a class is offered only if it is in service at the
            // mission's date.
            m_firstYear = m_lastYear = entry.date;
            m_slots = entry.numShips;
            // Outside a sequence the balance is replaced by the configured sum. The first mission
            // of a sequence starts from 0 if it needs no ships; otherwise the carried balance
            // stays. The mission's free points are then added on top: 80000 with 500 free gives
            // 80500.
            if (!entry.sequence)
                m_fleet.SetCommandPoints(cfg_GiveCommandPoints);
            else if (entry.first && entry.numShips == 0)
                m_fleet.SetCommandPoints(0.0f);
            m_fleet.AddCommandPoints(float(entry.freeCommandPoints));
            // Exchanges the hero ship: the first hero in the fleet is removed, then the mission's
            // own is added. The loop must stop after the removal, because the fleet it walks has
            // just changed.
            if (!entry.hero.empty() && (!entry.sequence || entry.previousMarked)) {
                auto& fleet = m_fleet.GetFleet();
                for (int32_t i = 0; i < fleet.Count(); ++i) {
                    const CraftClass* c = ShipClass(i);
                    if (c && c->m_isHero) {
                        m_fleet.RemoveFleetShip(i);
                        break;
                    }
                }
                if (const CraftClass* hero = ClassOfFile(entry.hero.c_str())) AddFleetShip(m_fleet, *hero);
            }
        }
    }
    if (m_slots <= 0) FireEvent("NoShipsNeeded", nullptr);
    UIMode::Activate();
    const int32_t kind = GameKind();
    FireEvent(kind == 0 ? "Campaign" : kind == 1 ? "Skirmish" : "Multiplayer", nullptr);
    FireEventDown("PC");
    FireEvent(m_fleet.GetFleet().Count() == 0 ? "Code_Activate_NoShipsInFleet" : "Code_Activate_ShipsInFleet",
              nullptr);
    return true;
}

// Does not save: changes not yet passed on by SaveCampaignState stay in m_fleet, and the next
// Activate overwrites them.
bool FleetConstructionMode::Deactivate() {
    if (!IsActive()) return false;
    UIMode::Deactivate();
    for (int32_t group : {1, 3, 5, 4, 6}) Quarn3D_UnloadTextureGroup(group);
    // Call site: the shadow maps are freed here (the rendering engine's
    // shadow maps, not built yet).
    return true;
}

std::vector<const CraftClass*> FleetConstructionMode::EligibleClasses() const {
    std::vector<const CraftClass*> out;
    for (GameObjectClass* g : GameObjectClass::GetClassList()) {
        const auto* c = dynamic_cast<const CraftClass*>(g);
        // The year test is an overlap, not containment: a class in service from 2190 to 2210
        // passes for 2202 to 2301. Writing the cost test as a negated comparison rejects zero and
        // negative prices and also NaN.
        if (!c || RaceOf(*c) != m_race || c->m_startYear > m_lastYear || c->m_endYear < m_firstYear ||
            !(c->m_commandPointCost > 0.0f))
            continue;
        // Before the first entry the new one precedes.
        auto at = std::find_if(out.begin(), out.end(), [c](const CraftClass* e) {
            // Sorts by m_showclass in descending order, ignoring case, then by rising cost. Adding
            // B at 500, A at 300 and B at 400 gives B 400, B 500, A 300. Full ties keep the order
            // of the class list.
            const int order = strcasecmp(c->m_showclass, e->m_showclass);
            return order > 0 || (order == 0 && c->m_commandPointCost < e->m_commandPointCost);
        });
        out.insert(at, c);
    }
    return out;
}

void FleetConstructionMode::PopulateShips(const char* name) {
    auto* list = dynamic_cast<StandardContainer*>(Child(this, name));
    if (!list) return;
    list->DetachAllChildren();
    // Looked up after the list has been cleared, so a layout without this template shows an empty
    // list instead of stale entries.
    const LXMLElement* thumbnail = list->FindTemplate(kShipTemplate);
    if (!thumbnail) return;
    bool first = true;
    for (const CraftClass* c : EligibleClasses()) {
        // The unit name is needed as child name, label and tag value, and the base name as the
        // model, so a class lacking either cannot be shown.
        if (!c->m_unitName[0] || c->m_baseName.empty()) continue;
        StandardComponent* child = list->CreateChildFromXml(thumbnail, -1);
        if (!child) continue;
        child->SetName(c->m_unitName);
        // A send to the list of a tag naming the ship.
        LXMLElement send("UI_SEND");
        send.SetAttribute("name", list->GetName());
        auto* tag = new LXMLElement("UI_SET_TAG");
        tag->SetAttribute("key", "lastHighlighted");
        tag->SetAttribute("value", c->m_unitName);
        send.AppendChild(tag);
        // Whatever the template had on this trigger is dropped first, so that it runs only the
        // event built here for this ship.
        child->ClearTrigger("SetLastHighlight");
        child->AddEvent("SetLastHighlight", new UIEvent(&send));
        SendText(Child(child, "Class"), c->m_unitName);
        SendText(Child(child, "FileName"), c->GetOdfName());
        SendModel(Child(child, "Icon"), *c);
        // The thumbnail's buy button names the class it buys.
        if (StandardComponent* buy = Child(child, "Buy"))
            buy->SetTriggerEventString("Click", Ids().purchaseShip, "val", c->GetOdfName());
        // Fired once, for the first thumbnail actually created, so that "lastHighlighted" names a
        // ship before the player has pointed at one.
        if (first) child->FireEvent("SetLastHighlight", nullptr);
        first = false;
    }
}

void FleetConstructionMode::PopulateFleet(const char* name) {
    auto* list = dynamic_cast<StandardContainer*>(Child(this, name));
    if (!list) return;
    const auto& fleet = m_fleet.GetFleet();
    int32_t index = 0;
    for (int32_t i = 0; i < list->GetChildCount(); ++i) {
        auto* slot = dynamic_cast<StandardContainer*>(list->GetChild(i));
        if (!slot) continue;
        // Counts containers only, so other children in the list do not shift the numbering. With 2
        // ships, 4 slots and 6 containers, numbers 0 and 1 show ships, 2 and 3 read as empty, and
        // 4 and 5 are hidden.
        const int32_t n = index++;
        if (n >= m_slots) {
            slot->SetVisible(false);
            continue;
        }
        slot->SetVisible(true);
        const CraftClass* c = n < fleet.Count() ? ShipClass(n) : nullptr;
        if (c) SendModel(Child(slot, "Icon"), *c);
        SendText(Child(slot, "ShipName"), c ? fleet[n]->GetName().c_str() : LocalizedText("GUI_MPS_EMPTY"));
        SendText(Child(slot, "FleetObjectSubClass"), c ? LocalizedText(c->m_showclass) : "");
        SendText(Child(slot, "FileName"), c ? c->m_label.c_str() : "");
    }
    char points[32];
    std::snprintf(points, sizeof points, "%d", int(m_fleet.GetCommandPoints()));
    SendText(Child(list, "Points"), points);
}

// Free slots are tested before points, so a full fleet reports the slot problem even if the ship
// is also too expensive. A price equal to the balance is accepted. An unknown file name is ignored
// without an event.
void FleetConstructionMode::PurchaseShip(const char* file) {
    const CraftClass* c = ClassOfFile(file);
    if (!c) return;
    if (m_fleet.GetFleet().Count() >= m_slots) {
        FireEvent("FleetNotEnoughSlots", nullptr);
        return;
    }
    const float cost = c->m_commandPointCost;
    if (m_fleet.GetCommandPoints() < cost) {
        FireEvent("FleetCannotAffordShip", nullptr);
        return;
    }
    // Points are taken only after the fleet has accepted the ship, so a refused one costs nothing.
    if (AddFleetShip(m_fleet, *c)) m_fleet.SetCommandPoints(m_fleet.GetCommandPoints() - cost);
}

// A ship with a recorded value below 1 is priced by its class: value 0 with a class cost of 1200
// gives 1200 before the multiplier.
float FleetConstructionMode::RefundValue(const FleetObject& ship, const CraftClass& c) {
    const float v = ship.GetValue() < 1.0f ? c.m_commandPointCost : ship.GetValue();
    return v * cfg_COMMAND_POINTS_MULTIPLIER_FOR_DECOMMISSIONING_SHIP;
}

// Rounds down to whole points: 1001 at a multiplier of 0.75 is 750.75 and pays 750. SellShip and
// ConfirmSellShip both use this, so the sum quoted is the sum paid.
int32_t FleetConstructionMode::Refund(const FleetObject& ship, const CraftClass& c) {
    return int32_t(std::floor(RefundValue(ship, c)));
}

bool FleetConstructionMode::IsUnsellable(const CraftClass& c) const { return c.m_isHero && IsCampaignGame(); }

// The hero rule is tested again here because the sell message can arrive without ConfirmSellShip
// having run. The refund has to be worked out before the removal, while the ship can still be
// read.
void FleetConstructionMode::SellShip(int32_t slot) {
    const CraftClass* c = ShipClass(slot);
    if (!c || IsUnsellable(*c)) return;
    const int32_t refund = Refund(*m_fleet.GetFleet()[slot], *c);
    m_fleet.SetCommandPoints(m_fleet.GetCommandPoints() + float(refund));
    m_fleet.RemoveFleetShip(slot);
}

void FleetConstructionMode::CheckSellShip() {
    const int32_t slot = SelectedSlot();
    if (slot < 0 || slot >= m_fleet.GetFleet().Count()) {
        FireEvent("SlotEmpty", nullptr);
        return;
    }
    FireEvent("SlotFull", nullptr);
    if (StandardComponent* browse = Child(this, "FleetBrowseMode"))
        browse->FireEvent("DoSellConfirmation", nullptr);
}

// Only writes the question; the sale itself waits for the separate sell message. For a hero in a
// campaign, the question is cancelled through the popup's own button and a notice is shown
// instead.
void FleetConstructionMode::ConfirmSellShip(int32_t slot) {
    StandardComponent* popup = Child(this, "YesNoPopup");
    StandardComponent* text = Child(popup, "Text");
    if (!popup || !text) return;
    const CraftClass* c = ShipClass(slot);
    if (!c) return;
    if (IsUnsellable(*c)) {
        if (StandardComponent* cancel = Child(popup, "CancelButton")) cancel->FireEvent("Click", nullptr);
        if (StandardComponent* dialogs = Child(this, "PopupDialogs")) {
            dialogs->SetVisible(true);
            UIEvent show(UIMessage(UIMSG_SHOW_CHILD_EX));
            show.SetString("SinglePopup", "name");
            dialogs->HandleEvent(&show);
        }
        StandardComponent* single = Child(this, "SinglePopup");
        SendText(Child(single, "Title"), LocalizedText("FC_CONFIRM_DECOMM"));
        SendText(Child(single, "Text"), LocalizedText("FC_SELL_HERO"));
        return;
    }
    char line[256];
    std::snprintf(line, sizeof line, "%s %d ? \n", LocalizedText("FC_CONFIRM_DECOMM_TEXT"),
                  int(Refund(*m_fleet.GetFleet()[slot], *c)));
    SendText(text, line);
}

// Matches the key name regardless of case and skips upgrades the ship already has. Null therefore
// means no upgrade list, an unknown name or an upgrade already bought, and callers treat these
// alike.
const Upgrade* FleetConstructionMode::FindUpgrade(const FleetObject& ship, const CraftClass& c,
                                                  const char* name) {
    const std::vector<Upgrade*>* list = UpgradesOf(c);
    if (!list || !name) return nullptr;
    for (const Upgrade* u : *list)
        if (u && strcasecmp(u->m_keyName, name) == 0 && !ship.HasUpgrade(u->m_index)) return u;
    return nullptr;
}

// With nothing to buy, the name and cost are blanked so that the previous upgrade does not stay on
// display.
void FleetConstructionMode::PopulateUpgrade(const char* name) {
    const int32_t slot = SelectedSlot();
    const CraftClass* c = ShipClass(slot);
    const Upgrade* u = c ? FindUpgrade(*m_fleet.GetFleet()[slot], *c, name) : nullptr;
    StandardComponent* info = Child(this, "ShipModificationInfo");
    char cost[32] = "";
    if (u) std::snprintf(cost, sizeof cost, "%d", int(u->m_cost));
    SendText(Child(info, "Upgrade"), u ? LocalizedText(u->m_realName) : "");
    SendText(Child(info, "Cost"), cost);
    FireEvent(u ? "UpgradeAvailable" : "NoUpgradeToPurchase", nullptr);
}

void FleetConstructionMode::PurchaseUpgrade(const char* name) {
    const int32_t slot = SelectedSlot();
    const CraftClass* c = ShipClass(slot);
    const Upgrade* u = c && UpgradesOf(*c) ? FindUpgrade(*m_fleet.GetFleet()[slot], *c, name) : nullptr;
    if (!u) {
        FireEvent("NoUpgradeToPurchase", nullptr);
        return;
    }
    const float cost = float(u->m_cost);
    // A cost equal to the balance is allowed.
    if (cost > m_fleet.GetCommandPoints()) {
        FireEvent("CannotAffordUpgrade", nullptr);
        return;
    }
    // A ship holds 25 upgrades: the next is refused and costs nothing.
    if (!m_fleet.GetFleet()[slot]->AddUpgrade(u->m_index, cost)) {
        FireEvent("NoUpgradeToPurchase", nullptr);
        return;
    }
    // Must stay after AddUpgrade, which can still refuse.
    m_fleet.SetCommandPoints(m_fleet.GetCommandPoints() - cost);
}

// Serves two cases: with a null ship it describes a class on offer and shows its price; with a
// ship it shows the refund and marks the upgrades owned. The child lists are rebuilt on each call,
// so nothing carries over from the ship shown before.
void FleetConstructionMode::FillShipPanel(StandardComponent* panel, const CraftClass& c,
                                          const FleetObject* ship) {
    if (!panel) return;
    SendModel(Child(panel, "ShipModel"), c);
    SendText(Child(panel, "Class"), c.m_unitName);
    SendText(Child(panel, "ObjectSubClass"), LocalizedText(c.m_showclass));
    ShowPoints(Child(panel, "CommandPoints"), ship ? RefundValue(*ship, c) : c.m_commandPointCost);
    // The cast gives null for a class without a weapon system, and both bank counts then read 0.
    const auto* weapons = dynamic_cast<const WeaponSystemClass*>(c.m_systemClasses[SYSTEM_WEAPONS]);
    char text[32];
    std::snprintf(text, sizeof text, "%d", weapons ? int(weapons->m_numberOfBeams) : 0);
    SendText(Child(panel, "VorlanceBanks"), text);
    std::snprintf(text, sizeof text, "%d",
                  weapons ? int(weapons->m_foreTorpedoes + weapons->m_aftTorpedoes) : 0);
    SendText(Child(panel, "VexonBanks"), text);
    const std::vector<Upgrade*>* upgrades = UpgradesOf(c);
    for (int32_t i = 0; i < 5; ++i) {
        StandardComponent* system = Child(panel, kSystemNames[i]);
        if (!system) continue;
        const float strength = Strength(c, i);
        StandardComponent* statistic = Child(system, "Statistic");
        // The bar is an animation whose time is the share of 2000: strength 500 is sent as 0.25.
        SendFrame(Child(statistic, "Value"), strength / 2000.0f);
        auto* cells = dynamic_cast<StandardContainer*>(Child(system, "Upgrades"));
        if (!cells) continue;
        cells->DetachAllChildren();
        if (!c.m_hasSystem[i]) {
            cells->SetVisible(false);
            continue;
        }
        cells->SetVisible(true);
        const LXMLElement* cellTemplate = cells->FindTemplate("UpgradeCell");
        const float w = statistic ? statistic->GetRegion().width : 0.0f;
        // Upgrade cells appear only for a ship in the fleet; for a class on offer the strip stays
        // empty.
        if (ship && upgrades && cellTemplate)
            for (const Upgrade* u : *upgrades) {
                if (!u || u->m_systemType != i) continue;
                StandardComponent* cell = cells->CreateChildFromXml(cellTemplate, -1);
                if (!cell) continue;
                cell->SetName(u->m_keyName);
                if (ship->HasUpgrade(u->m_index)) cell->FireEvent("Activate", nullptr);
                Rect2f r = cell->GetRegion();
                // Uses the same scale as the bar, so widths can be compared: with a bar 400 wide,
                // an upgrade worth 250 gets a cell 50 wide.
                r.width = u->GetValue() * (w / 2000.0f);
                cell->SetRegion(r);
            }
        // The cells are laid out only now because their positions depend on the widths set above.
        cells->LayoutChildrenHorizontal(0.0f);
        Rect2f at = cells->GetRegion();
        // Moves the strip to where the base strength ends, so upgrades extend the bar: strength
        // 1000 on a bar 400 wide puts it at 200.
        at.x = strength / 2000.0f * w;
        cells->SetRegion(at);
    }
    auto* specials = dynamic_cast<StandardContainer*>(Child(panel, "SpecialUpgrades"));
    if (!specials) return;
    specials->DetachAllChildren();
    const LXMLElement* specialTemplate = specials->FindTemplate("SpecialUpgrade");
    if (!upgrades || !specialTemplate) return;
    float y = 0.0f;
    for (const Upgrade* u : *upgrades) {
        // Picks the upgrades tied to no system, which the loop over the five systems passed over.
        // They are listed for a class on offer too, but "Purchased" needs a ship.
        if (!u || u->m_systemType != Upgrade::kNoSystem) continue;
        StandardComponent* cell = specials->CreateChildFromXml(specialTemplate, -1);
        if (!cell) continue;
        cell->SetName(u->m_keyName);
        Rect2f r = cell->GetRegion();
        r.y = y;
        cell->SetRegion(r);
        // Rows are placed by hand, 50 apart. A cell that could not be created uses no row.
        y += 50.0f;
        SendText(Child(cell, "Label"), LocalizedText(u->m_realName));
        SendText(Child(cell, "Status"), ship && ship->HasUpgrade(u->m_index) ? "Purchased" : "");
        // Each tag the selection sets names this upgrade.
        cell->SetTriggerEventString("SelectUpgrade", UIMessage(UIMSG_SET_TAG), "value", u->m_keyName);
    }
}

void FleetConstructionMode::PopulateShipData(const char* file) {
    const CraftClass* c = ClassOfFile(file);
    if (!c) return;
    FillShipPanel(Child(this, "PurchaseInfo"), *c, nullptr);
    FillShipPanel(Child(this, "ShipUpgradesPanel"), *c, nullptr);
}

void FleetConstructionMode::PopulateFleetShipData(int32_t slot) {
    const CraftClass* c = ShipClass(slot);
    if (!c) return;
    const FleetObject* ship = m_fleet.GetFleet()[slot];
    FillShipPanel(Child(this, "PurchaseInfo"), *c, ship);
    FillShipPanel(Child(this, "ShipUpgradesPanel"), *c, ship);
}

// Copies the whole working state over the shared one. The event is fired even when there is no
// shared state, and a mission with no slots counts as satisfied with an empty fleet.
void FleetConstructionMode::SaveCampaignState() {
    CampaignServices& services = GetCampaignServices();
    if (CampaignState* global = services.contextState ? services.contextState() : nullptr)
        global->CopyFrom(m_fleet);
    // Call site: the campaign display is refreshed here (the shell's
    // campaign screen).
    const bool enough = m_fleet.GetFleet().Count() > 0 || m_slots <= 0;
    FireEvent(enough ? "ShipsInFleet" : "NoShipsInFleet", nullptr);
}

bool FleetConstructionMode::HandleEvent(UIEvent* event) {
    if (!event) return false;
    const FleetIds& ids = Ids();
    const MessageId type = event->GetType();
    LStr val;
    event->GetString(val, "val");
    LStr tag;
    // Stays null if the event has no "tag" or that tag is not set; the purchase branches below
    // then use their fallback.
    const char* tagged = event->GetString(tag, "tag") ? FindTag(tag.c_str()) : nullptr;
    // Consumed with no work, so it does not reach the base class.
    if (type == ids.loadOdfs) return true;
    // The comma expression makes each such branch return true whatever the method did: a refused
    // purchase still counts as handled, and the refusal shows only in the event fired.
    if (type == ids.populateFleet) return PopulateFleet(val.c_str()), true;
    if (type == ids.populateShips) return PopulateShips(val.c_str()), true;
    if (type == ids.populateShipData) return PopulateShipData(val.c_str()), true;
    if (type == ids.populateFleetShipData) return PopulateFleetShipData(SlotOf(event)), true;
    // A tag takes precedence over "val", so one button can buy whichever ship is currently
    // highlighted, while the thumbnail buttons pass their file name in "val".
    if (type == ids.purchaseShip) return PurchaseShip(tagged ? tagged : val.c_str()), true;
    if (type == ids.sellShip) return SellShip(SlotOf(event)), true;
    if (type == ids.confirmSellShip) return ConfirmSellShip(SlotOf(event)), true;
    if (type == ids.saveCampaignState) return SaveCampaignState(), true;
    if (type == ids.packAndSend) {
        // The call passes no fleet, so m_fleet does not travel with it. Without a session the
        // message is still consumed.
        if (Transport* t = Transport::GetSessionTransport()) t->SetupLocalFleet();
        return true;
    }
    // Upgrades are named through a tag only; without one, the empty name leads to the
    // "NoUpgradeToPurchase" event.
    if (type == ids.populateUpgrade) return PopulateUpgrade(tagged ? tagged : ""), true;
    if (type == ids.purchaseUpgrade) return PurchaseUpgrade(tagged ? tagged : ""), true;
    if (type == ids.checkSellShip) return CheckSellShip(), true;
    return UIMode::HandleEvent(event);
}

// Ties the element name to a function that builds the mode for a given parent. The lambda captures
// nothing, so it stays valid after this call returns.
void RegisterFleetConstructionElements() {
    RegisterElementMaker("FleetConstructionMode", [](StandardContainer* parent) -> StandardComponent* {
        return new FleetConstructionMode(parent);
    });
}
