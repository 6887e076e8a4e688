// An engine on llvmpipe with the baked starter fonts loaded as the font
// sets, their "default" font drawn one texel to one pixel, and helpers that
// read the back buffer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "render/FontSets.h"
#include "render/Quarn3D_Font.h"
#include "render/ShaderFixture.h"

class TextFixture : public ShaderFixture {
protected:
    void SetUp() override {
        ShaderFixture::SetUp();
        const std::string fonts = std::string(PALISADE_DATA_DIR) + "/fonts";
        ASSERT_TRUE(std::filesystem::exists(fonts + "/FontFinal4_13.spr")) << "the baked fonts";
        for (const auto& e : std::filesystem::directory_iterator(fonts))
            m_tree.Write("fonts/" + e.path().filename().string(), ReadAll(e.path().string()));
    }
    void TearDown() override {
        ReleaseFontSets();
        ShaderFixture::TearDown();
    }
    // The engine and the font sets; the default font at scale 1.
    void StartText(int width, int height) {
        Start(width, height);
        LoadFontSets(800, 600);
        FontHandle* handle = FindFontHandle("default");
        ASSERT_NE(handle, nullptr);
        ASSERT_NE(handle->font, nullptr);
        m_font = handle->font;
        m_font->m_hScale = m_font->m_vScale = 1.0f;
    }
    void Begin() {
        m_snapshot.clear();
        ASSERT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
        Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    }
    // Reads the back buffer once per drawing (a lock reads the whole target).
    uint32_t Pixel(int x, int y) {
        if (m_snapshotDraws != Dev()->GetDrawCount() || m_snapshot.empty()) Snapshot();
        if (x < 0 || y < 0 || x >= m_snapshotWidth ||
            size_t(y) * size_t(m_snapshotWidth) >= m_snapshot.size())
            return 0;
        return m_snapshot[size_t(y) * size_t(m_snapshotWidth) + size_t(x)] & 0x00FFFFFFu;
    }
    void Snapshot() {
        m_snapshot.clear();
        m_snapshotDraws = Dev()->GetDrawCount();
        plat::gfx::Surface* back = nullptr;
        if (Dev()->GetBackBuffer(0, 0, &back) != plat::gfx::S_OK || !back) return;
        plat::gfx::LockedRect r;
        m_snapshotWidth = int(back->Width());
        if (back->LockRect(&r, nullptr, 0) == plat::gfx::S_OK) {
            for (uint32_t y = 0; y < back->Height(); ++y) {
                const auto* row =
                    reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(r.bits) + y * r.pitch);
                m_snapshot.insert(m_snapshot.end(), row, row + m_snapshotWidth);
            }
            back->UnlockRect();
        }
        back->Release();
    }
    static bool Lit(uint32_t rgb) {
        return ((rgb >> 16) & 0xFF) > 64 || ((rgb >> 8) & 0xFF) > 64 || (rgb & 0xFF) > 64;
    }
    // Lit pixels in the box [x0, x1) x [y0, y1).
    int LitCount(int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (Lit(Pixel(x, y))) ++n;
        return n;
    }
    // The rightmost lit column of the box, -1 when none.
    int RightmostLit(int x0, int y0, int x1, int y1) {
        int right = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (Lit(Pixel(x, y)) && x > right) right = x;
        return right;
    }
    // The colour of the brightest pixel of the box.
    uint32_t Brightest(int x0, int y0, int x1, int y1) {
        uint32_t best = 0;
        int bestSum = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t p = Pixel(x, y);
                const int sum = int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF);
                if (sum > bestSum) {
                    bestSum = sum;
                    best = p;
                }
            }
        return best;
    }
    int LineHeight() { return int(m_font->GetLineHeight() + 0.5f); }

    Quarn3D_Font* m_font = nullptr;
    std::vector<uint32_t> m_snapshot;
    uint64_t m_snapshotDraws = ~0ull;
    int m_snapshotWidth = 0;
};
