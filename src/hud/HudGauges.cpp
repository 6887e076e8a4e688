// The HUD's numbers and gauges: the skirmish scoreboard, the focus ship's
// energy, torpedo and speed gauges, its engine impulse icons and the timers
// of its special devices. Everything here reads the game and drives the
// layout's named children with interface messages.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "command/InterfaceState.h"
#include "core/LLog.h"
#include "hud/GameHud.h"
#include "hud/HudMessages.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/GameObject.h"
#include "object/WeaponSystem.h"
#include "rules/GameStats.h"
#include "rules/GameType.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "services/Localized_Strings.h"
#include "ui/StandardText.h"
#include "ui/UIFramework.h"
#include "ui/UIEvent.h"
#include "ui/UIMessages.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {

// UpdateSpecialsTimers compares these with a weapon class's m_kindTag to choose the widgets that a
// special weapon drives. A special with another tag drives none.
constexpr uint32_t kCloakTag = MakeKindTag("CLKD");
constexpr uint32_t kSensorsTag = MakeKindTag("LRSS");
constexpr uint32_t kSelfDestructTag = MakeKindTag("SEDE");
constexpr uint32_t kWarpTag = MakeKindTag("WARP");

// The colour index a row shows for a team no longer playing.
constexpr int32_t kEliminatedColour = 12;

GameSetup* CurrentSetup() {
    Transport* transport = Transport::GetWorldTransport();
    return transport ? transport->GetGameSetup() : nullptr;
}

// Fills a count slider: n children from the template (rebuilt only when
// the count changes), each showing its share of the value.
void FillCountSlider(StandardContainer* slider, const char* templateName, int32_t capacity, float value) {
    if (!slider) return;
    if (capacity > kMaxCountSliderCapacity) {
        LLOG_WARN(LogInterface(), "HUD: a torpedo capacity of %d is shown as %d\n", capacity,
                  kMaxCountSliderCapacity);
        capacity = kMaxCountSliderCapacity;
    }
    capacity = std::max(capacity, 0);
    // Children are reused while the count holds, which spares a rebuild on each update. After a
    // change the old ones are detached first; without the template the slider then stays empty.
    if (slider->GetChildCount() != capacity) {
        slider->DetachAllChildren();
        const LXMLElement* look = slider->FindTemplate(templateName);
        StandardComponent* last = nullptr;
        for (int32_t i = 0; i < capacity && look; ++i) last = slider->CreateChildFromXml(look, -1);
        if (last) slider->LayoutChildrenVertical(2.0f);
    }
    // The fills are sized by the children that exist, not by capacity, so the index below stays in
    // range even if some children could not be created.
    const std::vector<float> fills = CountSliderFills(slider->GetChildCount(), value);
    for (int i = 0; i < slider->GetChildCount(); ++i) {
        StandardComponent* child = slider->GetChild(i);
        if (StandardComponent* bar = child ? child->FindChild("VexonSlider", nullptr) : nullptr)
            hudmsg::SetAnimationPercent(bar, fills[size_t(i)], false);
    }
}

}  // namespace

// Used by the scoreboard, which stays hidden in a campaign. A null transport fails the first cast
// and gives false, and the instant action transport is ruled out by the second test.
bool IsHudCampaignGame() {
    // Only a plain local transport plays a campaign.
    const Transport* transport = Transport::GetWorldTransport();
    return dynamic_cast<const TransportLocal*>(transport) &&
           !dynamic_cast<const TransportLocalInstantAction*>(transport);
}

// A negative time limit gives an empty string, which blanks the timer. Seconds are cut to whole
// ones and kept from going below zero: 125.9 becomes 125 and prints as "2:05" after the label. A
// value that is not finite counts as 0.
std::string FormatGameTimer(const char* label, int32_t timeLimit, float secondsLeft) {
    if (timeLimit < 0) return std::string();
    const int32_t left = std::isfinite(secondsLeft) ? std::max(0, int32_t(secondsLeft)) : 0;
    char text[160];
    std::snprintf(text, sizeof(text), "%s %d:%02d", label ? label : "", left / 60, left % 60);
    return text;
}

