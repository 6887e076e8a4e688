/*
 * Decides who is eliminated and who wins in six game modes, by overriding steps of the common
 * rules. Constructors read texts and limits from the localized strings and the map descriptor;
 * Setup then records the flags, home planets or goals that the later checks compare against. The
 * checks look objects up afresh through the services table, whose entries may be unset and are
 * tested before use, and report results through EliminateTeam, SetTeamWon or SetSideWon. Most
 * victory checks finish in the common rule, so a mode's own goal comes on top of it. Wins that
 * latch in a flag also select which advisor event the local player hears.
 */
#include "rules/GameTypeModes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "net/Transport.h"
#include "rules/GameStats.h"
#include "rules/Team.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/Localized_Strings.h"

namespace {

constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// The flag goes home when one of its own crafts is this near.
constexpr float kReturnRadius = 100.0f;
// A flag this near an unallied starbase is captured.
constexpr float kCaptureRadius = 250.0f;
// Within this many seconds of a return a flag nudged near home moves home along.
constexpr float kReturnGraceSeconds = 15.0f;
// Compared squared against the distance from home, and measured from the home as last moved, not
// from where the flag was first placed.
constexpr float kHomeDrift = 500.0f;
constexpr int32_t kMaxPlanets = 4096;

GameSetup* CurrentSetup() {
    Transport* t = Transport::GetWorldTransport();
    return t ? t->GetGameSetup() : nullptr;
}

const MPMapDescriptor* CurrentMap() {
    const GameSetup* setup = CurrentSetup();
    return setup ? setup->GetMapDescriptor() : nullptr;
}

// True only for a non-zero handle that resolves to a live object. On false, out may still have
// been filled by the service, so callers that keep it must test live themselves.
bool Lookup(uint32_t handle, GameTypeObject& out) {
    const GameTypeServices& s = GetGameTypeServices();
    return handle != 0 && s.lookupObject && s.lookupObject(handle, out) && out.live;
}

// False when the teams do not exist yet or a is no team, so an unknown relation counts neither as
// enmity here nor as alliance in MutualAllies.
bool MutualEnemies(int32_t a, int32_t b) {
    const Team* team = TeamsExist() ? GetTeam(a) : nullptr;
    return team && team->IsMutualEnemy(b);
}

bool MutualAllies(int32_t a, int32_t b) {
    const Team* team = TeamsExist() ? GetTeam(a) : nullptr;
    return team && team->IsMutualAlly(b);
}

void DrawBeside(const std::string& text, const Rect2f& rect) {
    if (GetGameTypeServices().drawTextBesideRect)
        GetGameTypeServices().drawTextBesideRect(text.c_str(), rect.x, rect.y, rect.width, rect.height, 2,
                                                 kWhite);
}

// On a malformed text the rectangle keeps the value it had before, and only a warning is logged.
void ReadRect(const char* key, Rect2f& rect) {
    if (!ReadLocationRect(LocalizedText(key), rect))
        LLOG(LOG_LOCALIZATION, LOG_WARN, "%s does not hold four numbers (x y width height)\n", key);
}

std::vector<uint32_t> ColonizablePlanets() {
    std::vector<uint32_t> out;
    const GameTypeServices& s = GetGameTypeServices();
    if (!s.colonizablePlanets) return out;
    // The service fills a caller-owned buffer, so the vector is sized to full capacity first and
    // cut to the reported count afterwards. The clamp keeps a negative or too large count from
    // resizing beyond what was offered.
    out.resize(kMaxPlanets);
    const int32_t n = s.colonizablePlanets(out.data(), kMaxPlanets);
    out.resize(static_cast<size_t>(std::clamp(n, 0, kMaxPlanets)));
    return out;
}

}  // namespace

