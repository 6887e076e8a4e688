/*
 * Chooses where an AI team's builder puts its next structure. PlaceFor drives the work: it copies
 * the profile's weights, waits out the start-up delay, drops bases under too much threat, settles
 * on a base slot (finding a new centre if needed) and tries the spots around it until a build
 * command can be given. The base slots, the current slot and the counters of each spot persist
 * between requests, and Save and Load carry them in a fixed field order. m_base_count is one past
 * the highest slot set, so slots below it can be invalid and isValid has to be tested.
 */
#include "strategy/AIBaseBuilding.h"

#include <cmath>
#include <cstring>

#include "core/LDetMath.h"
#include "net/AiCmdInfo.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/ResourceInterface.h"
#include "rules/GameType.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/SRandom.h"
#include "strategy/AIP.h"
#include "strategy/StrategicMap.h"
#include "strategy/StrategicTeam.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"
#include "terrain/ConstructionRig.h"
#include "terrain/MiningStation.h"
#include "terrain/Planet.h"
#include "terrain/Shipyard.h"
#include "terrain/TradingStation.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// One past the last kind, so a loop over the real kinds never meets it.
constexpr int32_t kAnyKind = kResourceKinds;  // 6: any kind, or none

// Offsets in square rings around the centre, nearest ring first. Ring k has side 2k + 1: ring 0 is
// the centre alone, ring 1 adds 8 spots and ring 2 adds 16. Ring 1 starts at (-1, -1), (0, -1),
// (1, -1), (-1, 0), each times kSpotSpacing. Saved counters are stored by spot index, so another
// order would move the blocked spots of existing saves.
struct SpotTable {
    float dx[AI_Base_Building::kSpots];
    float dz[AI_Base_Building::kSpots];
    SpotTable() {
        int32_t n = 0;
        for (int32_t k = 0; n < AI_Base_Building::kSpots; ++k) {
            const int32_t side = 2 * k + 1;
            for (int32_t row = 0; row < side && n < AI_Base_Building::kSpots; ++row) {
                const bool whole = row == 0 || row == side - 1;
                for (int32_t col = 0; col < side && n < AI_Base_Building::kSpots; ++col) {
                    // Between its first and last rows a ring has just its two end columns; the
                    // cells inside belong to smaller rings.
                    if (!whole && col != 0 && col != side - 1) continue;
                    dx[n] = float(col - k) * AI_Base_Building::kSpotSpacing;
                    dz[n] = float(row - k) * AI_Base_Building::kSpotSpacing;
                    ++n;
                }
            }
        }
    }
};

const SpotTable& Spots() {
    static const SpotTable table;
    return table;
}

// Handle 0, an object that is gone and one that is dead or dying all give null, so callers need a
// single test.
GameObject* LiveObject(uint32_t handle) {
    GameObject* o = handle ? HandleToGameObject(handle) : nullptr;
    return o && !o->IsDead() && !o->IsDying() ? o : nullptr;
}

// Height is left out, as bases are kept as x and z only.
float HorizontalDistance(float ax, float az, float bx, float bz) {
    const double dx = double(ax) - bx, dz = double(az) - bz;
    return float(std::sqrt(dx * dx + dz * dz));
}

const MiningStationClass* MiningClass(const GameObjectClass& c) {
    return dynamic_cast<const MiningStationClass*>(&c);
}

// A mining station proper: trading stations share the record kind.
bool IsMiningStationClass(const GameObjectClass& c) {
    return MiningClass(c) && !dynamic_cast<const TradingStationClass*>(&c);
}

bool CanMine(const GameObjectClass& c, int32_t kind) {
    const MiningStationClass* m = MiningClass(c);
    return m && m->CanMine(kind);
}

// A class that does not mine gives kAnyKind, which callers must not use as an index.
int32_t PreferredKind(const GameObjectClass& c, int32_t team) {
    const MiningStationClass* m = MiningClass(c);
    return m ? m->PreferredKind(team) : kAnyKind;
}

AI_Team* TeamSlot(int32_t team) {
    AI* ai = GetGlobalAI();
    return ai ? ai->GetTeam(team) : nullptr;
}

bool IsRaceVethrin(int32_t team) {
    const Team* t = GetTeam(team);
    return t && t->race && strcasecmp(t->race->name, "vethrin") == 0;
}

// Only logs; the caller still has to return false. The value is a double so that counters and
// coordinates can share it.
void Refuse(const char* field, double value) {
    LLOG(AIPLOG, LOG_WARN, "AI_Base_Building::Load(): %s %g is out of range; refused\n", field, value);
}

}  // namespace