// Hands the value out one unit per child, from the first on. With capacity 4 and value 2.5 the
// fills are 1, 1, 0.5 and 0: each step takes one off the value, and once nothing is left the
// remainder stays 0.
std::vector<float> CountSliderFills(int32_t capacity, float value) {
    std::vector<float> fills;
    const float n = float(std::max(capacity, 0));
    for (int32_t i = 0; i < capacity; ++i) {
        fills.push_back(std::min(value, 1.0f));
        value = value - 1.0f <= 0.0f ? 0.0f : std::min(value - 1.0f, n);
    }
    return fills;
}

// Builds the board's children anew: the header table, one row per occupied slot, then the footer.
// It also fills m_scoreRows and m_killsMode, which UpdateScoreboard relies on, so it has to run
// first and again when the slots change. The row pointers are emptied at the start, so an early
// return leaves no row to update.
void GameHud::BuildScoreboard() {
    for (auto& row : m_scoreRows) row = nullptr;
    StandardContainer* board = CachedContainer("HudScoreboard");
    if (!board) return;
    if (IsHudCampaignGame()) {
        board->SetHiddenSilently(true);
        return;
    }
    GameSetup* setup = CurrentSetup();
    board->DetachAllChildren();
    const LXMLElement* scores = board->FindTemplate("DeathMatchScores");
    if (!scores) return;
    auto* table = dynamic_cast<StandardContainer*>(board->CreateChildFromXml(scores, -1));
    if (!table) return;
    // Picks the meaning of the three columns: kills, losses and score, or else score, team and
    // team score. Two human groups and two computers with a team count of 4 give kills mode; with
    // a team count of 2 the sum differs, and the second set is used unless the game is
    // cooperative.
    m_killsMode = !setup || setup->CountHumanGroups() + setup->CountComputers() == setup->GetTeamCount() ||
                  setup->GetGameType() == GAMETYPE_COOPERATIVE;
    StandardComponent* kills = table->FindChild("KillsHeader", nullptr);
    StandardComponent* casualties = table->FindChild("CasualtiesHeader", nullptr);
    StandardComponent* score = table->FindChild("ScoreHeader", nullptr);
    if (kills && casualties && score) {
        hudmsg::SetText(kills, LocalizedText(m_killsMode ? "GUI_SCOREBOARD_HEADER_KILLS"
                                                         : "GUI_SCOREBOARD_HEADER_FFA_SCORE"));
        hudmsg::SetText(casualties, LocalizedText(m_killsMode ? "GUI_SCOREBOARD_HEADER_LOSSES"
                                                              : "GUI_SCOREBOARD_HEADER_TEAM"));
        hudmsg::SetText(score, LocalizedText(m_killsMode ? "GUI_SCOREBOARD_HEADER_SCORE"
                                                         : "GUI_SCOREBOARD_HEADER_TEAM_SCORE"));
    }
    const LXMLElement* rowLook = board->FindTemplate("DeathMatchScore");
    if (!rowLook) return;
    // Adds up the height of what is created, cut to whole units after the table and after each
    // row. A table of 20.6 and two rows of 15.5 go 20, 35, 50; a footer is then added uncut.
    float height = std::trunc(table->GetRegion().height);
    for (int32_t slot = 0; slot < 8 && setup; ++slot) {
        if (!setup->IsSlotOccupied(slot)) continue;
        StandardComponent* row = board->CreateChildFromXml(rowLook, -1);
        if (!row) continue;
        row->SetName(("slot" + std::to_string(slot)).c_str());
        // Rows are stored by slot and not by their order on the board, so an empty slot leaves a
        // gap and UpdateScoreboard can still pair rows with teams and records.
        m_scoreRows[slot] = row;
        height = std::trunc(height + row->GetRegion().height);
    }
    if (const LXMLElement* footer = board->FindTemplate("Footer"))
        if (StandardComponent* f = board->CreateChildFromXml(footer, -1)) height += f->GetRegion().height;
    board->LayoutChildrenVertical(0.0f);
    board->SetHeight(height);
    hudmsg::SetVisible(board, true);
}

