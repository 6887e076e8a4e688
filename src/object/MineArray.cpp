/*
 * Flies a mine by a small state machine that runs ahead of the ordinary craft step. SetTarget and
 * SetHome choose the state, and MineStep then either accelerates straight at the target until it
 * reaches it and detonates, or flies home and stops there. A target that is lost, dying or not a
 * craft drops the mine back to idle. Detonation removes the mine, so a true result from MineStep
 * must end the step at once.
 */
#include "object/MineArray.h"

#include <algorithm>
#include <cmath>

#include "core/LLog.h"
#include "object/EntityPointerManager.h"
#include "object/WorldEffectHooks.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"
#include "services/WorldSave.h"

MineArrayClass::MineArrayClass() { m_signature = kSignature; }

MineArrayClass::MineArrayClass(const MineArrayClass& base, ParameterDB& file) : CraftClass(base, file) {
    m_signature = kSignature;
    file.GetFloat("detectRange", m_detectRange, base.m_detectRange);
    file.GetFloat("drag", m_drag, base.m_drag);
    file.GetFloat("acceleration", m_acceleration, base.m_acceleration);
    file.GetFloat("destructRadius", m_destructRadius, base.m_destructRadius);
    file.GetFloat("returnSpeed", m_returnSpeed, base.m_returnSpeed);
    file.GetFloat("slowdownDist", m_slowdownDist, base.m_slowdownDist);
    file.GetFloat("accelCont", m_accelCont, base.m_accelCont);
}

ObjectClass* MineArrayClass::DeriveFromOdf(ParameterDB& file) { return new MineArrayClass(*this, file); }

const NamedId* MineArrayClass::GetType() const {
    return NamedIdRegister("MineArrayClass", CraftClass::GetType());
}

GameObject* MineArrayClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<MineArray>(*this, outsideLockstep);
}

MineArray::MineArray(MineArrayClass& mineClass, bool outsideLockstep) : Craft(mineClass, outsideLockstep) {
    m_canBeDecommissioned = false;
}

const NamedId* MineArray::GetType() const { return NamedIdRegister("MineArray", Craft::GetType()); }

void MineArray::SetTarget(EntityHandle target) {
    m_target = target;
    m_state = STATE_CHASING;
}

void MineArray::SetHome(const Vector3& home) {
    m_home = home;
    m_state = STATE_RETURNING;
}

bool MineArray::MineStep(float dt) {
    if (m_state == STATE_IDLE) return false;
    Matrix34 m = m_transform;
    Vector3 p = m.GetRow(3);
    const MineArrayClass& c = GetMineClass();
    if (m_state == STATE_CHASING) {
        // The handle is looked up afresh in each step because the target may have gone since the
        // last one. The kind flag is tested before the cast, which is valid only for a craft.
        Entity* e = GetEntityPointerManager().Lookup(m_target);
        if (!e || !(e->m_kindFlags & KIND_CRAFT) || static_cast<GameObject*>(e)->IsDying()) {
            m_state = STATE_IDLE;
            m_target = 0;
            return false;
        }
        auto* target = static_cast<GameObject*>(e);
        const Vector3 delta = target->GetTransformPosition() - p;
        const double length = delta.Length();
        // At the target's very centre there is no direction: the mine goes
        // off where it stands.
        const Vector3 u = length > 0.0 ? delta * float(1.0 / length) : Vector3(0.0f, 0.0f, 0.0f);
        // Contact counts from half the target's radius, and the floor keeps the division below
        // from meeting zero or a negative gap.
        const float gap = std::max(float(length) - 0.5f * target->GetRadius(), 0.0001f);
        const float s = GetSpeed();
        // The pull grows as the gap closes, and drag takes off in proportion to speed. With the
        // default class values, gap 100 and speed 10 give 0.01 + 25 - 10 = 15.01; over dt 0.1 the
        // mine travels 1 + 0.075 = 1.075.
        const float a = c.m_acceleration / gap + c.m_accelCont - s * c.m_drag;
        m_accel = u * a;
        const float travel = dt * (dt * a) * 0.5f + dt * s;
        if (travel >= gap) {
            // The move stops at the contact distance instead of passing through the target. The
            // explosion takes the target's matrix, not the mine's, and reads the mine's velocity,
            // handle and team before Remove.
            p = p + u * gap;
            m.SetRow(3, p);
            SetTransform(m);
            if (const auto spawn = GetWorldEffectHooks().spawnExplosion)
                spawn(c.m_selfDestruct.c_str(), target->GetMatrix(), c.m_destructRadius, m_velocity, m_handle,
                      GetTeam(), 0.0f);
            Remove();
            return true;
        }
        p = p + u * travel;
        // The whole speed is turned onto the current direction, so the mine carries no sideways
        // drift when the target moves.
        m_velocity = u * s + u * (a * dt);
    } else if (m_state == STATE_RETURNING) {
        const Vector3 delta = m_home - p;
        const double length = delta.Length();
        // The state stays at returning, so a mine at home is held still by this branch in later
        // steps. It also keeps zero out of the divisions by length.
        if (length < 0.001) {
            m_velocity = Vector3(0.0f, 0.0f, 0.0f);
            m_accel = Vector3(0.0f, 0.0f, 0.0f);
        } else {
            float v = c.m_returnSpeed;
            // Speed falls in proportion to the distance left: with the default 50 and 50, a mine
            // 25 units from home flies at 25. A slowdown distance of 0 never gets here, so it is
            // never a divisor.
            if (length < c.m_slowdownDist) v = float(c.m_returnSpeed * length / c.m_slowdownDist);
            const Vector3 u = delta * float(1.0 / length);
            m_velocity = delta * float(v / length);
            m_accel = Vector3(0.0f, 0.0f, 0.0f);
            // The step is cut to the distance left, so a long dt cannot overshoot home.
            p = p + u * std::min(v * dt, float(length));
        }
    }
    m.SetRow(3, p);
    SetTransform(m);
    return false;
}

void MineArray::Simulate(float dt) {
    // A detonated mine is gone: nothing of the craft step is left to run.
    if (MineStep(dt)) return;
    Craft::Simulate(dt);
}

bool MineArray::Save(FileWriter& w) {
    if (!Craft::Save(w)) return false;
    if (!w.IsSavedGame()) return true;
    bool ok = FileWriteInt(w, int32_t(m_target), "target");
    // The write stands before ok so that it runs even when an earlier one failed.
    ok = FileWriteVector(w, m_home, "home") && ok;
    return FileWriteInt(w, m_state, "state") && ok;
}

bool MineArray::Load(FileReader& r) {
    if (!Craft::Load(r)) return false;
    if (!r.IsSavedGame() || r.GetVersion() < kSaveFirstFullGameState) return true;
    int32_t target = 0, state = 0;
    Vector3 home;
    if (!FileReadInt(r, target) || !FileReadVector(r, home) || !FileReadInt(r, state)) return false;
    // The values are checked while still in locals, so a refused load leaves the mine's own
    // target, home and state as they were.
    if (state < STATE_IDLE || state > STATE_RETURNING || !Vector3IsFinite(home)) {
        LERROR("MineArray::Load(): %s has state %d or a home that is not finite: refused\n",
               GetOdfName() ? GetOdfName() : "?", int(state));
        return false;
    }
    m_target = EntityHandle(target);
    m_home = home;
    m_state = state;
    return true;
}

MineArray* AsMineArray(GameObject* object) {
    return object && object->IsMineArray() ? static_cast<MineArray*>(object) : nullptr;
}
