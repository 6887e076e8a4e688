// The interface over the starter data on a real llvmpipe device: the data
// folder and its item cache, an engine with an interface camera of its own,
// the fonts and the display controls; the pointer is faked through the
// input hooks.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <map>
#include <string>

#include "UITestSupport.h"
#include "core/LFileSystem.h"
#include "render/FontSets.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Camera.h"
#include "services/OdfId.h"
#include "ui/CursorInterface.h"
#include "ui/DisplayInterface.h"
#include "ui/InterfaceResources.h"

namespace interfacetest {

inline std::map<std::string, int32_t> g_controls;
inline const int32_t* FakeControl(const char* name) {
    auto found = g_controls.find(name);
    return found == g_controls.end() ? nullptr : &found->second;
}

class InterfaceDeviceFixture : public ::testing::Test {
protected:
    // The device's size and where the faked pointer starts (both axes).
    InterfaceDeviceFixture(int width, int height, int32_t pointerStart)
        : m_width(width), m_height(height), m_pointerStart(pointerStart) {}

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_NE(getcwd(m_previous, sizeof m_previous), nullptr);
        ASSERT_EQ(chdir(PALISADE_DATA_DIR), 0);
        m_savedFs = g_pDataFileSystem;
        g_pDataFileSystem = new LFileSystem("");
        ItemCacheRebuild();
        ResetUIState();
        g_controls = {{"cursor_x", m_pointerStart}, {"cursor_y", m_pointerStart}};
        GetUIInputHooks().controlsGetPointer = FakeControl;
        // A test without a device may have left the interface's sprite
        // database, made before this data folder was open: without its
        // sprites nothing textured draws.
        ReleaseInterfaceSpriteDatabase();
        m_settings.m_width = m_width;
        m_settings.m_height = m_height;
        m_settings.m_multisample = 0;
        // As the program's start does: this thread owns the device, so the
        // cameras' viewports reach it.
        Quarn3D_SetDeviceOwnerThread();
        m_engine = new Quarn3D_GraphicsEngine("Vantrell: Palisade", &m_settings);
        ASSERT_EQ(m_engine->Init(nullptr, nullptr), 0);
        m_engine->SetActive(true);
        m_engine->Update();
        ASSERT_NE(m_engine->m_device, nullptr);
        m_camera = new Quarn3D_Camera(nullptr, nullptr, "InterfaceCamera");
        m_camera->SetViewportToDevice();
        m_camera->UpdateProjection();
        m_previousCamera = m_engine->SetCamera(m_camera);
        LoadFontSets(m_width, m_height);
        InitDisplayControls();
        GetCursorInterface();
    }
    void TearDown() override {
        GetUIInputHooks() = UIInputHooks();
        InitDisplayControls();
        // The sprite database goes before the engine that holds it.
        CloseDisplays();
        ReleaseFontSets();
        if (m_engine) {
            m_engine->SetCamera(m_previousCamera);
            delete m_camera;
            m_engine->Shutdown();
            delete m_engine;
        }
        ItemCacheClear();
        delete g_pDataFileSystem;
        g_pDataFileSystem = m_savedFs;
        ResetUIState();
        ASSERT_EQ(chdir(m_previous), 0);
    }

    const int m_width;
    const int m_height;
    const int32_t m_pointerStart;
    char m_previous[PATH_MAX] = {};
    LFileSystem* m_savedFs = nullptr;
    Quarn3D_GraphicsSettings m_settings;
    Quarn3D_GraphicsEngine* m_engine = nullptr;
    Quarn3D_Camera* m_camera = nullptr;
    Quarn3D_Camera* m_previousCamera = nullptr;
    InterfaceConfiguration m_configuration;
};

}  // namespace interfacetest