// Refreshes the timer, the respawn count and the rows from the game's current state. It creates
// nothing, and a hidden board is left alone until it is visible again.
void GameHud::UpdateScoreboard(float /*dt*/) {
    StandardContainer* board = CachedContainer("HudScoreboard");
    if (!board) return;
    if (IsHudCampaignGame()) {
        board->SetHiddenSilently(true);
        return;
    }
    if (!board->IsVisible()) return;
    GameType* type = GetGameType();
    if (StandardComponent* timer = CachedChild("GameTimer"))
        hudmsg::SetText(timer, type ? FormatGameTimer(LocalizedText("GUI_SCOREBOARD_TIME_LEFT"),
                                                      type->GetTimeLimit(), float(type->GetTimeLeft()))
                                          .c_str()
                                    : "");
    if (StandardComponent* respawns = CachedChild("NumberRespawns")) {
        const Team* local = GetTeam(GetLocalPlayerTeam());
        // A negative respawn count hides the line, while zero is a real count and is shown.
        if (!local || local->respawnsRemaining < 0) {
            respawns->SetHidden(true);
        } else {
            char text[160];
            std::snprintf(text, sizeof(text), "%d %s", local->respawnsRemaining,
                          LocalizedText("GUI_SCOREBOARD_RESPAWNS"));
            hudmsg::SetText(respawns, text);
            respawns->SetHidden(false);
        }
    }
    auto* general = dynamic_cast<GameTypeGeneral*>(type);
    const GameStats* stats = GetGameStats();
    for (int32_t slot = 0; slot < 8; ++slot) {
        StandardComponent* row = m_scoreRows[slot].Get();
        if (!row) continue;
        // Teams are numbered from 1 and slots from 0, so slot 0 is team 1. The statistics below
        // are looked up by slot, not by team.
        const int32_t team = slot + 1;
        const Team* record = GetTeam(team);
        int32_t colour = record ? record->colorIndex : 0;
        // Applies while the game is still running; once it is over, the rows go back to their
        // teams' own colours.
        if (general && !general->IsGameOver() && !general->IsTeamPlaying(team)) colour = kEliminatedColour;
        StandardComponent* name = row->FindChild("PlayerName", nullptr);
        StandardComponent* kills = row->FindChild("Kills", nullptr);
        StandardComponent* casualties = row->FindChild("Casualties", nullptr);
        StandardComponent* score = row->FindChild("Score", nullptr);
        if (!name || !kills || !casualties || !score) continue;
        const GameStatRecord* stat = stats ? stats->GetRecord(slot) : nullptr;
        // The player's name is text, never a format.
        hudmsg::SetText(name, stat ? stat->playerName.c_str() : "");
        // Index 0, used when there is no team record, and indices past the colour table leave the
        // name's colour as it was.
        if (colour >= 1 && colour < TeamColorCount()) {
            const Vector3 c = TeamColor(colour);
            name->SetColor(Quarn3D_Color(c.x, c.y, c.z));
        }
        // The buffers start empty, so a row without a record shows blanks. What goes into them
        // must match the headers chosen in BuildScoreboard, which is why both read m_killsMode.
        // Scores are rounded and padded to six characters.
        char a[32] = "", b[32] = "", c[32] = "";
        if (stat && m_killsMode) {
            std::snprintf(a, sizeof(a), "%d", stat->kills);
            std::snprintf(b, sizeof(b), "%d", stat->losses);
            std::snprintf(c, sizeof(c), "%6.0f", double(stat->score));
        } else if (stat) {
            std::snprintf(a, sizeof(a), "%6.0f", double(stat->score));
            std::snprintf(b, sizeof(b), "%3d", stat->side);
            std::snprintf(c, sizeof(c), "%6.0f", double(stat->sideScore));
        }
        hudmsg::SetText(kills, a);
        hudmsg::SetText(casualties, b);
        hudmsg::SetText(score, c);
    }
}

