// The engine's named textures: a texture exists from the moment its name is
// first asked for, its device side is made when it is needed and dropped
// when the device goes, the detail changes, a level closes or the texture
// memory quota is exceeded. Image files, read through the data file system
// (archives too) and kept in their own format, load at once on the thread
// that needs them or on the texture loading thread, which decodes into
// memory; the device-owning thread uploads at first bind.
// Threads: the main thread, and the loading thread for file requests, which
// writes only its request; the use ring has the texture-list lock, requests
// the scheduler's lock.
#pragma once

#include <cstdint>
#include <string>

#include "core/LFileSystem.h"
#include "platform/PlatGfx.h"

class Quarn3D_Database;
class Quarn3D_DeviceTexture;
class Quarn3D_Texture;
class TextureFileRequest;

extern float g_TextureQuota;
extern int g_AsynchTextureLoad;

// Fills a texture's pixels instead of a file (procedural and movie textures).
class Quarn3D_TextureLoader {
public:
    virtual ~Quarn3D_TextureLoader() = default;
    virtual void Load(Quarn3D_Texture* texture) = 0;
};

class Quarn3D_Texture {
public:
    enum : uint32_t {
        kAdapterFormat = 0x01,
        kNeedsAlpha = 0x02,
        kPlainSurface = 0x04,
        kFixedA8R8G8B8 = 0x10,
        kPowerOfTwo = 0x80,
        kA8R8G8B8 = 0x200,
        kForcedFormat = 0x400
    };
    static constexpr int kElementType = 5;

    Quarn3D_Texture(Quarn3D_TextureLoader* loader, Quarn3D_Database* database, const char* name, int width,
                    int height, uint32_t flags, int mipLevels);
    virtual ~Quarn3D_Texture();
    Quarn3D_Texture(const Quarn3D_Texture&) = delete;
    Quarn3D_Texture& operator=(const Quarn3D_Texture&) = delete;
    virtual int GetType() const { return kElementType; }

    LFileSystem::File* FindFile() const;
    void Request(int group);
    int EnsureLoaded();
    Quarn3D_DeviceTexture* GetDeviceTexture();
    // True with a device texture, or a finished load that the next use takes.
    bool HasDeviceTexture() const;
    // True when a pending request has run (or was cancelled).
    bool IsRequestDone() const;
    int GetFormat();
    void* Lock(int* pitch, int level, uint32_t flags);
    void Unlock();
    int CopyPixelsFrom(Quarn3D_Texture* source, int level);
    void SetForcedFormat(int format);
    int SelectTextureFormat(int fileFormat) const;
    // The device texture's Direct3D texture, or null (no loading).
    plat::gfx::Texture* PeekD3DTexture() const;
    const char* GetName() const { return m_name.c_str(); }

    // Loads from the image file entry at once, in the file's own format
    // (main thread).
    void LoadFromFile(LFileSystem::File* file);
    // A device texture made from the file, or null (any thread: nothing of
    // the texture is written).
    Quarn3D_DeviceTexture* ReadImageFile(const LFileSystem::FileSource& source) const;
    // Takes a device texture as its own: sizes, then the use ring (main thread).
    void AdoptDeviceTexture(Quarn3D_DeviceTexture* deviceTexture);
    void CreateEmpty(int fileFormat);
    // Drops the device texture (statistics, then delete).
    void DropDeviceTexture();

    std::string m_name;
    Quarn3D_Database* m_database = nullptr;
    uint32_t m_flags = 0;
    int m_group = 7;
    int m_pinned = 0;
    int m_width = -1;
    int m_height = -1;
    int m_mipLevels = -1;
    Quarn3D_TextureLoader* m_loader = nullptr;
    Quarn3D_DeviceTexture* m_deviceTexture = nullptr;
    int m_forcedFormat = 255;
    int m_addressU = 1;
    int m_addressV = 1;
    TextureFileRequest* m_pending = nullptr;
    Quarn3D_Texture* m_next = nullptr;
    Quarn3D_Texture* m_prev = nullptr;
    // The file image's own size: a texture made to a power of two holds it
    // at its top left (-1 until an image file is loaded).
    int m_imageWidth = -1;
    int m_imageHeight = -1;
};

Quarn3D_Texture* Quarn3D_FindTexture(Quarn3D_Database* database, const char* name);
Quarn3D_Texture* Quarn3D_FindOrCreateTexture(Quarn3D_Database* database, const char* name, uint32_t flags);
bool Quarn3D_IsTextureFileName(const char* name);
void Quarn3D_TouchTexture(Quarn3D_Texture* texture, bool enforceQuota);
void Quarn3D_EvictLeastRecentTexture();
void Quarn3D_UnloadTextureGroup(int group);
bool Quarn3D_IsTextureQueueClear(float limit);
// Every texture drops its device texture (device destroyed, detail changed).
void Quarn3D_ReleaseAllDeviceTextures();
// Module start and shutdown (the graphics engine).
void Quarn3D_StartTextures();
void Quarn3D_StopTextures();
// Deletes every texture of a database (null: "Global").
void Quarn3D_DestroyTextures(Quarn3D_Database* database);
// Bytes of the device textures alive: the texture category of the memory
// statistics.
uint64_t Quarn3D_TextureBytes();
int Quarn3D_TextureRingCount();
// The texture loading scheduler (null before start; tests).
class AsynchScheduler;
AsynchScheduler* Quarn3D_GetTextureScheduler();

// Writes pixels into one texture's level 0.
class Quarn3D_TextureWriter {
public:
    bool Bind(Quarn3D_Texture* texture);
    void Release();
    int Width() const;
    int Height() const;
    void PutPixel(uint32_t value, int x, int y);
    void PutTranslatedPixel(uint32_t value, int format, int x, int y);

private:
    Quarn3D_Texture* m_texture = nullptr;
    uint8_t* m_bits = nullptr;
    int m_pitch = 0;
    int m_format = 255;
};
