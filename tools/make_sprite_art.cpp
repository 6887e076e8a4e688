// Writes the art "sprites.spr" and "gui_global.spr" name into a textures
// folder: a soft dot for space dust, a glow for running lights and point
// lights, four numbered flicker frames, the decal material's base and fire
// textures, the lens flares' flash, disc and ring, the two mouse cursors in
// one size per screen resolution, the interface's panel and tooltip
// backgrounds, the button looks, the text field, the stencil mask, the
// ship icons and the choosing widgets' caps, thumbs, bars, items and icons. 32-bit top-left TGA, computed
// from fixed formulas (the same bytes every run).
//   make_sprite_art <textures folder>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "ShellBitmapArt.h"

namespace {

// f gives 0xAARRGGBB for a pixel.
bool WriteTga(const std::string& path, int w, int h, const std::function<uint32_t(int, int)>& f) {
    std::string s = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    s += char(w & 0xFF);
    s += char(w >> 8);
    s += char(h & 0xFF);
    s += char(h >> 8);
    s += char(32);
    s += char(0x28);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = f(x, y);
            for (int i = 0; i < 4; ++i) s += char((p >> (8 * i)) & 0xFF);
        }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(s.data(), 1, s.size(), file) == s.size();
    return std::fclose(file) == 0 && ok;
}

uint32_t Grey(double v, double alpha) {
    auto c = [](double x) { return uint32_t(std::lround(std::fmax(0.0, std::fmin(1.0, x)) * 255.0)); };
    const uint32_t g = c(v);
    return c(alpha) << 24 | g << 16 | g << 8 | g;
}

// 1 at the centre falling to 0 at the edge.
double Falloff(int x, int y, int size, double power) {
    const double r = (size - 1) * 0.5;
    const double d = std::hypot(x - r, y - r) / (r + 0.5);
    return std::pow(std::fmax(0.0, 1.0 - d), power);
}

// An arrow pointer of side n with its tip at the top left: a fill inside a
// one-texel outline, clear outside.
uint32_t Arrow(int x, int y, int n, uint32_t fill, uint32_t outline) {
    // The arrow: the left edge, a diagonal from the tip, and a short tail.
    const double u = double(x) / n, v = double(y) / n;
    auto inside = [](double a, double b) {
        const bool head = a >= 0.0 && b >= 0.0 && a <= b * 0.75 && b <= 0.8;
        const bool tail =
            b > 0.45 && b <= 1.0 && a >= (b - 0.45) * 0.4 + 0.12 && a <= (b - 0.45) * 0.4 + 0.28;
        return head || tail;
    };
    if (!inside(u, v)) return 0;
    const double e = 1.0 / n;
    const bool edge = !inside(u - e, v) || !inside(u + e, v) || !inside(u, v - e) || !inside(u, v + e);
    return edge ? outline : fill;
}

}  // namespace

// The five ship systems' glyphs (hull, shield, engine, sensor, weapon),
// white on clear, one texture each (the repair icons' clock wipes a whole
// texture): the icons tint them. Then the ship info sliders' filled and
// hollow steps.
bool WriteSystemIconArt(const std::string& dir) {
    static const char* const kNames[5] = {"sys_hull", "sys_shield", "sys_engine", "sys_sensor", "sys_weapon"};
    bool ok = true;
    for (int glyph = 0; glyph < 5 && ok; ++glyph)
        ok = WriteTga(dir + "/" + kNames[glyph] + ".tga", 32, 32, [glyph](int u, int v) -> uint32_t {
            const int dx = u * 2 - 31, dy = v * 2 - 31;
            const int r2 = dx * dx + dy * dy;
            bool on = false;
            switch (glyph) {
                case 0:  // hull: a plate with a keel line
                    on = (u >= 5 && u <= 26 && v >= 8 && v <= 24 &&
                          (u <= 7 || u >= 24 || v <= 10 || v >= 22)) ||
                         (v >= 15 && v <= 17 && u >= 8 && u <= 23);
                    break;
                case 1:  // shield: an arc over a dot
                    on = (r2 <= 26 * 26 && r2 >= 20 * 20 && dy < 8) || r2 <= 5 * 5;
                    break;
                case 2:  // engine: two flames
                    on = (std::abs(u - 10) * 3 <= 31 - v && v >= 6 && v <= 28) ||
                         (std::abs(u - 21) * 3 <= 31 - v && v >= 6 && v <= 28);
                    break;
                case 3:  // sensor: rings about a centre
                    on = (r2 <= 28 * 28 && r2 >= 24 * 24) || (r2 <= 16 * 16 && r2 >= 12 * 12) || r2 <= 16;
                    break;
                default:  // weapon: a cross hair
                    on = (std::abs(dx) <= 2 && std::abs(dy) >= 6) ||
                         (std::abs(dy) <= 2 && std::abs(dx) >= 6) || (r2 <= 24 * 24 && r2 >= 20 * 20);
                    break;
            }
            return on ? 0xFFFFFFFFu : 0u;
        });
    // A step each: filled, hollow.
    for (int hollow = 0; hollow < 2 && ok; ++hollow)
        ok = WriteTga(dir + (hollow ? "/step_unlit.tga" : "/step_lit.tga"), 16, 32,
                      [hollow](int u, int v) -> uint32_t {
                          const bool inside = u >= 1 && u <= 14 && v >= 4 && v <= 27;
                          const bool edge = u <= 2 || u >= 13 || v <= 5 || v >= 26;
                          return inside && (!hollow || edge) ? 0xFFFFFFFFu : 0u;
                      });
    return ok;
}