AI_Base_Building::AI_Base_Building() = default;

// A number out of range is clamped to the nearest end: -3 gives spot 0, the centre itself.
void AI_Base_Building::SpotOffset(int32_t spot, float& dx, float& dz) {
    const SpotTable& t = Spots();
    const int32_t i = spot < 0 ? 0 : spot >= kSpots ? kSpots - 1 : spot;
    dx = t.dx[i];
    dz = t.dz[i];
}

// Slot 0 is the home base. On false the output is left untouched; on true its height is 0 unless
// the centre object is still alive to give one.
bool AI_Base_Building::HomePoint(Vector3& out) const {
    if (!m_bases[0].isValid) return false;
    out = Vector3(m_bases[0].x, 0.0f, m_bases[0].z);
    if (const GameObject* centre = LiveObject(m_bases[0].centerId)) out.y = centre->GetPosition().y;
    return true;
}

// Lower means more dangerous. A death value counts only when negative: death -200 and threat 3
// give -0.1 - 0.03 = -0.13. A team without a strategic map scores 0 everywhere.
float AI_Base_Building::ThreatScore(int32_t team, float x, float z) {
    const StrategicMap* map = StrategicMap::Of(team);
    if (!map) return 0.0f;
    const Vector3 p(x, 0.0f, z);
    const double d = map->GetDeath(p);
    const double t = map->GetThreat(p);
    return float((d < 0.0 ? 0.0005 * d : 0.0) - 0.01 * t);
}

// Sums danger, nearness to home and the amounts the class can mine. An object without a resource
// record scores 0, which ChooseResourceBase never accepts.
float AI_Base_Building::ResourceScore(int32_t team, const GameObject& field, const GameObjectClass& c) const {
    const ResourceInterface* r = nullptr;
    for (const ResourceInterface* i : ResourceInterface::GetAll())
        if (&i->GetOwner() == &field) {
            r = i;
            break;
        }
    if (!r) return 0.0f;
    const Vector3 at = field.GetPosition();
    float score = ThreatScore(team, at.x, at.z);
    if (m_bases[0].isValid && LiveObject(m_bases[0].centerId)) {
        const float d = HorizontalDistance(m_bases[0].x, m_bases[0].z, at.x, at.z);
        // A field at the home base's exact position gets no bonus, which avoids a division by
        // zero.
        if (d > 0.0f) score += resource_distance_multiplier / d;
    }
    for (int32_t k = 0; k < kResourceKinds; ++k) {
        if (!CanMine(c, k)) continue;
        // The resource records carry no bonus flag: no field is worth the
        // 1.25 times.
        score += r->GetAmount(k) * resource_health_multiplier;
        // The tendency multiplies the whole running score, not just this kind's share, so the
        // order of the kinds matters. With 2 so far, 1 added for this kind and a tendency of 3,
        // the score becomes 9; a negative score is pushed further down.
        if (r->GetAmount(k) > 0.0f) {
            if (k == RESOURCE_VERIDIUM) score *= resource_veridium_tendency;
            if (k == RESOURCE_AUREX) score *= resource_aurex_tendency;
            if (k == RESOURCE_METAL) score *= resource_metal_tendency;
        }
    }
    return score;
}

// Fails only on a slot out of range. Success also makes the slot current, which PlaceFor relies on
// after FindBase.
bool AI_Base_Building::SetBase(int32_t i, GameObject& centre) {
    if (i < 0 || i >= kBases) return false;
    Base& b = m_bases[i];
    const Vector3 at = centre.GetPosition();
    if (centre.IsPlanet()) {
        // A planet's base stands outside it, at its radius plus the buffer, in a random direction.
        // Without the generator the angle stays 0, which puts the base straight along +z.
        float angle = 0.0f;
        if (g_syncRandom) angle = g_syncRandom->RandSigned() * float(kPi);
        const float radius = centre.GetRadius() + cfgPLANET_BASE_BUILD_BUFFER;
        b.x = at.x + radius * LDetMath::SinF(angle);
        b.z = at.z + radius * LDetMath::CosF(angle);
    } else {
        b.x = at.x;
        b.z = at.z;
    }
    b.centerId = centre.GetHandle();
    b.score = 0.0f;
    b.isValid = true;
    m_current_base = i;
    // The count covers the highest slot, not the number of bases: setting slot 4 first makes it 5
    // while slots 0 to 3 stay invalid.
    if (i >= m_base_count) m_base_count = i + 1;
    return true;
}

