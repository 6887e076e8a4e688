/*
 * Holds the one space background of the game and draws it around the camera. SetBackgroundArt
 * either acquires a model or builds a sky box, and the shared state remembers which, because the
 * two are torn down differently. The drawable instance is made by OpenSpaceBackground; whichever
 * of the two calls comes second attaches the database to it. Reading a save only stores name and
 * brightness, so a ReloadBackground must follow, with no database held at that moment.
 * DrawBackground runs before the scene and leaves the star field to DrawStarfield.
 */
#include "world/SpaceBackground.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstring>

#include "core/LLog.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "rules/RtsConfig.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_ZSort.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "world/GroundMesh.h"
#include "world/Starfield.h"

namespace {

// The sphere is centred on the camera and writes no depth, so the radius does not show; it only
// has to lie between the near plane and the star far plane.
constexpr float kSkyRadius = 100.0f;
constexpr int kSkyCells = 8;
constexpr uint32_t kBackgroundInstanceFlag = 0x20;

struct BackgroundState {
    char art[kBackgroundArtSize] = "mbg_blurple";
    float intensity = 1.0f;
    Quarn3D_Database* database = nullptr;
    // A sky box holds its six textures; a model's belong to the model cache.
    bool skyBox = false;
    Quarn3D_Instance* instance = nullptr;
};
BackgroundState s_bg;

// Cuts at 99 characters and ends the text. The lower case lets the later search for ".q3d" find
// the ending however it was typed.
void CopyLowered(char (&to)[kBackgroundArtSize], const char* from) {
    size_t i = 0;
    for (; from[i] && i < kBackgroundArtSize - 1; ++i)
        to[i] = char(std::tolower(static_cast<unsigned char>(from[i])));
    to[i] = '\0';
}

// Siblings are walked in the loop and children by recursion, so the call depth grows with the
// depth of the tree and not with its width.
void ClampNode(Quarn3D_Node* node) {
    for (; node; node = node->GetNextSibling()) {
        if (node->IsMesh())
            for (Quarn3D_FaceGroup* g : static_cast<Quarn3D_Mesh*>(node)->faceGroups)
                for (Quarn3D_Texture* t : {g->textures.diffuse, g->textures.normal, g->textures.detail,
                                           g->textures.specular, g->textures.glow})
                    if (t) t->m_addressU = t->m_addressV = 3;
        ClampNode(node->GetFirstChild());
    }
}

// The instance lets go first, then a sky box's own textures are destroyed while the database still
// exists, and the reference goes last. The art name is emptied too, so a caller that needs it
// afterwards must copy it beforehand.
void Detach() {
    if (s_bg.instance) s_bg.instance->SetDatabase(nullptr);
    if (s_bg.database && s_bg.skyBox) Quarn3D_DestroyTextures(s_bg.database);
    if (s_bg.database) s_bg.database->Release();
    s_bg.database = nullptr;
    s_bg.skyBox = false;
    s_bg.art[0] = '\0';
}

}  // namespace

bool IsBareDataName(const char* name) {
    if (!name || !name[0] || name[0] == '.') return false;
    const size_t n = std::strlen(name);
    if (n > kBackgroundArtSize - 1) return false;
    return std::strpbrk(name, "/\\:") == nullptr;
}

