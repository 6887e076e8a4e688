// Light nodes of a model: point, directional and ambient lights, and the
// lighting materials that face groups draw with.
// Threads: as the database. State: presentation only.
#pragma once

#include "scene/Quarn3D_Color.h"
#include "scene/Quarn3D_Node.h"

class Quarn3D_Light : public Quarn3D_Node {
public:
    enum : int32_t { LIGHT_DIRECTIONAL = 1, LIGHT_POINT = 2, LIGHT_AMBIENT = 4 };

    Quarn3D_Light(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name);

    int32_t GetNodeType() const override { return QUARN3D_NODE_LIGHT; }
    // The record body of a model file: colour, range, falloff. The light
    // kind comes before it in the record, so Write leads with the type byte
    // and Read leaves it to the model reader.
    int Read(Quarn3D_Stream& stream) override;
    void Write(Quarn3D_Stream& stream) override;
    virtual bool IsVisible(const Matrix34& /*world*/) { return true; }
    virtual bool AffectsPoint(const Vector3& /*point*/) const { return true; }
    virtual bool AffectsSphere(const Sphere& /*sphere*/) const { return true; }

    int32_t GetLightType() const { return m_lightType; }

    // The point light measures its reach from this frame's position row.
    Matrix34 m_reachFrame = Matrix34Identity;
    Quarn3D_Color m_color{1.0f, 1.0f, 1.0f};
    float m_range = 0.0f;
    float m_falloff = 0.0f;

protected:
    int32_t m_lightType = 0;
};

class Quarn3D_Point_Light : public Quarn3D_Light {
public:
    Quarn3D_Point_Light(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name);
    // The reach sphere (range + falloff) is not outside the current camera's
    // frustum, far plane tested; true without a camera.
    bool IsVisible(const Matrix34& world) override;
    bool AffectsPoint(const Vector3& point) const override;
    bool AffectsSphere(const Sphere& sphere) const override;
};

class Quarn3D_Directional_Light : public Quarn3D_Light {
public:
    Quarn3D_Directional_Light(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name);
};

class Quarn3D_AmbientLight : public Quarn3D_Light {
public:
    Quarn3D_AmbientLight(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name);
};

class Quarn3D_LightingMaterial : public Quarn3D_DatabaseElement {
public:
    enum : uint32_t { FLAG_TEAM = 2, FLAG_SPECULAR = 0x20 };
    enum : int32_t { KIND_PLAIN = 1, KIND_SPECULAR = 2 };

    // A null database means the engine's "Global" database.
    Quarn3D_LightingMaterial(Quarn3D_Database* database, const char* name);
    Quarn3D_LightingMaterial(Quarn3D_Database* database, const char* name, int32_t kind,
                             const Quarn3D_Color& ambient, const Quarn3D_Color& diffuse,
                             const Quarn3D_Color& specular, float power, uint32_t flags);
    ~Quarn3D_LightingMaterial() override;

    int32_t GetType() const override { return QUARN3D_ELEMENT_LIGHTING_MATERIAL; }

    Quarn3D_Color m_ambient;
    Quarn3D_Color m_diffuse{1.0f, 1.0f, 1.0f};
    Quarn3D_Color m_specular{0.0f, 1.0f, 0.0f};
    uint32_t m_flags = 0;
    int32_t m_kind = KIND_PLAIN;
    int32_t m_specularLevel = 1;
    float m_power = 10.0f;

private:
    void AddTo(Quarn3D_Database* database);
};
