// The one object through which the game reaches the 3D engine: it owns the
// device layer, the frame clock and frame-rate statistics, the per-frame
// controller list, the engine's message hooks, the list of model databases
// and the geometry buffer handles, and records which thread owns the device.
// Threads: the main thread, and the loading-screen thread while it owns the
// device; the buffer-handle tables have their own lock.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "core/LMemory.h"
#include "platform/PlatGfx.h"
#include "services/Quarn3D_GraphicsSettings.h"
#include "core/Matrix34.h"
#include "scene/Quarn3D_Color.h"

class Quarn3D_Device;
class Quarn3D_Camera;
class Quarn3D_Instance;
class Quarn3D_Controller;
class Quarn3D_Database;
class Quarn3D_Node;
class Quarn3D_Light;
class Quarn3D_LightingMaterial;
class Quarn3D_AdditiveObjectManager;
class Quarn3D_ChunkManager;
class Quarn3D_PointLightManager;
class RenderableManager;

// One light of the frame's light list.
struct Quarn3D_LightEntry {
    Quarn3D_Light* m_light;
    Quarn3D_Color m_color;
    Matrix34 m_transform;
    uint8_t m_tested;
};

// A replacement model reader (tests): opens the file at diskPath, reads a
// database with the scale and name, closes it; null on failure. Without
// one, models are read by the scene engine's model-file reader.
using Quarn3D_ModelReader = Quarn3D_Database* (*)(const char* diskPath, float scale, const char* name);
void Quarn3D_SetModelReader(Quarn3D_ModelReader reader);

// What a controller's owner is told when the controller leaves the list.
class Quarn3D_ControllerOwner {
public:
    virtual void RemoveController(Quarn3D_Controller* controller) = 0;

protected:
    ~Quarn3D_ControllerOwner() = default;
};

// A time-driven object of the engine's controller list. Each update answers
// whether the object stays in the list.
class Quarn3D_Controller {
public:
    virtual ~Quarn3D_Controller() = default;
    virtual bool UpdateFrame(float frameStep) = 0;
    virtual bool UpdateCycle(float gameStep) = 0;
    Quarn3D_ControllerOwner* m_owner = nullptr;
};

// A numbered handle of a managed static vertex or index buffer.
struct Quarn3D_BufferHandle {
    int m_id = 0;
    int m_bytes = 0;
    plat::gfx::Buffer* m_buffer = nullptr;
    Quarn3D_BufferHandle* m_next = nullptr;
    // The whole buffer, null on failure (or without a buffer).
    void* Lock();
    void Unlock();
};
using Quarn3D_VertexBufferHandle = Quarn3D_BufferHandle;
using Quarn3D_IndexBufferHandle = Quarn3D_BufferHandle;

class Quarn3D_GraphicsEngine {
public:
    using MessageHook = void (*)(const char* file, int line, const char* text);
    using AfterCreateHook = void (*)(Quarn3D_GraphicsEngine* engine, Quarn3D_Device* device);
    using DetailChangeHook = void (*)(Quarn3D_GraphicsEngine* engine);
    using ReferencePositionHook = Vector3 (*)();
    // What happens when even the windowed fallback gets no device after the
    // first device existed: the box and the exit (tests replace it).
    using DeviceLossExit = void (*)();

    static constexpr int kBufferBuckets = 256;

    Quarn3D_GraphicsEngine(const char* title, Quarn3D_GraphicsSettings* settings);
    ~Quarn3D_GraphicsEngine();
    Quarn3D_GraphicsEngine(const Quarn3D_GraphicsEngine&) = delete;
    Quarn3D_GraphicsEngine& operator=(const Quarn3D_GraphicsEngine&) = delete;

    // The process-wide engine (null before construction and after destruction).
    static Quarn3D_GraphicsEngine* Get();
    static void SetDeviceLossExit(DeviceLossExit exit);
    // Where the viewer stands (the game's current camera); (0, 0, 0) while
    // no provider is installed. Process-wide, like the engine itself, so it
    // may be installed before the engine is made.
    using ViewerPositionProvider = Vector3 (*)();
    static void SetViewerPositionProvider(ViewerPositionProvider provider);
    static Vector3 GetViewerPosition();

