/*
 * Draws a planet with a capture overlay on its six faces and fades from one overlay to the next.
 * SetOverlay only notes the new name and raises flags; UpdateCaptureTextures then lowers the old
 * overlay's strength, looks up the new faces and raises it again. Render hands faces and strength
 * to the terrain services before the craft itself is drawn. Save and Load keep the planet handle
 * and the race, but not the state of the fade.
 */
#include "terrain/PlanetInstance.h"

#include <cstdio>
#include <set>

#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "render/Quarn3D_Texture.h"
#include "rules/Race.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "terrain/Planet.h"
#include "terrain/TerrainServices.h"

namespace {
// Names already warned about: a missing texture is told once, not per
// face, frame and planet.
bool FirstWarning(const std::string& name) {
    static std::set<std::string> s_warned;
    return s_warned.insert(name).second;
}
}  // namespace

PlanetInstance::PlanetInstance() = default;

void PlanetInstance::FindFaces(const char* name, std::string faces[6], const char* warning) {
    // The digit runs from 0 to 5, as in "planetcapture_test0". A face without a texture is
    // cleared, so no name from an earlier overlay stays in it.
    for (int32_t face = 0; face < 6; ++face) {
        char file[80];
        std::snprintf(file, sizeof(file), "%s%d", name, face);
        if (Quarn3D_IsTextureFileName(file)) {
            faces[face] = file;
        } else {
            faces[face].clear();
            if (FirstWarning(file)) LWARN(warning, file);
        }
    }
}

void PlanetInstance::SetOverlay(const char* name) {
    // The faces are left alone here: they still hold the old overlay's textures, which have to be
    // shown until the fade reaches 0.
    if (!m_overlay.empty() && m_fade > 0.0f) m_fadingOut = true;
    m_overlay = name ? name : "";
    m_fadeInPending = true;
}

void PlanetInstance::UpdateCaptureTextures(float dt) {
    if (m_overlay.empty() || !m_fadeInPending) return;
    // A full fade takes 10 units of dt each way, so a swap from full strength takes about 20.
    const float step = 0.1f * dt;
    if (m_fadingOut) {
        m_fade -= step;
        if (m_fade <= 0.0f) {
            m_fade = 0.0f;
            m_fadingOut = false;
        }
        // The step that reaches 0 returns as well, so the new faces are looked up in the next step
        // and never appear at the old strength.
        return;
    }
    FindFaces(m_overlay.c_str(), m_faces, "Could not locate the planet capture texture file %s.\n");
    m_fade += step;
    if (m_fade >= 1.0f) {
        m_fade = 1.0f;
        m_fadeInPending = false;
    }
}

void PlanetInstance::Render(Quarn3D_Camera* camera, Quarn3D_DatabaseTraversalCallback* callback) {
    GameObject* planet = HandleToLiveGameObject(m_planet);
    if (!planet || !planet->IsCraft()) return;
    if (cfg_ContinuouslyDisplayPlanetCaptureEffect) {
        FindFaces("planetcapture_test", m_testFaces, "Could not locate the planet capture test file %s.\n");
        // The strength swings between 0 and 1. Rising from 0.95 by 0.1 it is cut to 1, and it
        // falls from the next frame on.
        m_pulse += GameClockGetFrameDelta() * cfg_PlanetCaptureEffectSpeed * m_pulseDirection;
        if (m_pulse >= 1.0f) {
            m_pulse = 1.0f;
            m_pulseDirection = -1.0f;
        } else if (m_pulse <= 0.0f) {
            m_pulse = 0.0f;
            m_pulseDirection = 1.0f;
        }
    }
    const TerrainServices& services = GetTerrainServices();
    Quarn3D_Database* model = GetDatabase();
    if (services.setCaptureLayer && model) {
        // The owner race's overlay as it fades in; else the pulsing test
        // overlay while that is shown.
        auto present = [](const std::string* faces) {
            for (int32_t f = 0; f < 6; ++f)
                if (!faces[f].empty()) return true;
            return false;
        };
        const std::string* shown = nullptr;
        float pulse = 0.0f;
        if (present(m_faces)) {
            shown = m_faces;
            pulse = m_fade;
        } else if (cfg_ContinuouslyDisplayPlanetCaptureEffect && present(m_testFaces)) {
            shown = m_testFaces;
            pulse = m_pulse;
        }
        // One face found is enough to show the set; missing ones are passed as empty strings. With
        // nothing to show, the layer is still set, with null faces.
        const char* faces[6] = {};
        for (int32_t f = 0; f < 6 && shown; ++f) faces[f] = shown[f].c_str();
        services.setCaptureLayer(model, pulse, shown ? faces : nullptr);
    }
    CraftInstance::Render(camera, callback);
    if (services.drawCorona && model && !callback) services.drawCorona(model, m_transform);
}

bool PlanetInstance::IsVisible(Quarn3D_Camera* camera) {
    const Quarn3D_Database* model = GetDatabase();
    if (!(m_flags & FLAG_VISIBLE) || !camera || !model) return CraftInstance::IsVisible(camera);
    Vector3 world, view;
    Matrix34::TransformPoint(world, model->m_sphere.centre, m_transform);
    Matrix34::TransformPoint(view, world, camera->GetViewMatrix());
    if (camera->SphereInFrustum(view, 1.5f * model->m_sphere.radius, true) == Quarn3D_Camera::OUTSIDE)
        return false;
    return !(GetPixelSize(camera) < g_CullScreenRadius);
}

bool PlanetInstance::Save(FileWriter& w) const {
    bool ok = CraftInstance::Save(w);
    ok = FileWriteInt(w, int32_t(m_planet), "planetHandle") && ok;
    // The population is a placeholder: Load reads it into a local and drops it. It has to stay in
    // the stream so that the race id after it is read from the right place.
    ok = FileWriteFloat(w, 0.0f, "civilianPopulation") && ok;
    ok = FileWriteInt(w, m_race ? m_race->raceId : -1, "undef_int") && ok;
    return ok;
}

bool PlanetInstance::Load(FileReader& r) {
    int32_t handle = 0, race = -1;
    float population = 0.0f;
    if (!CraftInstance::Load(r) || !FileReadInt(r, handle) || !FileReadFloat(r, population) ||
        !FileReadInt(r, race))
        return false;
    m_planet = uint32_t(handle);
    // The race travels as its id, with -1 for none, and is looked up again here.
    m_race = race >= 0 ? RaceLoader::FindRace(race) : nullptr;
    return true;
}