// Writes out only after all four numbers are read and finite, so a failure leaves the caller's
// rectangle untouched. Text after the fourth number is ignored.
bool ReadLocationRect(const char* text, Rect2f& out) {
    float v[4];
    if (!text || std::sscanf(text, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != 4) return false;
    // sscanf accepts words such as "nan" and "inf" for %f, so a successful parse alone does not
    // prove usable numbers.
    for (float f : v)
        if (!std::isfinite(f)) return false;
    out = Rect2f(v[0], v[1], v[2], v[3]);
    return true;
}

// --- capture the flag ---

GameTypeCaptureTheFlag::GameTypeCaptureTheFlag()
    : towedText(LocalizedText("GT_Flag_Being_Towed")), towingText(LocalizedText("GT_Towing_A_Flag")) {
    for (Matrix34& m : flagHome) m = Matrix34Identity;
    ReadRect("GT_Towed_Location", towedRect);
    ReadRect("GT_Towing_Location", towingRect);
}

void GameTypeCaptureTheFlag::Setup() {
    GameSetup* setup = CurrentSetup();
    if (!setup) return;
    GameTypeServices& s = GetGameTypeServices();
    for (int32_t slot = 0; slot < GameSetup::kSlotCount; ++slot) {
        // Slots sharing a group would otherwise each set up a flag; only the primary slot does.
        if (!setup->IsSlotOccupied(slot) || !setup->IsPrimarySlotOfGroup(slot)) continue;
        const int32_t t = setup->GetSlotTeam(slot);
        Team* team = TeamsExist() ? GetTeam(t) : nullptr;
        if (!team) continue;
        const std::vector<Vector3> points = team->GetFlagPositions();
        // The first flag position of the team is home; a team without one uses its start position.
        const Vector3 home = points.empty() ? team->GetStartPosition() : points.front();
        flagHome[t] = Matrix34(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), home);
        // A handle already present is kept, so running Setup again resets the home position but
        // builds no second flag.
        if (flagHandle[t] == 0 && s.buildFlag) {
            const std::string name = std::string(LocalizedText("Z_FLAG_OWNER_BEFORE_NAME")) +
                                     setup->GetSlotPlayerName(slot).c_str() +
                                     LocalizedText("Z_FLAG_OWNER_AFTER_NAME");
            flagHandle[t] = s.buildFlag(t, home, name.c_str());
        }
    }
}

bool GameTypeCaptureTheFlag::IsFlag(uint32_t handle) const {
    if (handle == 0) return false;
    for (uint32_t h : flagHandle)
        if (h == handle) return true;
    return false;
}

// A team lives as long as its flag does: a flag that is gone or is no craft eliminates it at once,
// without a capture event. Otherwise towing is settled first, then the return home, and capture is
// tested last on the resulting position.
void GameTypeCaptureTheFlag::CheckElimination(int32_t t) {
    if (t < 0 || t >= kTeamTableSize) return;
    GameTypeObject flag;
    if (!Lookup(flagHandle[t], flag) || !flag.craft) {
        EliminateTeam(t);
        return;
    }
    CheckTowing(t, flag);
    CheckReturn(t, flag);
    // Capture: an unallied starbase near the flag.
    const GameTypeServices& s = GetGameTypeServices();
    // The two steps above may have moved the flag, while the local copy still holds the old
    // transform. Without this second lookup a flag just sent home could be captured at the place
    // it left.
    Lookup(flagHandle[t], flag);
    const int32_t base =
        s.nearestStarbaseTeam ? s.nearestStarbaseTeam(flag.transform.GetRow(3), kCaptureRadius) : -1;
    // Only a mutual ally's base spares the flag; a base of a team that is merely not an enemy
    // captures it too.
    if (base < 0 || MutualAllies(base, t)) return;
    PlayEvent(t == localTeam ? 72 : base == localTeam ? 79 : 76, flagHandle[t]);
    EliminateTeam(t);
}

