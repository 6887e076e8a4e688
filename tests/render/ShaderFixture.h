// An engine on llvmpipe over a data tree of its own: the starter effects,
// the white "pixel" and whatever files a test writes.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RenderFixture.h"
#include "render/Quarn3D_Texture.h"
#include "support/ReferencePicture.h"
#include "support/SettledCapture.h"
#include "support/TempDataTree.h"

class ShaderFixture : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        m_tree.Open("palisade_shaders");
        for (const auto& e :
             std::filesystem::directory_iterator(std::string(PALISADE_SOURCE_DIR) + "/data/shaders"))
            m_tree.Write("shaders/" + e.path().filename().string(), ReadAll(e.path().string()));
        const uint8_t pixel[22] = {0, 0, 2, 0, 0, 0,  0,    0,   0,   0,   0,
                                   0, 1, 0, 1, 0, 32, 0x28, 255, 255, 255, 255};
        m_tree.Write("textures/pixel.tga", std::string(reinterpret_cast<const char*>(pixel), sizeof(pixel)));
    }
    void TearDown() override {
        EngineFixture::TearDown();
        m_tree.Close();
    }
    // Mounts the tree and opens the engine.
    void Start(int width = 64, int height = 48) {
        m_tree.Mount();
        Open(width, height);
    }
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Drawn and read back until the textures have loaded and two frames agree.
    std::vector<uint8_t> ReadBackSettled(int width, int height, const std::function<void()>& draw) {
        return CaptureUntilSettled(
            [&] {
                draw();
                return refpicture::ReadBack(Dev(), width, height);
            },
            [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { return a == b; }, 100, 10);
    }
    std::vector<std::string> StarterEffects() const {
        std::vector<std::string> names;
        for (const auto& e :
             std::filesystem::directory_iterator(std::string(PALISADE_SOURCE_DIR) + "/data/shaders"))
            if (e.path().extension() == ".fx") names.push_back(e.path().stem().string());
        return names;
    }

    TempDataTree m_tree;
};
