/*
 * Holds and tows one ship for as long as its weapon is switched on. The class decides what may be
 * aimed at; the beam then runs its own, stricter tests in its first simulated step and lighter
 * ones in each step. Simulate sets the start, checks the hold, lets Pull link the target and set
 * its velocity, and only then orients and scales the model, since Pull may move the end point. The
 * towed ship's m_attachedOrdnance is shared state: it names the holding beam, keeps other beams
 * off, and is cleared by the destructor. Render and UpdateLight only draw from what Simulate left.
 */
#include "weapons/TractorBeam.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LLog.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "terrain/Wormhole.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "rules/Race.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/ParameterDB.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

using namespace ordnance_kinds;

namespace {

// Null for an object without engines; EnginesWork tests for that, and a direct use is valid only
// after it has returned true.
ShipSystem* Engines(const GameObject& o) { return o.GetSystem(SYSTEM_ENGINES); }

// Working engines: a ship without an engine system has none to work.
bool EnginesWork(const GameObject& o) {
    const ShipSystem* engines = Engines(o);
    return engines && engines->IsFunctional();
}

bool EasyTarget(const GameObject& o) {
    return o.IsCraft() && static_cast<const CraftClass&>(o.GetClass()).m_easyTractorTarget;
}

// Held by a live tractor beam other than the one asking.
bool HeldByAnother(const GameObject& o, EntityHandle self) {
    // A handle left by a beam that no longer exists fails the lookup, so the ship counts as free.
    // Passing 0 as self makes any live beam count, as CanTarget does.
    return o.m_attachedOrdnance && o.m_attachedOrdnance != self &&
           GetEntityPointerManager().Lookup(o.m_attachedOrdnance);
}

bool IsOmega(const GameObject& o) {
    char name[64];
    return std::strcmp(o.GetClass().GetOdfId().GetBaseName(name, sizeof(name)), "momega") == 0;
}

}  // namespace

TractorBeamClass::TractorBeamClass() { m_kindTag = kTag; }

TractorBeamClass::TractorBeamClass(const TractorBeamClass& base, ParameterDB& file)
    : BeamToggleClass(base, file) {
    // Range and speed fall back to fixed values, while the scales and omegaType below fall back to
    // the base class.
    file.GetFloat("targetRange", m_targetRange, 300.0f);
    file.GetFloat("targetSpeed", m_targetSpeed, 2.0f);
    file.GetFloat("lengthScale", m_lengthScale, base.m_lengthScale);
    file.GetFloat("radiusScale", m_radiusScale, base.m_radiusScale);
    // The flag goes through an integer because it is read with GetInt; any nonzero value switches
    // it on.
    int32_t omega = base.m_omegaType ? 1 : 0;
    file.GetInt("omegaType", omega, omega);
    m_omegaType = omega != 0;
    if (!std::isfinite(m_lengthScale) || m_lengthScale <= 0.0f) {
        LWARN("%s: \"lengthScale\" must be above 0; 5 taken\n", file.FileName());
        m_lengthScale = 5.0f;
    }
    // With a NaN here Pull's "d <= held" would be false and the target's velocity would become
    // NaN.
    if (!std::isfinite(m_targetRange)) {
        LWARN("%s: \"targetRange\" is not a number; 300 taken\n", file.FileName());
        m_targetRange = 300.0f;
    }
}

ObjectClass* TractorBeamClass::DeriveFromOdf(ParameterDB& file) { return new TractorBeamClass(*this, file); }

Ordnance* TractorBeamClass::NewOrdnance(bool local) { return new TractorBeam(*this, local); }

// Looser than MayHold: starbases, non-craft and the omega rule are not tested here, so an accepted
// target can still be dropped in the beam's first step.
bool TractorBeamClass::CanTarget(GameObject*, GameObject* target, const Vector3&) const {
    return target && !HeldByAnother(*target, 0) && (!EnginesWork(*target) || EasyTarget(*target));
}

TractorBeam::TractorBeam(TractorBeamClass& tractorClass, bool local) : BeamToggle(tractorClass, local) {}

TractorBeam::~TractorBeam() {
    GameObject* target = GetTargetObject();
    // Cleared only while the link still names this beam, so that another beam's hold is not
    // broken.
    if (target && target->m_attachedOrdnance == GetHandle()) target->m_attachedOrdnance = 0;
}

