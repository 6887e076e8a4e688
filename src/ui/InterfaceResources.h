// The display manager's companion resources: the interface sprite database
// ("interfaceDB", filled from "gui_global.spr" and the races' tables), the
// current interface configuration with its keyed lookups, fonts by name,
// the two mouse-cursor sets with their screen-resolution variants, and
// screenshots.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <string>

#include "core/Rect2f.h"
#include "core/Vector3.h"
#include "render/Quarn3D_Device.h"

class ParameterDB;
class Quarn3D_Database;
class Quarn3D_Font;
class Quarn3D_Sprite;
class Quarn3D_Texture;
struct FontHandle;

struct InterfaceConfiguration {
    int32_t layerMask = 0;
    ParameterDB* file = nullptr;

    // Makes the record current and loads the displays of the mask.
    static void Load(InterfaceConfiguration& record, const char* fileName, int32_t mask);
    static void Release(InterfaceConfiguration& record);
};

// The configuration the game's displays load with (the local race's).
InterfaceConfiguration& GetGameInterfaceConfiguration();
InterfaceConfiguration* GetCurrentInterfaceConfiguration();
void SetCurrentInterfaceConfiguration(InterfaceConfiguration* configuration);

// Created on first use; released by CloseDisplays.
Quarn3D_Database* GetInterfaceSpriteDatabase();
void ReleaseInterfaceSpriteDatabase();
// Counts the databases made: what lives in one is gone once this moves on.
int32_t GetInterfaceSpriteDatabaseGeneration();

Quarn3D_Sprite* FindInterfaceSprite(const char* key, const char* defaultName);
Quarn3D_Texture* FindInterfaceTexture(const char* key, const char* defaultName);
Rect2f GetInterfaceRect(const char* key, const Rect2f& defaultValue);
Vector3 GetInterfaceVector(const char* key, const Vector3& defaultValue);

struct InterfaceLayoutRecord {
    float values[7] = {};
    char name[36] = {};
    char second[32] = {};
};
bool GetInterfaceLayoutRecord(const char* key, InterfaceLayoutRecord& out);

// The first of the five font sets whose name matches without regard to
// case; null otherwise.
FontHandle* FindFontByName(const char* name);

// A mouse-cursor set: a base texture name with a variant per screen
// resolution ("_800x600" .. "_1600x1200"); the texture found for the last
// screen size is cached.
class CursorResSuffix : public Quarn3D_Cursor {
public:
    explicit CursorResSuffix(const char* baseName);
    ~CursorResSuffix() override;
    CursorResSuffix(const CursorResSuffix&) = delete;
    CursorResSuffix& operator=(const CursorResSuffix&) = delete;

    Quarn3D_Sprite* GetCursorSprite(int deviceWidth, int deviceHeight, int* referenceWidth,
                                    int* referenceHeight) override;
    // The texture for a screen and the resolution it was made for.
    Quarn3D_Texture* GetTexture(int* width, int* height, int screenWidth, int screenHeight);
    void SetBaseName(const char* name);
    void ClearCache();
    // The sprite went with its database (the engine shut down).
    void ForgetSprite();
    const std::string& GetBaseName() const { return m_baseName; }

private:
    std::string m_baseName;
    int m_cachedWidth = -1;
    int m_cachedHeight = -1;
    int m_resolutionWidth = 0;
    int m_resolutionHeight = 0;
    Quarn3D_Texture* m_texture = nullptr;
    Quarn3D_Sprite* m_sprite = nullptr;
};

CursorResSuffix& GetStandardCursor();
CursorResSuffix& GetShellCursor();

// The variant name of the resolution table tried first for a screen size,
// then each lower one; the texture lookup stops at the first that exists.
// exists is asked for each candidate name; the chosen row's size is given.
bool ChooseCursorVariant(const char* baseName, int screenWidth, int screenHeight,
                         bool (*exists)(const char* name, void* context), void* context, std::string& chosen,
                         int* width, int* height);

// An empty name takes the first free "Snapshot%.3d.bmp" in the screenshot
// folder. False (logged) when the path does not fit the capture's name.
bool TakeScreenshot(const char* fileName);
// $XDG_DATA_HOME/palisade/screenshots (made when missing); tests set another.
std::string GetScreenshotFolder();
void SetScreenshotFolder(const char* folder);
