// A graphics engine with a real device on the offscreen driver (Mesa's
// llvmpipe), and a recorder for the engine's message hooks.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/PlatGfx.h"
#include "render/Render.h"

struct HookRecorder {
    static std::vector<std::string>& Errors() {
        static std::vector<std::string> s;
        return s;
    }
    static std::vector<std::string>& Warnings() {
        static std::vector<std::string> s;
        return s;
    }
    static void Error(const char*, int, const char* text) { Errors().push_back(text); }
    static void Warning(const char*, int, const char* text) { Warnings().push_back(text); }
    static void Clear() {
        Errors().clear();
        Warnings().clear();
    }
    static bool WarnedWith(const std::string& part) {
        for (const std::string& w : Warnings())
            if (w.find(part) != std::string::npos) return true;
        return false;
    }
};

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override { setenv("SDL_VIDEODRIVER", "offscreen", 0); }
    void TearDown() override {
        if (m_engine) {
            m_engine->Shutdown();
            delete m_engine;
        }
        HookRecorder::Clear();
    }
    // An engine with a device of width x height and the given multisample type.
    void Open(int width = 64, int height = 48, int multisample = 0) {
        m_settings.m_width = width;
        m_settings.m_height = height;
        m_settings.m_multisample = multisample;
        m_engine = new Quarn3D_GraphicsEngine("Vantrell: Palisade", &m_settings);
        m_engine->m_errorHook = &HookRecorder::Error;
        m_engine->m_warningHook = &HookRecorder::Warning;
        ASSERT_EQ(m_engine->Init(nullptr, nullptr), 0);
        m_engine->SetActive(true);
        m_engine->Update();
        ASSERT_NE(m_engine->m_device, nullptr);
        ASSERT_NE(plat::gfx::GetD3DDevice(), nullptr);
    }
    plat::gfx::Device* Dev() { return plat::gfx::GetD3DDevice(); }

    Quarn3D_GraphicsSettings m_settings;
    Quarn3D_GraphicsEngine* m_engine = nullptr;
};

// One pixel of the back buffer, read through a lock (0xAARRGGBB; 0 when the
// lock fails).
inline uint32_t BackBufferPixel(plat::gfx::Device* device, int x, int y) {
    plat::gfx::Surface* back = nullptr;
    if (device->GetBackBuffer(0, 0, &back) != plat::gfx::S_OK || !back) return 0;
    plat::gfx::LockedRect r;
    uint32_t v = 0;
    if (back->LockRect(&r, nullptr, 0) == plat::gfx::S_OK) {
        v = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(r.bits) + y * r.pitch)[x];
        back->UnlockRect();
    }
    back->Release();
    return v;
}
