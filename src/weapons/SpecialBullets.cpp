// Special bullets: the farvault drive, the shells that end at their aimed
// point and the rolling nanites.
#include <algorithm>
#include <cmath>

#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "object/GameObject.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/SpecialMissiles.h"

using namespace ordnance_kinds;

// --- farvault drive ---

FarvaultDriveClass::FarvaultDriveClass() : BulletClass(kTag) {}

FarvaultDriveClass::FarvaultDriveClass(const FarvaultDriveClass& base, ParameterDB& file)
    : BulletClass(base, file) {
    m_kindTag = kTag;
    file.GetFloat("initialDistance", m_initialDistance, 0.0f);
    file.GetFloat("scaleSize", m_scaleSize, 0.0f);
}

ObjectClass* FarvaultDriveClass::DeriveFromOdf(ParameterDB& file) {
    return new FarvaultDriveClass(*this, file);
}
Ordnance* FarvaultDriveClass::NewOrdnance(bool local) { return new FarvaultDrive(*this, local); }

void FarvaultDrive::SetTargetLocation(float x, float y, float z) {
    Vector3 p(x, y, z);
    // The jump's point comes from an order: a point that is not finite
    // stays where the ship is, and every point is held inside the map.
    if (!IsFinite(p)) {
        LLOG(LogDefaultSource(), LOG_WARN, "FarvaultDrive: a jump point that is not finite is refused\n");
        const GameObject* owner = GetOwnerCraft();
        p = owner ? owner->GetTransformPosition() : GetTransformPosition();
    }
    GetTerramap().Clamp(p, true);
    Bullet::SetTargetLocation(p.x, p.y, p.z);
}

void FarvaultDrive::Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) {
    Bullet::Init(hardpoint, transform, weapon, local);
    SetTransform(transform);
    m_lifeTimer = m_class->m_lifeSpan;
    GameObject* owner = GetOwnerCraft();
    if (!owner) return;
    const auto& c = static_cast<const FarvaultDriveClass&>(*m_class);
    SetPosition(owner->GetTransformPosition() + owner->GetMatrix().GetRow(2) * c.m_initialDistance);
    if (!IsRestoring()) owner->SetCommand(AiCmdInfo(CMD_GO, GetTransformPosition(), 0, false));
}

void FarvaultDrive::Simulate(float dt) {
    if (IsDead()) return;
    m_lifeTimer -= dt;
    GameObject* owner = GetOwnerCraft();
    if (!owner) {
        Remove();
        return;
    }
    const auto& c = static_cast<const FarvaultDriveClass&>(*m_class);
    if (m_firstTime) {
        const Vector3 dir = Unit(m_targetLocationPos - owner->GetTransformPosition());
        if (dir.LengthSquared() > 0.0) {
            Matrix34 look;
            Matrix34LookDirection(look, owner->GetTransformPosition() + dir * c.m_initialDistance, dir);
            SetTransform(look);
        }
        m_firstTime = false;
    }
    if (m_lifeTimer < 0.0f) {
        owner->SetPosition(m_targetLocationPos);
        owner->SetCommand(AiCmdInfo(CMD_STOP));
        Remove();
    }
}

bool FarvaultDrive::Save(FileWriter& w) const {
    return Bullet::Save(w) && FileWriteBool(w, m_firstTime, "firstTime");
}

bool FarvaultDrive::Load(FileReader& r) {
    if (!Bullet::Load(r) || !FileReadBool(r, m_firstTime)) return false;
    if (!IsFinite(m_targetLocationPos)) {
        LERROR("FarvaultDrive: a saved drive's jump point is not finite: refused\n");
        return false;
    }
    return true;
}

// --- artillery ---

ArtilleryClass::ArtilleryClass() : BulletClass(kTag) {}

ArtilleryClass::ArtilleryClass(const ArtilleryClass& base, ParameterDB& file) : BulletClass(base, file) {
    m_kindTag = kTag;
    m_explosionName = base.m_explosionName;
    char name[64] = "";
    if (file.GetString("explosionName", name, sizeof(name), "") && name[0]) m_explosionName.SetName(name);
    file.GetFloat("blastRadius", m_blastRadius, 100.0f);
}

ObjectClass* ArtilleryClass::DeriveFromOdf(ParameterDB& file) { return new ArtilleryClass(*this, file); }
Ordnance* ArtilleryClass::NewOrdnance(bool local) { return new Artillery(*this, local); }

