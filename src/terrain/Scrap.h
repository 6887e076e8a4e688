// Scrap and background objects, the last two terrain kinds. Scrap is spinning
// debris with a resource store that salvage empties; it glows and keeps its
// size by what is left. A background object is scenery: placed, saved and
// drawn, nothing more.
// Threads: main thread only. State: simulation state (the scrap's glow is
// presentation).
#pragma once

#include "terrain/TerrainObject.h"

extern int g_DisableScrap;

class ScrapClass : public TerrainObjectClass {
public:
    static constexpr uint32_t kSignature = 0x53435250;  // "SCRP"

    ScrapClass();
    ScrapClass(const ScrapClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "scrap"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;

    float m_rotationSpeed = 0.2f;
};

class Scrap : public TerrainObject {
public:
    static constexpr uint32_t KIND_SCRAP = 0x80000;

    Scrap(ScrapClass& scrapClass, bool outsideLockstep);
    ~Scrap() override;

    const NamedId* GetType() const override;
    bool IsScrap() const override { return true; }
    // The glow sprite by what is left, then the plain drawing; nothing at
    // all while "g_DisableScrap" is set.
    void DrawObject(Quarn3D_Camera* camera) override;
    // Shrinks to half size as it empties, and spins.
    void Simulate(float dt) override;
    bool Save(FileWriter& w) override { return GameObject::Save(w); }

    // What is left over what the class starts with (1 without a store).
    float GetFullness() const;
};

class BackgroundObjectClass : public TerrainObjectClass {
public:
    static constexpr uint32_t kSignature = 0x424F424A;  // "BOBJ"

    BackgroundObjectClass();
    BackgroundObjectClass(const BackgroundObjectClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "background_obj"; }
    const NamedId* GetType() const override;
    GameObjectSpirit* NewSpirit() override { return nullptr; }
    GameObject* NewObject(bool outsideLockstep) override;
};

class BackgroundObject : public TerrainObject {
public:
    static constexpr uint32_t KIND_BACKGROUND_OBJECT = 0x10000;

    BackgroundObject(BackgroundObjectClass& objectClass, bool outsideLockstep);
    ~BackgroundObject() override;

    const NamedId* GetType() const override;
    bool IsIgnoredByCursor() const override { return true; }
    void Simulate(float /*dt*/) override {}
    // Old files carry a point light's colour before the terrain fields.
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) override { return GameObject::Save(w); }
};
