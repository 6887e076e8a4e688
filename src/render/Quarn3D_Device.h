// The engine's layer over one device and its window: starting the window
// framework, creating and re-creating the device from the graphics settings
// with fallbacks, the texture formats the adapter takes, the gamma ramp,
// scenes and Present, and the device callbacks that keep every
// device-dependent resource of the engine in step with the device's life.
// Threads: the device-owning thread; the callbacks and the message procedure
// run on the thread that pumps the window's messages (the main thread).
#pragma once

#include <cstdint>

#include "core/LMessageBox.h"
#include "platform/PlatGfx.h"
#include "core/Matrix44.h"
#include "scene/Quarn3D_Color.h"

class Quarn3D_Camera;
class Quarn3D_Effect;
class Quarn3D_Sprite;
class Quarn3D_Texture;
class Quarn3D_TextureMaterial;
class Quarn3D_ZSort;

extern int g_DisableTriangleFan;

// A rectangle in pixels, top-left based.
struct Quarn3D_Rect {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};

// The source of the mouse cursor: the sprite for a device size, and the
// reference size its art was made for.
class Quarn3D_Cursor {
public:
    virtual ~Quarn3D_Cursor() = default;
    virtual Quarn3D_Sprite* GetCursorSprite(int deviceWidth, int deviceHeight, int* referenceWidth,
                                            int* referenceHeight) = 0;
};

// What the cursor needs of the sprites (filled by the sprites issue with
// Quarn3D_SetCursorSpriteHooks; until then a cursor has no texture).
struct Quarn3D_CursorSpriteHooks {
    Quarn3D_Texture* (*getTexture)(Quarn3D_Sprite* sprite) = nullptr;
    void (*setTexture)(Quarn3D_Sprite* sprite, Quarn3D_Texture* texture) = nullptr;
    // Draw flag 0x80 (snap to pixel).
    void (*snapToPixel)(Quarn3D_Sprite* sprite) = nullptr;
    // The material, colour white and the low four alignment flags cleared.
    void (*prepare)(Quarn3D_Sprite* sprite, Quarn3D_TextureMaterial* material) = nullptr;
    void (*setMaterial)(Quarn3D_Sprite* sprite, Quarn3D_TextureMaterial* material) = nullptr;
    void (*animate)(Quarn3D_Sprite* sprite, float time) = nullptr;
    // The sprite's origin and its u and v extents.
    void (*getFrame)(Quarn3D_Sprite* sprite, float* originX, float* originY, float* uExtent,
                     float* vExtent) = nullptr;
    // Quarn3D_Sprite::Draw at depth 0 with screen scale (1, 1), offset (0, 0).
    void (*draw)(Quarn3D_Sprite* sprite, float x, float y, float w, float h) = nullptr;
};
void Quarn3D_SetCursorSpriteHooks(const Quarn3D_CursorSpriteHooks& hooks);

// What the device asks of the movie player (installed by the audio layer
// when its movie thread starts; before that no movie can play).
struct Quarn3D_MovieHooks {
    // The device releases its device-dependent resources: the movie ends and
    // its texture goes.
    void (*releaseMovie)() = nullptr;
};
void Quarn3D_SetMovieHooks(const Quarn3D_MovieHooks& hooks);

// What the device asks of the nebulas (terrain: installed by the terrain
// kinds' wiring when the game systems open).
struct Quarn3D_NebulaDeviceHooks {
    // The device is lost: the nebulas' device textures go.
    void (*releaseNebulaDeviceResources)() = nullptr;
    // The device is back: the nebulas make theirs again when next drawn.
    void (*restoreNebulaDeviceResources)() = nullptr;
};
Quarn3D_NebulaDeviceHooks& Quarn3D_GetNebulaDeviceHooks();

// The line effect and texture the device keeps go (engine shutdown).
void Quarn3D_ForgetDrawingResources();

// Configuration variables of the device.
extern int cfg_showDXUTILerrorBox;
extern int g_BackBufferCount;
extern float g_fGammaLevelBiasPC;
extern float g_fContrastScale;
extern float g_fBrightnessBias;
// Post-processing: which passes get their resources at a reset, and how
// the passes run each frame.
extern int g_EnableGlows;
extern int g_bEnableBloom;
extern float g_fBloomThreshold;
extern float g_fGlowScale;
extern float g_fBloomScale;
extern int g_BloomPassCount;
extern int g_iBloomFractionOfMain;
extern float g_fBloomUV;
extern int g_iGlowFractionOfMain;
extern float g_fGlowUV;
extern int g_debugGlow;
extern int g_OrdnanceGlow;

// The ordnance draws its glows into the glow pass (weapons; set by the
// ordnance module, null until then).
using Quarn3D_OrdnanceGlowDraw = void (*)(Quarn3D_Camera* camera);
void Quarn3D_SetOrdnanceGlowDraw(Quarn3D_OrdnanceGlowDraw draw);

