/*
 * Reads the weapon kind's settings and, in each simulation step, turns a trigger into the opening
 * or closing of a wormhole pair. The target setters only record the aim; Simulate uses up the
 * trigger and calls Open or Close by the state of m_on. The two ends are held as handles and
 * looked up again at each use, so an end that died meanwhile reads as null. Open stores the
 * handles; Close and the destructor share RemoveWormholes, which clears them.
 */
#include "weapons/WormholeGenerator.h"

#include "core/LLog.h"
#include "core/Matrix34.h"
#include "object/EntityPointerManager.h"
#include "object/AdvisorEvents.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "terrain/Wormhole.h"
#include "weapons/SpecialSituation.h"

namespace {
WormholeGeneratorClass s_wormholeGeneratorPrototype;

// A handle can name any entity, so the kind flag is tested before the static_cast.
Wormhole* LiveWormhole(EntityHandle handle) {
    if (!handle) return nullptr;
    Entity* e = GetEntityPointerManager().Lookup(handle);
    if (!e || e->IsDead() || !(e->m_kindFlags & Wormhole::KIND_WORMHOLE)) return nullptr;
    return static_cast<Wormhole*>(e);
}
}  // namespace

// WeaponKindPrototypeCount calls this; that reference also pulls this file and its prototype out
// of a static library at link time.
int32_t WormholeGeneratorKindPrototypeCount() { return 1; }

WormholeGeneratorClass::WormholeGeneratorClass() {
    m_kindTag = kTag;
    m_toggle = true;
    m_needTarget = true;
}

WormholeGeneratorClass::WormholeGeneratorClass(const WormholeGeneratorClass& base, ParameterDB& file)
    : WeaponClass(base, file) {
    file.GetFloat("lifetime", m_lifetime, base.m_lifetime);
    // Written as a negation so that NaN fails too: -3 and NaN both become 0, 12.5 stays.
    if (!(m_lifetime >= 0.0f)) {
        LWARN("%s: \"lifetime\" %g is below 0; 0 taken (open until triggered again)\n", file.FileName(),
              double(m_lifetime));
        m_lifetime = 0.0f;
    }
    file.GetOdfId("wormholeID", m_wormholeId, base.m_wormholeId);
    file.GetFloat("drainRate", m_drainRate, base.m_drainRate);
}

ObjectClass* WormholeGeneratorClass::DeriveFromOdf(ParameterDB& file) {
    return new WormholeGeneratorClass(*this, file);
}

Weapon* WormholeGeneratorClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new WormholeGenerator(this, owner, hardpoints, false);
}

// Ignores the candidate object. On a 0 return the situation is left untouched; otherwise the aim
// point is the service's point with its height set to 0.
float WormholeGeneratorClass::GetTargetWeight(SpecialSituation& situation, GameObject*) const {
    const auto point = GetGameObjectServices().enemyBaseBestPoint;
    Vector3 p;
    if (!situation.craft || !point || !point(situation.craft->GetTeam(), p)) return 0.0f;
    situation.specialAimPoint = Vector3(p.x, 0.0f, p.z);
    situation.specialAimSet = true;
    return 2.0f;
}

// Close would need an owner to animate; RemoveWormholes does not.
WormholeGenerator::~WormholeGenerator() { RemoveWormholes(); }

Wormhole* WormholeGenerator::GetGateWormhole() const { return LiveWormhole(m_gateWormhole); }
Wormhole* WormholeGenerator::GetExitWormhole() const { return LiveWormhole(m_exitWormhole); }

void WormholeGenerator::Simulate(float dt) {
    GameObject* owner = GetOwnerCraft();
    if (!owner) return;
    // Without an owner the timers stand still and a pending trigger is kept.
    const bool ready = UpdateTimers(dt);
    m_lifeTimer -= dt;
    if (m_triggered) {
        // Closing does not wait for the shot delay, opening does.
        if (m_on)
            Close(*owner);
        else if (ready && Open(*owner))
            AudioOverlayPlayEventAt(AdvisorEventNumber("MassFarvaultWarning"), GetExitWormhole(), nullptr);
    } else if (m_on && static_cast<const WormholeGeneratorClass*>(m_class)->m_lifetime > 0.0f &&
               m_lifeTimer <= 0.0f) {
        // A pair with a lifetime closes when it runs out.
        Close(*owner);
    }
    // Cleared even if nothing happened: a trigger that comes before the weapon is ready is lost,
    // not held for a later step.
    m_triggered = false;
}

void WormholeGenerator::SetTargetPoint(const Vector3& point) {
    Weapon::SetTargetPoint(point);
    m_pointGiven = true;
}