void TractorBeam::StopBeam() { BeamToggle::Stop(); }

// Not a pure test: with firstStep set, success also disables the engines of an easy target. The
// first-step form is thus to be called once, when the hold is really meant to begin.
bool TractorBeam::MayHold(GameObject& target, bool firstStep) {
    if (firstStep) {
        const bool heldByAnother = HeldByAnother(target, GetHandle());
        // Both sides must agree: an omega beam refuses ordinary ships, and an ordinary beam
        // refuses "momega".
        const bool omegaMismatch = IsOmega(target) != GetTractorClass().m_omegaType;
        if (!target.IsCraft() || static_cast<const CraftClass&>(target.GetClass()).m_isStarbase ||
            (EnginesWork(target) && !EasyTarget(target)) || heldByAnother || omegaMismatch)
            return false;
        if (EnginesWork(target) && EasyTarget(target)) Engines(target)->m_disabled = true;
        return true;
    }
    // A ship whose engines work again breaks loose, unless it is an easy target.
    if (EnginesWork(target) && !EasyTarget(target)) return false;
    const GameObject* owner = GetOwnerCraft();
    const Weapon* weapon = GetLiveWeapon();
    const float range = weapon ? weapon->GetClass()->m_range : 0.0f;
    // The hold stretches past firing range: with a weapon range of 100 the beam lets go beyond
    // 250, measured between centres. This uses the class's plain range, not Weapon::GetRange.
    return !owner || (target.GetPosition() - owner->GetPosition()).Length() <= 2.5f * range;
}

void TractorBeam::Simulate(float dt) {
    GameObject* owner = GetOwnerCraft();
    GameObject* target = GetTargetObject();
    const Weapon* weapon = GetLiveWeapon();
    if (!owner || !target || !weapon || !weapon->m_on) {
        StopBeam();
        return;
    }
    owner->GetNodeWorldPosition(m_startPos, m_hardpoint);
    // Copied before the flag is cleared, because the tests below still need to know that this is
    // the first step.
    const bool first = m_firstTime;
    if (first) {
        m_firstTime = false;
        m_colour = owner->m_race ? owner->m_race->tractorBeamColor : Vector3(0.0f, 0.0f, 0.0f);
    }
    // The first step has to pass both sets of tests, so a target already too far away is dropped
    // at once.
    if (!MayHold(*target, first) || (first && !MayHold(*target, false))) {
        StopBeam();
        return;
    }
    SetPosition(m_startPos);
    m_lifeTimer -= dt;
    // The impact point is kept in the target's space and follows the hull. Pull may replace this
    // end point, so the span is taken after it.
    m_endPos = Apply(target->GetMatrix(), m_impact.point);
    Pull(*target);
    const Vector3 span = m_endPos - m_startPos;
    Matrix34 look;
    Matrix34LookDirection(look, m_startPos, span);
    SetTransform(look);
    const TractorBeamClass& c = GetTractorClass();
    SetScaled(true);
    SetScale(Vector3(c.m_radiusScale, c.m_radiusScale, float(span.Length()) / c.m_lengthScale));
}

