// The old-style screens' pictures: the Windows bitmap reader (1, 8, 24 and
// 32 bits per pixel), the cache that lets every widget of one file share one
// texture, and the ShellBitmap widget. Magenta (255, 0, 255) becomes
// transparent when a picture is uploaded.
// Threads: main thread only.
// State: presentation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/ShellScreen.h"

class Quarn3D_Texture;

// The info header of a stored image (40 bytes in the file).
struct ShellDibHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 2834;
    int32_t yPelsPerMeter = 2834;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

// A read image: rows bottom-up, each padded to a multiple of 4 bytes. An
// 8-bit file is stored as 24 bits; a 1-bit one keeps its two colours.
struct ShellDib {
    ShellDibHeader header;
    // The palette indices the header is followed by: 0 and 1 for 1 bit,
    // 0 .. 255 for 24 and 32 bits.
    std::vector<uint16_t> paletteIndices;
    // A 1-bit file's two colours (blue, green, red, reserved).
    uint8_t colours[8] = {};
    std::vector<uint8_t> pixels;

    static size_t RowBytes(int32_t width, int bitCount) {
        return ((size_t(width) * size_t(bitCount) + 31) / 32) * 4;
    }
    size_t RowBytes() const { return RowBytes(header.width, header.bitCount); }
};

enum class ShellBitmapRead { Ok, ReadError, IllegalBpp };

// Largest side the reader takes: no picture of the screens comes near it,
// and sizes stay far from overflow.
constexpr int32_t kShellBitmapMaxSide = 16384;

// Reads a Windows bitmap held in memory (14-byte file header, 40-byte info
// header; the file header's data offset is not used). Nothing is written to
// out unless the result is Ok.
ShellBitmapRead ReadShellDib(const uint8_t* data, size_t size, ShellDib& out);
// The 16 x 16 black 24-bit picture a read error leaves.
void MakeShellPlaceholderDib(ShellDib& out);
// Reads the file (the data file system, then the disk); on any failure logs
// the warning and gives the placeholder. False on a read error.
bool LoadShellDib(const char* path, ShellDib& out);
// The picture as 0xAARRGGBB rows from the top; magenta is transparent black.
std::vector<uint32_t> ShellDibToArgb(const ShellDib& dib, bool magentaClear = true);

// A picture on the device: its pixels kept in memory, so that the texture
// comes back after the device or the texture list let it go.
class ShellPicture {
public:
    ShellPicture(int width, int height, std::vector<uint32_t> argb, const char* name);
    ~ShellPicture();
    ShellPicture(const ShellPicture&) = delete;
    ShellPicture& operator=(const ShellPicture&) = delete;

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    const std::vector<uint32_t>& GetPixels() const { return m_argb; }
    void SetPixels(std::vector<uint32_t> argb);
    // Made on first use; null without a device.
    Quarn3D_Texture* GetTexture();
    // The texture went with the engine's texture list.
    void ForgetTexture() { m_texture = nullptr; }

private:
    int m_width;
    int m_height;
    std::vector<uint32_t> m_argb;
    std::string m_name;
    Quarn3D_Texture* m_texture = nullptr;
};

// Draws the picture at (x, y) in screen units (800 x 600), stretched to
// width x height (the picture's own size when 0).
void DrawShellPicture(ShellDc& dc, ShellPicture* picture, int x, int y, int width = 0, int height = 0,
                      bool blend = true);

// The sprite the pictures are drawn with goes (the last dialog ended).
void ReleaseShellPictureSprite();

// A cached picture of one file.
struct ShellCachedBitmap {
    std::string path;
    ShellPicture* picture = nullptr;
    int32_t references = 0;
};
// The entry of the path with one more reference, or a new entry read from
// the file (dib, when given, is the file already read); none for no path.
ShellCachedBitmap* GetCachedBitmap(const char* path, const ShellDib* dib = nullptr);
// One reference less; at 0 the entry and its picture go.
void ReleaseCachedBitmap(ShellCachedBitmap* entry);
// Entries in the cache (tests).
int32_t GetCachedBitmapCount();

// A picture widget: the file at a position, drawn with magenta transparent.
class ShellBitmap : public Shell::Widget {
public:
    ShellBitmap(const char* path, int x, int y);
    struct Style {
        const char* path = nullptr;
        int x = 0;
        int y = 0;
    };
    ShellBitmap(plat::WindowHandle owner, const Style& style);
    ~ShellBitmap() override;

    bool Draw(ShellDc& dc) override;
    // The whole image at (left, top) without transparency.
    void DrawDib(ShellDc& dc);

    const ShellDib& GetDib() const { return m_dib; }
    bool WasReadError() const { return m_readError; }
    ShellCachedBitmap* GetCached() const { return m_cached; }
    // Replaces the cached picture with one of its own (made by the caller).
    void SetOwnPicture(ShellPicture* picture);
    ShellPicture* GetPicture() const;
    // The stored image as a picture without transparency (the background).
    ShellPicture* GetDibPicture();

    int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;

private:
    void Read(const char* path, int x, int y);

    ShellDib m_dib;
    bool m_readError = false;
    ShellCachedBitmap* m_cached = nullptr;
    ShellPicture* m_own = nullptr;
    ShellPicture* m_dibPicture = nullptr;
};