// What the device asks of the program above it; the program installs both
// when it opens.
struct Quarn3D_DeviceHooks {
    // Program: the run's command line, read for the framework's overrides.
    const char* (*commandLine)() = nullptr;
    // Program: the game window was closed; the loops quit.
    void (*requestClose)() = nullptr;
};
Quarn3D_DeviceHooks& Quarn3D_GetDeviceHooks();

// What the device and its window procedure hand to the input layer
// (installed by the interface when it opens).
struct Quarn3D_InputHooks {
    // The device was created: the mouse device opens for the window and grabs.
    void (*deviceCreated)(plat::WindowHandle window) = nullptr;
    // The window became active (key state cleared, sampling resumed) or not
    // (sampling paused).
    void (*activated)(bool active) = nullptr;
    // The window got the focus: the key state is cleared.
    void (*focused)() = nullptr;
    // Messages 0x100 .. 0x108.
    void (*keyMessage)(uint32_t message, uint64_t wParam, int64_t lParam) = nullptr;
    // Messages 0x200 .. 0x20D.
    void (*mouseMessage)(plat::WindowHandle window, uint32_t message, uint64_t wParam,
                         int64_t lParam) = nullptr;
};
Quarn3D_InputHooks& Quarn3D_GetInputHooks();

// Starts the window framework and makes the game window with the title: 0,
// or 1 on failure.
int Quarn3D_StartWindowFramework(const char* title);

// The gamma ramp value i (0 .. 255) for gamma g with the device variables.
uint16_t Quarn3D_GammaRampValue(float gamma, int i);
// The exponent the ramp uses for gamma g.
float Quarn3D_GammaExponent(float gamma);

class Quarn3D_Device {
public:
    // Candidate lists by detail level; 255 ends a list.
    static const uint8_t* OpaqueCandidates(int detail);
    static const uint8_t* AlphaCandidates(int detail);

    Quarn3D_Device();
    virtual ~Quarn3D_Device();
    Quarn3D_Device(const Quarn3D_Device&) = delete;
    Quarn3D_Device& operator=(const Quarn3D_Device&) = delete;

    int Create(int width, int height, int multisample, bool fullscreen);
    bool ChooseTextureFormats();
    int FindTextureFormat(const uint8_t* candidates);
    void SetGamma(float gamma);
    void SetCamera(Quarn3D_Camera* camera);
    // The device side of applying a camera: viewport, projection, matrices.
    void ApplyView(int x, int y, int width, int height, bool orthographic, float fovOrWidth, float ratio,
                   float nearZ, float farZ);
    int BeginScene(Quarn3D_Camera* camera);
    // The 2D screen state over the camera's viewport (the interface and the
    // overlays after the 3D scene ended): 0 or an error.
    int BeginScenePlatform(Quarn3D_Camera* camera);
    void EndScene();
    void EndScene3D();
    void EndFrame();
    void Tick();
    plat::WindowHandle GetWindowHandle();
    plat::gfx::Format GetDepthStencilFormat();
    void ReleaseAllTextures();
    void SetCursorPosition(int x, int y);
    plat::gfx::VertexBuffer* CreateStaticVertexBuffer(int bytes);
    plat::gfx::IndexBuffer* CreateStaticIndexBuffer(int bytes);

    // Drawing (the device's drawing half).
    void Clear(const Quarn3D_Rect& rect, const Quarn3D_Color& color);
    plat::gfx::Result ClearDepthStencil(const Quarn3D_Rect& rect, float depth);
    void DrawPrimitive(int startVertex, int primitives);
    void DrawTriangleFanUP(const void* vertices, int count, int vertexFormat, Quarn3D_Texture* texture,
                           const Quarn3D_TextureMaterial* material, uint32_t materialFlags,
                           Quarn3D_Effect* effect);
    // points: 16 bytes each, x and y in pixels first.
    void DrawScreenLines(const void* points, const Quarn3D_Color& color, int count);
    void FillRect(const Quarn3D_Rect& rect, const Quarn3D_Color& color, float alpha);
    void FillRectQuad(const Quarn3D_Rect& rect, const Quarn3D_Color& color,
                      const Quarn3D_TextureMaterial* material);
    void DrawRectOutline(const Quarn3D_Rect& rect, const Quarn3D_Color& color);
    bool ShouldSortDraw(const Quarn3D_TextureMaterial* material);
    void FlushTransparent(bool emptyFrameLists);
    void SetCursor(Quarn3D_Cursor* source, bool force);
    void DrawCursor();
    // Device loss drops the cursor's texture; the reset makes it again.
    void DropCursorForLoss();
    void RestoreCursorAfterReset();
    // The viewport as pixels (the current camera's).
    Quarn3D_Rect GetViewportRect() const;
    // The screen rectangle (pixels, top left) every draw and clear is cut
    // to, or none (null). Unlike a narrower viewport it keeps where screen
    // draws land. A pending sprite batch is drawn under the old one first.
    void SetClipRect(const Quarn3D_Rect* rect);
    // False without a clip rectangle.
    bool GetClipRect(Quarn3D_Rect& out) const;

