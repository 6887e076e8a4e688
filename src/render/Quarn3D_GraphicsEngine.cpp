/*
 * Brings the 3D engine up, drives it frame by frame and takes it down. The constructor installs
 * hooks and name tables, Init makes the global database and the managers, and an Update with an
 * active window makes the device through CreateDevice. From then on Update rebuilds the device
 * when the settings are dirty, while Tick advances the clock and the controllers. Lights gather in
 * a pooled list until ClearLights, and static buffers sit in two hash tables of numbered handles
 * under one mutex.
 */
#include "render/Quarn3D_GraphicsEngine.h"

#include "render/Quarn3D_PointLightManager.h"
#include "render/Quarn3D_ProceduralTextures.h"
#include "render/RenderableManager.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "platform/PlatMessageBox.h"
#include "services/Localized_Strings.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_Log.h"
#include "render/Quarn3D_ParticleEmitter.h"
#include "render/Quarn3D_ParticleSystem.h"
#include "render/Quarn3D_SceneMeshServices.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_AdditiveObject.h"
#include "scene/Quarn3D_Animation.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_ChunkManager.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_DecalMaterial.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_SceneLink.h"
#include "services/MemTrack.h"

namespace {

Quarn3D_GraphicsEngine* s_engine = nullptr;

// A default thread id matches no running thread, so Quarn3D_IsDeviceOwnerThread answers false
// everywhere until an owner is recorded.
std::atomic<std::thread::id> s_ownerThread{};
std::atomic<bool> s_ownershipRequested{false};

// Mid-run, no device even windowed: the player is told, the logs are kept,
// the process ends with -1.
void ExitOnDeviceLoss() {
    const char* title = "UI_INITIALIZATION_ERROR_TITLE";
    const char* text = "UI_GRAPHICS_STARTUP_ERROR_MESSAGE";
    if (g_pLocalizedStrings) {
        title = g_pLocalizedStrings->Lookup(title);
        text = g_pLocalizedStrings->Lookup(text);
    }
    LLOG(LogDefaultSource(), LOG_ERROR, "The graphics device was lost and could not be re-created.\n");
    const plat::MessageBoxButton ok{1, "OK", true};
    plat::ShowMessageBox(title, text, &ok, 1);
    // _Exit runs no destructors and no atexit handlers, so buffered log text has to be written out
    // before it.
    LogFlushAll();
    std::_Exit(-1);
}
Quarn3D_GraphicsEngine::DeviceLossExit s_deviceLossExit = &ExitOnDeviceLoss;

// The scene engine reports through whatever hooks the engine holds now.
void SceneError(const char* file, int line, const char* text) {
    // The engine is looked up on each call, not remembered, so a message that arrives after its
    // destruction is dropped.
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_errorHook) engine->m_errorHook(file, line, text);
}
void SceneWarning(const char* file, int line, const char* text) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_warningHook) engine->m_warningHook(file, line, text);
}

}  // namespace

int Quarn3D_TextureDetailForLevel(int detail) {
    static const int kCodes[5] = {2, 1, 1, 0, 0};
    return detail >= 0 && detail <= 4 ? kCodes[detail] : 0;
}

Quarn3D_GraphicsEngine* Quarn3D_GraphicsEngine::Get() { return s_engine; }

// Null puts the built-in exit back, so CreateDevice can call the pointer without a test.
void Quarn3D_GraphicsEngine::SetDeviceLossExit(DeviceLossExit exit) {
    s_deviceLossExit = exit ? exit : &ExitOnDeviceLoss;
}

namespace {
Quarn3D_GraphicsEngine::ViewerPositionProvider s_viewerPosition = nullptr;
}  // namespace

void Quarn3D_GraphicsEngine::SetViewerPositionProvider(ViewerPositionProvider provider) {
    s_viewerPosition = provider;
}

Vector3 Quarn3D_GraphicsEngine::GetViewerPosition() {
    return s_viewerPosition ? s_viewerPosition() : Vector3(0.0f, 0.0f, 0.0f);
}

