/*
 * Finds the sprites, textures, rectangles, fonts and cursors of the interface and takes screen
 * shots. Load makes one configuration current, and the lookups then read names and values from its
 * file, falling back to the caller's default when there is no file or no usable entry. Sprites
 * live in one database that is made on first use, filled from sprite tables and made again if the
 * engine has destroyed it. The two cursors keep a sprite in that same database, so they have to be
 * told whenever it goes away.
 */
#include "ui/InterfaceResources.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/LLog.h"
#include "core/LStr.h"
#include "platform/PlatFiles.h"
#include "render/FontSets.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_SpriteTable.h"
#include "render/Quarn3D_Texture.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_SceneLink.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "ui/DisplayInterface.h"
#include "ui/UIFramework.h"

namespace {

Quarn3D_Database* s_spriteDatabase = nullptr;
// Goes up by one each time the database is made, so a changed number tells a holder of sprite
// pointers that they came from an earlier database.
int32_t s_databaseGeneration = 0;
// Not owned. It is null until a configuration is loaded or set, and its file may be null too, so
// the lookups test both.
InterfaceConfiguration* s_current = nullptr;
std::string s_screenshotFolder;

struct Resolution {
    int width;
    int height;
    const char* suffix;
};
constexpr Resolution kResolutions[] = {
    {800, 600, "_800x600"},     {1024, 768, "_1024x768"},   {1280, 960, "_1280x960"},
    {1280, 1024, "_1280x1024"}, {1600, 1200, "_1600x1200"},
};
constexpr int kResolutionCount = int(sizeof(kResolutions) / sizeof(kResolutions[0]));

// The tables read into the database since it was made: each once.
std::vector<std::string> s_parsedTables;

// The list of tables read is only right for a living database. Call GetInterfaceSpriteDatabase
// first, as Load does, so that the list of a destroyed one is emptied before it is searched here.
void ParseSpriteTable(const char* name) {
    for (const std::string& done : s_parsedTables)
        if (EqualsNoCase(done.c_str(), name)) return;
    // Recorded before parsing, so a table that cannot be read is not tried again until the
    // database is remade.
    s_parsedTables.push_back(name);
    Quarn3D_SpriteTableParser parser;
    // The parser logs what it cannot read ("%s: File not found").
    if (parser.Parse(GetInterfaceSpriteDatabase(), name) != 0)
        LLOG(LogInterface(), LOG_WARN, "Interface sprite table %s not read\n", name);
}

const char* ConfigValue(const char* key) {
    if (!s_current || !s_current->file || !key) return nullptr;
    return s_current->file->FindValue(key);
}

// A quoted name of the configuration (at most 127 characters), else the
// default.
void ConfigName(const char* key, const char* defaultName, char (&out)[128]) {
    const char* fallback = defaultName ? defaultName : "";
    if (s_current && s_current->file && key) {
        s_current->file->GetString(key, out, int(sizeof(out)), fallback);
        return;
    }
    std::snprintf(out, sizeof(out), "%s", fallback);
}

// Only the existence matters, so the item is released at once.
bool DataFileExists(const char* name) {
    GenericItem* item = ItemCacheGetItem(name);
    if (!item) return false;
    item->Release();
    return true;
}

// The test itself creates the texture where it can, so GetTexture's later call with the chosen
// name asks for one already found.
bool TextureExists(const char* name, void*) {
    return Quarn3D_FindOrCreateTexture(nullptr, name, 0) != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Configuration

InterfaceConfiguration& GetGameInterfaceConfiguration() {
    static InterfaceConfiguration configuration;
    return configuration;
}

InterfaceConfiguration* GetCurrentInterfaceConfiguration() { return s_current; }
void SetCurrentInterfaceConfiguration(InterfaceConfiguration* configuration) { s_current = configuration; }

// The record owns its file. A missing file or empty name still completes the load with a null
// file, and every lookup then gives its default.
void InterfaceConfiguration::Load(InterfaceConfiguration& record, const char* fileName, int32_t mask) {
    // Call site: the current viewport node is cleared (the HUD's viewport).
    GetInterfaceSpriteDatabase();
    ParameterDB* file = nullptr;
    if (fileName && fileName[0]) {
        if (DataFileExists(fileName)) {
            file = new ParameterDB(fileName);
            char sprites[128];
            if (file->GetString("interfaceSprites", sprites, int(sizeof(sprites))) && sprites[0])
                ParseSpriteTable(sprites);
        } else {
            LLOG(LogInterface(), LOG_WARN, "Interface configuration %s not found\n", fileName);
        }
    }
    if (record.file != file) delete record.file;
    record.file = file;
    record.layerMask = mask;
    // Set before the displays load, so that lookups made while they load read the new file.
    s_current = &record;
    GetStandardCursor().SetBaseName("standard_cursor");
    PreLoadDisplays(mask);
    PostLoadDisplays(mask);
}

// The record may stay the current one afterwards: with its file null, the lookups return their
// defaults.
void InterfaceConfiguration::Release(InterfaceConfiguration& record) {
    delete record.file;
    record.file = nullptr;
}

// ---------------------------------------------------------------------------
// The sprite database

namespace {

// An engine that shuts down destroys every database, this one too: a
// database no longer in the engine's list is forgotten, never released.
void ForgetDestroyedSpriteDatabase() {
    if (!s_spriteDatabase) return;
    Quarn3D_DatabaseLock lock;
    // The stored pointer is only compared with the living databases and never followed, since what
    // it points to may already be freed.
    Quarn3D_Database* d = Quarn3D_GetFirstDatabase();
    while (d && d != s_spriteDatabase) d = d->GetNextInList();
    if (d) return;
    s_spriteDatabase = nullptr;
    s_parsedTables.clear();
    // The cursors' sprites went with the database, so the pointers are just dropped; ClearCache
    // would delete them a second time.
    GetStandardCursor().ForgetSprite();
    GetShellCursor().ForgetSprite();
}

}  // namespace

Quarn3D_Database* GetInterfaceSpriteDatabase() {
    ForgetDestroyedSpriteDatabase();
    if (!s_spriteDatabase) {
        // The pointer has to be set before the table is parsed, because ParseSpriteTable calls
        // this function again and would otherwise find no database and make a second one.
        s_spriteDatabase = new Quarn3D_Database("interfaceDB", 1.0f);
        ++s_databaseGeneration;
        ParseSpriteTable("gui_global.spr");
    }
    return s_spriteDatabase;
}

int32_t GetInterfaceSpriteDatabaseGeneration() { return s_databaseGeneration; }

// The cursors give up their sprites before the database holding them is released. Emptying the
// table list lets the same names be read into the next database.
void ReleaseInterfaceSpriteDatabase() {
    GetStandardCursor().ClearCache();
    GetShellCursor().ClearCache();
    ForgetDestroyedSpriteDatabase();
    if (!s_spriteDatabase) return;
    s_spriteDatabase->Release();
    s_spriteDatabase = nullptr;
    s_parsedTables.clear();
}

// The database owns the sprite, so the pointer is good only until that database is released or
// destroyed. An empty name, from the file or the default, means no sprite and gives null.
Quarn3D_Sprite* FindInterfaceSprite(const char* key, const char* defaultName) {
    char name[128];
    ConfigName(key, defaultName, name);
    if (!name[0]) return nullptr;
    return static_cast<Quarn3D_Sprite*>(
        GetInterfaceSpriteDatabase()->FindElement(name, QUARN3D_ELEMENT_SPRITE));
}

Quarn3D_Texture* FindInterfaceTexture(const char* key, const char* defaultName) {
    char name[128];
    ConfigName(key, defaultName, name);
    if (!name[0]) return nullptr;
    return Quarn3D_FindOrCreateTexture(nullptr, name, 0);
}

Rect2f GetInterfaceRect(const char* key, const Rect2f& defaultValue) {
    const char* value = ConfigValue(key);
    Rect2f r = defaultValue;
    // Parsed into a copy, since sscanf may fill some fields and then stop: "10 20 300" reads three
    // numbers, and the whole default is returned rather than a mixture.
    if (value && std::sscanf(value, "%f %f %f %f", &r.x, &r.y, &r.width, &r.height) == 4) return r;
    return defaultValue;
}

Vector3 GetInterfaceVector(const char* key, const Vector3& defaultValue) {
    if (!s_current || !s_current->file) return defaultValue;
    Vector3 out;
    s_current->file->GetVector(key, out, defaultValue);
    return out;
}

// Seven numbers and two words without spaces must all be present. On false, out may already be
// partly overwritten. The widths in the format exclude the terminator, so name needs room for 36
// characters and second for 32.
bool GetInterfaceLayoutRecord(const char* key, InterfaceLayoutRecord& out) {
    const char* value = ConfigValue(key);
    if (!value) return false;
    float* v = out.values;
    return std::sscanf(value, "%g %g %g %g  %g %g %g %35s %31s", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                       &v[6], out.name, out.second) == 9;
}

FontHandle* FindFontByName(const char* name) {
    if (!name) return nullptr;
    for (int i = 0; i < kFontSetCount; ++i) {
        FontHandle* handle = GetFontHandle(i);
        if (handle && handle->name && EqualsNoCase(handle->name, name)) return handle;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Cursors

bool ChooseCursorVariant(const char* baseName, int screenWidth, int screenHeight,
                         bool (*exists)(const char* name, void* context), void* context, std::string& chosen,
                         int* width, int* height) {
    if (!baseName || !exists) return false;
    // The search runs from the screen's own entry down to the smallest, so the table must stay in
    // ascending order. A 1280x1024 screen tries _1280x1024, _1280x960, _1024x768 and _800x600; a
    // size not in the table, such as 1920x1080, starts at _1600x1200.
    int start = kResolutionCount - 1;
    for (int i = 0; i < kResolutionCount; ++i)
        if (kResolutions[i].width == screenWidth && kResolutions[i].height == screenHeight) start = i;
    for (int i = start; i >= 0; --i) {
        const std::string name = std::string(baseName) + kResolutions[i].suffix;
        if (!exists(name.c_str(), context)) continue;
        chosen = name;
        // The size reported is that of the variant found, not of the screen. When none is found,
        // the outputs are left as they were.
        if (width) *width = kResolutions[i].width;
        if (height) *height = kResolutions[i].height;
        return true;
    }
    return false;
}

CursorResSuffix::CursorResSuffix(const char* baseName) : m_baseName(baseName ? baseName : "") {}

// The sprite belongs to the interface sprite database, which frees it.
CursorResSuffix::~CursorResSuffix() = default;

// The cached texture and sprite were made for the old name, so both go.
void CursorResSuffix::SetBaseName(const char* name) {
    m_baseName = name ? name : "";
    ClearCache();
}

// For when the database has already freed the sprite. The size of -1 matches no screen, which
// makes the next GetTexture choose again.
void CursorResSuffix::ForgetSprite() {
    m_sprite = nullptr;
    m_texture = nullptr;
    m_cachedWidth = m_cachedHeight = -1;
}

void CursorResSuffix::ClearCache() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // The device is detached first if this cursor is its source, so that it does not go on using
    // the sprite deleted below.
    if (engine && engine->m_device && engine->m_device->m_cursorSource == this)
        engine->m_device->SetCursor(nullptr, true);
    m_cachedWidth = m_cachedHeight = -1;
    m_texture = nullptr;
    delete m_sprite;
    m_sprite = nullptr;
}

Quarn3D_Texture* CursorResSuffix::GetTexture(int* width, int* height, int screenWidth, int screenHeight) {
    // A failed search is cached as well: the texture stays null and the size 0 by 0, without
    // another search, until the screen size changes or the cache is cleared.
    if (screenWidth != m_cachedWidth || screenHeight != m_cachedHeight) {
        m_cachedWidth = screenWidth;
        m_cachedHeight = screenHeight;
        m_texture = nullptr;
        m_resolutionWidth = m_resolutionHeight = 0;
        std::string name;
        if (ChooseCursorVariant(m_baseName.c_str(), screenWidth, screenHeight, &TextureExists, nullptr, name,
                                &m_resolutionWidth, &m_resolutionHeight))
            m_texture = Quarn3D_FindOrCreateTexture(nullptr, name.c_str(), 0);
    }
    if (width) *width = m_resolutionWidth;
    if (height) *height = m_resolutionHeight;
    return m_texture;
}

Quarn3D_Sprite* CursorResSuffix::GetCursorSprite(int deviceWidth, int deviceHeight, int* referenceWidth,
                                                 int* referenceHeight) {
    Quarn3D_Texture* texture = GetTexture(referenceWidth, referenceHeight, deviceWidth, deviceHeight);
    if (!texture) return nullptr;
    // One sprite is made and then kept; a change of resolution only gives it another texture.
    if (!m_sprite)
        m_sprite = new Quarn3D_Sprite(GetInterfaceSpriteDatabase(), (m_baseName + "_cursor").c_str());
    m_sprite->SetTexture(texture);
    return m_sprite;
}

CursorResSuffix& GetStandardCursor() {
    static CursorResSuffix cursor("standard_cursor");
    return cursor;
}

CursorResSuffix& GetShellCursor() {
    static CursorResSuffix cursor("shell_cursor");
    return cursor;
}

// ---------------------------------------------------------------------------
// Screenshots

void SetScreenshotFolder(const char* folder) { s_screenshotFolder = folder ? folder : ""; }

// A folder that was set is returned as it is. Otherwise a screenshots folder is made under the
// personal folder, and an empty string means that there is no personal folder.
std::string GetScreenshotFolder() {
    if (!s_screenshotFolder.empty()) return s_screenshotFolder;
    std::string base;
    if (!plat::GetPersonalFolder(base, true)) return std::string();
    const std::string folder = base + "/screenshots";
    plat::MakeDirectory(folder.c_str());
    return folder;
}

bool TakeScreenshot(const char* fileName) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_device) return false;
    const std::string folder = GetScreenshotFolder();
    if (folder.empty()) {
        LLOG(LogInterface(), LOG_WARN, "No folder for screen shots\n");
        return false;
    }
    std::string path;
    if (fileName && fileName[0]) {
        path = folder + "/" + fileName;
    } else {
        // Names stop at 999: past it no picture is taken.
        bool unused = false;
        // Takes the lowest free number, so gaps are filled: with 000 and 002 present the name is
        // Snapshot001.bmp. The loop ends with path holding that name.
        for (int n = 0; n <= 999 && !unused; ++n) {
            char name[32];
            std::snprintf(name, sizeof(name), "Snapshot%.3d.bmp", n);
            path = folder + "/" + name;
            unused = !plat::PathExists(path.c_str());
        }
        if (!unused) {
            LLOG(LogInterface(), LOG_WARN,
                 "Snapshot000.bmp to Snapshot999.bmp all exist in %s; no screen shot taken\n",
                 folder.c_str());
            return false;
        }
    }
    // The capture keeps 99 characters: a longer path would name another file.
    if (path.size() >= sizeof(engine->m_device->m_captureName)) {
        LLOG(LogInterface(), LOG_WARN, "Screen shot path too long (%zu characters): %s\n", path.size(),
             path.c_str());
        return false;
    }
    // This only asks the device for the capture, so the true returned below means requested, not
    // that the file has been written.
    engine->m_device->RequestSceneCapture(path.c_str());
    char line[160];
    std::snprintf(line, sizeof(line), "Took screen shot %s", path.c_str());
    // The chat hook is optional; the log line is written either way.
    if (GetDisplayManagerHooks().addChatMessage) GetDisplayManagerHooks().addChatMessage(line);
    LLOG(LogInterface(), LOG_LOG, "%s\n", line);
    return true;
}
