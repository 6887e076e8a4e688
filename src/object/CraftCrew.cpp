// A craft's crew: gains and losses, the derelict state, and crew transport
// to a friend (reinforcement) or a foe (a boarding party).
#include <algorithm>

#include "audio/AudioSound.h"
#include "core/LLog.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "object/ObjectAudio.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "terrain/DebriefingData.h"

namespace {

// Keeps a craft's crew count within its limits and moves crew between crafts. Gains, losses and
// new maximums all pass through UpdateCrewState, which decides whether the craft is manned,
// refilled, derelict or destroyed. A transport is opened by StartTransport, carried on by
// TransportStep and closed by EndTransport, with the destination kept as a handle and looked up
// again when needed. CanReceiveCrew holds the conditions a target must meet.
constexpr uint32_t kPlanetFlag = 1u << 19;      // the class flag "PLANET"
constexpr uint32_t kTransporterFlag = 1u << 5;  // the class flag "TRANSPORTER"
constexpr float kCannotDieRefill = 10.0f;

// Without the service every team counts as not computer-run. The slot is only there to satisfy the
// call; its value is not used.
bool IsComputerTeam(int32_t team) {
    int32_t slot = 0;
    const GameObjectServices& s = GetGameObjectServices();
    return s.isComputerTeam && s.isComputerTeam(team, slot);
}

// Without a shield system the shields count as up.
bool ShieldsDown(const GameObject& o) {
    const ShieldSystem* s = static_cast<const ShieldSystem*>(o.GetSystem(SYSTEM_SHIELDS));
    return s && s->m_shieldsDown;
}

}  // namespace

// Returns the crew that did not fit: adding 10 to 95 of 100 leaves 100 aboard and returns 5, which
// the caller can put back where it came from.
float Craft::AddCrew(float n) {
    m_curCrew += n;
    float excess = 0.0f;
    if (m_curCrew > m_maximumCrew) {
        excess = m_curCrew - m_maximumCrew;
        m_curCrew = m_maximumCrew;
    }
    UpdateCrewState();
    return excess;
}

void Craft::SetCrew(float n) {
    m_curCrew = n <= 0.0f ? 0.0f : n >= m_maximumCrew ? m_maximumCrew : n;
    UpdateCrewState();
}

void Craft::SetMaxCrew(float n) {
    m_maximumCrew = n;
    // Setting the current crew again clamps it to a lowered maximum and refreshes the derelict
    // state.
    SetCrew(m_curCrew);
}

void Craft::RemoveCrew(float n) {
    if (n <= 0.0f) return;
    // A planet can lose crew as long as it has some, whatever its derelict flag says. Other crafts
    // lose none once derelict, or when their class of crew maximum is zero.
    if (GetClass().m_flags & kPlanetFlag) {
        if (!(m_curCrew > 0.0f)) return;
    } else if (m_derelict || !(m_maximumCrew > 0.0f)) {
        return;
    }
    if (g_debriefingData) g_debriefingData->AddPlayerStat(kColumnCrewLost, GetTeam(), n);
    m_curCrew -= n;
    UpdateCrewState();
    LLOG(LOG_DAMAGE, LOG_LOG, "%s[0x%x]: Crew = %g\n", GetOdfName(), GetHandle(), double(m_curCrew));
}

float Craft::TakeCrew(float n) {
    // Read before the removal, because UpdateCrewState may then reset the count to zero or refill
    // it. Asking for 5 with 3 aboard returns 3.
    const float before = m_curCrew;
    RemoveCrew(n);
    return std::min(before, n);
}

void Craft::UpdateCrewState() {
    // Less than one whole crew member counts as empty, so 0.6 is not enough. A craft with no crew
    // capacity is never made derelict here.
    if (!(m_curCrew < 1.0f && m_maximumCrew > 0.0f)) {
        m_derelict = false;
        return;
    }
    if (CannotDie && !m_canBeDerelictEvenIfCannotDie) {
        // Clamped to the maximum, so a maximum below 1 cannot ask again.
        m_curCrew = std::min(m_curCrew + kCannotDieRefill, m_maximumCrew);
        m_derelict = false;
        return;
    }
    // Already derelict: going on would log the change again on every call.
    if (m_derelict) return;
    LLOG(LOG_DAMAGE, LOG_LOG, "%s[0x%x]: Derelict\n", GetOdfName(), GetHandle());
    m_curCrew = 0.0f;
    // A craft being decommissioned is destroyed when its crew runs out instead of being left
    // adrift.
    if (m_decommissionID != -1)
        ShipDestroyed(0);
    else
        m_derelict = true;
}

