/*
 * Reads bitmap files, turns them into 32-bit pictures and draws them through one shared sprite. A
 * file is read into a ShellDib, converted to ARGB pixels and held by a ShellPicture, which makes
 * its texture on first use; the loader copies the pixels over when the engine loads that texture.
 * Pictures read by path are shared through a reference-counted cache, so each GetCachedBitmap that
 * returns an entry needs one ReleaseCachedBitmap. Picture and texture point at each other, and
 * whichever is destroyed first has to clear the other's pointer. The cache and the sprite are
 * file-wide state with no lock of their own.
 */
#include "shell/ShellBitmap.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_Texture.h"
#include "scene/Quarn3D_Database.h"

namespace {

constexpr char kReadErrorText[] = "Vantrell: Corvane (ShellBitmap Class) Bitmap Read Error!\n";
constexpr char kIllegalBppText[] = "Vantrell: Corvane (s_ReadShellBitmap) illegal bpp Error!\n";

// The textures of the pictures: their pixels come from the picture, so the
// engine may drop and remake them as it likes.
class ShellTexture;
// Keeps no state of its own: one instance serves every ShellTexture and finds the pixels through
// the texture's owner.
class ShellTextureLoader : public Quarn3D_TextureLoader {
public:
    void Load(Quarn3D_Texture* texture) override;
};
ShellTextureLoader s_loader;

class ShellTexture : public Quarn3D_Texture {
public:
    ShellTexture(ShellPicture* owner, const char* name, int width, int height)
        : Quarn3D_Texture(&s_loader, nullptr, name, width, height, kA8R8G8B8, 1), m_owner(owner) {
        m_group = 8;
        m_addressU = m_addressV = 3;  // clamp
    }
    // The engine's shutdown deletes every texture: the picture forgets it.
    ~ShellTexture() override {
        if (m_owner) m_owner->ForgetTexture();
    }
    // Not owned. Null once the picture is being destroyed, which keeps the texture's destructor
    // from calling back into it.
    ShellPicture* m_owner;
};

void ShellTextureLoader::Load(Quarn3D_Texture* texture) {
    auto* own = static_cast<ShellTexture*>(texture);
    Quarn3D_DeviceTexture* dt = texture ? texture->m_deviceTexture : nullptr;
    if (!own || !own->m_owner || !dt || !dt->m_texture) return;
    // The rows are copied as raw 4-byte pixels without conversion, so another format is left
    // unfilled.
    if (dt->m_texture->GetFormat() != plat::gfx::FMT_A8R8G8B8) return;
    int pitch = 0;
    auto* bits = static_cast<uint8_t*>(dt->Lock(&pitch, nullptr, 0));
    if (!bits) return;
    const ShellPicture& picture = *own->m_owner;
    // The device texture may differ in size from the picture, so only the common area is copied: a
    // 300x200 picture in a 256x256 texture gives 256x200.
    const int w = std::min(int(dt->m_texture->Width()), picture.GetWidth());
    const int h = std::min(int(dt->m_texture->Height()), picture.GetHeight());
    // Rows in the texture are pitch bytes apart, while the picture's are packed. With a pitch of
    // 512 and a picture 100 wide, row 2 goes from pixel 200 to byte 1024.
    for (int y = 0; y < h; ++y)
        std::memcpy(bits + ptrdiff_t(y) * pitch,
                    picture.GetPixels().data() + size_t(y) * size_t(picture.GetWidth()), size_t(w) * 4);
    dt->Unlock();
}

// One sprite of a private database draws every picture.
Quarn3D_Database* s_database = nullptr;
Quarn3D_Sprite* s_sprite = nullptr;

// Looks for the address in the engine's list without dereferencing it, so it can be asked about a
// database that has already been deleted. The lock covers the walk.
bool DatabaseAlive(const Quarn3D_Database* database) {
    Quarn3D_DatabaseLock lock;
    for (Quarn3D_Database* d = Quarn3D_GetFirstDatabase(); d; d = d->GetNextInList())
        if (d == database) return true;
    return false;
}

Quarn3D_Sprite* BlitSprite() {
    // The engine may have deleted the database in the meantime; both pointers are then dropped
    // without a delete, and a new pair is made below.
    if (s_database && !DatabaseAlive(s_database)) {
        s_database = nullptr;
        s_sprite = nullptr;
    }
    if (!s_database) {
        s_database = new Quarn3D_Database("ShellDb", 1.0f);
        // This reference is given back in ReleaseShellPictureSprite.
        s_database->AddRef();
        s_sprite = new Quarn3D_Sprite(s_database, "shell_picture");
    }
    return s_sprite;
}

std::map<std::string, std::unique_ptr<ShellCachedBitmap>>& Cache() {
    // The map is allocated once and not deleted, so no destructor runs over remaining entries at
    // program exit.
    static auto* s_cache = new std::map<std::string, std::unique_ptr<ShellCachedBitmap>>;
    return *s_cache;
}

// Makes spellings of one path share an entry: "UI/Logo.BMP" and "ui\Logo.bmp" both become
// "ui\logo.bmp". Only ASCII letters are lowered. The path must not be null.
std::string CacheKey(const char* path) {
    std::string key = path;
    for (char& c : key) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return key;
}

}  // namespace

