/*
 * Simulates mines, and separately draws the shrapnel pieces that fly about as decoration. A mine
 * moves through its states one step at a time: laid, armed while FindTarget searches its
 * surroundings, then attacking, when Seek flies it to the impact point chosen on detection.
 * Shrapnel needs LoadOrdnanceModels to have filled the shared model list before ThrowShrapnelPiece
 * can create anything; each piece then moves, ages and fades in its own Render.
 */
#include "weapons/Mine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "object/WorldEffectHooks.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/ShieldSystem.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/RenderableManager.h"
#include "rules/ScannerGrid.h"
#include "scene/Quarn3D_Database.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/Projectile.h"

using namespace ordnance_kinds;

float cfg_SHRAPNEL_LIFETIME = 30.0f;
// Scales the colour a piece is drawn with, not its dimensions: it is the brightness at age 0.
float cfg_SHRAPNEL_SIZE = 0.11f;

namespace {
const char* const kPath = "Source/Ordnance/Mine";
LConfigValue::Registrar s_r1("cfg_SHRAPNEL_LIFETIME", kPath, &cfg_SHRAPNEL_LIFETIME, 30.0f, true);
LConfigValue::Registrar s_r2("cfg_SHRAPNEL_SIZE", kPath, &cfg_SHRAPNEL_SIZE, 0.11f, true);

// Each entry holds one reference until ReleaseOrdnanceModels. The position in the list is the
// variation number, so a model that failed to load shifts the later ones down.
std::vector<Quarn3D_Database*> s_shrapnelModels;

}  // namespace

// --- the record ---

MineClass::MineClass() : MineClass(kTag) {}
MineClass::MineClass(OrdnanceKindTag tag) { m_kindTag = tag; }
MineClass::MineClass(const MineClass& base, ParameterDB& file) : OrdnanceClass(base, file) {
    file.GetFloat("omegaTurn", m_omegaTurn, base.m_omegaTurn);
    file.GetFloat("shotAccel", m_shotAccel, base.m_shotAccel);
    file.GetFloat("detectRadius", m_detectRadius, base.m_detectRadius);
    file.GetBool("canAttackStations", m_canAttackStations, base.m_canAttackStations);
}
ObjectClass* MineClass::DeriveFromOdf(ParameterDB& file) { return new MineClass(*this, file); }
Ordnance* MineClass::NewOrdnance(bool local) { return new Mine(*this, local); }

// --- the mine ---

// A proxy's mine stays outside the lockstep: a lockstep handle taken on one
// machine alone would part the machines.
Mine::Mine(MineClass& mineClass, bool local) : Ordnance(mineClass, local) { m_kindFlags |= KIND_MINE; }

void Mine::Simulate(float dt) {
    // The lifetime runs in every state, so a mine can expire in the middle of its attack.
    m_lifeTimer -= dt;
    if (m_lifeTimer < 0.0f) {
        if (!IsDead()) Remove();
        return;
    }
    switch (m_mineStatus) {
        case LAID:
            // Never strikes on the step it was laid.
            m_mineStatus = ARMED;
            return;
        case ARMED: {
            Craft* target = FindTarget();
            // Without a target the mine stays armed and searches again on the next step.
            if (!target) return;
            ImpactRecord impact;
            // A local mine's draw is the free generator's.
            target->PickImpactPoint(m_damage, GetTransformPosition(), impact, m_local);
            SetTarget(target->GetHandle());
            // Seek steers by this stored impact, so it has to be set before the state changes to
            // ATTACKING.
            SetImpactInfo(impact);
            m_mineStatus = ATTACKING;
            return;
        }
        case ATTACKING:
            Seek(dt);
            return;
        default:
            return;
    }
}