    // Post-processing resources: the back buffer and its depth-stencil are
    // taken at a device reset, the passes' targets made when the passes
    // first run after it (for the passes enabled then), so a game that never
    // post-processes never holds them; all released when the device is lost.
    void CreatePostProcessSurfaces();
    void MakePostProcessTargets();
    void ReleasePostProcessSurfaces();
    // Draws go to texture's surface with depth (or none); the viewport is
    // the whole surface, then rect when given.
    void SetRenderTarget(plat::gfx::Texture* texture, plat::gfx::Surface* surface, plat::gfx::Surface* depth,
                         bool clearTarget, bool clearDepth, const Quarn3D_Rect* rect, uint32_t color);
    void RestoreBackBuffer(const Quarn3D_Rect* rect);
    void ClearRenderTargetTexture() { m_currentTarget = nullptr; }
    void CopyBackBufferToSceneTexture();
    void CopyBackBufferToSquareSceneTexture();
    // Glow, cloak and bloom after the 3D scene: the capture's result when a
    // capture was taken, else 0.
    int RenderPostProcess();
    void DrawFullScreenQuad(Quarn3D_Effect* effect, float u, float v);
    // The next RenderPostProcess saves the scene picture as a BMP file of
    // that name (cut to 99 characters).
    void RequestSceneCapture(const char* fileName);

    plat::gfx::Surface* m_savedBackBuffer = nullptr;
    bool m_postProcessTargetsMade = false;
    plat::gfx::Surface* m_savedDepthStencil = nullptr;
    plat::gfx::Texture* m_currentTarget = nullptr;
    plat::gfx::Texture* m_sceneTexture = nullptr;
    plat::gfx::Texture* m_squareSceneTexture = nullptr;
    plat::gfx::Texture* m_glowTexture = nullptr;
    plat::gfx::Texture* m_bloomTexture = nullptr;
    plat::gfx::Surface* m_postProcessDepth = nullptr;
    plat::gfx::Surface* m_glowSurface = nullptr;
    plat::gfx::Surface* m_bloomSurface = nullptr;
    plat::gfx::Surface* m_squareSceneSurface = nullptr;
    // The effects of the passes, fetched at the first RenderPostProcess:
    // glowH, glowV, bloomV, bloomH, the bright pass.
    Quarn3D_Effect* m_postEffects[5] = {};
    // The 3D scene ended this frame: the bloom's copy of it is taken when
    // post-processing runs (EndFrame drops it), so frames without a bloom
    // pass never pay for the copy.
    bool m_sceneCopyPending = false;
    // Whether the 3D scene drew anything between its BeginScene and
    // EndScene3D: a scene of the clear colour alone has no bloom to add.
    uint64_t m_sceneDrawStart = 0;
    bool m_sceneDrew = true;
    bool m_captureRequested = false;
    char m_captureName[100] = {};

    Quarn3D_Cursor* m_cursorSource = nullptr;
    Quarn3D_Cursor* m_cursorBeforeLoss = nullptr;
    Quarn3D_Sprite* m_cursorSprite = nullptr;
    Quarn3D_Texture* m_cursorTexture = nullptr;

    static void SetZWriteEnable(bool on);
    static void SetZEnable(bool on);
    static bool GetZWriteEnable();
    static bool GetZEnable();

    int m_maxAnisotropy = 1;
    int m_maxSimultaneousTextures = 1;
    int m_depthFunction = 3;  // less-or-equal
    float m_cursorX = 0.0f;
    float m_cursorY = 0.0f;
    Matrix44 m_cameraToWorld;
    Matrix44 m_view;
    Matrix44 m_projection;
    bool m_anisotropySupported = true;
    float m_cursorScaleX = 1.0f;
    float m_cursorScaleY = 1.0f;
    int m_backBufferWidth = 1024;
    int m_backBufferHeight = 768;
    int m_adapterFormat = 5;
    int m_depthStencilFormat = 17;
    int m_multisample = 0;
    int m_renderTargetSupport = 1;  // 3 with A8R8G8B8 render-target textures
    int m_opaqueFormat = 255;
    int m_alphaFormat = 255;
    int m_thirdFormat = 8;
    int m_checkAdapterFormat = 255;
    float m_clipPlanePosition[3];
    float m_clipPlaneNormal[3] = {1.0f, 0.0f, 0.0f};
    int m_deviceWidth = 0;
    int m_deviceHeight = 0;
    bool m_softwareCursor = true;
    float m_spriteScale[2] = {1.0f, 1.0f};
    // The depth-sorted batch of transparent draws (made with the device).
    Quarn3D_ZSort* m_zSort = nullptr;
    float m_spriteOffset[2] = {0.0f, 0.0f};
};

// A message-box callback: before a box, a full-screen game goes windowed so
// the box is seen on the desktop (on the device-owning thread only).
class FlipToWindowedOnError : public LMessageBox::Callback {
public:
    void BeforeMessageBox() override;
    void AfterMessageBox() override {}
};