// Takes the live planet nearest to the first valid base, passing over planets that are already a
// base's centre. Of two at equal distance the earlier in the list stays. False means no planet was
// left.
bool AI_Base_Building::ChoosePlanetBase(int32_t a) {
    int32_t reference = 0;
    for (int32_t i = 0; i < kBases; ++i)
        if (m_bases[i].isValid) {
            reference = i;
            break;
        }
    const Base& ref = m_bases[reference];
    Planet* best = nullptr;
    float bestD = 0.0f;
    for (Planet* p : Planet::GetPlanetList()) {
        if (p->IsDead() || p->IsDying()) continue;
        bool used = false;
        for (const Base& b : m_bases) used = used || b.centerId == p->GetHandle();
        if (used) continue;
        const Vector3 at = p->GetPosition();
        const float d = HorizontalDistance(ref.x, ref.z, at.x, at.z);
        if (!best || d < bestD) {
            best = p;
            bestD = d;
        }
    }
    return best && SetBase(a, *best);
}

// Takes the best-scoring field that is not a base already and not too near one. False leaves the
// slot as it was.
bool AI_Base_Building::ChooseResourceBase(int32_t a, int32_t team, const GameObjectClass& c) {
    const bool anyKind = IsRaceVethrin(team);
    int32_t k = anyKind ? kAnyKind : PreferredKind(c, team);
    const MiningStationClass* mining = MiningClass(c);
    GameObject* best = nullptr;
    float bestScore = 0.0f;
    for (ResourceInterface* r : ResourceInterface::GetAll()) {
        GameObject& field = r->GetOwner();
        if (field.IsDead() || field.IsDying()) continue;
        if (!anyKind && !(CanMine(c, k) && r->GetAmount(k) > 0.0f)) continue;
        const Vector3 at = field.GetPosition();
        bool skip = false;
        for (const Base& b : m_bases) {
            if (!b.isValid) continue;
            if (b.centerId == field.GetHandle()) skip = true;
            // Only a base whose centre still lives keeps its surroundings reserved.
            if (LiveObject(b.centerId) &&
                HorizontalDistance(b.x, b.z, at.x, at.z) < cfgRESOURCE_AUREX_SPACING)
                skip = true;
        }
        if (skip) continue;
        const float score = ResourceScore(team, field, c);
        const int32_t mined = mining ? mining->m_rates.FirstMineable(*r) : kAnyKind;
        // bestScore starts at 0, so a field whose danger outweighs its worth is never taken, even
        // if it is the only one. A class without mining rates has kAnyKind here and finds no
        // field.
        if (score > bestScore && mined != kAnyKind) {
            best = &field;
            bestScore = score;
            k = mined;
        }
    }
    if (!best) return false;
    // Counts the chosen field under the kind to be mined; the range test keeps kAnyKind from being
    // used as an index.
    if (AI_Team* slot = TeamSlot(team); slot && k >= 0 && k < RESOURCE_KINDS)
        SetResourceCounter(*slot, k, GetResourceCounter(*slot, k) + 1);
    return SetBase(a, *best);
}

// ResourceScore reads these members, so they must be copied from the profile before any base is
// chosen.
void AI_Base_Building::CopyWeights(const AIP& profile) {
    resource_veridium_tendency = float(profile.v.resource_veridium_tendency);
    resource_aurex_tendency = float(profile.v.resource_aurex_tendency);
    resource_metal_tendency = float(profile.v.resource_metal_tendency);
    resource_distance_multiplier = float(profile.v.resource_distance_multiplier);
    resource_health_multiplier = float(profile.v.resource_health_multiplier);
}

void AI_Base_Building::Rescore(int32_t team) {
    float best = 0.0f;
    bool any = false;
    for (const ResourceInterface* r : ResourceInterface::GetAll()) {
        const Vector3 at = r->GetOwner().GetPosition();
        const float s = ThreatScore(team, at.x, at.z);
        if (!any || s > best) best = s;
        any = true;
    }
    for (int32_t i = 0; i < kBases; ++i) {
        Base& b = m_bases[i];
        if (!b.isValid) continue;
        b.score = ThreatScore(team, b.x, b.z);
        const float size = std::fabs(b.score);
        // When the best score is 0 there is nothing to divide by, and the size itself has to pass
        // 2.
        const float ratio = best != 0.0f ? size / std::fabs(best) : size;
        if (size > (i == 0 ? kHomeThreatLimit : kBaseThreatLimit) && ratio > 2.0f) {
            LLOG(AIPLOG, LOG_LOG, "Team %d drops base #%d (threat score %g)\n", int(team), int(i),
                 double(b.score));
            // m_base_count is not lowered, so the dropped slot can lie below it until it is filled
            // again.
            b.Clear();
        }
    }
}