// The control panel's energy triangle (a frame per cell: the outline with
// the cell lit; and a highlight ring per cell) and the map radar's icons.
bool WriteControlPanelArt(const std::string& dir) {
    // The cells' centres in a 128 x 128 frame: none, the centre, the three
    // edges (engines-shields, engines-weapons, shields-weapons), the three
    // corners (shields, weapons, engines).
    static const int kCells[8][2] = {{-99, -99}, {64, 72},  {36, 56},   {92, 56},
                                     {64, 104},  {12, 104}, {116, 104}, {64, 12}};
    auto onEdge = [](int x, int y) {
        // The triangle (64, 12), (12, 104), (116, 104), two texels wide.
        const double e1 = (x - 64) * 92.0 + (y - 12) * 52.0;  // left edge normal
        const double l1 = std::sqrt(92.0 * 92.0 + 52.0 * 52.0);
        const double e2 = -(x - 64) * 92.0 + (y - 12) * 52.0;
        const double d1 = std::abs(e1) / l1, d2 = std::abs(e2) / l1;
        const bool inY = y >= 10 && y <= 106;
        return inY && (d1 <= 1.2 || d2 <= 1.2 || (y >= 103 && y <= 105 && x >= 12 && x <= 116));
    };
    bool ok = WriteTga(dir + "/gui_energy_cells.tga", 1024, 128, [&](int px, int y) -> uint32_t {
        const int frame = px / 128, x = px % 128;
        const int dx = x - kCells[frame][0], dy = y - kCells[frame][1];
        if (dx * dx + dy * dy <= 81) return 0xFFFFD060u;
        for (int c = 1; c < 8; ++c) {
            const int ex = x - kCells[c][0], ey = y - kCells[c][1];
            if (ex * ex + ey * ey <= 16) return 0xFF406070u;
        }
        return onEdge(x, y) ? 0xFF70A0B0u : 0u;
    });
    ok = ok && WriteTga(dir + "/gui_energy_highlight.tga", 1024, 128, [&](int px, int y) -> uint32_t {
             const int frame = px / 128, x = px % 128;
             const int dx = x - kCells[frame][0], dy = y - kCells[frame][1];
             const int r2 = dx * dx + dy * dy;
             return r2 <= 144 && r2 >= 100 ? 0xFFFFFFFFu : 0u;
         });
    ok = ok && WriteTga(dir + "/map_icons.tga", 64, 32, [](int x, int y) -> uint32_t {
             const int u = x % 32, dx = u * 2 - 31, dy = y * 2 - 31, r2 = dx * dx + dy * dy;
             if (x < 32) return r2 <= 29 * 29 ? 0xFF8CB4DCu : 0u;  // a planet's disc
             // A starbase: a square ring about a dot.
             const bool ring =
                 (u >= 6 && u <= 25 && y >= 6 && y <= 25) && (u <= 9 || u >= 22 || y <= 9 || y >= 22);
             return ring || r2 <= 16 ? 0xFFFFFFFFu : 0u;
         });
    // The team overlay behind a held planet's icon: a ring, tinted.
    ok = ok && WriteTga(dir + "/map_team_overlay.tga", 32, 32, [](int x, int y) -> uint32_t {
             const int dx = x * 2 - 31, dy = y * 2 - 31, r2 = dx * dx + dy * dy;
             return r2 <= 31 * 31 && r2 >= 24 * 24 ? 0xFFFFFFFFu : 0u;
         });
    return ok;
}