void ReleaseShellPictureSprite() {
    // Released only if the engine still lists it. Clearing both pointers lets the next draw build
    // a new pair.
    if (s_database && DatabaseAlive(s_database)) s_database->Release();
    s_database = nullptr;
    s_sprite = nullptr;
}

// ---- reading files ----------------------------------------------------------------------------

bool LoadShellDib(const char* path, ShellDib& out) {
    // Stays at ReadError unless the file is found and loaded, so an empty path, an absent file
    // system and an unknown file all take the same way out.
    ShellBitmapRead result = ShellBitmapRead::ReadError;
    if (path && path[0] && g_pDataFileSystem) {
        const char* base = std::strrchr(path, '\\');
        base = base ? base + 1 : path;
        LFileSystem::File* file = g_pDataFileSystem->FindFileByPath(path);
        // The full path wins; the name after the last backslash is the fallback.
        if (!file) file = g_pDataFileSystem->FindFile(base);
        if (file) {
            std::unique_ptr<uint8_t[]> data(g_pDataFileSystem->LoadFile(file, nullptr, 0));
            const LFileSystem::FileSource source = LFileSystem::GetSource(file);
            if (data) result = ReadShellDib(data.get(), source.m_size, out);
        }
    }
    if (result == ShellBitmapRead::Ok) return true;
    // An illegal depth logs its own line and then the general read error as well.
    if (result == ShellBitmapRead::IllegalBpp) LLOG(LogDefaultSource(), LOG_WARN, "%s", kIllegalBppText);
    LLOG(LogDefaultSource(), LOG_WARN, "%s", kReadErrorText);
    LLOG(LogDefaultSource(), LOG_WARN, "Shell bitmap '%s' is not shown\n", path ? path : "");
    // The output is usable even when the result is false, so callers may go on to build a picture
    // from it.
    MakeShellPlaceholderDib(out);
    return false;
}

// ---- pictures ---------------------------------------------------------------------------------

ShellPicture::ShellPicture(int width, int height, std::vector<uint32_t> argb, const char* name)
    : m_width(std::max(1, width)),
      m_height(std::max(1, height)),
      m_argb(std::move(argb)),
      m_name(name ? name : "") {
    // Keeps the pixel count equal to width times height, which the loader's row copy relies on. A
    // 3x2 picture given 4 pixels gets two zero ones; extra pixels are cut off.
    m_argb.resize(size_t(m_width) * size_t(m_height), 0);
}

ShellPicture::~ShellPicture() {
    if (auto* texture = static_cast<ShellTexture*>(m_texture)) {
        // Cleared before the delete, otherwise the texture's destructor would call ForgetTexture
        // on a picture that is already being destroyed.
        texture->m_owner = nullptr;
        delete texture;
    }
}

// The size stays as constructed and the new pixels are fitted to it. Only the device texture is
// dropped, so the texture object remains valid and is filled again when it is next loaded.
void ShellPicture::SetPixels(std::vector<uint32_t> argb) {
    m_argb = std::move(argb);
    m_argb.resize(size_t(m_width) * size_t(m_height), 0);
    if (m_texture) m_texture->DropDeviceTexture();
}

Quarn3D_Texture* ShellPicture::GetTexture() {
    if (!m_texture) m_texture = new ShellTexture(this, ("shell:" + m_name).c_str(), m_width, m_height);
    return m_texture;
}

void DrawShellPicture(ShellDc& dc, ShellPicture* picture, int x, int y, int width, int height, bool blend) {
    if (!dc.drawing || !picture) return;
    Quarn3D_Texture* texture = picture->GetTexture();
    Quarn3D_Sprite* sprite = BlitSprite();
    if (!texture || !sprite || texture->EnsureLoaded() != 0) return;
    // A width or height of zero or less stands for the picture's own.
    if (width <= 0) width = picture->GetWidth();
    if (height <= 0) height = picture->GetHeight();
    sprite->SetTexture(texture);
    sprite->SetTextureMaterial(blend ? "alpha" : "default");
    sprite->SetColor(Quarn3D_Color{1.0f, 1.0f, 1.0f});
    sprite->SetPixelWidth(picture->GetWidth());
    sprite->SetPixelHeight(picture->GetHeight());
    // Scale and offset are shared by the engine's sprites, so they are saved here and put back
    // after the draw.
    const Vector2 scale = Quarn3D_GetSpriteScreenScale();
    const Vector2 offset = Quarn3D_GetSpriteScreenOffset();
    Quarn3D_SetSpriteScreenScale({dc.scaleX, dc.scaleY});
    Quarn3D_SetSpriteScreenOffset({0.0f, 0.0f});
    sprite->Draw(float(x), float(y), 0.0f, float(width), float(height));
    Quarn3D_SetSpriteScreenScale(scale);
    Quarn3D_SetSpriteScreenOffset(offset);
    // The sprite outlives the pictures, so it must not keep a texture that a picture may delete
    // later.
    sprite->SetTexture(static_cast<Quarn3D_Texture*>(nullptr));
}