// The settings are borrowed, not owned, and must stay valid while the engine uses them. They may
// be null, in which case Update and CreateDevice do nothing.
Quarn3D_GraphicsEngine::Quarn3D_GraphicsEngine(const char* title, Quarn3D_GraphicsSettings* settings)
    : m_title(title ? title : ""), m_settings(settings) {
    m_errorHook = &Quarn3D_DefaultErrorHook;
    m_warningHook = &Quarn3D_DefaultWarningHook;
    m_infoHook = &Quarn3D_DefaultInfoHook;
    Quarn3D_InitNoiseTable();
    Quarn3D_CreateAnimationNameTable();
    ResetFrameStatistics();
    // Call sites: the texture loading scheduler and the texture-list lock.
    MemTrackInit();
    Quarn3D_CreateNameTable();
    // Set before the scene's hooks, because SceneError and SceneWarning reach the engine through
    // Get().
    s_engine = this;
    Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
    scene.errorHook = &SceneError;
    scene.warningHook = &SceneWarning;
    PublishDetailSettings();
    Quarn3D_InstallSpriteHooks();
    Quarn3D_InstallParticleHooks();
    Quarn3D_InstallDecalMaterialMaker();
}

Quarn3D_GraphicsEngine::~Quarn3D_GraphicsEngine() {
    if (!m_shutDown) Shutdown();
    if (s_engine == this) {
        s_engine = nullptr;
        Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
        scene.errorHook = scene.warningHook = nullptr;
        Quarn3D_RemoveSceneMeshServices();
    }
}

void Quarn3D_GraphicsEngine::PublishDetailSettings() {
    if (!m_settings) return;
    Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
    for (int i = 0; i < 4; ++i) scene.lodThresholds[i] = m_settings->m_lodThresholds[i];
    scene.detailLevelCap = m_settings->m_detailLevelCap;
}

// The null checks let a repeated call keep the objects that exist. The window framework's result
// is returned only after the glow material is made, so a failure code still leaves a complete set
// for Shutdown.
int Quarn3D_GraphicsEngine::Init(AfterCreateHook afterCreate, DetailChangeHook detailChange) {
    {
        std::lock_guard<std::mutex> lock(m_bufferLock);
        for (int i = 0; i < kBufferBuckets; ++i) m_vertexBuffers[i] = m_indexBuffers[i] = nullptr;
    }
    m_afterCreate = afterCreate;
    m_detailChange = detailChange;
    // The database must exist before the lighting materials, which are made inside it.
    if (!m_globalDatabase) {
        m_globalDatabase = new Quarn3D_Database("Global", 1.0f);
        m_globalDatabase->AddRef();
        Quarn3D_Scene().globalDatabase = m_globalDatabase;
        m_defaultLightingMaterial = new Quarn3D_LightingMaterial(m_globalDatabase, "default");
    }
    // Materials first: the meshes' hooks take the default one.
    Quarn3D_CreateBuiltinMaterials();
    Quarn3D_InstallSceneMeshServices(this);
    Quarn3D_StartTextures();
    if (!m_pointLightManager) m_pointLightManager = Quarn3D_CreatePointLightManager();
    if (!m_additiveObjectManager) m_additiveObjectManager = Quarn3D_CreateAdditiveObjectManager();
    if (!m_chunkManager) {
        m_chunkManager = new Quarn3D_ChunkManager;
        Quarn3D_SetChunkManager(m_chunkManager);
    }
    if (!m_renderableManager) m_renderableManager = new RenderableManager;
    const int result = Quarn3D_StartWindowFramework(m_title.c_str());
    if (!m_glowLightingMaterial) {
        const Quarn3D_Color white(1.0f, 1.0f, 1.0f), black(0.0f, 0.0f, 0.0f);
        m_glowLightingMaterial =
            new Quarn3D_LightingMaterial(m_globalDatabase, "GlowMaterial", 0, white, black, black, 0.0f, 0);
    }
    return result;
}

int Quarn3D_GraphicsEngine::Update() {
    if (!m_settings) return 0;
    // No device yet counts as dirty: the first active Update makes it.
    if (m_settings->m_dirty || !m_device || !plat::gfx::GetD3DDevice()) {
        // With the window inactive CreateDevice returns at once and a set dirty flag stays set, so
        // each later Update tries again until the window is active.
        CreateDevice();
        return 0;
    }
    // Gamma can change without a rebuild. The rebuild path above leaves this flag alone because
    // CreateDevice sends the gamma itself, so the next Update may send the same value once more.
    if (m_settings->m_gammaChanged && m_device) m_device->SetGamma(m_settings->m_gamma);
    m_settings->m_gammaChanged = 0;
    return 0;
}

