/*
 * Runs a beam that joins its owner's hardpoint to a target and moves the target's resource into a
 * freighter's hold. Simulate refreshes both ends of the beam, then spends the first step with a
 * live target on Contact, which sends the distress call for a hostile one, and the later steps on
 * Mine. Mine scales the take by RateFactor and removes the beam when the chosen resource differs
 * from the cargo. Render stretches the shot model with the two scales read from the class's file.
 */
#include "weapons/MiningBeam.h"

#include <cmath>

#include "core/LLog.h"
#include "net/Transport.h"
#include "object/GameObject.h"
#include "object/GameObjectServices.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "services/CampaignState.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "terrain/Freighter.h"

MiningBeamClass::MiningBeamClass() : BeamClass(kTag) {}

MiningBeamClass::MiningBeamClass(const MiningBeamClass& base, ParameterDB& file) : BeamClass(base, file) {
    m_lengthScale = base.m_lengthScale;
    m_radiusScale = base.m_radiusScale;
    file.GetFloat("lengthScale", m_lengthScale, base.m_lengthScale);
    file.GetFloat("radiusScale", m_radiusScale, base.m_radiusScale);
    // Render divides the beam's length by this scale, so zero and negative values are refused. The
    // radius scale only multiplies, so it just has to be finite.
    if (!std::isfinite(m_lengthScale) || m_lengthScale <= 0.0f) {
        LWARN("%s: \"lengthScale\" must be above 0; 5 taken\n", file.FileName());
        m_lengthScale = 5.0f;
    }
    if (!std::isfinite(m_radiusScale)) m_radiusScale = 2.5f;
}

ObjectClass* MiningBeamClass::DeriveFromOdf(ParameterDB& file) { return new MiningBeamClass(*this, file); }

Ordnance* MiningBeamClass::NewOrdnance(bool local) { return new MiningBeam(*this, local); }

MiningBeam::MiningBeam(MiningBeamClass& beamClass, bool local) : Beam(beamClass, local) {}

float MiningBeam::RateFactor() const {
    GameObject* owner = GetOwnerCraft();
    float rate = owner && owner->m_race ? owner->m_race->miningRateModifier : 1.0f;
    // The session's campaign state carries the difficulty: every machine
    // reads the same.
    const Transport* t = Transport::GetWorldTransport();
    // Difficulty counts only in a single player mission and for the local player's team. Values
    // other than 1 and 2 leave the race's rate as it is.
    if (t && t->IsSinglePlayerMission() && m_team_number == GetLocalPlayerTeam()) {
        const CampaignState* state = t->GetTeamCampaignState(m_team_number);
        const int32_t difficulty = state ? state->GetDifficulty() : 0;
        if (difficulty == 1) rate *= EASY_MINING_MODIFIER;
        if (difficulty == 2) rate *= HARD_MINING_MODIFIER;
    }
    return rate;
}

void MiningBeam::Contact(GameObject& target) {
    m_hasHit = true;
    GameObject* owner = GetOwnerCraft();
    if (owner && target.IsHostileTo(*owner) && GetGameObjectServices().sendDistressCall)
        GetGameObjectServices().sendDistressCall(target, owner->GetHandle());
}

void MiningBeam::Mine(GameObject& target, float dt) {
    ResourceInterface* source = target.GetResources();
    if (!source) return;
    const float rate = RateFactor();
    GameObject* owner = GetOwnerCraft();
    if (!owner || !(owner->m_kindFlags & Freighter::KIND_FREIGHTER)) return;
    auto& freighter = static_cast<Freighter&>(*owner);
    const int32_t kind = freighter.ChooseResource(*source);
    // A value of kResourceKinds or above names no resource: nothing is taken this step, but the
    // beam stays until its life or target ends.
    if (kind >= kResourceKinds) return;
    if (kind != freighter.GetCargoKind()) {
        Remove();
        return;
    }
    freighter.AddCargo(source->Mine(dt, rate, freighter.GetFreeCapacity(kind), kind), kind);
}

void MiningBeam::Simulate(float dt) {
    GameObject* owner = GetOwnerCraft();
    if (!owner) {
        Remove();
        return;
    }
    owner->GetNodeWorldPosition(m_startPos, m_hardpoint);
    SetPosition(m_startPos);
    m_lifeTimer -= dt;
    GameObject* target = GetTargetObject();
    if (target && !target->IsDead()) {
        m_endPos = target->GetPosition();
        // A planet's beam ends on its surface.
        if (target->IsPlanet()) {
            const Vector3 span = m_endPos - m_startPos;
            const double d = span.Length();
            // Pulls the end back by the planet's radius: with a span of 100 and a radius of 30 the
            // beam keeps 70. At distance 0 there is no direction, and the division is skipped.
            if (d > 0.0) m_endPos = m_endPos - span * float(target->GetSphere().radius / d);
        }
    }
    const Vector3 span = m_endPos - m_startPos;
    if (span.LengthSquared() > 0.0) {
        Matrix34 look;
        Matrix34LookDirection(look, m_startPos, span);
        SetTransform(look);
    }
    if (!target || target->IsDead()) {
        Remove();
        return;
    }
    // Contact sets m_hasHit, so the first step takes nothing and the call goes out once. The flag
    // is saved, so a loaded beam goes on mining without a second call.
    if (m_hasHit)
        Mine(*target, dt);
    else
        Contact(*target);
    if (IsDead()) return;
    if (m_lifeTimer < 0.0f) Remove();
}

void MiningBeam::Render(Quarn3D_Camera* camera) {
    // The shot's tube stretched over the beam, drawn as any instance.
    const MiningBeamClass& c = GetMiningClass();
    SetScaled(true);
    // The z scale is length over m_lengthScale: a beam of 20 with a scale of 5 draws the model at
    // 4.
    SetScale(
        Vector3(c.m_radiusScale, c.m_radiusScale, float((m_endPos - m_startPos).Length()) / c.m_lengthScale));
    Entity::Render(camera);
}

bool MiningBeam::Save(FileWriter& w) const { return Beam::Save(w) && FileWriteBool(w, m_hasHit, "hasHit"); }

bool MiningBeam::Load(FileReader& r) { return Beam::Load(r) && FileReadBool(r, m_hasHit); }
