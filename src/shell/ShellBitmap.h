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

#include "shell/ShellBitmapReader.h"
#include "shell/ShellScreen.h"

class Quarn3D_Texture;

// Reads the file (the data file system, then the disk); on any failure logs
// the warning and gives the placeholder. False on a read error.
bool LoadShellDib(const char* path, ShellDib& out);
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
