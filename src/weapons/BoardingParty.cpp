// A boarding party: crew sent aboard another craft that, when its time is
// up, joins a friend's crew or fights a foe's and may take the ship.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "core/LLog.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/GameObjectServices.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "weapons/SpecialObjectEffectKinds.h"
#include "terrain/DebriefingData.h"

namespace {

Craft* AsCraft(GameObject* o) { return o && o->IsCraft() ? static_cast<Craft*>(o) : nullptr; }

// The party's side regards the victim's side as an enemy.
bool PartyIsEnemy(int32_t partyTeam, int32_t victimTeam) {
    // A party whose team cannot be found has no enemies, so Resolve treats the victim as a friend
    // and no fight takes place.
    const Team* t = GetTeam(partyTeam);
    return t && t->IsEnemyOf(victimTeam);
}

void Advise(const char* event, GameObject& at) {
    if (GetGameObjectServices().advisorEvent) GetGameObjectServices().advisorEvent(event, at);
}

}  // namespace

// A null race and a team of -1 both mean "as the owner has it". If the owner is no longer alive
// either, the party has no race and belongs to team 0.
BoardingParty::BoardingParty(GameObject* victim, EntityHandle owner, float duration, int32_t partySize,
                             Race* race, int32_t team, bool takeFromOwner)
    : TimedSpecialObjectEffect(victim, owner, 6, duration, false, false, 0) {
    GameObject* o = HandleToLiveGameObject(owner);
    mSize = static_cast<float>(partySize);
    mRace = race ? race : (o ? o->m_race : nullptr);
    mTeam = team != -1 ? team : (o ? o->GetTeam() : 0);
    // The crew leaves the owner at launch, and the party becomes as large as what TakeCrewForParty
    // returns, whatever size was asked for. An owner that is not a craft gives up nothing and the
    // requested size stands.
    if (takeFromOwner)
        if (Craft* c = AsCraft(o)) mSize = c->TakeCrewForParty(mSize);
}

// The base class runs the clock and must go first: the party acts in the same update in which the
// effect is marked for removal.
void BoardingParty::Update(float dt) {
    TimedSpecialObjectEffect::Update(dt);
    if (mRemoveMe) Resolve();
}

void BoardingParty::Resolve() {
    Craft* victim = AsCraft(mVictim);
    GameObject* owner = HandleToLiveGameObject(mOwnerHandle);
    // The party is lost without effect if either ship is gone, the victim has no room for crew or
    // its race cannot be commandeered. The size test is written as a negation so that NaN ends
    // here too.
    if (!victim || !owner || victim->GetMaxCrew() < 1.0f ||
        (victim->m_race && !victim->m_race->canBeCommandeered) || !(mSize > 0.0f)) {
        mSize = 0.0f;
        return;
    }
    const int32_t victimTeam = victim->GetTeam();
    // Nobody is aboard to resist, so there is no fight and the whole party goes in; any part that
    // does not fit is dropped. The party's own side only gets its race set, while an enemy
    // derelict, or a planet of another team, changes hands.
    if (victim->IsDerelict()) {
        victim->AddCrew(mSize);
        if (mTeam == victimTeam)
            victim->m_race = mRace;
        else if (PartyIsEnemy(mTeam, victimTeam) || victim->IsPlanet())
            Capture();
        mSize = 0.0f;
        return;
    }
    if (!PartyIsEnemy(mTeam, victimTeam)) {
        // What does not fit goes back to a ship that can take it.
        mSize = victim->AddCrew(mSize);
        // Crew that finds no room on the home ship either is dropped. If the owner is dying or is
        // not a craft, the remainder stays in mSize.
        if (Craft* home = AsCraft(owner); home && mSize > 0.0f && !home->IsDying()) {
            home->AddCrew(mSize);
            mSize = 0.0f;
        }
        return;
    }
    const Craft* ownerCraft = AsCraft(owner);
    const float a = (mRace ? mRace->boardingStrength : 1.0f) *
                    (ownerCraft ? ownerCraft->m_boardingPartyMultiplier : 1.0f);
    float c = victim->m_boardingPartyMultiplier;
    // Defenders fight at one and a half times their race's strength. A victim without a race has
    // its own multiplier alone.
    if (victim->m_race) c *= victim->m_race->boardingStrength * 1.5f;
    const float crew = victim->GetCrew();
    float d = 0.0f, survivors = 0.0f;
    if (!(a > 0.0f)) {
        // A party of no strength loses.
        d = 0.0f;
    } else if (!(c > 0.0f)) {
        // A crew of no strength loses to any party.
        d = crew;
        survivors = mSize;
    } else {
        // d is the number of defenders the party can kill. With a = 1, c = 1.5 and 10 boarders, d
        // is 6.67; against a crew of 4 the unused 2.67 converts back to 2.67 * 1.5 / 1 = 4
        // survivors. An exact tie leaves no survivors, so the ship is emptied but not taken.
        d = a / c * mSize;
        if (d > crew) survivors = (d - crew) * c / a;
    }
    victim->RemoveCrew(d);
    if (victim->GetCrew() <= 0.0f && survivors > 0.0f) {
        // Made before Capture, while the victim still has its old team.
        if (victim->GetCraftClass().m_isStarbase)
            new TimedGiveVision(victim, owner->GetTeam(), 5.0f, false, false);
        Capture();
        victim->AddCrew(survivors);
    }
    mSize = 0.0f;
}