// The choosing widgets' art in one 352 x 96 sheet. Top row: the scroll
// list's left and right caps (an arrow on a framed face), its background
// (64 wide), the scroll thumb's top, middle and bottom (the vertical
// artwork; the horizontal bar turns it) and the bars' track. Middle row: the
// discrete slider's lit and unlit bars (16 wide), its decrease and increase
// buttons (minus, plus), its background and the pull-down's item (64 wide
// each). Bottom row: the game slot's eleven status icons.
bool WriteWidgetArt(const std::string& dir) {
    auto face = [](int u, int v, int w, int h, uint32_t fill) -> uint32_t {
        if (u == 0 || v == 0 || u == w - 1 || v == h - 1) return 0xFFA8B8D8u;
        const double shade = 1.0 - 0.35 * v / double(h - 1);
        auto c = [shade](uint32_t x) { return uint32_t(std::lround(std::fmin(255.0, x * shade))); };
        return 0xFF000000u | c(fill >> 16 & 0xFF) << 16 | c(fill >> 8 & 0xFF) << 8 | c(fill & 0xFF);
    };
    // The icons: a glyph each on clear, in its own colour.
    auto icon = [](int glyph, int u, int v) -> uint32_t {
        const double x = (u - 15.5) / 12.0, y = (v - 15.5) / 12.0;
        const double ax = std::fabs(x), ay = std::fabs(y), r = std::hypot(x, y);
        switch (glyph) {
            case 0:  // observer: an eye
                return (std::fabs(std::hypot(x, y * 2.2) - 0.85) < 0.14 || r < 0.28) ? 0xFFE0E8FFu : 0u;
            case 1:  // voice: a microphone on its stand
                return (std::hypot(x, std::fmax(0.0, ay - 0.25) * 1.0) < 0.3 && y < 0.3) ||
                               (std::fabs(std::hypot(x, y + 0.1) - 0.55) < 0.1 && y > 0.0) ||
                               (ax < 0.08 && y > 0.6 && y < 0.9)
                           ? 0xFF80FFC0u
                           : 0u;
            case 2:  // closed: a barred disc
                return (std::fabs(r - 0.8) < 0.14 || (ay < 0.16 && ax < 0.7)) && r < 0.95 ? 0xFFFF5040u : 0u;
            case 3:  // password: a lock
                return ((ax < 0.6 && y > -0.1 && y < 0.8) ||
                        (std::fabs(std::hypot(x, y + 0.1) - 0.42) < 0.12 && y < -0.1))
                           ? 0xFFFFD040u
                           : 0u;
            case 4:  // launched: an arrow rising
                return ((ax < 0.7 * (y + 0.8) / 0.9 && y < 0.1 && y > -0.8) ||
                        (ax < 0.2 && y >= 0.1 && y < 0.8))
                           ? 0xFFFF9030u
                           : 0u;
            case 5:  // the ping: good, fair, poor
            case 6:
            case 7: {
                static const uint32_t kPing[3] = {0xFF40E040u, 0xFFF0E040u, 0xFFF04040u};
                return r < 0.6 ? kPing[glyph - 5] : (r < 0.75 ? 0xFF202020u : 0u);
            }
            case 8:  // saved: a disk with its label
                return ax < 0.75 && ay < 0.75 && !(ax < 0.4 && y < -0.2 && y > -0.6) ? 0xFFA0C0FFu : 0u;
            case 9:  // ladder: two rails and three rungs
                return ((std::fabs(ax - 0.5) < 0.1 && ay < 0.85) ||
                        (ax < 0.5 && (std::fabs(y) < 0.08 || std::fabs(ay - 0.5) < 0.08)))
                           ? 0xFFD0D0D0u
                           : 0u;
            default:  // head to head: two arrows meeting
                return (ay < 0.55 * (1.0 - std::fabs(ax - 0.55) / 0.45) && ax > 0.1) ? 0xFFFF80C0u : 0u;
        }
    };
    return WriteTga(dir + "/gui_widgets.tga", 352, 96, [&](int x, int y) -> uint32_t {
        if (y < 32) {
            const int v = y;
            if (x < 64) {
                // A cap: an arrow pointing out of the list on a framed face.
                const int u = x % 32;
                const double ax = (x < 32 ? 31 - u : u) - 10.0, ay = std::fabs(v - 15.5);
                if (ax >= 0.0 && ax <= 11.0 && ay <= 10.0 - ax * 10.0 / 11.0) return 0xFFF0F4FFu;
                return face(u, v, 32, 32, 0x30508Cu);
            }
            if (x < 128) return face(x - 64, v, 64, 32, 0x1C2A48u);
            if (x < 224) {
                // The thumb's parts: a rounded cap, the body, a rounded cap.
                const int part = (x - 128) / 32, u = (x - 128) % 32;
                const double cx = u - 15.5;
                if (std::fabs(cx) > 12.0) return 0u;
                const bool grip = part == 1 && v % 8 < 2 && std::fabs(cx) < 7.0;
                if (part == 0 && v < 12 && std::hypot(cx, 12.0 - v) > 12.0) return 0u;
                if (part == 2 && v > 19 && std::hypot(cx, v - 19.0) > 12.0) return 0u;
                return grip ? 0xFF304060u : 0xFF8CA8DCu;
            }
            // The track: a dark groove with lighter edges.
            const int u = x - 224;
            if (u < 32) return u < 2 || u > 29 ? 0xFF505868u : 0xFF141820u;
            return 0u;
        }
        if (y < 64) {
            const int v = y - 32;
            if (x < 32) {
                // A bar: lit (filled) and unlit (hollow).
                const int u = x % 16;
                const bool inside = u >= 2 && u <= 13 && v >= 3 && v <= 28;
                const bool edge = u <= 3 || u >= 12 || v <= 4 || v >= 27;
                if (x < 16) return inside ? 0xFFFFC850u : 0u;
                return inside && edge ? 0xFF8090A8u : 0u;
            }
            if (x < 96) {
                // The step buttons: a minus and a plus on a framed face.
                const int u = (x - 32) % 32;
                const bool plus = x >= 64;
                const bool bar = (std::abs(v - 15) <= 2 && u >= 8 && u <= 23) ||
                                 (plus && std::abs(u - 15) <= 2 && v >= 8 && v <= 23);
                return bar ? 0xFFF0F4FFu : face(u, v, 32, 32, 0x30508Cu);
            }
            if (x < 160) return face(x - 96, v, 64, 32, 0x101828u);
            if (x < 224) return face(x - 160, v, 64, 32, 0x9098A8u);
            return 0u;
        }
        if (x >= 352) return 0u;
        return icon(x / 32, x % 32, y - 64);
    });
}

// The comms panel's marks: the selection indicator (a flat amber strip),
// the chat and selection toggles' tick, and the stance marker (a small
// triangle in the top left corner).
bool WriteCommsArt(const std::string& dir) {
    bool ok = WriteTga(dir + "/gui_comm_indicator.tga", 8, 8, [](int, int) { return 0xFFE0B040u; });
    ok = ok && WriteTga(dir + "/gui_comm_toggle.tga", 32, 32, [](int x, int y) {
             // Two strokes: down to the bottom third, then up to the top right.
             const double u = (x + 0.5) / 32.0, v = (y + 0.5) / 32.0;
             const bool first = u < 0.45 && std::fabs(v - (0.5 + (u - 0.2))) < 0.08 && u > 0.15;
             const bool second = u >= 0.4 && std::fabs(v - (0.75 - (u - 0.45) * 1.2)) < 0.08 && u < 0.85;
             return first || second ? 0xFF60FF60u : 0u;
         });
    ok = ok && WriteTga(dir + "/gui_comm_marker.tga", 32, 32,
                        [](int x, int y) { return x + y < 12 ? 0xFFFF6040u : 0u; });
    return ok;
}