// Also drops an earlier point, so a null target set after a point leaves no place to fire at.
void WormholeGenerator::SetTargetObject(GameObject* target) {
    Weapon::SetTargetObject(target);
    m_pointGiven = false;
}

// Both failing returns come before BeginSpecial, so a failed opening starts no animation, sound or
// shot delay.
bool WormholeGenerator::Open(GameObject& owner) {
    const auto& c = *static_cast<const WormholeGeneratorClass*>(m_class);
    auto* kind = dynamic_cast<WormholeClass*>(
        c.m_wormholeId.Get() ? GameObjectClass::BuildRuntimeClass(c.m_wormholeId) : nullptr);
    if (!kind) {
        LWARN("%s: \"wormholeID\" names no wormhole kind; nothing opens\n", c.GetOdfId().GetName());
        return false;
    }
    // The exit goes where the shot was aimed. A trigger with neither a
    // point nor an object (a stop, a fire without target) has no place for
    // it: the never-set target position would put it at the map's corner.
    Vector3 exit;
    // A live target wins over a point. If the handle is set but its craft is gone, the old point
    // is not used instead.
    if (const GameObject* target = GetTargetCraft())
        exit = target->GetPosition();
    else if (m_pointGiven && !m_targetHandle)
        exit = m_targetPos;
    else
        return false;
    BeginSpecial();
    owner.SetAnimationMode(1);
    owner.RestartAnimation();
    owner.avoidMe = 0;
    PlayFireSound();
    // With a lifetime of 0 this timer soon runs below 0, which Simulate ignores by testing
    // m_lifetime as well.
    m_lifeTimer = c.m_lifetime;
    Matrix34 at = Matrix34Identity;
    Quarn3D_Database* model = owner.GetRootNode();
    Quarn3D_Node* gate = model ? model->FindNodeByType("gate", QUARN3D_NODE_GROUP) : nullptr;
    // Without a model or a "gate" node the gate opens at the owner's own position.
    Vector3 gatePosition = owner.GetPosition();
    if (gate) owner.GetNodeWorldPosition(gatePosition, gate);
    at.SetRow(3, gatePosition);
    auto* a = dynamic_cast<Wormhole*>(kind->BuildObject(at, 0, 0, nullptr, false, 0, 0.0f, 2, -1));
    // The aim gives only x and z: a m_distanceBelowGrid of 20 puts the exit at y = -20 whatever
    // the target's height.
    exit.y = -kind->m_distanceBelowGrid;
    at.SetRow(3, exit);
    auto* b = dynamic_cast<Wormhole*>(kind->BuildObject(at, 0, 0, nullptr, false, 0, 0.0f, 2, -1));
    // If just one end could be built it stays unlinked, but its handle is kept so that it can be
    // removed.
    if (a && b) a->SetPartner(b);
    m_gateWormhole = a ? a->GetHandle() : 0;
    m_exitWormhole = b ? b->GetHandle() : 0;
    AddShotDelay(false);
    return true;
}

void WormholeGenerator::Close(GameObject& owner) {
    owner.avoidMe = 1;
    owner.SetAnimationMode(2);
    owner.RestartAnimation();
    RemoveWormholes();
    EndSpecial();
}

// May be called repeatedly, and with either end already dead: cleared handles make the next call
// do nothing.
void WormholeGenerator::RemoveWormholes() {
    Wormhole* gate = GetGateWormhole();
    Wormhole* exit = GetExitWormhole();
    // Unlinks before removing, and only while the gate still leads to this exit.
    if (gate && exit && gate->GetPartner() == exit) gate->SetPartner(nullptr);
    if (gate) gate->Remove();
    if (exit) exit->Remove();
    m_gateWormhole = m_exitWormhole = 0;
}

bool WormholeGenerator::Save(FileWriter& w) const {
    return Weapon::Save(w) && FileWriteFloat(w, m_lifeTimer, "m_lifeTimer") &&
           FileWriteInt(w, int32_t(m_gateWormhole), "gateWormholeID") &&
           FileWriteInt(w, int32_t(m_exitWormhole), "exitWormholeID");
}

// Reads in the order Save writes. The members below are assigned only when all reads succeed.
bool WormholeGenerator::Load(FileReader& r) {
    int32_t gate = 0, exit = 0;
    float life = 0.0f;
    if (!Weapon::Load(r) || !FileReadFloat(r, life) || !FileReadInt(r, gate) || !FileReadInt(r, exit))
        return false;
    m_lifeTimer = life;
    m_gateWormhole = EntityHandle(gate);
    m_exitWormhole = EntityHandle(exit);
    return true;
}