void BoardingParty::Capture() {
    GameObject* v = mVictim;
    if (!v) return;
    // The loss must be recorded and announced before TakeOver, since afterwards GetTeam names the
    // new holder. A planet of team 0 counts as nobody's loss.
    if (v->IsPlanet() && v->GetTeam() != 0) {
        if (g_debriefingData) g_debriefingData->AddPlayerStat(kColumnPlanetsLost, v->GetTeam(), 1.0f);
        Advise("ColonyLost", *v);
    }
    v->TakeOver(mRace, mTeam);
    v->SetPerceivedTeam(mTeam);
    if (v->IsPlanet()) {
        if (g_debriefingData)
            g_debriefingData->RecordPlanetCapture(v->GetName() ? v->GetName() : "", mTeam,
                                                  CurrentEpochMark());
        Advise("PlanetConquered", *v);
    }
    // The race name is compared without regard to case, and the result goes to the debriefing
    // alone.
    const bool assimilated = mRace && strcasecmp(mRace->name, "skarn") == 0;
    if (g_debriefingData) g_debriefingData->ChangeShipTeam(*v, mTeam, assimilated);
    LLOG(LOG_DAMAGE, LOG_LOG, "%s[0x%x]: boarded and taken by team %d\n", v->GetOdfName(), v->GetHandle(),
         int(mTeam));
}

// The race is stored by its id, with -1 for none. Load reads the fields back in this same order.
bool BoardingParty::Save(FileWriter& w) const {
    return TimedSpecialObjectEffect::Save(w) && FileWriteFloat(w, mSize, "size") &&
           FileWriteInt(w, mRace ? mRace->raceId : -1, "racenumber") && FileWriteInt(w, mTeam, "team");
}

bool BoardingParty::Load(FileReader& r) {
    int32_t race = -1;
    if (!TimedSpecialObjectEffect::Load(r) || !FileReadFloat(r, mSize) || !FileReadInt(r, race) ||
        !FileReadInt(r, mTeam))
        return false;
    // The size test is phrased so that NaN fails it as well as negative and huge values.
    if (mTeam < 0 || mTeam > 8 || !(mSize >= 0.0f && mSize < 1e9f)) {
        LERROR(
            "Special effects: a boarding party's team %d or size %g is out of range: the saved game is "
            "refused\n",
            mTeam, double(mSize));
        return false;
    }
    mRace = nullptr;
    // An id that no longer matches a race is refused and not turned into "no race", which would
    // quietly let the party fight at strength 1.
    if (race != -1) {
        mRace = RaceLoader::FindRace(race);
        if (!mRace) {
            LERROR("Special effects: a boarding party's race %d is unknown: the saved game is refused\n",
                   race);
            return false;
        }
    }
    return true;
}