// Returns the first suitable craft in handle order, not the nearest: with handles 7 and 12 both in
// reach, 7 is chosen even if 12 is closer.
Craft* Mine::FindTarget() const {
    const MineClass& c = GetMineClass();
    const Vector3 at = GetTransformPosition();
    std::vector<Craft*> near;
    for (ScannerGridEntry* e = Craft::FindCraftsInSphere(at, c.m_detectRadius); e; e = e->resultLink)
        if (e->owner) near.push_back(static_cast<Craft*>(e->owner));
    // The grid's order is rebuilt by a load; handles are not.
    std::sort(near.begin(), near.end(),
              [](const Craft* a, const Craft* b) { return a->GetHandle() < b->GetHandle(); });
    for (Craft* craft : near) {
        if (craft->IsDead()) continue;
        // The craft's radius counts towards the reach: a radius of 20 and a detectRadius of 100
        // allow centres up to and including 120 apart.
        const double reach = double(craft->GetRadius()) + c.m_detectRadius;
        if (reach * reach < (craft->GetTransformPosition() - at).LengthSquared()) continue;
        if (craft->GetHandle() == m_ownerHandle) continue;
        if (!craft->IsHostileToTeam(m_team_number)) continue;
        if (craft->GetCraftClass().m_isStarbase && !c.m_canAttackStations) continue;
        if (craft->IsPlanet() || craft->IsDerelict() || craft->IsCloaking()) continue;
        return craft;
    }
    return nullptr;
}

void Mine::Seek(float dt) {
    GameObject* target = GetTargetObject();
    if (!target) {
        if (!IsDead()) Remove();
        return;
    }
    const MineClass& c = GetMineClass();
    const Vector3 P = GetTransformPosition();
    // The impact point is relative to the target, so the aim point is worked out again each step
    // and follows the target as it moves and turns.
    const Vector3 A = Apply(target->GetMatrix(), m_impact.point);
    const Vector3 d = A - P;
    const double D = d.Length();
    // At the aim point already: the strike, with no direction to divide by.
    const Vector3 u = D > 0.0 ? d * static_cast<float>(1.0 / D) : Vector3(0.0f, 0.0f, 0.0f);
    // The inner max keeps the upper bound from dropping below 0, because std::clamp is undefined
    // when its bounds are reversed.
    const float v = std::clamp(static_cast<float>(m_velocity.Length()), 0.0f, std::max(0.0f, c.m_shotSpeed));
    m_accel = u * c.m_shotAccel;
    // Distance under constant acceleration: a dt of 0.1, an acceleration of 40 and a speed of 10
    // give 0.2 + 1 = 1.2.
    const float travel = dt * dt * c.m_shotAccel * 0.5f + v * dt;
    Vector3 next = P + u * travel;
    // The whole speed is turned towards the aim point, so no sideways drift remains. In the same
    // example it becomes 14; a shotSpeed of 12 would cap it only when the next step reads it back.
    m_velocity = m_accel * dt + u * v;
    auto* shield = dynamic_cast<ShieldSystem*>(target->GetSystem(SYSTEM_SHIELDS));
    ImpactRecord impact;
    Vector3 hit;
    // The test covers the path of this step, from P to next, so a fast mine cannot skip over the
    // shield between two steps. A class that ignores shields goes on to the distance test.
    if (!c.m_ignoreShield && (target->m_kindFlags & Entity::KIND_CRAFT) && shield &&
        shield->m_health > 0.0f && IntersectShield(*target, P, next, impact, hit)) {
        HitTarget(target, nullptr, true);
        ShieldHitAtWorldPoint(*target, hit, c.m_shieldGeometry, c.m_shieldDuration, 1);
    } else if (D <= travel) {
        HitTarget(target, nullptr, true);
        // Stops at the aim point instead of overshooting it.
        next = A;
    }
    Matrix34 m = GetMatrix();
    // Only the position row changes; the mine keeps its orientation.
    m.SetRow(3, next);
    SetTransform(m);
}

bool Mine::Save(FileWriter& w) const {
    // The status as a little-endian int, whatever the build.
    return Ordnance::Save(w) && FileWriteInt(w, m_mineStatus, "m_mineStatus");
}

bool Mine::Load(FileReader& r) {
    int32_t status = 0;
    if (!(Ordnance::Load(r) && FileReadInt(r, status))) return false;
    // Any other value would land in the default branch of Simulate, and the mine would sit idle
    // until its lifetime ran out.
    if (status < LAID || status > ATTACKING) {
        LERROR("Mine: a saved mine of %s has status %d, not 0 to 2: refused\n", m_class->GetOdfId().GetName(),
               status);
        return false;
    }
    m_mineStatus = status;
    return true;
}

// --- shrapnel ---