bool Craft::CanReceiveCrew(const Craft& target) const {
    if (target.dorvathState || !(m_curCrew > 9.0f)) return false;
    const bool hostile = IsHostileTo(target);
    // A foe can be boarded only with its shields down, when derelict, or when it has no shield
    // system at all.
    if (hostile && ShieldsDown(target) == false && !target.m_derelict && target.GetSystem(SYSTEM_SHIELDS))
        return false;
    if (target.m_race && !target.m_race->canBeCommandeered) return false;
    if (!IsWithinReach(target)) return false;
    if (m_teamIndex != target.m_teamIndex && m_race && !m_race->canCommandeer) return false;
    if (target.m_decommissionID != -1 || target.m_maximumCrew < 1.0f) return false;
    // Free room matters only for a friend; a foe qualifies with a full crew.
    return hostile || target.m_curCrew < target.m_maximumCrew;
}

void Craft::StartTransport(Craft& target) {
    // Strictly more than a full party is required, so someone remains aboard after it leaves.
    if (!(m_curCrew > static_cast<float>(TRANSPORTER_MAX))) return;
    // Sets this team's bit on another team's craft. EndTransport clears it under the same team
    // test, so the two conditions must stay matched.
    if (m_teamIndex != target.m_teamIndex && !IsComputerTeam(m_teamIndex))
        target.invalidAsTargetFlags |= GetTeamMask();
    m_transportDestination = target.GetHandle();
    m_isTransporting = true;
    const char* sprite = m_race ? m_race->transportSprite : "";
    SetBillboard(sprite);
    target.SetBillboard(sprite);
}

void Craft::EndTransport() {
    // The craft's own state is reset before the destination is looked up, so the transport closes
    // even if the target no longer exists.
    m_isTransporting = false;
    SetBillboard(nullptr);
    UpdateCrewState();
    Entity* e = GetEntityPointerManager().Lookup(m_transportDestination);
    // The kind flag is checked first because the static cast is valid only for a game object.
    GameObject* d = e && (e->m_kindFlags & KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
    if (!d || d->IsDying()) return;
    if (Craft* c = dynamic_cast<Craft*>(d)) c->SetBillboard(nullptr);
    if (d->GetTeam() != m_teamIndex && !IsComputerTeam(m_teamIndex))
        d->invalidAsTargetFlags &= ~GetTeamMask();
}

void Craft::TransportStep(float dt) {
    if (m_isDestroyed || IsDead()) return;
    // The wait set after a party leaves is counted down first, and the transport closes as soon as
    // it drops below zero.
    if (m_transportDelay > 0.0f) {
        m_transportDelay -= dt;
        if (m_transportDelay < 0.0f) EndTransport();
    }
    if (!m_isTransporting || m_transportDelay > 0.0f) return;
    GameObject* o = HandleToLiveCraft(m_transportDestination);
    Craft* d = dynamic_cast<Craft*>(o);
    // Checked again on each attempt, since the target may have died, moved out of reach or begun
    // decommissioning after the order.
    if (!d || d->IsDying() || !IsWithinReach(*d) || d->m_decommissionID != -1) {
        EndTransport();
        return;
    }
    const bool hostile = IsHostileTo(*d);
    if (!hostile || ShieldsDown(*d) || d->m_derelict) {
        // A friend that is already full ends the transport before any crew leave.
        if (!hostile && d->m_curCrew >= d->m_maximumCrew) {
            EndTransport();
            return;
        }
        const float disable = hostile ? TRANSPORTER_ACTION_DELAY : 0.0f;
        const GameObjectServices& services = GetGameObjectServices();
        // A transporter class's sensors go down while its party crosses,
        // and a foe's with them.
        if ((GetClass().m_flags & kTransporterFlag) && services.startTimedDisable) {
            services.startTimedDisable(*this, this, SYSTEM_SENSORS, disable);
            if (hostile) services.startTimedDisable(*d, this, SYSTEM_SENSORS, disable);
        }
        // The sound table is asked once per run whether the sound is there.
        static const bool s_transportSound = AudioSoundExists("VX_SPC_Transport");
        if (s_transportSound) {
            AudioPlaySound3DOnEntity("VX_SPC_Transport", this, 0, nullptr);
            AudioPlaySound3DOnEntity("VX_SPC_Transport", d, 0, nullptr);
        }
        // The party leaves with up to TRANSPORTER_MAX crew and joins a
        // friend's crew or fights a foe's when the disable time is up.
        if (services.startBoardingParty) {
            services.startBoardingParty(*this, *d, disable, TRANSPORTER_MAX);
        } else {
            // Without the boarding service the transfer is immediate. If 5 arrive at a friend with
            // 98 of 100, the 3 who do not fit return to this craft.
            const float party = TakeCrew(static_cast<float>(TRANSPORTER_MAX));
            if (!hostile) {
                const float back = d->AddCrew(party);
                if (back > 0.0f) AddCrew(back);
            }
        }
        m_transportDelay = TRANSPORTER_DELAY;
        // The party has left: what stays must still afford the next one.
        const float f =
            m_maximumCrew > 0.0f ? (m_curCrew - static_cast<float>(TRANSPORTER_MAX)) / m_maximumCrew : 0.0f;
        const float stop = m_race ? m_race->crewRetreatRatio : 0.0f;
        if (f <= stop) EndTransport();
        return;
    }
    EndTransport();
}