    int Init(AfterCreateHook afterCreate, DetailChangeHook detailChange);
    int Update();
    int Tick(float time);
    void Shutdown();
    void CreateDevice();

    float GetTime() const { return m_currentTime; }
    // The reference hook's position, or the origin without one.
    Vector3 GetReferencePosition() const { return m_referencePosition ? m_referencePosition() : Vector3(); }
    float GetFrameTime() const;
    void ResetFrameStatistics();
    Quarn3D_Camera* SetCamera(Quarn3D_Camera* camera);
    void SetActive(bool active) { m_windowActive = active; }
    bool IsActive() const { return m_windowActive; }
    void SetCurrentInstance(Quarn3D_Instance* instance);
    plat::WindowHandle GetWindowHandle();

    void AddController(Quarn3D_Controller* controller);
    void UpdateControllers(float gameStep);
    int GetControllerCount() const { return static_cast<int>(m_controllers.size()); }
    // An ambient light only adds to the ambient colour; a light that does
    // not reach the view is dropped; others join the frame's light list.
    void AddLight(Quarn3D_Light* light, const Quarn3D_Color& color, const Matrix34& world);
    // The model's own lights (not hidden) join the frame's lights, each
    // facing the instance; true when the model has any.
    bool AddInstanceLights(Quarn3D_Instance* instance);
    void ClearLights();
    int GetLightCount() const { return static_cast<int>(m_lights.size()); }
    const Quarn3D_LightEntry* GetLight(int i) const { return m_lights[static_cast<size_t>(i)]; }
    // Empties the light-entry pool and its free list (device destroyed).
    void ClearLightPool();
    // Also releases every live particle of the particle list.
    void ClearChunks();
    // An emitter instance of the "Global" database's definition of that name;
    // null (warned) when there is none.
    Quarn3D_Node* CreateParticleEmitter(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name,
                                        const char* definition);
    // Depth writes on, less-or-equal, then every hull chunk.
    void RenderChunks();

    // Model databases. The list is the scene engine's (every database joins it
    // at construction and leaves it at destruction); these walk it.
    Quarn3D_Database* GetFirstDatabase();
    Quarn3D_Database* GetNextDatabase(Quarn3D_Database* database);
    Quarn3D_Database* FindDatabase(const char* name, float scale);
    Quarn3D_Database* FindDatabaseByName(const char* name);
    Quarn3D_Database* LoadDatabaseFile(const char* name, float scale);
    Quarn3D_Database* AcquireDatabase(const char* name, float scale);
    Quarn3D_Database* AcquireDatabaseScaledToSize(const char* name, float size, float* outScale);
    void DestroyAllDatabases();
    int GetDatabaseCount();

    Quarn3D_BufferHandle* CreateVertexBuffer(int bytes);
    Quarn3D_BufferHandle* CreateIndexBuffer(int bytes);
    void ReleaseVertexBuffer(Quarn3D_BufferHandle* handle);
    void ReleaseIndexBuffer(Quarn3D_BufferHandle* handle);