// Recomputes the towed state from the beam on each call and compares it with the previous one, so
// the pick-up and drop events sound on the change and not every cycle.
void GameTypeCaptureTheFlag::CheckTowing(int32_t t, const GameTypeObject& flag) {
    const GameTypeServices& s = GetGameTypeServices();
    const bool wasTowed = flagTowed[t];
    flagTowed[t] = false;
    uint32_t tower = 0;
    const bool held = s.towedBy && s.towedBy(flagHandle[t], tower);
    if (held) {
        GameTypeObject towerObject;
        // A beam without a live tower leaves the flag marked as not towed and plays no drop event.
        if (tower == 0 || !Lookup(tower, towerObject)) return;
        if (MutualEnemies(towerObject.team, t)) {
            flagTowed[t] = true;
            towingTeam[t] = towerObject.team;
            if (!wasTowed)
                PlayEvent(t == localTeam ? 69 : towerObject.team == localTeam ? 77 : 73, flagHandle[t]);
        } else {
            // Only mutual enemies may tow a flag. For any other tower, including the flag's own
            // team, the beam is cut and the flag is put back where it was with its velocity
            // zeroed, so it does not drift on from the pull.
            if (s.releaseTow) s.releaseTow(flagHandle[t], tower);
            if (s.placeObject) s.placeObject(flagHandle[t], flag.transform, true);
        }
    } else if (wasTowed) {
        // The tower can no longer be looked up once the beam is gone, so the team remembered in
        // towingTeam decides whether the local player was the one towing.
        PlayEvent(t == localTeam ? 70 : towingTeam[t] == localTeam ? 78 : 74, flagHandle[t]);
    }
}

// Sends a free flag home when its own team reaches it. A flag exactly at home or held by a beam is
// left alone.
void GameTypeCaptureTheFlag::CheckReturn(int32_t t, const GameTypeObject& flag) {
    const GameTypeServices& s = GetGameTypeServices();
    const Vector3 at = flag.transform.GetRow(3);
    const Vector3 home = flagHome[t].GetRow(3);
    uint32_t tower = 0;
    if ((at.x == home.x && at.y == home.y && at.z == home.z) ||
        (s.towedBy && s.towedBy(flagHandle[t], tower)))
        return;
    const float now = GameClockGetTime();
    const Vector3 d = at - home;
    // Shortly after a return, a small displacement redefines home instead of counting as a theft.
    // A flag returned at 100 s and found 30 units away at 110 s makes that spot its home; at 116 s
    // the same displacement needs a friendly craft to undo it.
    if (now - lastReturnTime[t] <= kReturnGraceSeconds &&
        d.x * d.x + d.y * d.y + d.z * d.z < kHomeDrift * kHomeDrift) {
        flagHome[t] = flag.transform;
        return;
    }
    // The flag is itself a craft and would be the nearest to its own position, so it is excluded.
    // Only the single nearest craft is tested: an enemy closer than a friend blocks the return.
    const uint32_t nearest = s.nearestCraft ? s.nearestCraft(at, kReturnRadius, flagHandle[t]) : 0;
    GameTypeObject craft;
    if (!Lookup(nearest, craft) || craft.team != t) return;
    lastReturnTime[t] = now;
    if (s.placeObject) s.placeObject(flagHandle[t], flagHome[t], true);
    PlayEvent(t == localTeam ? 71 : 75, flagHandle[t]);
}

void GameTypeCaptureTheFlag::UpdateDisplay() {
    GameTypeToTheDeath::UpdateDisplay();
    // localTeam indexes the tables below, so its range is tested first; a team no longer playing
    // sees no flag texts.
    if (localTeam < 0 || localTeam >= kTeamTableSize || teamState[localTeam] != PLAYING) return;
    if (flagTowed[localTeam]) DrawBeside(towedText, towedRect);
    const GameTypeServices& s = GetGameTypeServices();
    for (uint32_t flag : flagHandle) {
        uint32_t tower = 0;
        GameTypeObject towerObject;
        if (flag && s.towedBy && s.towedBy(flag, tower) && Lookup(tower, towerObject) &&
            towerObject.team == localTeam)
            DrawBeside(towingText, towingRect);
    }
}

// The common fields come first, then three values per team in table order; Load must read exactly
// this sequence.
bool GameTypeCaptureTheFlag::Save(FileWriter& w) const {
    bool ok = GameTypeToTheDeath::Save(w);
    for (int32_t t = 0; t < kTeamTableSize && ok; ++t)
        ok = FileWriteBool(w, flagTowed[t], "undef_bool") && FileWriteInt(w, towingTeam[t], "undef_int") &&
             FileWriteInt(w, static_cast<int32_t>(flagHandle[t]), "undef_int");
    return ok;
}

