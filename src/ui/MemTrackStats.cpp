#include "ui/MemTrackStats.h"

#include <cstdint>
#include <cstdio>

#include "render/FontSets.h"
#include "render/Quarn3D_Font.h"
#include "services/MemTrack.h"

namespace {

uint32_t ToMB(uint64_t bytes) { return uint32_t(bytes >> 20); }

}  // namespace

void MemTrackDrawStats() {
    if (!g_bDebugMemStats) return;
    // Call site: the render frame calls this each frame (the memory report
    // overlay step).
    Quarn3D_Font* font = GetDefaultFont();
    if (!font) return;
    uint64_t totals[MEMTRACK_CATEGORY_COUNT];
    MemTrackGetTotals(totals);
    // Call site: the interface's fixed report colour; white until the
    // interface exists.
    font->m_textColor = {1.0f, 1.0f, 1.0f};
    font->m_textAlpha = 1.0f;
    const float x = 75.0f, step = font->GetLineHeight();
    float y = 50.0f;
    auto line = [&](const char* format, auto... args) {
        char text[128];
        std::snprintf(text, sizeof(text), format, args...);
        font->Print({x, y}, "%s", text);
        y += step;
    };
    // No part of the program fills the sound totals, the particle memory or
    // the short-string count: they show 0.
    line("Sound Total Memory: %d KB", 0);
    line("Sound Total Count: %d", 0);
    line("Geometry Total Memory: %d MB", int(ToMB(MemTrackGetGeometryTotal())));
    line("Particles Total Memory: %d KB", 0);
    line("Particles system Count: %d", MemTrackGetParticleCount());
    line("Allocated short strings: %d", 0);
    line("%s", "Texture memory Summary:");
    uint64_t sum = 0;
    for (int c = 0; c < MEMTRACK_CATEGORY_COUNT; ++c) {
        line("All %ss: %d MB", MemTrackCategoryName(c), int(ToMB(totals[c])));
        sum += totals[c];
    }
    line("%s", "--------------------------------");
    line("Total Texture memory:, %d MB", int(ToMB(sum)));
}