// Reads the focus craft and pushes its values out; without a craft or the panel shell the gauges
// keep their last look. A craft without a weapon system still gets its speed shown.
void GameHud::UpdateEnergyPanel(float /*dt*/) {
    Craft* craft = GetFocusCraft(true);
    StandardContainer* shell = CachedContainer("ControlPanelShell");
    if (!craft || !shell) return;
    if (WeaponSystem* weapons = craft->GetWeaponSystem()) {
        if (StandardComponent* energy = CachedChild("WeaponsSpriteForeground"))
            hudmsg::SetAnimationPercent(energy, weapons->GetEnergyPool(), false);
        // The two ends take their capacity from different places: the fore one from the weapon
        // class, the aft one from the weapon system itself.
        FillCountSlider(CachedContainer("ForeVexons"), "ForeVexon", weapons->GetWeaponClass().m_foreTorpedoes,
                        weapons->m_foreLoaded);
        FillCountSlider(CachedContainer("AftVexons"), "AftVexon", int32_t(weapons->GetAftVexonCapacity()),
                        weapons->m_aftLoaded);
        // Without a fore launcher the payload reads 0 whatever the ammunition count, and a
        // negative count is shown as 0 too.
        if (StandardComponent* payload = CachedChild("VexonPayload"))
            hudmsg::SetText(
                payload,
                std::to_string(weapons->m_foreLauncher ? std::max(0, weapons->GetVexonAmmo()) : 0).c_str());
    }
    // Cut to a whole number, so 37.8 reads "37". Both speed displays share the one string and
    // cannot disagree.
    const std::string speed = std::to_string(int32_t(craft->GetSpeed()));
    if (StandardComponent* meter = CachedChild("Speedometer")) hudmsg::SetText(meter, speed.c_str());
    if (StandardContainer* quick = CachedContainer("quick_energy_distribution_view"))
        if (StandardComponent* engine = quick->FindChild("Engine_speed", nullptr))
            hudmsg::SetText(engine, speed.c_str());
}

// The speed setting is sent as an animation time, not as a percent, and "playTo" asks the icons to
// run to that time at the given speed instead of jumping there.
void GameHud::UpdateImpulseIcons(float /*dt*/) {
    Craft* craft = GetFocusCraft(true);
    StandardComponent* icons = CachedChild("EngineImpulseIcons");
    auto* engine = craft ? dynamic_cast<EngineSystem*>(craft->GetSystem(2)) : nullptr;
    if (!icons || !engine) return;
    UIEvent frame(UIMessage(UIMSG_SET_ANIMATION_FRAME));
    frame.SetBool(true, "playTo");
    frame.SetFloat(10.0f, "speed");
    frame.SetFloat(engine->GetSpeedSetting(), "time");
    icons->HandleEvent(&frame);
}