// Tries the chosen settings, then a window of the same size without multisampling. What the device
// really got is written back into the settings before fonts, textures and techniques are brought
// in line with it.
void Quarn3D_GraphicsEngine::CreateDevice() {
    if (!m_windowActive || !m_settings) return;
    Quarn3D_GraphicsSettings& s = *m_settings;
    // This object is kept when both attempts fail, so a non-null m_device does not prove that a
    // device exists; Update also tests GetD3DDevice() for that reason.
    if (!m_device) m_device = new Quarn3D_Device;
    if (m_device->Create(s.m_width, s.m_height, s.m_multisample, s.m_fullscreen != 0) != 0) {
        if (s.m_multisample != 0) {
            s.m_multisample = 0;
            s.m_dirty = 1;
        }
        if (m_device->Create(s.m_width, s.m_height, 0, false) != 0) {
            if (m_hadDevice) {
                s_deviceLossExit();
                return;
            }
            // At start-up the caller shows its box and ends the program.
            LLOG(LogDefaultSource(), LOG_ERROR, "The graphics device could not be created, even windowed.\n");
            return;
        }
    }
    m_hadDevice = true;
    // The device may settle on another size: with 1920 requested and a back buffer 1280 wide,
    // m_width becomes 1280. The dirty marks set here and below cause no second rebuild, because
    // m_dirty is cleared once the after-create hook has run.
    if (s.m_width != m_device->m_backBufferWidth) {
        s.m_width = m_device->m_backBufferWidth;
        s.m_dirty = 1;
    }
    if (s.m_height != m_device->m_backBufferHeight) {
        s.m_height = m_device->m_backBufferHeight;
        s.m_dirty = 1;
    }
    if (s.m_multisample != m_device->m_multisample) {
        s.m_multisample = m_device->m_multisample;
        s.m_dirty = 1;
    }
    SelectFonts(m_device->m_backBufferWidth, m_device->m_backBufferHeight);
    m_device->SetGamma(s.m_gamma);
    const int code = Quarn3D_TextureDetailForLevel(s.m_detail);
    // Called on its own line so that it runs even when the detail code differs; inside the ||
    // below it would then be skipped.
    const bool formatsChanged = m_device->ChooseTextureFormats();
    if (code != m_textureDetail || formatsChanged) {
        m_textureDetail = code;
        m_device->ReleaseAllTextures();
        if (m_detailChange) m_detailChange(this);
    }
    if (m_afterCreate) m_afterCreate(this, m_device);
    s.m_dirty = 0;
    PublishDetailSettings();
    Quarn3D_RechooseAllTechniques();
}

// A time of -1 means none yet. The first Tick leaves m_previousTime at -1, so no controller is
// stepped; with the window active, a first Tick at 5.0 and a second at 5.25 give a step of 0.25.
int Quarn3D_GraphicsEngine::Tick(float time) {
    if (m_wasActive) m_previousTime = m_currentTime;
    m_currentTime = time;
    m_wasActive = m_windowActive;
    if (m_device) m_device->Tick();
    const float now = static_cast<float>(LTimeMilliseconds()) * 0.001f;
    const float elapsed = now - m_windowStart;
    // A measuring window closes once a full second has passed: 60 counted frames over 1.2 seconds
    // give a rate of 50. The average divides by the summed length of closed windows, so it changes
    // only here.
    if (elapsed >= 1.0f) {
        m_totalSeconds += elapsed;
        m_averageFrameRate =
            m_totalSeconds > 0.0f ? static_cast<float>(m_totalFrames) / m_totalSeconds : 0.0f;
        m_windowFrameRate = static_cast<float>(m_windowFrames) / elapsed;
        m_windowFrames = 0;
        m_windowStart = now;
    } else {
        ++m_windowFrames;
        ++m_totalFrames;
    }
    if (m_previousTime != -1.0f) {
        const float step = GetFrameTime();
        // A controller added during an update is still visited in this pass: std::list keeps its
        // iterators valid and end() is read again each round.
        for (auto it = m_controllers.begin(); it != m_controllers.end();) {
            Quarn3D_Controller* c = *it;
            if (c->UpdateFrame(step)) {
                ++it;
                continue;
            }
            // The owner is told while the controller is still alive, and the iterator moves on
            // before the delete.
            if (c->m_owner) c->m_owner->RemoveController(c);
            it = m_controllers.erase(it);
            delete c;
        }
    }
    return 0;
}

void Quarn3D_GraphicsEngine::UpdateControllers(float gameStep) {
    for (auto it = m_controllers.begin(); it != m_controllers.end();) {
        Quarn3D_Controller* c = *it;
        if (c->UpdateCycle(gameStep)) {
            ++it;
            continue;
        }
        if (c->m_owner) c->m_owner->RemoveController(c);
        it = m_controllers.erase(it);
        delete c;
    }
}

