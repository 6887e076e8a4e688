/*
 * Turns debris events into sounds, particle systems and, when asked, a push on the owning craft.
 * The constructor flattens the smoke and fire names into pointer arrays that the getters hand out,
 * while the explosion lists stay as pointers and are read at each CreateEffects call. The flag
 * bits passed there choose the groups and can be combined. The owner is kept as a handle and
 * looked up only when a push is due, so it may be gone by then.
 */
#include "object/CraftExplosionFXFactory.h"

#include <cmath>

#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/ImpulseInterface.h"
#include "object/ObjectAudio.h"
#include "render/Quarn3D_ParticleSystem.h"
#include "services/OdfId.h"

namespace {

int32_t s_deleted = 0;

// The result points into the list's own strings, so it holds only while that list stays unchanged;
// a null list gives an empty result.
std::vector<const char*> Names(const std::vector<std::string>* list) {
    std::vector<const char*> out;
    if (list)
        for (const std::string& s : *list) out.push_back(s.c_str());
    return out;
}

void CreateAll(const std::vector<std::string>* list, const Vector3& point, const Vector3& velocity,
               const Vector3& direction, float size) {
    if (!list) return;
    for (const std::string& name : *list) {
        OdfId id;
        // A name that SetName rejects is skipped and the rest of the list still plays.
        if (id.SetName(name.c_str())) Quarn3D_CreateParticleSystem(id, point, velocity, direction, size);
    }
}

}  // namespace

CraftExplosionFXFactory::CraftExplosionFXFactory(const std::vector<std::string>* smoke,
                                                 const std::vector<std::string>* fire,
                                                 const std::vector<std::string>* major,
                                                 const std::vector<std::string>* minor,
                                                 const std::vector<std::string>* secondary,
                                                 std::string majorSounds, std::string minorSounds,
                                                 EntityHandle owner)
    : m_smoke(Names(smoke)),
      m_fire(Names(fire)),
      m_major(major),
      m_minor(minor),
      m_secondary(secondary),
      m_majorSounds(std::move(majorSounds)),
      m_minorSounds(std::move(minorSounds)),
      m_owner(owner) {}

CraftExplosionFXFactory::~CraftExplosionFXFactory() { ++s_deleted; }

int32_t CraftExplosionFXFactory::DeletedCount() { return s_deleted; }

void CraftExplosionFXFactory::Release() {
    // The count starts at 1 for the creator, whose reference must be released too; after the last
    // release the caller must not touch the object.
    if (--m_refCount <= 0) delete this;
}

void CraftExplosionFXFactory::GetFireEffects(const char* const*& items, int& count) {
    items = m_fire.data();
    count = static_cast<int>(m_fire.size());
}

void CraftExplosionFXFactory::GetSmokeEffects(const char* const*& items, int& count) {
    items = m_smoke.data();
    count = static_cast<int>(m_smoke.size());
}

void CraftExplosionFXFactory::CreateEffects(const Vector3& point, const Vector3& velocity,
                                            const Vector3& direction, float size, uint32_t flags) {
    // The minor group's sound for minor explosions, the major group's for
    // secondary and major ones, each from a source moving with the debris.
    if (flags & MINOR) AudioPlayGroupAtExplosion(m_minorSounds.c_str(), point, velocity);
    if (flags & SECONDARY) AudioPlayGroupAtExplosion(m_majorSounds.c_str(), point, velocity);
    if (flags & MAJOR) AudioPlayGroupAtExplosion(m_majorSounds.c_str(), point, velocity);
    if (flags & MINOR) CreateAll(m_minor, point, velocity, direction, size);
    if (flags & SECONDARY) CreateAll(m_secondary, point, velocity, direction, size);
    if (flags & MAJOR) CreateAll(m_major, point, velocity, direction, size);
    if (!(flags & PUSH_OWNER)) return;
    // Debris is presentation: it may push only a craft outside the
    // lockstep (the local physics ship), never a simulated one.
    Entity* e = GetEntityPointerManager().Lookup(m_owner);
    if (!e || !(e->m_kindFlags & Entity::KIND_CRAFT) || !e->IsOutsideLockstep()) return;
    Craft& craft = static_cast<Craft&>(*e);
    ImpulseInterface* impulses = craft.GetImpulseInterface();
    const float radius = craft.GetSphere().radius;
    // The radius divides the size below, so zero, negative and NaN radii all end here.
    if (!impulses || !(radius > 0.0f)) return;
    const Matrix34& m = craft.GetMatrix();
    Vector3 local, back;
    Matrix34::InverseTransformPoint(local, m, point);
    Matrix34::InverseRotateVector(back, m, craft.m_velocity - velocity);
    // The push falls steeply with size: a chunk half the craft's radius keeps 0.5^2.7, about 0.15
    // of the relative velocity, and one a tenth of it about 0.002.
    const float scale = std::pow(size / radius, 2.7f);  // 3 x 0.9
    impulses->AddImpulse(local, back * scale, 1.0f, 0.1f, 0);
}