bool GameTypeCaptureTheFlag::Load(FileReader& r) {
    if (!GameTypeToTheDeath::Load(r)) return false;
    for (int32_t t = 0; t < kTeamTableSize; ++t) {
        int32_t handle = 0;
        if (!FileReadBool(r, flagTowed[t]) || !FileReadInt(r, towingTeam[t]) || !FileReadInt(r, handle))
            return false;
        // Refuses the save rather than keep a team number outside the table. Values read before
        // the refusal have already replaced the current ones.
        if (towingTeam[t] < 0 || towingTeam[t] >= kTeamTableSize) {
            LLOG(LOG_SYSTEM, LOG_WARN, "Capture the flag: saved towing team %d is not a team; refused\n",
                 int(towingTeam[t]));
            return false;
        }
        flagHandle[t] = static_cast<uint32_t>(handle);
    }
    return true;
}

// --- assault ---

GameTypeAssault::GameTypeAssault()
    : defenderLeft(LocalizedText("GT_Defender_Time_Remaining_Left")),
      defenderRight(LocalizedText("GT_Defender_Time_Remaining_Right")),
      attackerLeft(LocalizedText("GT_Attacker_Time_To_Kill_Left")),
      attackerRight(LocalizedText("GT_Attacker_Time_To_Kill_Right")),
      observerLeft(LocalizedText("GT_Observer_Time_Remaining_Left")),
      observerRight(LocalizedText("GT_Observer_Time_Remaining_Right")) {
    ReadRect("GT_Assault_Location", timerRect);
    // Converting a non-finite float to int is undefined, so such a map value leaves the time limit
    // as it was. Fractions are dropped: 600.9 becomes 600.
    if (const MPMapDescriptor* map = CurrentMap())
        if (std::isfinite(map->m_defendTime)) SetTimeLimit(static_cast<int32_t>(map->m_defendTime));
}

void GameTypeAssault::CheckVictory() {
    // At expiry the defenders have held: the highest-score rule must not
    // also crown the attackers still playing.
    if (HasTimeLimit() && GetTimeLeft() < 1) {
        CheckTimeLimitAnnouncements();
        // Side 0 is the defending side, as in TimerText.
        SetSideWon(0);
        return;
    }
    GameTypeToTheDeath::CheckVictory();
}

std::string GameTypeAssault::TimerText() const {
    // Counts down from the game clock, not from timeLeft, and stops at zero. With a limit of 1500
    // and the clock at 95.7, 1405 seconds remain and "23:25" is shown.
    const int32_t left = std::max(GetTimeLimit() - static_cast<int32_t>(GameClockGetTime()), 0);
    const GameSetup* setup = CurrentSetup();
    const int32_t slot = setup ? setup->GetLocalSlot() : -1;
    const std::string* l = &observerLeft;
    const std::string* r = &observerRight;
    // Without a set-up, a local slot or a player in it, the observer texts chosen above stay.
    if (setup && slot >= 0 && setup->IsSlotOccupied(slot)) {
        const bool defender = setup->GetSlotSide(slot) == 0;
        l = defender ? &defenderLeft : &attackerLeft;
        r = defender ? &defenderRight : &attackerRight;
    }
    char clock[32];
    std::snprintf(clock, sizeof clock, "%02d:%02d", int(left / 60), int(left % 60));
    return *l + clock + *r;
}

void GameTypeAssault::UpdateDisplay() {
    GameTypeToTheDeath::UpdateDisplay();
    if (HasTimeLimit()) DrawBeside(TimerText(), timerRect);
}

// Time left separates the two ways to win: above zero the common victory applies, at zero the win
// came from holding out and has its own event. OnLocalDefeat splits the same way.
void GameTypeAssault::OnLocalVictory() {
    if (GetTimeLeft() > 0) {
        GameTypeToTheDeath::OnLocalVictory();
        return;
    }
    PlayEvent(82);
}

void GameTypeAssault::OnLocalDefeat() { PlayEvent(GetTimeLeft() > 0 ? 65 : 83); }

// --- defend the planet ---