void Artillery::Simulate(float dt) {
    if (IsDead()) return;
    dt = std::min(dt, m_lifeTimer);
    m_lifeTimer -= dt;
    const bool spent = !(m_lifeTimer > 0.0f);
    const float step = dt * m_class->m_shotSpeed;
    MoveTrail(GetMatrix().GetRow(2) * m_class->m_shotSpeed);
    const Vector3 P = GetTransformPosition();
    if (double(step) * step > (m_targetLocationPos - P).LengthSquared()) {
        SetPosition(m_targetLocationPos);
        Remove();
        return;
    }
    const Vector3 next = P + GetMatrix().GetRow(2) * step;
    bool shield = false;
    ImpactRecord impact;
    Vector3 hit;
    SetPosition(next);
    // A hostile object on the way ends the shell at the step's end.
    if (FindSegmentHit(P, next, true, shield, impact, hit) || spent) Remove();
}

void Artillery::Render(Quarn3D_Camera* camera) {
    Quarn3D_Sprite* sprite = FindSprite(m_class->m_sprite);
    if (!sprite) return;
    sprite->SetColor(m_color);
    sprite->DrawScaled(camera, GetTransformPosition(), m_class->m_radius);
    if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get()) sprite->Animate(engine->GetTime());
}

// --- ion storm torpedo ---

IonStormTorpedoClass::IonStormTorpedoClass() : BulletClass(kTag) {}

IonStormTorpedoClass::IonStormTorpedoClass(const IonStormTorpedoClass& base, ParameterDB& file)
    : BulletClass(base, file) {
    m_kindTag = kTag;
    file.GetString("objectName", m_objectName, sizeof(m_objectName), "mnebula3");
}

ObjectClass* IonStormTorpedoClass::DeriveFromOdf(ParameterDB& file) {
    return new IonStormTorpedoClass(*this, file);
}
Ordnance* IonStormTorpedoClass::NewOrdnance(bool local) { return new IonStormTorpedo(*this, local); }

void IonStormTorpedo::Simulate(float dt) {
    if (IsDead()) return;
    dt = std::min(dt, m_lifeTimer);
    m_lifeTimer -= dt;
    const bool spent = !(m_lifeTimer > 0.0f);
    const float step = dt * m_class->m_shotSpeed;
    Vector3 next = GetTransformPosition() + GetMatrix().GetRow(2) * step;
    bool arrived = false;
    if (double(step) * step > (m_targetLocationPos - next).LengthSquared()) {
        CreditHit();
        arrived = true;
        next = m_targetLocationPos;
    }
    SetPosition(next);
    if ((arrived || spent) && !IsDead()) Remove();
}

// --- nanites ---

NanitesClass::NanitesClass() : BulletClass(kTag) {}

NanitesClass::NanitesClass(const NanitesClass& base, ParameterDB& file) : BulletClass(base, file) {
    m_kindTag = kTag;
    file.GetFloat("rollRate", m_rollRate, base.m_rollRate);
    file.GetInt("movementSpeed", m_movementSpeed, 2);
    file.GetFloat("minTime", m_minTime, 2.0f);
    file.GetFloat("maxTime", m_maxTime, 5.0f);
    file.GetFloat("AIeffectTime", m_aiEffectTime, 10.0f);
    file.GetFloat("startReturnTime", m_startReturnTime, 2.0f);
    file.GetString("effectTexture", m_effectTexture, sizeof(m_effectTexture), "wvexon");
}

ObjectClass* NanitesClass::DeriveFromOdf(ParameterDB& file) { return new NanitesClass(*this, file); }
Ordnance* NanitesClass::NewOrdnance(bool local) { return new Nanites(*this, local); }

void Nanites::Simulate(float dt) {
    if (IsDead()) return;
    const float rate = static_cast<const NanitesClass&>(*m_class).m_rollRate;
    if (rate != 0.0f) {
        constexpr float kTwoPi = 6.2831853f;
        m_roll += dt * rate;
        while (m_roll < 0.0f) m_roll += kTwoPi;
        while (m_roll > kTwoPi) m_roll -= kTwoPi;
        const Matrix34 roll = Matrix34RotationZ(m_roll);
        Matrix34 out;
        Matrix34::Multiply(out, roll, GetMatrix());
        SetTransform(out);
    }
    Bullet::Simulate(dt);
}