// ---- the cache --------------------------------------------------------------------------------

ShellCachedBitmap* GetCachedBitmap(const char* path, const ShellDib* dib) {
    if (!path || !path[0]) return nullptr;
    auto& cache = Cache();
    const std::string key = CacheKey(path);
    auto it = cache.find(key);
    if (it != cache.end()) {
        // On a hit the given dib is ignored: the picture made for the first caller is shared.
        ++it->second->references;
        return it->second.get();
    }
    ShellDib read;
    if (!dib) {
        // The result is not checked: after a failed read the placeholder is cached under this path
        // until its last reference goes.
        LoadShellDib(path, read);
        dib = &read;
    }
    auto entry = std::make_unique<ShellCachedBitmap>();
    entry->path = key;
    entry->picture =
        new ShellPicture(dib->header.width, dib->header.height, ShellDibToArgb(*dib), key.c_str());
    entry->references = 1;
    // Taken before the move, which leaves the unique_ptr empty.
    ShellCachedBitmap* raw = entry.get();
    cache.emplace(key, std::move(entry));
    return raw;
}

void ReleaseCachedBitmap(ShellCachedBitmap* entry) {
    if (!entry) return;
    // With two users the first release only lowers the count to 1; the second goes on to delete.
    if (--entry->references > 0) return;
    auto& cache = Cache();
    auto it = cache.find(entry->path);
    delete entry->picture;
    entry->picture = nullptr;
    // Erasing destroys the entry itself, so the picture has to be deleted before and the caller's
    // pointer is dead afterwards.
    if (it != cache.end() && it->second.get() == entry) cache.erase(it);
}

int32_t GetCachedBitmapCount() { return int32_t(Cache().size()); }

// ---- the widget -------------------------------------------------------------------------------

ShellBitmap::ShellBitmap(const char* path, int x, int y) : Shell::Widget(nullptr) { Read(path, x, y); }

ShellBitmap::ShellBitmap(plat::WindowHandle owner, const Style& style) : Shell::Widget(owner) {
    Read(style.path, style.x, style.y);
}

ShellBitmap::~ShellBitmap() {
    // The cached picture may have other users, so it is released by count; the other two belong to
    // this widget alone.
    ReleaseCachedBitmap(m_cached);
    delete m_own;
    delete m_dibPicture;
}

void ShellBitmap::Read(const char* path, int x, int y) {
    // The widget keeps its own copy of the file's data for GetDibPicture, even when the cache
    // already has the picture.
    m_readError = !LoadShellDib(path, m_dib);
    m_left = x;
    m_top = y;
    // Right and bottom lie one past the last pixel: x 10 and width 64 give 74.
    m_right = x + m_dib.header.width;
    m_bottom = y + m_dib.header.height;
    // Null for an empty path, although m_dib then holds the placeholder.
    m_cached = GetCachedBitmap(path, &m_dib);
}

bool ShellBitmap::Draw(ShellDc& dc) {
    DrawTransparentBitmap(dc, GetPicture(), m_left, m_top, nullptr);
    return true;
}

void ShellBitmap::DrawDib(ShellDc& dc) { DrawShellPicture(dc, GetDibPicture(), m_left, m_top, 0, 0, false); }

// Takes ownership of the picture. It hides the cached one until null is set again.
void ShellBitmap::SetOwnPicture(ShellPicture* picture) {
    delete m_own;
    m_own = picture;
}

ShellPicture* ShellBitmap::GetPicture() const {
    if (m_own) return m_own;
    return m_cached ? m_cached->picture : nullptr;
}

ShellPicture* ShellBitmap::GetDibPicture() {
    // Converted on the first call and then kept, so later changes to m_dib would not show.
    if (!m_dibPicture) {
        std::vector<uint32_t> argb = ShellDibToArgb(m_dib, false);
        m_dibPicture = new ShellPicture(m_dib.header.width, m_dib.header.height, std::move(argb), "dib");
    }
    return m_dibPicture;
}
