// A world of game objects with a drawing engine (llvmpipe, 64 x 48): objects
// built in it get their render instances, and the engine's current camera is
// one of the fixture's own.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include "object/ObjectFixture.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Camera.h"

class DrawingObjectWorld : public ObjectWorld {
protected:
    void SetUp() override {
        ObjectWorld::SetUp();
        if (HasFatalFailure()) return;
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        m_settings.m_width = 64;
        m_settings.m_height = 48;
        m_engine = new Quarn3D_GraphicsEngine("Vantrell: Palisade", &m_settings);
        ASSERT_EQ(m_engine->Init(nullptr, nullptr), 0);
        m_engine->SetActive(true);
        m_engine->Update();
        ASSERT_NE(m_engine->m_device, nullptr);
        m_camera = new Quarn3D_Camera(nullptr, nullptr, "WorldCamera");
        m_camera->SetViewportToDevice();
        m_engine->SetCamera(m_camera);
    }
    // The objects go before the engine that drew them.
    void TearDown() override {
        ObjectWorld::TearDown();
        if (m_engine) {
            m_engine->SetCamera(nullptr);
            delete m_camera;
            m_engine->Shutdown();
            delete m_engine;
        }
    }
    Quarn3D_GraphicsSettings m_settings;
    Quarn3D_GraphicsEngine* m_engine = nullptr;
    Quarn3D_Camera* m_camera = nullptr;
};