// The list takes ownership: a controller is deleted when an update returns false or at Shutdown,
// so the caller must neither delete it nor add it twice.
void Quarn3D_GraphicsEngine::AddController(Quarn3D_Controller* controller) {
    if (controller) m_controllers.push_back(controller);
}

// Gives 0 until two times are known and when time runs backwards: from 10.0 to 9.5 the step is 0,
// not -0.5.
float Quarn3D_GraphicsEngine::GetFrameTime() const {
    if (m_currentTime == -1.0f || m_previousTime == -1.0f) return 0.0f;
    const float d = m_currentTime - m_previousTime;
    return d < 0.0f ? 0.0f : d;
}

void Quarn3D_GraphicsEngine::ResetFrameStatistics() {
    m_averageFrameRate = m_totalSeconds = m_windowFrameRate = 0.0f;
    m_windowFrames = m_totalFrames = 0;
    m_windowStart = 0.0f;
    m_currentTime = m_previousTime = -1.0f;
}

Quarn3D_Camera* Quarn3D_GraphicsEngine::SetCamera(Quarn3D_Camera* camera) {
    Quarn3D_Camera* previous = m_camera;
    m_camera = camera;
    // The node walk forms world-view matrices with the current camera's view.
    Quarn3D_Scene().cameraView = camera ? camera->GetViewMatrix() : Matrix34Identity;
    if (m_device) m_device->SetCamera(camera);
    return previous;
}

// Flag and opacity are copied now, so a later change to the instance shows only after another
// call. Null leaves the opaque defaults, 0 and 1.0.
void Quarn3D_GraphicsEngine::SetCurrentInstance(Quarn3D_Instance* instance) {
    m_instance = instance;
    m_instanceTranslucent = 0;
    m_instanceOpacity = 1.0f;
    if (!instance) return;
    m_instanceTranslucent = (instance->m_flags & Quarn3D_Instance::FLAG_TRANSLUCENT) ? 1 : 0;
    m_instanceOpacity = instance->m_opacity;
}

plat::WindowHandle Quarn3D_GraphicsEngine::GetWindowHandle() {
    if (!m_device) {
        Quarn3D_LogWarning("GetWindowHandle(): No main device.");
        return nullptr;
    }
    return m_device->GetWindowHandle();
}

void Quarn3D_GraphicsEngine::AddLight(Quarn3D_Light* light, const Quarn3D_Color& color,
                                      const Matrix34& world) {
    if (!light) return;
    // Ambient light skips the visibility test and takes no list entry; its channels are summed, so
    // reds of 0.2 and 0.3 make 0.5.
    if (light->GetLightType() == Quarn3D_Light::LIGHT_AMBIENT) {
        m_ambient[0] += color.r;
        m_ambient[1] += color.g;
        m_ambient[2] += color.b;
        return;
    }
    if (!light->IsVisible(world)) return;
    // No constructor runs on pool memory, so the fields are set by hand below, and a field added
    // to Quarn3D_LightEntry needs a line here too. When the pool gives nothing, the light is
    // dropped.
    auto* entry = static_cast<Quarn3D_LightEntry*>(m_lightPool.Alloc());
    if (!entry) return;
    entry->m_light = light;
    entry->m_color = color;
    entry->m_transform = world;
    entry->m_tested = 1;
    const size_t n = m_lights.size() + 1;
    // Reserves a quarter plus eight ahead to keep reallocations rare: the first light asks for 9
    // slots, the tenth for 2 + 10 + 8 = 20.
    if (n > m_lights.capacity()) m_lights.reserve(n / 4 + n + 8);
    m_lights.push_back(entry);
}

namespace {

// Walks siblings in a loop and children by recursion, so stack use follows the depth of the tree,
// not its width. A light counts as found even if AddLight then drops it as not visible.
bool AddTreeLights(Quarn3D_GraphicsEngine& engine, Quarn3D_Node* node, const Matrix34& parent,
                   const Vector3& instancePosition) {
    bool found = false;
    Matrix34 world;
    for (; node; node = node->GetNextSibling()) {
        Matrix34::Multiply(world, node->GetTransform(), parent);
        // A hidden light is skipped but its children are still walked; only FLAG_HIDE_CHILDREN
        // stops the descent.
        if (node->GetNodeType() == QUARN3D_NODE_LIGHT && !(node->GetFlags() & Quarn3D_Node::FLAG_HIDDEN)) {
            found = true;
            auto* light = static_cast<Quarn3D_Light*>(node);
            const Vector3 position = world.GetRow(3);
            Matrix34 facing;
            Matrix34LookDirection(facing, position, instancePosition - position);
            engine.AddLight(light, light->m_color, facing);
        }
        if (!(node->GetFlags() & Quarn3D_Node::FLAG_HIDE_CHILDREN))
            found |= AddTreeLights(engine, node->GetFirstChild(), world, instancePosition);
    }
    return found;
}

}  // namespace