// Walks the focus craft's special weapons and lets each drive the widgets of its kind. Cloak,
// sensors and self-destruct widgets that no weapon claimed are hidden at the end, which also
// covers having no focus craft. The warp widgets are not part of that step.
void GameHud::UpdateSpecialsTimers(float /*dt*/) {
    StandardComponent* warpHolder = CachedChild("warpHolder");
    StandardComponent* warp = CachedChild("warp");
    StandardComponent* cloakHolder = CachedChild("cloakHolder");
    StandardComponent* cloak = CachedChild("cloak");
    StandardComponent* cloakTimer = CachedChild("cloakTimer");
    StandardComponent* sensorsHolder = CachedChild("LRSHolder");
    StandardComponent* sensors = CachedChild("LRS");
    StandardComponent* sensorsTimer = CachedChild("LRSTimer");
    StandardComponent* destructHolder = CachedChild("selfDestructHolder");
    auto* destructText = dynamic_cast<StandardPureTextCodeLabel*>(CachedChild("SelfDestructTimerText"));
    (void)warpHolder;
    bool cloakSeen = false, sensorsSeen = false, destructShown = false;
    auto hidePair = [](StandardComponent* a, StandardComponent* b) {
        if (a) a->SetHidden(true);
        if (b) b->SetHidden(true);
    };
    Craft* craft = GetFocusCraft(false);
    if (craft) {
        WeaponSystem* weapons = craft->GetWeaponSystem();
        if (!weapons) return;
        StandardComponent* panel = CachedChild("SpecialsTimerPanel");
        if (!panel) return;
        for (Weapon* weapon : weapons->GetWeapons()) {
            const WeaponClass* c = weapon ? weapon->GetClass() : nullptr;
            if (!c || c->m_weaponType != WeaponClass::SPECIAL) continue;
            // Cooling down takes precedence: while the cooldown timer is above zero it is the one
            // shown, and otherwise the duration is.
            const bool cooling = weapon->m_specialCooldownTimer > 0.0f;
            // The weapon counts its special down from the class's duration.
            float fraction = 0.0f;
            // The weapon holds the time left and its class the full length, so 3 left of 12 gives
            // 0.25. A class length of zero gives 0 and avoids the division.
            if (cooling)
                fraction = c->m_specialCooldownTimer > 0.0f
                               ? weapon->m_specialCooldownTimer / c->m_specialCooldownTimer
                               : 0.0f;
            else
                fraction = c->m_specialDurationTimer > 0.0f
                               ? weapon->m_specialDurationTimer / c->m_specialDurationTimer
                               : 0.0f;
            // One message is prepared per weapon and sent by whichever branch below matches its
            // kind, except self-destruct, which shows text instead.
            UIEvent frame(UIMessage(UIMSG_SET_ANIMATION_FRAME));
            frame.SetBool(true, "playTo");
            frame.SetFloat(fraction, "percent");
            if (c->m_kindTag == kCloakTag && cloak && cloakHolder) {
                cloakSeen = true;
                cloak->SetHidden(false);
                cloakHolder->SetHidden(false);
                panel->FireEvent(cooling ? "cloakingDisabled" : "cloakingEnabled", nullptr);
                if (cloakTimer) cloakTimer->HandleEvent(&frame);
            } else if (c->m_kindTag == kSensorsTag && sensors && sensorsHolder) {
                sensorsSeen = true;
                sensors->SetHidden(false);
                sensorsHolder->SetHidden(false);
                panel->FireEvent(cooling ? "LRSDisabled" : "LRSEnabled", nullptr);
                if (sensorsTimer) sensorsTimer->HandleEvent(&frame);
            } else if (c->m_kindTag == kSelfDestructTag && destructHolder && destructText) {
                // A running self-destruct counts its duration down.
                const float length = c->m_specialDurationTimer;
                // The ratio also tells whether to show anything: it is zero when the weapon is off
                // or its time has run out. With a length of 20 and 5.5 left it is 0.275, and
                // multiplying back gives 5.5, shown as "5".
                const float ratio =
                    weapon->m_on && length > 0.0f ? weapon->m_specialDurationTimer / length : 0.0f;
                if (ratio != 0.0f) {
                    destructShown = true;
                    destructHolder->SetHidden(false);
                    destructText->SetHidden(false);
                    hudmsg::SetText(destructText, std::to_string(int32_t(ratio * length)).c_str());
                } else {
                    destructHolder->SetHidden(true);
                }
            } else if (c->m_kindTag == kWarpTag && warp && warpHolder) {
                // The state event follows CanWarp and not the cooldown, unlike cloak and sensors;
                // the cooldown or duration still reaches the widget as its percent.
                panel->FireEvent(craft->CanWarp() ? "warpEnabled" : "warpDisabled", nullptr);
                warp->HandleEvent(&frame);
            }
        }
    }
    // Hiding waits until the whole weapon list is done, because a single weapon of another kind
    // says nothing about whether the craft has this device.
    if (!cloakSeen) hidePair(cloak, cloakHolder);
    if (!sensorsSeen) hidePair(sensors, sensorsHolder);
    if (!destructShown) hidePair(destructHolder, destructText);
}