// Counts stations that stand and those a rig has been told to build; without the second pass, a
// request made before the station is up would order another for the same base. The slot is not
// checked, so it must come from ClampBase or a loop over kBases.
bool AI_Base_Building::HasMiningStationAt(int32_t a, int32_t team) const {
    const Base& b = m_bases[a];
    if (!b.isValid) return false;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (o->GetTeam() != team || o->IsDead() || o->IsDying()) continue;
        const Vector3 at = o->GetPosition();
        if ((o->m_kindFlags & MiningStation::KIND_MINING_STATION) && IsMiningStationClass(o->GetClass()) &&
            HorizontalDistance(b.x, b.z, at.x, at.z) <= kMiningCheckRadius)
            return true;
    }
    for (ConstructionRig* rig : ConstructionRig::GetRigList()) {
        if (rig->GetTeam() != team || rig->IsDead() || rig->IsDying()) continue;
        GameObjectClass* building = rig->GetBuildClass();
        if (!building || !IsMiningStationClass(*building) || !rig->m_pBuildPlacement) continue;
        // Row 3 of the build matrix holds the position of the site.
        const Vector3 site = rig->m_pBuildPlacement->buildMatrix.GetRow(3);
        if (HorizontalDistance(b.x, b.z, site.x, site.z) <= kMiningCheckRadius) return true;
    }
    return false;
}

// Fills slot a with a new centre suited to the class. The first base of a game is the team's
// nearest starbase, or the builder's own position in a mission game. A starbase then looks for a
// planet and after that a resource field, a mining station for a field. Other classes add no base
// when one exists.
void AI_Base_Building::FindBase(int32_t a, GameObject& r, const GameObjectClass& c, int32_t team) {
    if (m_base_count == 0) {
        if (Starbase* home = Starbase::FindNearest(r, team, 1e30, nullptr))
            SetBase(0, *home);
        else if (IsMissionGame())
            SetBase(0, r);
    }
    const CraftClass* craft = c.IsCraftClass() ? static_cast<const CraftClass*>(&c) : nullptr;
    if (craft && craft->m_isStarbase) {
        if (!ChoosePlanetBase(a)) ChooseResourceBase(a, team, c);
    } else if (IsMiningStationClass(c)) {
        // Gives ResourceScore a home to measure distance from when the team has neither a starbase
        // nor a base.
        if (m_base_count == 0) SetBase(0, r);
        ChooseResourceBase(a, team, c);
    }
    // Last resort: the builder's own position, so that PlaceFor has at least one base to try.
    if (m_base_count == 0) SetBase(a, r);
}