ShrapnelInstance::ShrapnelInstance(RenderableManager& manager) : m_manager(&manager) {
    manager.AddInstance(this, false);
    SRandom& random = *g_freeRandom;
    // Drawn into separate variables because the order in which function arguments are evaluated is
    // unspecified. Three draws of 0.5 give a spin of (1.0, 1.5, 1.2).
    const float s1 = random.RandSigned();
    const float s2 = random.RandSigned();
    const float s3 = random.RandSigned();
    m_spin = Vector3(s1 * 4.0f * 0.5f, s2 * 4.0f * 0.7f + 0.1f, s3 * 4.0f * 0.5f + 0.2f);
}

void ShrapnelInstance::Render(Quarn3D_Camera* camera, Quarn3D_DatabaseTraversalCallback* callback) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Pieces advance by frame time as they are drawn, outside the simulation step; without an
    // engine the time is 0 and they stay put.
    const float f = engine ? engine->GetFrameTime() : 0.0f;
    Matrix34 turned;
    Matrix34PreRotateEulerScaled(turned, m_transform, m_spin, f);
    turned.SetRow(3, turned.GetRow(3) + m_velocity * f);
    SetTransform(turned);
    m_age += f;
    // Fades linearly with age: with the defaults, age 15 of 30 gives 0.5 * 0.11 = 0.055.
    const float b = (1.0f - m_age / cfg_SHRAPNEL_LIFETIME) * cfg_SHRAPNEL_SIZE;
    // Written as a negated comparison so that NaN, as from an age and lifetime both 0, also ends
    // the piece.
    if (!(b > 0.0f) || m_age > cfg_SHRAPNEL_LIFETIME) {
        // Faded: the manager lets the piece go at its next pass.
        SetFlagBits(FLAG_VISIBLE, false);
        m_active = false;
        return;
    }
    // The manager restores the engine's override after the draw.
    uint32_t bits = 0;
    // The override colour is stored as integers holding float bits, so the bits are copied, not
    // converted. The same value in each channel gives a grey.
    std::memcpy(&bits, &b, sizeof(bits));
    if (engine) {
        engine->m_colorOverrideOn = true;
        for (uint32_t& c : engine->m_overrideColor) c = bits;
    }
    Quarn3D_Instance::Render(camera, callback);
}

std::string ShrapnelModelName(int32_t index) {
    char name[32];
    // File numbers start at 1 and have at least two digits: index 0 gives shrapnel01.q3d.
    std::snprintf(name, sizeof(name), "shrapnel%02d.q3d", index + 1);
    return name;
}

void LoadOrdnanceModels() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // A second call does nothing once a model is loaded; if none was found, the next call tries
    // again.
    if (!engine || !s_shrapnelModels.empty()) return;
    for (int32_t i = 0; i < cfg_SHRAPNEL_VARIATIONS; ++i) {
        Quarn3D_Database* model = engine->AcquireDatabase(ShrapnelModelName(i).c_str(), 1.0f);
        if (!model) continue;
        model->AddRef();
        s_shrapnelModels.push_back(model);
    }
}

void ReleaseOrdnanceModels() {
    for (Quarn3D_Database* model : s_shrapnelModels) model->Release();
    // Emptying the list drops the released pointers and lets LoadOrdnanceModels fill it again.
    s_shrapnelModels.clear();
}

int32_t OrdnanceModelCount() { return static_cast<int32_t>(s_shrapnelModels.size()); }

ShrapnelInstance* ThrowShrapnelPiece(const Vector3& at, const Vector3& velocity, int32_t variation) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Checked against the models actually loaded, which can be fewer than the configured number of
    // variations.
    if (!engine || !engine->m_renderableManager || variation < 0 || variation >= OrdnanceModelCount())
        return nullptr;
    auto* piece = new ShrapnelInstance(*engine->m_renderableManager);
    Matrix34 m = Matrix34Identity;
    m.SetRow(3, at);
    piece->SetTransform(m);
    piece->m_velocity = velocity;
    Quarn3D_Database* model = s_shrapnelModels[size_t(variation)];
    // Takes a reference for the piece besides the list's own, so a piece still flying keeps its
    // model after ReleaseOrdnanceModels.
    model->AddRef();
    piece->SetDatabase(model);
    return piece;
}
