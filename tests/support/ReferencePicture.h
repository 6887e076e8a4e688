// Pictures read back from the device compared with committed references:
// run-length 24-bit TGA files, at most 0.5 % of the pixels off by more than
// 8 in a channel. PALISADE_UPDATE_REFERENCES=1 rewrites the reference from
// the run (the test is then skipped) for review.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/PlatGfx.h"
#include "platform/PlatImage.h"

namespace refpicture {

// Reads a device's back buffer into memory and judges it against a committed file by counting the
// pixels that differ, so small drawing differences pass. There are two paths. The TGA one keeps
// pixels as packed words, decodes the reference and compares through CountOff. The PPM one
// flattens the same read-back to RGB bytes and compares through DifferingPixels. Both look at the
// update variable before they open the reference, so a rewriting run compares nothing.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows from the top
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// The device's back buffer.
inline Picture ReadBackBuffer(plat::gfx::Device* device, int width, int height) {
    // Starts at full size and black, so a missing device, buffer or lock still gives a picture the
    // comparison can index.
    Picture p{width, height, std::vector<uint32_t>(size_t(width) * size_t(height), 0)};
    plat::gfx::Surface* back = nullptr;
    if (!device || device->GetBackBuffer(0, 0, &back) != plat::gfx::S_OK || !back) return p;
    plat::gfx::LockedRect r;
    if (back->LockRect(&r, nullptr, 0) == plat::gfx::S_OK) {
        // Rows are found by the byte pitch, which may exceed width * 4. The mask clears the top
        // byte, so alpha neither counts as a difference nor breaks a run.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                p.pixels[size_t(y) * size_t(width) + size_t(x)] =
                    reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(r.bits) + y * r.pitch)[x] &
                    0x00FFFFFFu;
        back->UnlockRect();
    }
    // Reached whether or not the lock succeeded, so the surface is released on both ways out.
    back->Release();
    return p;
}

inline std::string EncodeTga(const Picture& p) {
    std::string out(18, '\0');
    // Type 10 is run-length true colour; the header bytes left at zero mean no identifier and no
    // colour map.
    out[2] = 10;
    // Low byte first: a width of 640 (0x280) is stored as 0x80, 0x02, so each side must fit 16
    // bits.
    out[12] = char(p.width & 0xFF), out[13] = char(p.width >> 8);
    out[14] = char(p.height & 0xFF), out[15] = char(p.height >> 8);
    out[16] = 24;
    // Sets the top-left origin bit, matching rows that are stored from the top.
    out[17] = 0x20;
    auto pixel = [&](uint32_t c) {
        out += char(c & 0xFF);
        out += char((c >> 8) & 0xFF);
        out += char((c >> 16) & 0xFF);
    };
    // Packets are built within one row and never run over into the next.
    for (int y = 0; y < p.height; ++y) {
        const uint32_t* row = &p.pixels[size_t(y) * size_t(p.width)];
        for (int x = 0; x < p.width;) {
            int run = 1;
            while (x + run < p.width && run < 128 && row[x + run] == row[x]) ++run;
            if (run > 1) {
                // High bit set, length less one: five equal pixels give 0x84, and the cap of 128
                // gives 0xFF.
                out += char(0x80 | (run - 1));
                pixel(row[x]);
                x += run;
                continue;
            }
            // A raw packet stops before a pixel that equals its right neighbour, leaving it to a
            // run: A B C C C becomes raw 2, then run 3. The row's last pixel has no neighbour and
            // joins the raw packet.
            int raw = 1;
            while (x + raw < p.width && raw < 128 &&
                   (x + raw + 1 >= p.width || row[x + raw] != row[x + raw + 1]))
                ++raw;
            out += char(raw - 1);
            for (int k = 0; k < raw; ++k) pixel(row[x + k]);
            x += raw;
        }
    }
    return out;
}

// Returns false with out untouched when the reader refuses the bytes or gives no level.
inline bool DecodeTga(const std::string& bytes, Picture* out) {
    plat::image::Image image;
    std::string error;
    if (!plat::image::ReadImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image,
                                &error) ||
        image.levels.empty())
        return false;
    const plat::image::Level& l = image.levels[0];
    out->width = int(l.width);
    out->height = int(l.height);
    out->pixels.assign(size_t(l.width) * size_t(l.height), 0);
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x) {
            const uint8_t* row = l.bytes.data() + size_t(y) * l.pitch;
            // Three-byte pixels lie blue, green, red and are packed to 0x00RRGGBB; other formats
            // are read as 32-bit words.
            uint32_t c = 0;
            if (image.format == plat::gfx::FMT_R8G8B8)
                c = uint32_t(row[x * 3]) | uint32_t(row[x * 3 + 1]) << 8 | uint32_t(row[x * 3 + 2]) << 16;
            else
                c = reinterpret_cast<const uint32_t*>(row)[x] & 0x00FFFFFFu;
            out->pixels[size_t(y) * size_t(l.width) + size_t(x)] = c;
        }
    return true;
}