bool Quarn3D_GraphicsEngine::AddInstanceLights(Quarn3D_Instance* instance) {
    Quarn3D_Database* model = instance ? instance->GetDatabase() : nullptr;
    if (!model || !model->GetRootNode()) return false;
    Quarn3D_DatabaseLock lock;
    return AddTreeLights(*this, model->GetRootNode(), instance->m_transform, instance->m_transform.GetRow(3));
}

void Quarn3D_GraphicsEngine::ClearLights() {
    for (Quarn3D_LightEntry* e : m_lights) m_lightPool.Free(e);
    m_lights.clear();
    m_ambient[0] = m_ambient[1] = m_ambient[2] = 0.0f;
}

// Frees the entries as a whole, so the pointers are dropped first and none is handed back singly.
// The ambient sum is left as it is.
void Quarn3D_GraphicsEngine::ClearLightPool() {
    m_lights.clear();
    m_lightPool.FreeAll();
}

void Quarn3D_GraphicsEngine::ClearChunks() {
    if (m_chunkManager) m_chunkManager->ClearAll();
    Quarn3D_ReleaseEngineParticles();
}

// Searches only the global database, so it gives null before Init and after Shutdown. The node
// type asked for in the search is what the cast below relies on.
Quarn3D_Node* Quarn3D_GraphicsEngine::CreateParticleEmitter(Quarn3D_Database* database, Quarn3D_Node* parent,
                                                            const char* name, const char* definition) {
    Quarn3D_Node* node = m_globalDatabase
                             ? m_globalDatabase->FindNodeByType(definition, QUARN3D_NODE_PARTICLE_DEFINITION)
                             : nullptr;
    if (!node) {
        Quarn3D_LogWarning("Could not find particle emitter definition '%s'", definition ? definition : "");
        return nullptr;
    }
    return static_cast<Quarn3D_ParticleEmitter*>(node)->CreateInstance(database, parent, name);
}

void Quarn3D_GraphicsEngine::RenderChunks() {
    Quarn3D_Device::SetZWriteEnable(true);
    if (m_device) m_device->m_depthFunction = 3;  // less-or-equal
    if (m_chunkManager) m_chunkManager->RenderAll();
}

void Quarn3D_GraphicsEngine::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    delete m_device;
    m_device = nullptr;
    ClearChunks();
    m_windowActive = false;
    // The shared pointer is cleared only if it names this engine's manager, and before the delete,
    // so it is not left dangling.
    if (Quarn3D_GetChunkManager() == m_chunkManager) Quarn3D_SetChunkManager(nullptr);
    delete m_chunkManager;
    m_chunkManager = nullptr;
    delete m_renderableManager;
    m_renderableManager = nullptr;
    delete m_pointLightManager;
    m_pointLightManager = nullptr;
    delete m_additiveObjectManager;
    m_additiveObjectManager = nullptr;
    DestroyAllDatabases();
    // The global database went with the others above, so this pointer and those to its materials
    // are only cleared, not deleted.
    m_globalDatabase = nullptr;
    m_defaultLightingMaterial = m_glowLightingMaterial = nullptr;
    Quarn3D_DestroyNameTable();
    Quarn3D_FreeAllEffects();
    Quarn3D_ForgetDrawingResources();
    ClearLights();
    Quarn3D_FreeSpriteScratch();
    Quarn3D_ResetParticleSystemsAndDefinitions();
    for (Quarn3D_Controller* c : m_controllers) delete c;
    m_controllers.clear();
    Quarn3D_DestroyAnimationNameTable();
    Quarn3D_StopTextures();
    Quarn3D_DestroyTextures(nullptr);
    Quarn3D_DestroyMaterials(nullptr);
    {
        std::lock_guard<std::mutex> lock(m_bufferLock);
        for (Quarn3D_BufferHandle** table : {m_vertexBuffers, m_indexBuffers}) {
            for (int i = 0; i < kBufferBuckets; ++i) {
                while (Quarn3D_BufferHandle* h = table[i]) {
                    table[i] = h->m_next;
                    MemTrackRemoveGeometry(h->m_buffer);
                    if (h->m_buffer) h->m_buffer->Release();
                    delete h;
                }
            }
        }
    }
    // Comes last because the loop above still removes geometry records from the tracker.
    MemTrackShutdown();
}