// The special shots' art, drawn in white and tinted by each shot or
// effect: the chain pulsar's ringed glow, the artillery shell's hard core,
// the nanite swarm's speckled cloud (repeatable noise, fixed seed) and the
// death chant's mark over a chanted ship (three nested chevrons).
bool WriteSpecialShotArt(const std::string& dir) {
    bool ok = WriteTga(dir + "/ord_pulsar.tga", 32, 32, [](int x, int y) {
        const double dx = x - 15.5, dy = y - 15.5, r = std::sqrt(dx * dx + dy * dy) / 16.0;
        const double ring = std::exp(-std::pow((r - 0.7) / 0.08, 2.0));
        const double v = std::fmin(1.0, Falloff(x, y, 32, 3.0) + 0.8 * ring);
        return Grey(v, v);
    });
    ok = ok && WriteTga(dir + "/ord_shell.tga", 16, 16, [](int x, int y) {
             const double v = std::fmin(1.0, 1.6 * Falloff(x, y, 16, 6.0) + 0.3 * Falloff(x, y, 16, 1.0));
             return Grey(v, v);
         });
    ok = ok && WriteTga(dir + "/ord_wvexon.tga", 64, 64, [](int x, int y) {
             uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ 0x5bd1e995u;
             h ^= h >> 13;
             h *= 0x27d4eb2du;
             h ^= h >> 15;
             const double speck = (h & 0xFF) > 200 ? 1.0 : 0.25 * double(h & 0xFF) / 255.0;
             const double v = std::fmin(1.0, speck * Falloff(x, y, 64, 0.7) * 1.5);
             return Grey(v, v);
         });
    ok = ok && WriteTga(dir + "/ord_wdeathchant.tga", 32, 32, [](int x, int y) {
             double v = 0.0;
             for (int k = 0; k < 3; ++k) {
                 const int top = 4 + k * 8, half = std::abs(x * 2 - 31) / 2;
                 if (y - top >= half / 2 && y - top < half / 2 + 3 && half < 14) v = 1.0 - 0.2 * k;
             }
             return Grey(v, v);
         });
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sprite_art <textures folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    // Dust motes and the flicker frames are drawn additively, which ignores
    // alpha: their glow is in the colour too, or they would add flat squares.
    bool ok = WriteTga(dir + "/spacedust.tga", 8, 8, [](int x, int y) {
        const double a = Falloff(x, y, 8, 1.5);
        return Grey(a, a);
    });
    ok = ok && WriteTga(dir + "/runlight.tga", 32, 32, [](int x, int y) {
             const double a = Falloff(x, y, 32, 2.0);
             return Grey(1.0, a);
         });
    for (int frame = 0; frame < 4 && ok; ++frame) {
        const double level = 0.4 + 0.2 * frame;
        ok = WriteTga(dir + "/flicker" + std::to_string(frame) + ".tga", 8, 8, [level](int x, int y) {
            const double a = Falloff(x, y, 8, 1.0);
            return Grey(level * a, a);
        });
    }
    ok = ok && WriteTga(dir + "/decal_base.tga", 16, 16, [](int x, int y) {
             const bool dark = ((x / 4) + (y / 4)) % 2 == 0;
             return Grey(dark ? 0.15 : 0.3, 1.0);
         });
    ok = ok && WriteTga(dir + "/decal_fire.tga", 16, 16, [](int x, int y) {
             const double heat = Falloff(x, y, 16, 1.0);
             const uint32_t r = uint32_t(std::lround(255.0 * std::fmin(1.0, heat * 2.0)));
             const uint32_t g = uint32_t(std::lround(160.0 * heat));
             return uint32_t(std::lround(255.0 * heat)) << 24 | r << 16 | g << 8;
         });
    // Lens flares, drawn additively, so the colour carries the falloff: the
    // flash (a bright core with four rays), a soft disc and a thin ring.
    ok = ok && WriteTga(dir + "/flare_flash.tga", 64, 64, [](int x, int y) {
             const double r = 31.5;
             const double dx = (x - r) / r, dy = (y - r) / r;
             const double d = std::hypot(dx, dy);
             const double core = std::pow(std::fmax(0.0, 1.0 - d), 3.0);
             const double rays = std::fmax(0.0, 1.0 - d) *
                                 (std::exp(-std::fabs(dx) * 24.0) + std::exp(-std::fabs(dy) * 24.0));
             const double v = std::fmin(1.0, core + 0.6 * rays);
             return Grey(v, v);
         });
    ok = ok && WriteTga(dir + "/flare_disc.tga", 32, 32, [](int x, int y) {
             const double v = 0.8 * Falloff(x, y, 32, 0.5);
             return Grey(v, v);
         });
    ok = ok && WriteTga(dir + "/flare_ring.tga", 64, 64, [](int x, int y) {
             const double r = 31.5;
             const double d = std::hypot(x - r, y - r) / (r + 0.5);
             const double band = std::exp(-std::pow((d - 0.8) / 0.08, 2.0));
             const double v = d < 1.0 ? band : 0.0;
             return Grey(v, v);
         });
    // The cursors: 24, 32, 40, 40 and 48 texels for the five resolutions,
    // the in-game one white, the front end's gold.
    const struct {
        const char* suffix;
        int size;
    } kCursorSizes[] = {
        {"_800x600", 24}, {"_1024x768", 32}, {"_1280x960", 40}, {"_1280x1024", 40}, {"_1600x1200", 48}};
    for (const auto& c : kCursorSizes) {
        const int n = c.size;
        ok = ok && WriteTga(dir + "/standard_cursor" + c.suffix + ".tga", n, n,
                            [n](int x, int y) { return Arrow(x, y, n, 0xFFFFFFFFu, 0xFF000000u); });
        ok = ok && WriteTga(dir + "/shell_cursor" + c.suffix + ".tga", n, n,
                            [n](int x, int y) { return Arrow(x, y, n, 0xFFE8C040u, 0xFF402000u); });
    }
    // The main screen's command cursors: an arrow tinted by its command; the
    // "not possible" ones crossed by a red bar. The two 3D pointers are an
    // upward chevron that the game scales and turns.
    const struct {
        const char* name;
        uint32_t fill;
        bool refused;
    } kCommandCursors[] = {
        {"c_select", 0xFFFFFFFFu, false},     {"c_popup", 0xFFC0C0FFu, false},
        {"c_empty", 0x00000000u, false},      {"c_nomove", 0xFF80FF80u, true},
        {"c_attack", 0xFFFF4040u, false},     {"c_noattack", 0xFFFF4040u, true},
        {"c_specweap", 0xFFFF8000u, false},   {"c_nospecweap", 0xFFFF8000u, true},
        {"c_capture", 0xFFFFFF40u, false},    {"c_nocapture", 0xFFFFFF40u, true},
        {"c_move", 0xFF80FF80u, false},       {"c_patrol", 0xFF40C0FFu, false},
        {"c_guard", 0xFF4080FFu, false},      {"c_transport", 0xFFC080FFu, false},
        {"c_notransport", 0xFFC080FFu, true}, {"c_build", 0xFFFFC080u, false},
        {"c_nobuild", 0xFFFFC080u, true},     {"c_wormin", 0xFF80FFFFu, false},
        {"c_warp", 0xFFFFFFC0u, false},
    };
    for (const auto& c : kCursorSizes) {
        const int n = c.size;
        for (const auto& k : kCommandCursors)
            ok = ok && WriteTga(dir + "/" + k.name + c.suffix + ".tga", n, n, [n, &k](int x, int y) {
                     if (k.refused && std::abs(x - (n - 1 - y)) <= n / 12) return 0xFFFF2020u;
                     return k.fill ? Arrow(x, y, n, k.fill, 0xFF000000u) : 0u;
                 });
        for (const char* pointer : {"c_movepointer", "c_wokpointer"}) {
            const uint32_t fill = pointer[2] == 'm' ? 0xFF40FF40u : 0xFF40C0FFu;
            ok = ok && WriteTga(dir + "/" + pointer + c.suffix + ".tga", n, n, [n, fill](int x, int y) {
                     // A chevron: two bars from the top centre down to the sides.
                     const double u = (x + 0.5) / n - 0.5, v = (y + 0.5) / n;
                     const double bar = std::fabs(v - 0.2 - std::fabs(u) * 1.2);
                     return bar < 0.09 && v < 0.85 ? fill : 0u;
                 });
        }
    }
    // The panel background: a dark blue with a lighter one-texel frame; the
    // tooltip background: flat.
    ok = ok && WriteTga(dir + "/gui_panel.tga", 32, 32, [](int x, int y) {
             const bool frame = x == 0 || y == 0 || x == 31 || y == 31;
             return frame ? 0xFF6080C0u : 0xE0182440u;
         });
    ok = ok && WriteTga(dir + "/gui_tooltip.tga", 8, 8, [](int, int) { return 0xFF3B3B96u; });
    // The button's four looks (normal, hovered, pressed, disabled): a face
    // shaded top to bottom inside a one-texel frame.
    const struct {
        const char* name;
        double r, g, b;
    } kButtonLooks[] = {{"norm", 0.25, 0.35, 0.6},
                        {"high", 0.35, 0.5, 0.85},
                        {"sel", 0.85, 0.7, 0.3},
                        {"gray", 0.3, 0.3, 0.3}};
    for (const auto& look : kButtonLooks)
        ok = ok && WriteTga(dir + "/gui_button_" + look.name + ".tga", 64, 32, [&look](int x, int y) {
                 if (x == 0 || y == 0 || x == 63 || y == 31) return 0xFFD0D8E8u;
                 const double shade = 1.0 - 0.4 * y / 31.0;
                 auto c = [shade](double v) {
                     return uint32_t(std::lround(std::fmin(1.0, v * shade) * 255.0));
                 };
                 return 0xFF000000u | c(look.r) << 16 | c(look.g) << 8 | c(look.b);
             });
    // The main menu's backdrop: night blue fading to black, the lit limb of
    // a planet low on the right, and fixed stars from a hash of the texel.
    ok = ok && WriteTga(dir + "/gui_menu_backdrop.tga", 256, 192, [](int x, int y) {
             const double t = y / 191.0;
             double r = 0.02 + 0.04 * (1.0 - t), g = 0.03 + 0.06 * (1.0 - t), b = 0.08 + 0.14 * (1.0 - t);
             const double d = std::hypot(x - 300.0, y - 330.0);
             if (d < 230.0) {
                 const double lit = std::fmax(0.0, 1.0 - (230.0 - d) / 40.0);
                 r = 0.05 + 0.35 * lit, g = 0.07 + 0.45 * lit, b = 0.12 + 0.6 * lit;
             } else if (d < 250.0) {
                 const double glow = (250.0 - d) / 20.0;
                 r += 0.2 * glow, g += 0.3 * glow, b += 0.5 * glow;
             } else {
                 const uint32_t h = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u);
                 if (h % 97u == 0u) r = g = b = 0.5 + 0.5 * double(h % 7u) / 6.0;
             }
             auto c = [](double v) {
                 return uint32_t(std::lround(std::fmin(1.0, std::fmax(0.0, v)) * 255.0));
             };
             return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
         });
    // The campaign page's mission pictures: the first mission's gas giant
    // with its ring, the starter mission's two stations facing each other
    // across a belt; each on the backdrop's night blue.
    const struct {
        const char* name;
        int kind;
    } kMissionPictures[] = {{"pal_m01", 0}, {"kld_mp04_test_map", 1}};
    for (const auto& picture : kMissionPictures)
        ok = ok && WriteTga(dir + "/gui_mission_" + picture.name + ".tga", 128, 96, [&picture](int x, int y) {
                 double r = 0.02, g = 0.04, b = 0.10 + 0.10 * (1.0 - y / 95.0);
                 if (picture.kind == 0) {
                     const double d = std::hypot(x - 64.0, y - 48.0);
                     const double ring = std::fabs(std::hypot((x - 64.0) / 1.0, (y - 48.0) * 3.2) - 52.0);
                     if (d < 28.0) {
                         const double band = 0.5 + 0.5 * std::sin(y * 0.6);
                         r = 0.55 + 0.2 * band, g = 0.40 + 0.15 * band, b = 0.25;
                     } else if (ring < 2.5 && (y > 48 || d > 28.0)) {
                         r = 0.75, g = 0.70, b = 0.60;
                     }
                 } else {
                     const bool left = std::hypot(x - 24.0, y - 60.0) < 9.0;
                     const bool right = std::hypot(x - 104.0, y - 36.0) < 9.0;
                     const uint32_t h = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u);
                     const bool belt = std::fabs((y - 48.0) + 0.3 * (x - 64.0)) < 6.0 && h % 5u == 0u;
                     if (left) r = 0.35, g = 0.6, b = 1.0;
                     if (right) r = 1.0, g = 0.45, b = 0.25;
                     if (belt) r = g = b = 0.45;
                 }
                 auto c = [](double v) {
                     return uint32_t(std::lround(std::fmin(1.0, std::fmax(0.0, v)) * 255.0));
                 };
                 return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
             });
    // A text field's frame; the stencil mask (an opaque disc, clear around
    // it) that masks the icons drawn after it.
    ok = ok && WriteTga(dir + "/gui_field.tga", 32, 16, [](int x, int y) {
             return x == 0 || y == 0 || x == 31 || y == 15 ? 0xFFA0A0A0u : 0xFF202020u;
         });
    ok = ok && WriteTga(dir + "/gui_stencil_mask.tga", 32, 32, [](int x, int y) {
             return std::hypot(x - 15.5, y - 15.5) < 15.0 ? 0xFFFFFFFFu : 0x00000000u;
         });
    // The ship icons ("hi_" and the model's name): a hull outline pointing up
    // in the race's colour.
    const struct {
        const char* name;
        uint32_t colour;
    } kIcons[] = {{"concord_cruiser", 0xFF60A0FFu}, {"skarn_cruiser", 0xFFFF7040u}};
    for (const auto& icon : kIcons)
        ok = ok && WriteTga(dir + "/hi_" + icon.name + ".tga", 32, 32, [&icon](int x, int y) {
                 const double half = 2.0 + 12.0 * y / 31.0;
                 const bool hull = y >= 2 && y <= 29 && std::fabs(x - 15.5) <= half;
                 return hull ? icon.colour : 0x00000000u;
             });
    // The command buttons' and palette categories' icons ("b_" and the
    // button's name), one 32 x 32 glyph each in one row, light on clear.
    ok = ok && WriteTga(dir + "/gui_command_icons.tga", 32 * 18, 32, [](int px, int py) {
             const int glyph = px / 32;
             const double x = (px % 32 - 15.5) / 12.0, y = (py - 15.5) / 12.0;
             const double ax = std::fabs(x), ay = std::fabs(y), r = std::hypot(x, y);
             bool on = false;
             switch (glyph) {
                 case 0:
                     on = ax < 0.7 && ay < 0.7;
                     break;  // stop
                 case 1:
                     on = x > -0.7 && ay < 0.7 * (0.7 - x) / 1.4 + 0.1;
                     break;  // move
                 case 2:
                     on = std::fabs(std::fabs(x - 0.1) - ay - 0.3) < 0.18 && ax < 0.9;
                     break;  // warp
                 case 3:
                     on = std::fabs(ax - ay) < 0.18 && r < 1.0;
                     break;  // attack
                 case 4:
                     on = std::fabs(r - 0.7) < 0.14 || r < 0.25;
                     break;  // follow
                 case 5:
                     on = std::fabs(r - 0.75) < 0.18 && y < 0.4;
                     break;  // guard
                 case 6:
                     on = ax < 0.8 && (std::fabs(y - 0.4) < 0.14 || std::fabs(y + 0.4) < 0.14);
                     break;
                 case 7:
                     on = (ax > 0.55 && ax < 0.8 && ay < 0.8) || (y > 0.55 && y < 0.8 && ax < 0.8);
                     break;
                 case 8:
                     on = std::hypot(x, y + 0.5) < 0.25 || std::hypot(x - 0.5, y - 0.4) < 0.25 ||
                          std::hypot(x + 0.5, y - 0.4) < 0.25;
                     break;  // formation
                 case 9:
                     on = ax + ay < 0.8;
                     break;  // tactics
                 case 10:
                     on = (ax < 0.15 && ay < 0.8) || (ay < 0.15 && ax < 0.8);
                     break;  // autonomy
                 case 11:
                     on = x < 0.7 && ay < 0.7 * (x + 0.7) / 1.4 + 0.1;
                     break;  // back
                 case 12:
                     on = ax < 0.8 && (ay < 0.1 || std::fabs(ay - 0.5) < 0.1);
                     break;  // order
                 case 13:
                     on = (ay < 0.8 && ax < 0.14) || (y < -0.55 && y > -0.8 && ax < 0.8);
                     break;
                 case 14:
                     on = std::fabs(r - 0.45) < 0.12 || (x > 0.3 && y > 0.3 && std::fabs(x - y) < 0.15);
                     break;  // research
                 case 15:
                     on = ay < 0.8 && (std::fabs(x - 0.4) < 0.14 || std::fabs(x + 0.4) < 0.14);
                     break;
                 case 16:
                     on = std::fabs(ax + ay - 0.7) < 0.12;
                     break;  // tactics menu
                 default:
                     on = std::fabs(ax - ay) < 0.1 && r < 0.9;
                     break;  // close
             }
             return on ? 0xFFE8F0FFu : 0x00000000u;
         });
    // The star field's sprite stars: nine glows in a row (a bright core, a
    // soft halo), each with its own tint.
    ok = ok && WriteTga(dir + "/starsprites.tga", 288, 32, [](int x, int y) {
             static const double tint[9][3] = {{0.85, 0.9, 1.0}, {1.0, 0.95, 0.85}, {1.0, 0.85, 0.7},
                                               {0.8, 0.85, 1.0}, {1.0, 1.0, 1.0},   {1.0, 0.75, 0.6},
                                               {0.9, 0.95, 1.0}, {1.0, 0.9, 0.8},   {1.0, 0.97, 0.9}};
             const int star = x / 32;
             const double core = Falloff(x % 32, y, 32, 6.0), halo = Falloff(x % 32, y, 32, 2.0);
             const double v = std::fmin(1.0, core + 0.5 * halo);
             auto c = [v](double t) { return uint32_t(std::lround(std::fmin(1.0, v * t) * 255.0)); };
             return c(1.0) << 24 | c(tint[star][0]) << 16 | c(tint[star][1]) << 8 | c(tint[star][2]);
         });
    // The warp flash (a white burst, tinted when drawn), the star glow over
    // it, the compass's ring, the repair sprite (a bright bar across a
    // faint plate) and the build marks: a footprint grid, and a green, a red
    // and a blue ring for valid, invalid and planet builds.
    ok = ok && WriteTga(dir + "/warp_sprite.tga", 64, 64, [](int x, int y) {
             const double v = std::fmin(1.0, Falloff(x, y, 64, 2.0) + 0.5 * Falloff(x, y, 64, 8.0));
             return Grey(v, v);
         });
    ok = ok && WriteTga(dir + "/x_light_star.tga", 64, 64, [](int x, int y) {
             const double r = 31.5, dx = std::fabs(x - r) / r, dy = std::fabs(y - r) / r;
             const double cross =
                 std::fmax(0.0, 1.0 - std::hypot(dx, dy)) * (std::exp(-dx * 20.0) + std::exp(-dy * 20.0));
             const double v = std::fmin(1.0, Falloff(x, y, 64, 4.0) + cross);
             return Grey(v, v);
         });
    auto ring = [](int x, int y, int n, double width) {
        const double r = (n - 1) * 0.5;
        const double d = std::hypot(x - r, y - r) / (r + 0.5);
        return std::exp(-std::pow((d - 0.9) / width, 2.0));
    };
    ok = ok && WriteTga(dir + "/nav_circle.tga", 64, 64, [&](int x, int y) {
             const double v = ring(x, y, 64, 0.04);
             return Grey(0.7, v);
         });
    ok = ok && WriteTga(dir + "/repair_sprite.tga", 32, 32, [](int, int y) {
             const double bar = std::exp(-std::pow((y - 15.5) / 3.0, 2.0));
             return Grey(0.6 + 0.4 * bar, 0.25 + 0.75 * bar);
         });
    ok = ok && WriteTga(dir + "/footprint.tga", 32, 32, [](int x, int y) {
             const bool line = x % 8 == 0 || y % 8 == 0 || x == 31 || y == 31;
             return line ? 0xC0FFFFFFu : 0x20FFFFFFu;
         });
    const struct {
        const char* name;
        uint32_t rgb;
    } kBuildRings[] = {{"valid_build", 0x40FF40u}, {"invalid_build", 0xFF4040u}, {"planet_build", 0x4080FFu}};
    for (const auto& b : kBuildRings)
        ok = ok && WriteTga(dir + "/" + b.name + ".tga", 64, 64, [&](int x, int y) {
                 const uint32_t a = uint32_t(std::lround(ring(x, y, 64, 0.06) * 255.0));
                 return a << 24 | b.rgb;
             });
    // Ordnance, drawn additively in white and tinted by each shot's colour:
    // the beam strip (along the texture's rows: bright on its middle line,
    // fading to the sides),
    // the beam's hardpoint flare, the pulse bolt (a strip with a hot head)
    // and the torpedo's glow.
    ok = ok && WriteTga(dir + "/ord_beam.tga", 64, 16, [](int, int y) {
             const double d = std::fabs(y - 7.5) / 8.0;
             const double v = std::pow(std::fmax(0.0, 1.0 - d), 2.0);
             return Grey(v, v);
         });
    ok = ok && WriteTga(dir + "/ord_vflare.tga", 32, 32, [](int x, int y) {
             const double v = std::fmin(1.0, Falloff(x, y, 32, 3.0) + 0.4 * Falloff(x, y, 32, 1.0));
             return Grey(v, v);
         });
    ok = ok && WriteTga(dir + "/ord_bolt.tga", 64, 16, [](int x, int y) {
             const double across = std::pow(std::fmax(0.0, 1.0 - std::fabs(y - 7.5) / 8.0), 2.0);
             const double along = 0.35 + 0.65 * std::exp(-x / 12.0);
             const double v = across * along;
             return Grey(v, v);
         });
    ok = ok && WriteTga(dir + "/ord_torpedo.tga", 32, 32, [](int x, int y) {
             const double v = std::fmin(1.0, Falloff(x, y, 32, 4.0) + 0.6 * Falloff(x, y, 32, 1.5));
             return Grey(v, v);
         });
    // The battle view's overlays in one 128 x 64 sheet: the selection
    // bracket's nine 8-texel tiles (corners and edges; the centre clear),
    // the selection circle and billboard, the shield and hull bars, the crew
    // dot and the group number's plate. Then the HUD's reticle (four
    // corners), the tracker's pointer (an arrow to the right) and the frame.
    ok = ok && WriteTga(dir + "/gui_hud.tga", 128, 32, [&](int x, int y) -> uint32_t {
             if (y < 24 && x < 24) {
                 const int row = y / 8, column = x / 8, u = x % 8, v = y % 8;
                 const bool top = row == 0 && v < 2, bottom = row == 2 && v > 5;
                 const bool left = column == 0 && u < 2, right = column == 2 && u > 5;
                 const bool edge = (row != 1 && (top || bottom)) || (column != 1 && (left || right));
                 return edge && !(row == 1 && column == 1) ? 0xFFFFFFFFu : 0u;
             }
             if (y < 32 && x >= 32 && x < 64) return Grey(1.0, ring(x - 32, y, 32, 0.08));
             if (y < 32 && x >= 64 && x < 96) return Grey(1.0, 0.6 * Falloff(x - 64, y, 32, 1.0));
             if (y < 4 && x >= 96 && x < 112) return 0xFF3080FFu;
             if (y >= 4 && y < 8 && x >= 96 && x < 112) return 0xFF40FF40u;
             if (y < 4 && x >= 112 && x < 116) return 0xFFFFFFFFu;
             if (y >= 8 && y < 16 && x >= 112 && x < 120) return 0xFFFFFFFFu;
             return 0u;
         });
    ok = ok && WriteTga(dir + "/hud_reticle.tga", 32, 32, [](int u, int v) {
             const bool corner = (u < 10 || u > 21) && (v < 10 || v > 21);
             const bool line = u < 2 || u > 29 || v < 2 || v > 29;
             return corner && line ? 0xFFFFFFFFu : 0u;
         });
    ok = ok && WriteTga(dir + "/hud_pointer.tga", 32, 32, [](int u, int v) {
             const int half = (u * 12) / 31;
             return std::abs(v - 16) <= 12 - half ? 0xFFFFFFFFu : 0u;
         });
    ok = ok && WriteTga(dir + "/hud_frame.tga", 32, 32, [](int u, int v) {
             return u < 1 || u > 30 || v < 1 || v > 30 ? 0xFFC0C0C0u : 0x40000000u;
         });
    // The HUD's gauges, radar and map: a solid block (bars and gauges), a
    // ring (the radar's edge), a disc (blips), a ship chevron pointing up,
    // a dashed stroke (a waypoint's line, repeated along it), a diamond
    // (the waypoint) and a frame (the minimap's border and camera region).
    ok = ok && WriteTga(dir + "/gui_hud_gauges.tga", 64, 64, [&](int x, int y) -> uint32_t {
             if (x < 16 && y < 16) return 0xFFFFFFFFu;
             if (x >= 16 && x < 48 && y < 32) return Grey(1.0, ring(x - 16, y, 32, 0.06));
             if (x >= 48 && y < 16) return Falloff(x - 48, y, 16, 0.2) > 0.05 ? 0xFFFFFFFFu : 0u;
             if (x < 16 && y >= 16 && y < 32) {
                 const int u = x, v = y - 16;
                 const bool body =
                     std::abs(u * 2 - 15) <= v && v < 15 && !(v > 10 && std::abs(u * 2 - 15) < 4);
                 return body ? 0xFFFFFFFFu : 0u;
             }
             if (x >= 48 && y >= 16 && y < 32)
                 return (x >= 54 && x < 58 && (y - 16) % 8 < 5) ? 0xFFFFFFFFu : 0u;
             if (x < 32 && y >= 32) {
                 const int u = x, v = y - 32;
                 return u < 1 || u > 30 || v < 1 || v > 30 ? 0xFFFFFFFFu : 0u;
             }
             if (x >= 32 && x < 48 && y >= 32 && y < 48) {
                 const int d = std::abs(x - 32 - 7) + std::abs(y - 32 - 7);
                 return d <= 7 && d >= 5 ? 0xFFFFFFFFu : 0u;
             }
             return 0u;
         });
    ok = ok && WriteSystemIconArt(dir);
    ok = ok && WriteControlPanelArt(dir);
    ok = ok && WriteWidgetArt(dir);
    ok = ok && WriteCommsArt(dir);
    ok = ok && WriteSpecialShotArt(dir);
    ok = ok && shellart::WriteShellBitmaps(dir);
    return ok ? 0 : 1;
}
