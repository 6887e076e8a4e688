// Shots drawn for real on llvmpipe at 256 x 256 through the ordnance pass:
// a scene of the starter textures, the sprite table and the shots' own
// files, a camera at the origin looking down +z, and the pass read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "object/GameFeature.h"
#include "object/GameObjectServices.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_SpriteTable.h"
#include "render/Quarn3D_Texture.h"
#include "render/ShaderFixture.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"
#include "services/OdfId.h"
#include "support/ReferencePicture.h"
#include "weapons/Ordnance.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/OrdnanceKinds.h"

constexpr int kShotPictureSide = 256;

// The drawing pass draws only shots with a render instance; these carry a
// plain one once shown.
template <class Base>
struct ShownShot : Base {
    template <class Record>
    explicit ShownShot(Record& record) : Base(record, false) {}
    ~ShownShot() override {
        delete this->m_instance;
        this->m_instance = nullptr;
    }
    void Show() {
        if (!this->m_instance) this->m_instance = new Quarn3D_Instance();
    }
};

class ShotPictureFixture : public ShaderFixture {
protected:
    void TearDown() override {
        OrdnanceShutdown();
        if (m_gameOpen) {
            GameFeaturesGameClosePre();
            GameFeaturesGameClose();
        }
        ClearOrdnanceClassRegistries();
        GetGameObjectServices().showAll = nullptr;
        ItemCacheClear();
        if (m_engine) m_engine->SetCamera(nullptr);
        delete m_camera;
        m_camera = nullptr;
        ShaderFixture::TearDown();
    }
    static OrdnanceClass* Record(const char* name) {
        OdfId id;
        id.SetName(name);
        return OrdnanceClass::Find(id);
    }
    // The shots' files of data/odf/special_weapons and the sprites they
    // draw, loaded before the first picture.
    void OpenScene(std::initializer_list<const char*> files, std::initializer_list<const char*> sprites,
                   const char* cameraName) {
        for (const char* file : files) WriteOdf(std::string("special_weapons/") + file);
        OpenSceneWithWritten(sprites, cameraName);
    }
    // A file of data/odf by its path there.
    void WriteOdf(const std::string& path) {
        m_tree.Write("odf/" + path, ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/odf/" + path));
    }
    // The scene over the shots' files already written (WriteOdf).
    void OpenSceneWithWritten(std::initializer_list<const char*> sprites, const char* cameraName) {
        for (const auto& e :
             std::filesystem::directory_iterator(std::string(PALISADE_DATA_DIR) + "/textures"))
            m_tree.Write("textures/" + e.path().filename().string(), ReadAll(e.path().string()));
        m_tree.Write("sprites.spr", ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/sprites.spr"));
        Start(kShotPictureSide, kShotPictureSide);
        ItemCacheRebuild();
        GameFeaturesGameOpenPreLoad();
        GameFeaturesGameOpenPostLoad();
        m_gameOpen = true;
        {
            Quarn3D_SpriteTableParser table;
            table.Parse(nullptr, "sprites.spr");
        }
        for (const char* name : sprites) {
            Quarn3D_Sprite* s = ordnance_kinds::FindSprite(name);
            ASSERT_NE(s, nullptr) << name;
            s->GetTexture()->EnsureLoaded();
        }
        m_camera = new Quarn3D_Camera(nullptr, nullptr, cameraName);
        m_camera->SetViewportToDevice();
        m_camera->UpdateProjection();
        m_camera->SetTransform(Matrix34Identity);
        m_engine->SetCamera(m_camera);
        m_engine->m_device->SetCamera(m_camera);
        GetGameObjectServices().showAll = [] { return true; };
    }
    refpicture::Picture Draw() {
        EXPECT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
        Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        OrdnanceRenderAll(m_camera);
        m_engine->m_device->FlushTransparent(true);
        refpicture::Picture got = refpicture::ReadBackBuffer(Dev(), kShotPictureSide, kShotPictureSide);
        Dev()->EndScene();
        return got;
    }
    static int Lit(const refpicture::Picture& p) {
        int lit = 0;
        for (uint32_t v : p.pixels) lit += v != 0;
        return lit;
    }

    Quarn3D_Camera* m_camera = nullptr;
    bool m_gameOpen = false;
};