    std::string m_title;
    float m_worldUp[3] = {0.0f, 1.0f, 0.0f};
    uint8_t m_upFlag = 1;
    // The world frame switches distance fading off for the background and
    // on (by the game's setting) for the objects; no draw fades by it yet.
    bool m_distanceFade = false;
    std::list<Quarn3D_Controller*> m_controllers;
    // Frame statistics.
    float m_averageFrameRate = 0.0f;
    float m_totalSeconds = 0.0f;
    float m_windowFrameRate = 0.0f;
    float m_currentTime = -1.0f;
    float m_previousTime = -1.0f;
    int m_statWord = 3;
    int m_windowFrames = 0;
    int m_totalFrames = 0;
    float m_windowStart = 0.0f;
    int m_lodSelector = -1;
    uint8_t m_instanceTranslucent = 0;
    float m_instanceOpacity = 1.0f;
    // Every sprite colour channel is multiplied by it.
    float m_colorMultiplier = 1.0f;
    bool m_windowActive = false;
    bool m_wasActive = false;
    Quarn3D_Device* m_device = nullptr;
    MessageHook m_errorHook = nullptr;
    MessageHook m_warningHook = nullptr;
    MessageHook m_infoHook = nullptr;
    int m_textureDetail = 0;
    Quarn3D_Camera* m_camera = nullptr;
    Quarn3D_Instance* m_instance = nullptr;
    Quarn3D_GraphicsSettings* m_settings = nullptr;
    AfterCreateHook m_afterCreate = nullptr;
    DetailChangeHook m_detailChange = nullptr;
    ReferencePositionHook m_referencePosition = nullptr;  // optional
    float m_ambient[3] = {0.0f, 0.0f, 0.0f};
    // The "Global" database (one reference held) and the materials made in it.
    Quarn3D_Database* m_globalDatabase = nullptr;
    Quarn3D_LightingMaterial* m_defaultLightingMaterial = nullptr;
    Quarn3D_LightingMaterial* m_glowLightingMaterial = nullptr;
    Quarn3D_AdditiveObjectManager* m_additiveObjectManager = nullptr;
    Quarn3D_ChunkManager* m_chunkManager = nullptr;
    // Drawing state the scene's instances set: the render mode (3 outside
    // instance drawing), the glow pass's intensity, the mesh detail setting
    // (0 cuts no hull holes), and this frame's instances, glowing instances
    // and deferred instances.
    int m_renderMode = 3;
    float m_glowIntensity = 0.0f;
    int m_meshDetail = 1;
    std::vector<Quarn3D_Instance*> m_frameInstances;
    std::vector<Quarn3D_Instance*> m_glowInstances;
    // Deferred instances are the cloaked ones: post-processing draws them
    // in its cloak pass.
    std::vector<Quarn3D_Instance*> m_deferredInstances;
    // Instances whose glow is blurred and added on its own, each with its
    // own glow factor (post-processing empties it).
    std::vector<Quarn3D_Instance*> m_separateGlowInstances;
    // The instance colour override (on flag, first and second colour).
    bool m_colorOverrideOn = false;
    uint32_t m_overrideColor[3] = {0, 0, 0};
    uint32_t m_overrideColor2[3] = {0, 0, 0};
    // What the game sets around an object's draw: the current team colour
    // (left as the last object set it), a global scale and opacity
    // multiplier of fading objects (each off while its flag is clear), and
    // the craft pass flag. White until a game object sets it.
    Quarn3D_Color m_teamColor{1.0f, 1.0f, 1.0f};
    bool m_globalScaleOn = false;
    Vector3 m_globalScale{1.0f, 1.0f, 1.0f};
    bool m_globalOpacityOn = false;
    float m_globalOpacity = 1.0f;
    bool m_craftPass = false;
    Quarn3D_PointLightManager* m_pointLightManager = nullptr;
    RenderableManager* m_renderableManager = nullptr;
    // True once a device was made: a later total failure is a loss mid-run.
    bool m_hadDevice = false;

private:
    Quarn3D_Database* Find(const char* name, float scale, bool sized, bool anyScale);
    // The level-of-detail settings the scene's detail choice reads.
    void PublishDetailSettings();
    bool m_shutDown = false;

    Quarn3D_BufferHandle* NewHandle(Quarn3D_BufferHandle** table, int& counter, int bytes, bool index);
    void ReleaseHandle(Quarn3D_BufferHandle** table, Quarn3D_BufferHandle* handle);

    LMemoryPool m_lightPool{static_cast<int32_t>(sizeof(Quarn3D_LightEntry)), 100};
    std::vector<Quarn3D_LightEntry*> m_lights;

    std::mutex m_bufferLock;
    Quarn3D_BufferHandle* m_vertexBuffers[kBufferBuckets] = {};
    Quarn3D_BufferHandle* m_indexBuffers[kBufferBuckets] = {};
    int m_vertexBufferCounter = 1;
    int m_indexBufferCounter = 1;
};

// Texture detail code by detail level (2, 1, 1, 0, 0).
int Quarn3D_TextureDetailForLevel(int detail);

void Quarn3D_SetDeviceOwnerThread();
bool Quarn3D_IsDeviceOwnerThread();
void Quarn3D_RequestDeviceOwnership();
void Quarn3D_ClaimDeviceOwnership();
