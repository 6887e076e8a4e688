/*
 * Implements the light nodes and the lighting materials. Lights are read from and written to a
 * stream, and a point light also answers whether its reach touches the view, a point or a sphere.
 * Materials register themselves with a database when constructed and leave it when destroyed.
 */
#include "scene/Quarn3D_Light.h"

#include <cstring>

#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Stream.h"

Quarn3D_Light::Quarn3D_Light(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name)
    : Quarn3D_Node(database, parent, name, true) {
    RefreshParentMasks();
}

int Quarn3D_Light::Read(Quarn3D_Stream& stream) {
    // Write puts the type byte first but reading starts at the colour, so that byte must be
    // consumed before this call. On failure the fields may already be overwritten.
    m_color = stream.ReadColor();
    m_range = stream.ReadFloat();
    m_falloff = stream.ReadFloat();
    return stream.Failed() ? 1 : 0;
}

void Quarn3D_Light::Write(Quarn3D_Stream& stream) {
    stream.WriteU8(uint8_t(m_lightType));
    stream.WriteColor(m_color);
    stream.WriteFloat(m_range);
    stream.WriteFloat(m_falloff);
}

Quarn3D_Point_Light::Quarn3D_Point_Light(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name)
    : Quarn3D_Light(database, parent, name) {
    m_lightType = LIGHT_POINT;
}

bool Quarn3D_Point_Light::IsVisible(const Matrix34& world) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    const Quarn3D_Camera* camera = engine ? engine->m_camera : nullptr;
    // Without a camera nothing can be ruled out, so the light counts as visible.
    if (!camera) return true;
    Vector3 centre;
    Matrix34::TransformPoint(centre, world.GetRow(3), camera->GetViewMatrix());
    return camera->SphereInFrustum(centre, m_range + m_falloff, true) != Quarn3D_Camera::OUTSIDE;
}

bool Quarn3D_Point_Light::AffectsPoint(const Vector3& point) const {
    // The extra 5 units widen the reach: range 10 and falloff 5 accept points nearer than 20.
    // Comparing squares avoids a square root.
    const double reach = double(m_range) + m_falloff + 5.0;
    return reach * reach > Vector3DistanceSquared(point, m_reachFrame.GetRow(3));
}

bool Quarn3D_Point_Light::AffectsSphere(const Sphere& sphere) const {
    const double reach = double(m_range) + m_falloff + sphere.radius;
    return reach * reach > Vector3DistanceSquared(sphere.centre, m_reachFrame.GetRow(3));
}

Quarn3D_Directional_Light::Quarn3D_Directional_Light(Quarn3D_Database* database, Quarn3D_Node* parent,
                                                     const char* name)
    : Quarn3D_Light(database, parent, name) {
    m_lightType = LIGHT_DIRECTIONAL;
}

Quarn3D_AmbientLight::Quarn3D_AmbientLight(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name)
    : Quarn3D_Light(database, parent, name) {
    m_lightType = LIGHT_AMBIENT;
    // Black adds no light until a colour is read or set.
    m_color = Quarn3D_Color(0.0f, 0.0f, 0.0f);
}

namespace {

// Names are interned lower-cased.
bool IsTeamName(const char* name) { return name && strncmp(name, "team", 4) == 0; }

int32_t SpecularLevel(float power) {
    // Tenths of the power, rounded and held to 1..5: 14 gives 1, 15 gives 2, and 45 or more gives
    // 5. Testing the upper bound before the cast keeps huge values from overflowing the integer.
    const double v = double(power) * 0.1 + 0.5;
    if (!(v > 1.0)) return 1;  // also NaN
    if (v >= 5.0) return 5;
    const int32_t level = int32_t(v);
    return level <= 1 ? 1 : level;
}

}  // namespace

void Quarn3D_LightingMaterial::AddTo(Quarn3D_Database* database) {
    if (IsTeamName(GetName())) m_flags |= FLAG_TEAM;
    Quarn3D_DatabaseLock lock;
    // A null database means the global one; if that is missing too, the material stays
    // unregistered. The lock covers both the lookup and the insertion.
    if (!database) database = Quarn3D_Scene().globalDatabase;
    if (database) database->AddLightingMaterial(this);
}

Quarn3D_LightingMaterial::Quarn3D_LightingMaterial(Quarn3D_Database* database, const char* name)
    : Quarn3D_DatabaseElement(name) {
    AddTo(database);
}

Quarn3D_LightingMaterial::Quarn3D_LightingMaterial(Quarn3D_Database* database, const char* name, int32_t kind,
                                                   const Quarn3D_Color& ambient, const Quarn3D_Color& diffuse,
                                                   const Quarn3D_Color& specular, float power, uint32_t flags)
    : Quarn3D_DatabaseElement(name),
      m_ambient(ambient),
      m_diffuse(diffuse),
      m_specular(specular),
      m_flags(flags),
      m_kind(kind),
      m_specularLevel(SpecularLevel(power)),
      m_power(power) {
    Quarn3D_ClampColor(m_ambient);
    Quarn3D_ClampColor(m_diffuse);
    Quarn3D_ClampColor(m_specular);
    if (kind == KIND_SPECULAR) m_flags |= FLAG_SPECULAR;
    // Registration comes last, so the database receives the material with its colours clamped and
    // flags set.
    AddTo(database);
}

Quarn3D_LightingMaterial::~Quarn3D_LightingMaterial() {
    // Unregistering here keeps the database from holding a pointer to a destroyed material; one
    // that never joined a database has nothing to undo.
    if (Quarn3D_Database* db = GetDatabase()) db->RemoveLightingMaterial(this);
}
