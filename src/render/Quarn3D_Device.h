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
#include "scene/Matrix44.h"

class Quarn3D_Camera;

// Configuration variables of the device.
extern int cfg_showDXUTILerrorBox;
extern int g_BackBufferCount;
extern float g_fGammaLevelBiasPC;
extern float g_fContrastScale;
extern float g_fBrightnessBias;

// Starts the window framework and makes the game window: 0, or 1 on failure.
int Quarn3D_StartWindowFramework();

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
    float m_spriteOffset[2] = {0.0f, 0.0f};
};

// A message-box callback: before a box, a full-screen game goes windowed so
// the box is seen on the desktop (on the device-owning thread only).
class FlipToWindowedOnError : public LMessageBox::Callback {
public:
    void BeforeMessageBox() override;
    void AfterMessageBox() override {}
};
