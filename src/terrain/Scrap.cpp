/*
 * Implements two kinds of terrain object: debris that spins, shrinks and dims as its resource
 * store empties, and scenery that does nothing in a step. Class records derive from a parameter
 * file and create the pooled objects. For the debris, one ratio, the store's total over the
 * class's starting total, drives both the size set in Simulate and the glow colour set in
 * DrawObject.
 */
#include "terrain/Scrap.h"

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/Matrix34.h"
#include "object/ResourceInterface.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Instance.h"
#include "services/FileReader.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"

int g_DisableScrap = 0;
static LConfigValue::Registrar s_disableScrap("g_DisableScrap", "Game Object/Building/Scrap", &g_DisableScrap,
                                              0, true);

namespace {
// Sums the class's starting amounts. A class without resources gives 0, which GetFullness must
// catch before it divides.
float StartingTotal(const GameObjectClass& c) {
    const ResourceInterfaceClass* r = c.m_resourceClass;
    if (!r) return 0.0f;
    float total = 0.0f;
    for (float a : r->m_amounts) total += a;
    return total;
}
}  // namespace

// ---- scrap ----

ScrapClass::ScrapClass() {
    m_signature = kSignature;
    m_avoidMe = true;
    m_moveBelowCombatArea = false;
}

ScrapClass::ScrapClass(const ScrapClass& base, ParameterDB& file) : TerrainObjectClass(base, file) {
    m_signature = kSignature;
    file.GetFloat("rotationSpeed", m_rotationSpeed, base.m_rotationSpeed);
}

ObjectClass* ScrapClass::DeriveFromOdf(ParameterDB& file) { return new ScrapClass(*this, file); }

const NamedId* ScrapClass::GetType() const {
    return NamedIdRegister("ScrapClass", GetTerrainObjectClassTypeNode());
}

GameObject* ScrapClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<Scrap>(*this, outsideLockstep);
}

Scrap::Scrap(ScrapClass& scrapClass, bool outsideLockstep) : TerrainObject(scrapClass, outsideLockstep) {
    m_kindFlags |= KIND_SCRAP;
    m_velocity = Vector3(0.0f, 0.0f, 0.0f);
    // The spin is simulation state: every machine draws it alike.
    // Without a game (a map tool) there is no generator: no spin.
    const float speed = scrapClass.m_rotationSpeed;
    // The generator is shared simulation state, so the number and order of these draws matter: one
    // more or less would shift what later callers get. With speed 0.2 and three draws of 0.5 the
    // spin is x 0.05, y 0.09 and z 0.09.
    if (SRandom* random = g_syncRandom) {
        m_omega.x = random->RandSigned() * 0.5f * speed;
        m_omega.y = (random->RandSigned() * 0.7f + 0.1f) * speed;
        m_omega.z = (random->RandSigned() * 0.5f + 0.2f) * speed;
    }
}

Scrap::~Scrap() = default;

const NamedId* Scrap::GetType() const { return NamedIdRegister("Scrap", GetTerrainObjectTypeNode()); }

float Scrap::GetFullness() const {
    const ResourceInterface* store = GetResources();
    const float start = StartingTotal(GetClass());
    // Written as a negated test so that a NaN total is caught along with zero. Otherwise 300 left
    // of 400 gives 0.75; the result is not clamped, so a store above its starting total gives more
    // than 1.
    if (!store || !(start > 0.0f)) return 1.0f;
    return store->GetTotal() / start;
}

void Scrap::DrawObject(Quarn3D_Camera* camera) {
    if (g_DisableScrap != 0) return;
    const ResourceInterface* store = GetResources();
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (store && !store->m_infinite && engine && engine->m_globalDatabase) {
        // The sprite comes from the global database and not from this object, so its tint has to
        // be set again before each such draw. Half full gives green 0.25 and blue 0.5; empty gives
        // black.
        auto* glow = static_cast<Quarn3D_Sprite*>(
            engine->m_globalDatabase->FindElement("glowdmoon", QUARN3D_ELEMENT_SPRITE));
        if (glow) {
            const float f = GetFullness();
            Quarn3D_Color colour;
            colour.r = 0.0f;
            colour.g = 0.5f * f;
            colour.b = 1.0f * f;
            glow->SetColor(colour);
        }
    }
    TerrainObject::DrawObject(camera);
}

void Scrap::Simulate(float dt) {
    // The scale runs from 0.5 when empty through 0.75 at half to 1 when full, so drained debris
    // never shrinks to nothing.
    if (GetResources() && m_instance) m_instance->SetUniformScale(GetFullness() * 0.5f + 0.5f);
    Matrix34 spun;
    Matrix34PreRotateEulerScaled(spun, m_transform, m_omega, dt);
    SetTransform(spun);
}

// ---- background objects ----

BackgroundObjectClass::BackgroundObjectClass() {
    m_signature = kSignature;
    m_avoidMe = false;
}

BackgroundObjectClass::BackgroundObjectClass(const BackgroundObjectClass& base, ParameterDB& file)
    : TerrainObjectClass(base, file) {
    m_signature = kSignature;
}

ObjectClass* BackgroundObjectClass::DeriveFromOdf(ParameterDB& file) {
    return new BackgroundObjectClass(*this, file);
}

const NamedId* BackgroundObjectClass::GetType() const {
    return NamedIdRegister("BackgroundObjectClass", GetTerrainObjectClassTypeNode());
}

GameObject* BackgroundObjectClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<BackgroundObject>(*this, outsideLockstep);
}

BackgroundObject::BackgroundObject(BackgroundObjectClass& objectClass, bool outsideLockstep)
    : TerrainObject(objectClass, outsideLockstep) {
    m_kindFlags |= KIND_BACKGROUND_OBJECT;
    // A point light starts white; Load replaces the colour when an old file carries one.
    if (objectClass.m_lightKind == GameObjectClass::LIGHT_POINT) m_lightColor = Vector3(1.0f, 1.0f, 1.0f);
}

BackgroundObject::~BackgroundObject() = default;

const NamedId* BackgroundObject::GetType() const {
    return NamedIdRegister("BackgroundObject", GetTerrainObjectTypeNode());
}

bool BackgroundObject::Load(FileReader& r) {
    // Up to version 2181 these three floats stand ahead of the terrain fields. They must be read
    // here, or TerrainObject::Load would start 3 values too early. The test depends on the class's
    // light kind, so changing that kind for an object in an old file would break the reading.
    if (r.GetVersion() <= 2181 && GetClass().m_lightKind == GameObjectClass::LIGHT_POINT) {
        float rgb[3] = {};
        if (!FileReadFloat(r, rgb[0]) || !FileReadFloat(r, rgb[1]) || !FileReadFloat(r, rgb[2])) return false;
        m_lightColor = Vector3(rgb[0], rgb[1], rgb[2]);
    }
    return TerrainObject::Load(r);
}