void SetBackgroundArt(const char* name, float intensity) {
    // Checked before anything is detached, so a refused call leaves the loaded background in
    // place.
    if (!IsBareDataName(name) || !std::isfinite(intensity)) {
        LWARN(
            "SetBackgroundArt(): \"%.120s\" at %f refused (not a bare name of at most 99 characters, or not "
            "finite); the background stays \"%s\"\n",
            name ? name : "", double(intensity), s_bg.art);
        return;
    }
    if (s_bg.database) {
        // The shortcut applies only while a database is held. After a failed load the same name is
        // tried again.
        if (strcasecmp(name, s_bg.art) == 0 && intensity == s_bg.intensity) return;
        Detach();
    }
    s_bg.intensity = intensity;
    CopyLowered(s_bg.art, name);
    // Without an engine only the name and intensity are kept (nothing draws).
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine) return;
    if (std::strstr(s_bg.art, ".q3d")) {
        // For a model the intensity is stored but not applied; only the sky box builds it into its
        // material.
        s_bg.database = engine->AcquireDatabase(s_bg.art, 1.0f);
        ClampModelTextures(s_bg.database);
    } else {
        s_bg.database = BuildBackgroundSkyBox(s_bg.art, intensity);
        s_bg.skyBox = s_bg.database != nullptr;
    }
    if (s_bg.database && s_bg.instance) {
        // This second reference goes with the instance; the first one stays with the shared state
        // until Detach.
        s_bg.database->AddRef();
        s_bg.instance->SetDatabase(s_bg.database);
        s_bg.instance->m_flags |= kBackgroundInstanceFlag;
    }
}

const char* GetBackgroundArt() { return s_bg.art; }
float GetBackgroundIntensity() { return s_bg.intensity; }
Quarn3D_Database* GetBackgroundDatabase() { return s_bg.database; }
Quarn3D_Instance* GetBackgroundInstance() { return s_bg.instance; }

void ReleaseBackground() {
    // With nothing loaded the function returns early and the art name survives.
    if (!s_bg.database) return;
    Detach();
}

void ReloadBackground() {
    char name[kBackgroundArtSize];
    // The copy is needed because SetBackgroundArt overwrites the stored name, and Detach empties
    // it, while the argument is still in use. With a database loaded, name and intensity match and
    // the call changes nothing.
    std::memcpy(name, s_bg.art, sizeof(name));
    SetBackgroundArt(name, s_bg.intensity);
}

void ClampModelTextures(Quarn3D_Database* database) {
    if (database) ClampNode(database->GetRootNode());
}

Quarn3D_Database* BuildBackgroundSkyBox(const char* name, float intensity) {
    auto* db = new Quarn3D_Database(name, 1.0f);
    db->AddRef();
    const Quarn3D_Color black{0.0f, 0.0f, 0.0f};
    // The brightness enters the sky here, as the ambient colour. A new intensity therefore needs a
    // new sky box.
    const Quarn3D_Color ambient{intensity, intensity, intensity};
    auto* material = new Quarn3D_LightingMaterial(db, name, 0, ambient, black, black, 0.0f, 0);
    auto* mesh = new GroundMesh(db, nullptr, name, kSkyRadius, false);
    db->SetRootNode(mesh);
    BuildCubeSphere(*mesh, kSkyCells, material, true, 0, nullptr);
    Quarn3D_TextureMaterial* opaque = Quarn3D_FindTextureMaterial(nullptr, "opaque");
    for (int i = 0; i < 6; ++i) {
        // The name may have 99 characters; with one digit and the terminator that makes 101, which
        // fits into 104.
        char face[kBackgroundArtSize + 4];
        std::snprintf(face, sizeof(face), "%s%i", name, i);
        Quarn3D_Texture* t = Quarn3D_FindTexture(db, face);
        if (!t) {
            // Found only when a file of that name exists.
            Quarn3D_Texture probe(nullptr, nullptr, face, -1, -1, 0, -1);
            if (probe.FindFile()) t = new Quarn3D_Texture(nullptr, db, face, -1, -1, 0, -1);
        }
        // Relies on the cube sphere having made its face groups in the order of the faces, at
        // least six of them. A face without a file gets no diffuse texture here but keeps its
        // group.
        Quarn3D_FaceGroup* g = mesh->faceGroups[size_t(i)];
        if (t) {
            t->m_addressU = t->m_addressV = 3;
            t->Request(1);
            g->textures.diffuse = t;
        }
        g->SetTextureMaterial(opaque);
    }
    mesh->BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL);
    // The sky is its texture times the ambient brightness, unlit: the lit
    // effects would take the black diffuse colour for the whole picture.
    for (Quarn3D_FaceGroup* g : mesh->faceGroups) {
        g->SetShaderName("skybox");
        g->SetEffect(Quarn3D_AcquireEffect("skybox"));
    }
    db->ComputeBounds();
    return db;
}