// Pixels with a channel off by more than 8.
inline int CountOff(const Picture& a, const Picture& b) {
    // A wrong size counts the whole picture: 640x480 gives 307200 off, against a limit of 1536 at
    // the default share.
    if (a.width != b.width || a.height != b.height) return a.width * a.height;
    int off = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            // Subtracted as signed ints, so a darker pixel gives a negative number instead of
            // wrapping.
            const int d = int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF);
            if (d > 8 || d < -8) {
                ++off;
                // One bad channel is enough; going on would count the pixel up to three times.
                break;
            }
        }
    return off;
}

// At most one pixel in `share` off (200: half a percent).
inline void ExpectLikeReference(const Picture& p, const std::string& path, int share = 200) {
    if (const char* update = std::getenv("PALISADE_UPDATE_REFERENCES"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << EncodeTga(p);
        // Returns from this helper only; the calling test's body goes on after it.
        GTEST_SKIP() << "reference rewritten: " << path;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    Picture reference;
    ASSERT_TRUE(DecodeTga(bytes.str(), &reference)) << path;
    const int off = CountOff(p, reference);
    // Integer division: with the default share, a picture of fewer than 200 pixels may have none
    // off.
    EXPECT_LE(off, p.width * p.height / share) << path << ": " << off << " pixels off";
    // PALISADE_FAILED_PICTURES names a folder that takes what a failing
    // comparison drew, under the reference's name.
    if (const char* dir = std::getenv("PALISADE_FAILED_PICTURES");
        dir && *dir && off > p.width * p.height / share) {
        const size_t slash = path.find_last_of('/');
        std::ofstream(std::string(dir) + "/" + (slash == std::string::npos ? path : path.substr(slash + 1)),
                      std::ios::binary)
            << EncodeTga(p);
    }
}

// The older PPM references of the damage pictures: RGB rows, compared more
// loosely (at most 1 % of the pixels off by more than 40 in a channel).
inline std::vector<uint8_t> ReadBack(plat::gfx::Device* device, int width, int height) {
    const Picture p = ReadBackBuffer(device, width, height);
    std::vector<uint8_t> rgb;
    rgb.reserve(p.pixels.size() * 3);
    for (uint32_t c : p.pixels) {
        rgb.push_back(uint8_t(c >> 16));
        rgb.push_back(uint8_t(c >> 8));
        rgb.push_back(uint8_t(c));
    }
    return rgb;
}

// An empty vector stands for each refusal: a wrong header, another size or too few bytes.
inline std::vector<uint8_t> ReadPpm(const std::string& path, int width, int height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Skips the single whitespace byte after the header; otherwise the pixel data would be read
    // one byte late.
    in.get();
    if (magic != "P6" || w != width || h != height || max != 255) return {};
    std::vector<uint8_t> rgb(size_t(w * h * 3));
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    return in ? rgb : std::vector<uint8_t>{};
}

// Pixels whose largest channel difference is above 40.
inline int DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int n = 0;
    // Compares just the triples both buffers hold; the reference's length was settled in ReadPpm.
    for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3) {
        int d = 0;
        for (size_t k = 0; k < 3; ++k) d = std::max(d, std::abs(int(a[i + k]) - int(b[i + k])));
        n += d > 40 ? 1 : 0;
    }
    return n;
}

inline void ExpectMatchesReference(const std::string& path, const std::vector<uint8_t>& rgb, int width,
                                   int height) {
    // Unlike ExpectLikeReference, a rewriting run returns without marking the test skipped.
    if (const char* write = std::getenv("PALISADE_UPDATE_REFERENCES"); write && std::string(write) == "1") {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
        return;
    }
    const std::vector<uint8_t> reference = ReadPpm(path, width, height);
    ASSERT_FALSE(reference.empty()) << path;
    EXPECT_LE(DifferingPixels(reference, rgb), width * height / 100) << path;
}

}  // namespace refpicture