// Tries the spots from the centre outwards and orders the first that is not blocked, lies inside
// the map edge and can take the building. On true the builder has its command; on false nothing
// was ordered.
bool AI_Base_Building::TrySpots(int32_t b, int32_t a, GameObject& r, GameObjectClass& c) {
    Base& base = m_bases[b];
    const Terramap& box = GetTerramap();
    const float h = box.playMaxY - box.playMinY;
    const GameObject* centre = LiveObject(base.centerId);
    const bool mining = IsMiningStationClass(c);
    const char* label = c.GetClassLabel();
    const SpotTable& spots = Spots();
    for (int32_t s = 0; s < kSpots; ++s) {
        LLOG(AIPLOG, LOG_LOG, "Trying %s at base #%d location #%d (asked for base %d\n", label, int(b),
             int(s), int(a));
        if (base.locationOffLimits[s] > 0) {
            LLOG(AIPLOG, LOG_LOG, "    OFF LIMITS\n");
            continue;
        }
        Vector3 p(base.x + spots.dx[s], 0.0f, base.z + spots.dz[s]);
        // A mining station sits level with its centre. Others start a quarter of the way up the
        // play height and add a random part scaled by half of it; for -100 to 300 that is 0 plus
        // the draw, or 100, the middle, without a generator. The draw comes before the map and
        // placement tests, so rejected spots use one too, and moving it would change the random
        // sequence.
        if (mining && centre)
            p.y = centre->GetPosition().y;
        else
            p.y = box.playMinY + 0.25f * h + (g_syncRandom ? g_syncRandom->RandScaled(0.5f * h) : 0.25f * h);
        LLOG(AIPLOG, LOG_LOG, "    BASS CENTER: %f, %f\n", double(base.x), double(base.z));
        LLOG(AIPLOG, LOG_LOG, "    LOCATION #%d: %g,%g\n", int(s), double(p.x), double(p.z));
        const float m = MAP_EDGE_BUFFER;
        // The limits are strict, and the negated form also turns away a coordinate that is not a
        // number.
        if (!(p.x > box.playMinX + m && p.x < box.playMaxX - m && p.z > box.playMinZ + m &&
              p.z < box.playMaxZ - m)) {
            LLOG(AIPLOG, LOG_LOG, "    Not on map\n");
            continue;
        }
        if (!c.CanPlaceAt(p, nullptr, 0)) {
            LLOG(AIPLOG, LOG_LOG, "    BLOCKED\n");
            continue;
        }
        LLOG(AIPLOG, LOG_LOG, "    GOOD LOCATION\n");
        r.SetCommand(AiCmdInfo(CMD_BUILD, &c, p, false));
        // PlaceFor lowers this counter once before it returns. If the constant were 3, the next
        // two requests would pass the spot over and the third could use it again.
        base.locationOffLimits[s] = kBlockedPlacements;
        return true;
    }
    return false;
}

// Returns true once a build command has been given. The steps depend on their order: weights
// before any scoring, and dropped bases before the slot is chosen, so that a base just given up is
// not used.
bool AI_Base_Building::PlaceFor(GameObject& r, GameObjectClass& c, int32_t requested, const AIP& profile) {
    CopyWeights(profile);
    const int32_t team = r.GetTeam();
    // The miners' preferred kinds read the weights of the profile in use.
    if (AI_Team* slot = TeamSlot(team)) ComputeResourceWeights(*slot);
    // 1. The start-up delay: the first 11 requests of a game order nothing.
    if (m_wait_a_minute != kDelayOver) {
        // A counter starting at 10 refuses 11 requests, at 10 down to 0, and the last of them sets
        // kDelayOver. A negative value other than kDelayOver ends the delay at once without a
        // refusal.
        const int32_t old = m_wait_a_minute--;
        if (m_wait_a_minute < 0) m_wait_a_minute = kDelayOver;
        if (old >= 0) return false;
    }
    // 2. Bases in too much danger are given up.
    Rescore(team);
    // The profile's base number is a designer's: a slot it names, negative 0.
    int32_t a = ClampBase(requested);
    // 3. A base that has its mining station asks for a new one.
    if (IsMiningStationClass(c) && HasMiningStationAt(a, team)) {
        // The first invalid slot is taken, which sends the next step to FindBase. With slots 0 and
        // 1 valid and all others free, slot 2 gets the new base. If every slot is valid, the
        // requested one stays.
        int32_t free = a;
        for (int32_t i = 0; i < kBases; ++i)
            if (!m_bases[i].isValid) {
                free = i;
                break;
            }
        a = free;
    }
    // 4. The requested base, or a new one.
    if (a < m_base_count && m_bases[a].isValid)
        m_current_base = a;
    else
        FindBase(a, r, c, team);
    // 5.
    const Producer* producer =
        (r.m_kindFlags & Producer::KIND_PRODUCER) ? static_cast<const Producer*>(&r) : nullptr;
    LLOG(AIPLOG, LOG_LOG, "***\n");
    LLOG(AIPLOG, LOG_LOG, "Team %d RIG: %s & %s\n", int(team),
         producer && producer->IsBusy() ? "BUSY" : "not busy",
         producer && producer->IsQueueEmpty() ? "build list empty" : "SOMETHING IN BUILD LIST");
    // 6-8. At most ten bases from the current one, each spot of each.
    bool placed = false;
    if (m_base_count > 0) {
        // The current slot can be -1, which Load accepts, so it is brought into range before it is
        // used as an index.
        if (m_current_base < 0 || m_current_base >= m_base_count) m_current_base = 0;
        const int32_t start = m_current_base;
        for (int32_t n = 0; n < kBases && !placed; ++n) {
            if (m_bases[m_current_base].isValid) placed = TrySpots(m_current_base, a, r, c);
            // Leaving before the advance keeps the current slot on the base that took the
            // building.
            if (placed) break;
            // Wraps at m_base_count: with 3 bases and 2 current, the order is 2, 0, 1. Coming back
            // to the start ends the search.
            m_current_base = (m_current_base + 1) % m_base_count;
            if (m_current_base == start) break;
        }
    }
    // 9. Every blocked spot comes one placement nearer to use.
    for (Base& b : m_bases)
        for (int16_t& counter : b.locationOffLimits)
            if (counter > 0) --counter;
    return placed;
}