// ---- buffer handles ------------------------------------------------------------------------

void* Quarn3D_BufferHandle::Lock() {
    if (!m_buffer) return nullptr;
    void* data = nullptr;
    const plat::gfx::Result r = m_buffer->Lock(0, 0, &data, 0);
    if (plat::gfx::Failed(r)) {
        Quarn3D_ReportD3DFailure("m_pBuffer->Lock", r, __FILE__, __LINE__);
        return nullptr;
    }
    return data;
}

void Quarn3D_BufferHandle::Unlock() {
    if (m_buffer) m_buffer->Unlock();
}

Quarn3D_BufferHandle* Quarn3D_GraphicsEngine::NewHandle(Quarn3D_BufferHandle** table, int& counter, int bytes,
                                                        bool index) {
    // The device call is made before the lock is taken, so other threads do not wait on it.
    // Without a device the handle is still numbered and linked, but its buffer stays null and
    // Lock() answers null.
    auto* h = new Quarn3D_BufferHandle;
    h->m_bytes = bytes;
    if (m_device)
        h->m_buffer =
            index ? m_device->CreateStaticIndexBuffer(bytes) : m_device->CreateStaticVertexBuffer(bytes);
    std::lock_guard<std::mutex> lock(m_bufferLock);
    h->m_id = counter++;
    // The low eight bits of the id pick one of 256 buckets: ids 44 and 300 share bucket 44, where
    // the newer handle goes to the tail. The mask must change together with kBufferBuckets.
    Quarn3D_BufferHandle** link = &table[h->m_id & 0xFF];
    while (*link) link = &(*link)->m_next;
    *link = h;
    return h;
}

// Unlinks under the lock and releases outside it. The search compares ids only, and vertex and
// index ids are counted separately, so a handle must come back through the function of its own
// kind.
void Quarn3D_GraphicsEngine::ReleaseHandle(Quarn3D_BufferHandle** table, Quarn3D_BufferHandle* handle) {
    if (!handle) return;
    {
        std::lock_guard<std::mutex> lock(m_bufferLock);
        Quarn3D_BufferHandle** link = &table[handle->m_id & 0xFF];
        while (*link && (*link)->m_id != handle->m_id) link = &(*link)->m_next;
        if (!*link) return;
        *link = handle->m_next;
    }
    // Tracking is removed while the address still belongs to this buffer; after Release it could
    // be given to another.
    MemTrackRemoveGeometry(handle->m_buffer);
    if (handle->m_buffer) handle->m_buffer->Release();
    delete handle;
}

Quarn3D_BufferHandle* Quarn3D_GraphicsEngine::CreateVertexBuffer(int bytes) {
    return NewHandle(m_vertexBuffers, m_vertexBufferCounter, bytes, false);
}
Quarn3D_BufferHandle* Quarn3D_GraphicsEngine::CreateIndexBuffer(int bytes) {
    return NewHandle(m_indexBuffers, m_indexBufferCounter, bytes, true);
}
void Quarn3D_GraphicsEngine::ReleaseVertexBuffer(Quarn3D_BufferHandle* handle) {
    ReleaseHandle(m_vertexBuffers, handle);
}
void Quarn3D_GraphicsEngine::ReleaseIndexBuffer(Quarn3D_BufferHandle* handle) {
    ReleaseHandle(m_indexBuffers, handle);
}

// ---- the device-owning thread ------------------------------------------------------------

void Quarn3D_SetDeviceOwnerThread() {
    s_ownerThread.store(std::this_thread::get_id());
    plat::gfx::SetOwnerThread();
}

bool Quarn3D_IsDeviceOwnerThread() { return s_ownerThread.load() == std::this_thread::get_id(); }

void Quarn3D_RequestDeviceOwnership() { s_ownershipRequested.store(true); }

void Quarn3D_ClaimDeviceOwnership() {
    // The exchange reads and clears the flag in one step, so when two threads claim at once only
    // one becomes the owner. Without a pending request the call changes nothing.
    if (s_ownershipRequested.exchange(false)) Quarn3D_SetDeviceOwnerThread();
}