// Relies on Simulate having checked the owner, which is used here without a test. Towing a ship of
// one's own team earns no hit credit.
void TractorBeam::Pull(GameObject& target) {
    const GameObject* owner = GetOwnerCraft();
    if (target.GetTeam() != owner->GetTeam()) CreditHit();
    target.m_attachedOrdnance = GetHandle();
    // A target queued at a wormhole is not pulled; once it is far from the
    // tug the beam reaches through to the partner.
    if (target.IsCraft()) {
        const Craft& craft = static_cast<const Craft&>(target);
        const Wormhole* hole = craft.queueStage >= 1
                                   ? AsWormhole(static_cast<const GameObject*>(craft.queueDestination))
                                   : nullptr;
        if (hole && !hole->IsDead()) {
            // The gap runs between the hulls: centres 400 apart with radii 30 and 20 leave 350,
            // which is over 300 and moves the end to the partner. Either way the function returns
            // without touching the velocity.
            const double gap = (target.GetPosition() - owner->GetPosition()).Length() - target.GetRadius() -
                               owner->GetRadius();
            if (gap > 300.0 && hole->GetPartner()) m_endPos = hole->GetPartner()->GetPosition();
            return;
        }
    }
    Vector3 lo, hi;
    target.GetBoundingBox(lo, hi);
    // The narrowest side of the target's box; Render derives the band's width from it.
    m_width = std::min({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    const Vector3 toOwner = owner->GetPosition() - target.GetPosition();
    const float d = float(toOwner.Length());
    const float held = GetTractorClass().m_targetRange;
    if (d <= held) return;
    // Replaces the velocity and does not add to it. Its size equals the excess distance: at 400
    // with a hold of 300 the vector is scaled by 0.25 to a length of 100, so the ship slows as it
    // nears. Inside the hold distance the velocity is left alone.
    target.m_velocity = toOwner * ((d - held) / d);
}

void TractorBeam::Render(Quarn3D_Camera*) {
    Quarn3D_Sprite* sprite = FindSprite(GetTractorClass().m_sprite);
    if (!sprite) return;
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Fades in from 0: a frame time of 0.02 adds 0.04, so full strength takes 25 such frames.
    // Without an engine it does not advance.
    m_intensity = std::min(1.0f, m_intensity + 2.0f * (engine ? engine->GetFrameTime() : 0.0f));
    const double m = double(GameClockGetRealMs());
    // Pulses between 1.0 and 1.1 and widens only the first band.
    const float f = float((std::sin(m * 0.005) + 1.0) * 0.05 + 1.0);
    // Grows with the target up to a cap: a width of 25 gives 1 and a band 20 wide, and from 50
    // upward it stays at 2, a band of 40.
    const float g = std::min(m_width * 0.04f, 2.0f);
    const auto wave = [m](double offset, double rate) {
        return float(std::sin((m + offset) * 0.001 * rate));
    };
    const auto tint = [this](float k) {
        const float a = k * m_intensity;
        return Quarn3D_Color(a * m_colour.x, a * m_colour.y, a * m_colour.z);
    };
    Vector3 e = m_endPos;
    sprite->m_u = 0.0f, sprite->m_v = 0.0f, sprite->m_uExtent = 1.0f, sprite->m_vExtent = 0.5f;
    // The third pass sets this bit on the sprite, so it is cleared before the first two.
    sprite->m_flags &= ~8u;
    sprite->SetColor(tint(1.0f));
    sprite->DrawBeam(m_startPos, e, f * g * 20.0f, f * g * 20.0f);
    // The far end sways by at most 2g on each axis. The third pass adds its sway to this already
    // moved point, so the bands drift apart at the target and meet at the tug.
    e.x -= 2.0f * g * wave(100, 4.2);
    e.y += 2.0f * g * wave(200, 5.0);
    e.z += 2.0f * g * wave(700, 6.65);
    sprite->m_v = 0.5f;
    // Brightness swings between 0.4 and 0.9.
    sprite->SetColor(tint((wave(0, 6.65) + 1.0f) * 0.25f + 0.4f));
    sprite->DrawBeam(m_startPos, e, g * 20.0f, g * 20.0f);
    e.x += 2.0f * g * wave(300, 5.0);
    e.y += 2.0f * g * wave(600, 3.85);
    e.z -= 2.0f * g * wave(400, 4.5);
    sprite->m_flags |= 8u;
    sprite->SetColor(tint((wave(0, 3.35) + 1.0f) * 0.25f + 0.4f));
    sprite->DrawBeam(m_startPos, e, g * 20.0f, g * 20.0f);
}

void TractorBeam::UpdateLight() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !m_class->m_light || !GetRenderInstance() || !IsVisibleToLocalTeam()) return;
    Matrix34 place = Matrix34Identity;
    // Only the position row is copied; the light keeps the identity rotation however the beam is
    // turned.
    place.SetRow(3, GetMatrix().GetRow(3));
    engine->AddLight(m_class->m_light, Quarn3D_Color(m_colour.x, m_colour.y, m_colour.z), place);
}

// Saved so that a loaded beam goes on with the per-step tests and does not repeat those of the
// first step.
bool TractorBeam::Save(FileWriter& w) const {
    return BeamToggle::Save(w) && FileWriteBool(w, m_firstTime, "firstTime");
}

bool TractorBeam::Load(FileReader& r) { return BeamToggle::Load(r) && FileReadBool(r, m_firstTime); }