// ---- "[AI_Team]" ----

bool AI_Base_Building::Save(FileWriter& w) {
    // Each write stands before "&& ok", so the later fields are still written after a failure and
    // the result reports any of them. The fields have to keep the order in which Load reads them.
    bool ok = FileWriteInt(w, m_base_count, "m_base_count");
    ok = FileWriteInt(w, m_wait_a_minute, "m_wait_a_minute") && ok;
    ok = FileWriteInt(w, m_current_base, "m_current_base") && ok;
    uint8_t raw[kSpots * 2];
    for (const Base& b : m_bases) {
        ok = FileWriteFloat(w, b.x, "x") && ok;
        ok = FileWriteFloat(w, b.z, "z") && ok;
        ok = FileWriteInt(w, int32_t(b.centerId), "centerId") && ok;
        // Little-endian 16-bit counters, whatever the host.
        for (int32_t s = 0; s < kSpots; ++s) {
            const uint16_t v = uint16_t(b.locationOffLimits[s]);
            // Low byte first: 300 is stored as 44, 1.
            raw[2 * s] = uint8_t(v);
            raw[2 * s + 1] = uint8_t(v >> 8);
        }
        ok = FileWriteBytes(w, raw, int32_t(sizeof raw), "locationOffLimits") && ok;
        ok = FileWriteBool(w, b.isValid, "isValid") && ok;
    }
    return ok;
}

// Everything is read into locals and checked before the members change, so a short or refused file
// leaves the object as it was. Scores are not saved; they start at 0 and Rescore works them out on
// the next request that gets past the delay.
bool AI_Base_Building::Load(FileReader& r) {
    int32_t count = 0, wait = 0, current = 0;
    if (!FileReadInt(r, count) || !FileReadInt(r, wait) || !FileReadInt(r, current)) return false;
    if (count < 0 || count > kBases) {
        Refuse("m_base_count", count);
        return false;
    }
    if (current < -1 || current >= kBases) {
        Refuse("m_current_base", current);
        return false;
    }
    // Negative values pass this test, and PlaceFor treats them as a delay that has run out.
    if (wait > kStartDelay && wait != kDelayOver) {
        Refuse("m_wait_a_minute", wait);
        return false;
    }
    Base read[kBases];
    uint8_t raw[kSpots * 2];
    for (Base& b : read) {
        int32_t id = 0;
        if (!FileReadFloat(r, b.x) || !FileReadFloat(r, b.z) || !FileReadInt(r, id) ||
            !FileReadBytes(r, raw, int32_t(sizeof raw)) || !FileReadBool(r, b.isValid))
            return false;
        // A centre that is infinite or not a number would spoil every distance and spot worked out
        // from it.
        if (!std::isfinite(b.x) || !std::isfinite(b.z)) {
            Refuse("base centre", std::isfinite(b.x) ? b.z : b.x);
            return false;
        }
        b.centerId = uint32_t(id);
        for (int32_t s = 0; s < kSpots; ++s) {
            // Rebuilds what Save split: 44 and 1 give 44 + 256 = 300. A value with its top bit set
            // turns negative and is refused below.
            const int16_t v = int16_t(uint16_t(raw[2 * s]) | uint16_t(raw[2 * s + 1]) << 8);
            if (v < 0 || v > kBlockedPlacements) {
                Refuse("locationOffLimits", v);
                return false;
            }
            b.locationOffLimits[s] = v;
        }
        b.score = 0.0f;
    }
    for (int32_t i = 0; i < kBases; ++i) m_bases[i] = read[i];
    m_base_count = count;
    m_wait_a_minute = wait;
    m_current_base = current;
    return true;
}

// Null when there is no AI, no such team or no strategic part. The strategic team keeps ownership,
// so the caller must not delete the result.
AI_Base_Building* BaseBuildingOf(int32_t team) {
    AI_Team* slot = TeamSlot(team);
    StrategicTeam* s = slot ? StrategicOf(*slot) : nullptr;
    return s ? s->baseBuilding.get() : nullptr;
}
