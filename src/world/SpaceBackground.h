// The space background behind every battle: a ".q3d" model, or a sky box of
// six textures named after the background ("%s%i", faces 0 to 5) on a cube
// sphere seen from inside, drawn around the camera before anything else,
// with the star field over it. Missions, saves, scripts and the editor name
// it and its brightness.
// Threads: the main thread. State: presentation only; nothing of the sky
// enters the simulation.
#pragma once

#include <cstdint>

class FileReader;
class FileWriter;
class Quarn3D_Camera;
class Quarn3D_Database;
class Quarn3D_Instance;

constexpr int kBackgroundArtSize = 100;
constexpr const char* kDefaultBackgroundArt = "mbg_blurple";
// Files of this version and older have no intensity.
constexpr int32_t kBackgroundLastVersionWithoutIntensity = 2185;

// A name from a mission, save or script: at most 99 characters, no folder
// separator, no drive, not starting with a dot.
bool IsBareDataName(const char* name);

// Loads the background; nothing happens when the same name (any letter
// case) is loaded at exactly this intensity. A name that is not bare is
// refused with a warning and the current background kept.
void SetBackgroundArt(const char* name, float intensity);
const char* GetBackgroundArt();
float GetBackgroundIntensity();
// The loaded model or sky box, or null.
Quarn3D_Database* GetBackgroundDatabase();
Quarn3D_Instance* GetBackgroundInstance();
// Releases the database, detaches it and empties the art name.
void ReleaseBackground();
// SetBackgroundArt with the current name and intensity.
void ReloadBackground();

// Every face-group texture of the model's meshes clamps in both directions.
void ClampModelTextures(Quarn3D_Database* database);
// The sky box database for a name that is not a model (one reference held
// by the caller).
Quarn3D_Database* BuildBackgroundSkyBox(const char* name, float intensity);

// The background fields of a save: "BackgroundArt", "BackgroundIntensity".
bool WriteBackgroundSettings(FileWriter& writer);
bool ReadBackgroundSettings(FileReader& reader);

// The background, or black when it is off or missing, then the stars, at
// the star far distance with depth writes off; the camera's far distance is
// the normal one afterwards.
void DrawBackground(Quarn3D_Camera* camera, bool drawBackground, bool drawStars);

// The background instance is made when the systems open and goes before
// the graphics engine shuts down.
void OpenSpaceBackground();
void CloseSpaceBackground();