bool WriteBackgroundSettings(FileWriter& writer) {
    bool ok = FileWriteString(writer, s_bg.art, kBackgroundArtSize, "BackgroundArt");
    // The call stands left of "&& ok" so that the second field is written even when the first one
    // failed.
    ok = FileWriteFloat(writer, s_bg.intensity, "BackgroundIntensity") && ok;
    return ok;
}

bool ReadBackgroundSettings(FileReader& reader) {
    // Files of the unreleased step hold no background block.
    if (reader.GetVersion() == kSaveUnreleasedVersion) return true;
    char art[kBackgroundArtSize] = {};
    bool ok = FileReadString(reader, art, kBackgroundArtSize);
    art[kBackgroundArtSize - 1] = '\0';
    float intensity = 1.0f;
    // A file of version 2185 keeps the default of 1, while one of version 2186 has its intensity
    // read.
    if (reader.GetVersion() > kBackgroundLastVersionWithoutIntensity)
        ok = FileReadFloat(reader, intensity) && ok;
    if (!ok) return false;
    if (!std::isfinite(intensity)) {
        LWARN("ReadBackgroundSettings(): the background intensity is not finite\n");
        return false;
    }
    // A bad name does not fail the load: the old name is kept, but the intensity from the file is
    // still taken.
    if (!IsBareDataName(art)) {
        LWARN("ReadBackgroundSettings(): background \"%s\" refused (not a bare name); \"%s\" kept\n", art,
              s_bg.art);
    } else {
        CopyLowered(s_bg.art, art);
    }
    s_bg.intensity = intensity;
    return true;
}

void DrawBackground(Quarn3D_Camera* camera, bool drawBackground, bool drawStars) {
    if (!camera) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    camera->SetFarPlane(STAR_FAR_CLIP_PLANE);
    Quarn3D_ZSort* zsort = Quarn3D_GetZSort();
    if (zsort) zsort->SetEnabled(false);
    // Without depth writes the sky cannot hide anything of the scene, however near its sphere is.
    Quarn3D_Device::SetZWriteEnable(false);
    if (drawBackground && s_bg.database && s_bg.instance) {
        // Set at each draw, because OpenSpaceBackground attaches the database without setting the
        // flag.
        s_bg.instance->m_flags |= kBackgroundInstanceFlag;
        // Only the position follows the camera. Flying never brings the sky nearer, while turning
        // shows another part of it.
        s_bg.instance->SetPosition(camera->GetPosition());
        s_bg.instance->Draw(camera, nullptr);
    } else if (engine && engine->m_device) {
        const Rect2f& v = camera->GetViewport();
        engine->m_device->Clear(Quarn3D_Rect{v.x, v.y, v.width, v.height}, Quarn3D_Color{0.0f, 0.0f, 0.0f});
    }
    if (drawStars) DrawStarfield(camera);
    Quarn3D_Device::SetZWriteEnable(true);
    if (engine && engine->m_device) engine->m_device->m_depthFunction = 3;
    if (zsort) zsort->SetEnabled(true);
    camera->SetFarPlane(FAR_CLIPPING_PLANE);
}

void OpenSpaceBackground() {
    if (!s_bg.instance) s_bg.instance = new Quarn3D_Instance;
    if (s_bg.database) {
        s_bg.database->AddRef();
        s_bg.instance->SetDatabase(s_bg.database);
    }
}

// Detach would empty the name, so it is saved and put back; a later ReloadBackground can then load
// the same art. The instance is deleted only after it has let go of the database.
void CloseSpaceBackground() {
    char keep[kBackgroundArtSize];
    std::memcpy(keep, s_bg.art, sizeof(keep));
    ReleaseBackground();
    std::memcpy(s_bg.art, keep, sizeof(keep));
    delete s_bg.instance;
    s_bg.instance = nullptr;
}