void GameTypeDefendPlanet::Setup() {
    const GameSetup* setup = CurrentSetup();
    if (!setup || !TeamsExist()) return;
    const std::vector<uint32_t> planets = ColonizablePlanets();
    std::vector<GameTypeObject> info(planets.size());
    bool anyOwned = false;
    for (size_t i = 0; i < planets.size(); ++i) {
        Lookup(planets[i], info[i]);
        // Ownership has to be known for all planets before the loop below: one planet already
        // owned by a non-zero team means no planets are handed out, and the nearest one is merely
        // recorded as home.
        anyOwned = anyOwned || (info[i].live && info[i].team != 0);
    }
    for (int32_t t = 1; t < kTeamTableSize; ++t) {
        if (!setup->IsTeamInUse(t)) continue;
        const Vector3 start = GetTeam(t)->GetStartPosition();
        float best = 0.0f;
        int32_t found = -1;
        for (size_t i = 0; i < planets.size(); ++i) {
            if (!info[i].live) continue;
            const Vector3 d = info[i].transform.GetRow(3) - start;
            const float dist = d.x * d.x + d.y * d.y + d.z * d.z;
            // Squared distances suffice for ordering. On a tie the planet earlier in the list
            // stays chosen.
            if (found < 0 || dist < best) {
                best = dist;
                found = static_cast<int32_t>(i);
            }
        }
        if (found < 0) continue;
        homePlanet[t] = planets[static_cast<size_t>(found)];
        if (!anyOwned && GetGameTypeServices().givePlanetToTeam)
            GetGameTypeServices().givePlanetToTeam(homePlanet[t], t);
    }
}

void GameTypeDefendPlanet::CheckElimination(int32_t t) {
    if (t < 0 || t >= kTeamTableSize) return;
    GameTypeObject planet;
    // A team for which Setup found no planet has handle 0, fails the lookup and is eliminated like
    // one whose planet died or changed owner.
    if (!Lookup(homePlanet[t], planet) || planet.team != t) EliminateTeam(t);
}

// --- colonize the planets ---

void GameTypeColonizePlanets::Setup() {
    planets = ColonizablePlanets();
    // A strict majority, so two sides cannot both reach it: 7 planets need 4, 8 need 5. With no
    // planets the goal of 1 is out of reach, since there is nothing to count.
    planetsToWin = planets.empty() ? 1 : static_cast<int32_t>(planets.size()) / 2 + 1;
}

void GameTypeColonizePlanets::CheckVictory() {
    // The result latches: once a side has its majority, planets are no longer counted and later
    // losses do not take the win back.
    if (!colonized) {
        int32_t count[GameSetup::kSlotCount + 1] = {};
        for (uint32_t handle : planets) {
            GameTypeObject planet;
            if (!Lookup(handle, planet) || planet.team <= 0 || planet.team >= kTeamTableSize) continue;
            // Planets count for the side, so allied teams add up. SideOfTeam gives -1 without a
            // set-up, which is folded into side 0 to keep the index valid.
            const int32_t side = std::max(SideOfTeam(planet.team), 0);
            if (side > GameSetup::kSlotCount) continue;
            if (++count[side] >= planetsToWin) {
                colonized = true;
                winningSide = side;
                break;
            }
        }
    }
    if (colonized && winningSide >= 0) SetSideWon(winningSide);
    GameTypeToTheDeath::CheckVictory();
}

void GameTypeColonizePlanets::OnLocalVictory() {
    if (colonized)
        PlayEvent(81);
    else
        GameTypeToTheDeath::OnLocalVictory();
}

bool GameTypeColonizePlanets::Save(FileWriter& w) const {
    return GameTypeToTheDeath::Save(w) && FileWriteBool(w, colonized, "undef_bool");
}

bool GameTypeColonizePlanets::Load(FileReader& r) {
    return GameTypeToTheDeath::Load(r) && FileReadBool(r, colonized);
}

// --- collect Aurex ---

GameTypeCollectAurex::GameTypeCollectAurex() {
    if (const MPMapDescriptor* map = CurrentMap())
        if (std::isfinite(map->m_aurexGoal)) aurexGoal = map->m_aurexGoal;
}

void GameTypeCollectAurex::Setup() {
    // Moves each milestone to the next full thousand above it: 0 becomes 1000, 1500 becomes 2000,
    // and 1000 becomes 2000.
    for (float& m : milestone) m = std::trunc((m + 1000.0f) / 1000.0f) * 1000.0f;
}

// Sums the Aurex per side, latches sides that reached the goal, announces milestones and then
// applies the common rule. Sides reaching the goal in the same call all win.
void GameTypeCollectAurex::CheckVictory() {
    GameSetup* setup = CurrentSetup();
    float collected[kSides] = {};
    const GameTypeServices& s = GetGameTypeServices();
    if (setup && s.teamAurex) {
        // Each side holds what its slots' teams have collected.
        for (int32_t slot = 0; slot < GameSetup::kSlotCount; ++slot) {
            // A group's slots share one total, so only its primary slot adds it; otherwise the
            // amount would count several times.
            if (!setup->IsSlotOccupied(slot) || !setup->IsPrimarySlotOfGroup(slot)) continue;
            const int32_t side = setup->GetSlotSide(slot);
            if (side >= 0 && side < kSides) collected[side] += s.teamAurex(setup->GetSlotTeam(slot));
        }
    }
    if (setup) {
        for (int32_t slot = 0; slot < GameSetup::kSlotCount; ++slot) {
            if (!setup->IsSlotOccupied(slot) || !setup->IsPrimarySlotOfGroup(slot)) continue;
            const int32_t side = setup->GetSlotSide(slot);
            if (side >= 0 && side < kSides && collected[side] >= aurexGoal) {
                winningSide[side] = true;
                aurexVictory = true;
            }
        }
        for (int32_t side = 0; side < kSides; ++side) {
            if (collected[side] < milestone[side]) continue;
            std::string names;
            int32_t count = 0;
            for (int32_t slot = 0; slot < GameSetup::kSlotCount; ++slot) {
                // Unlike the sum above, the names take in every occupied slot of the side, so all
                // players sharing a group are mentioned.
                if (!setup->IsSlotOccupied(slot) || setup->GetSlotSide(slot) != side) continue;
                if (count++ > 0) names += ", ";
                names += setup->GetSlotPlayerName(slot).c_str();
            }
            char amount[32];
            std::snprintf(amount, sizeof amount, "%d", static_cast<int>(milestone[side]));
            const std::string line = names +
                                     LocalizedText(count > 1 ? "GT_Aurex_Collect_AP" : "GT_Aurex_Collect_A") +
                                     amount + LocalizedText("GT_Aurex_Collect_B");
            if (s.addChatLine) s.addChatLine(line.c_str(), kWhite);
            // One step per call: a side jumping from 900 to 3200 gets the lines for 1000, 2000 and
            // 3000 on three successive calls.
            milestone[side] += 1000.0f;
            PlayEvent(86);
        }
    }
    if (aurexVictory)
        for (int32_t side = 0; side < kSides; ++side)
            if (winningSide[side]) SetSideWon(side);
    GameTypeToTheDeath::CheckVictory();
}

void GameTypeCollectAurex::OnLocalVictory() {
    if (aurexVictory)
        PlayEvent(84);
    else
        GameTypeToTheDeath::OnLocalVictory();
}

void GameTypeCollectAurex::OnLocalDefeat() { PlayEvent(aurexVictory ? 85 : 65); }

bool GameTypeCollectAurex::Save(FileWriter& w) const {
    return GameTypeToTheDeath::Save(w) && FileWriteBool(w, aurexVictory, "undef_bool");
}

bool GameTypeCollectAurex::Load(FileReader& r) {
    return GameTypeToTheDeath::Load(r) && FileReadBool(r, aurexVictory);
}

// --- planet conquest ---

GameTypePlanetConquer::GameTypePlanetConquer() {
    if (const MPMapDescriptor* map = CurrentMap())
        if (std::isfinite(map->m_conquestTime)) SetTimeLimit(static_cast<int32_t>(map->m_conquestTime));
    SetRespawnsPerTeam(5);
}

void GameTypePlanetConquer::CheckVictory() {
    // Without a time limit no conquest clock runs down: the rule waits.
    if (HasTimeLimit())
        for (int32_t t = 0; t < kTeamTableSize; ++t) {
            const Team* team = TeamsExist() ? GetTeam(t) : nullptr;
            // The cast drops the fraction, so a team wins as soon as less than one second of its
            // conquest time is left. The loop does not stop at the first winner, so several teams
            // can win in one call.
            if (team && teamState[t] == PLAYING && static_cast<int32_t>(team->conquestTimeLeft) <= 0)
                SetTeamWon(t);
        }
    // Runs with or without a time limit, so elimination can still decide the game.
    LastTeamStanding();
}
