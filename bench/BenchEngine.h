#pragma once
// The graphics engine on SDL's offscreen driver, over the build's data folder
// beside the benchmark (effects, models, fonts), for the benchmarks that draw.
#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/LFileSystem.h"
#include "core/Matrix44.h"
#include "render/Render.h"
#include "scene/Quarn3D_Camera.h"

struct BenchEngine {
    Quarn3D_GraphicsSettings settings;
    Quarn3D_GraphicsEngine* engine = nullptr;
    LFileSystem* fs = nullptr;

    // Opens the engine with the settings as the caller left them, on this
    // thread as the device's owner (as the program's entry makes its main
    // thread: viewports and targets are set on that thread only).
    bool OpenEngine() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        Quarn3D_SetDeviceOwnerThread();
        char exe[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        if (n <= 0) return false;
        std::string dir(exe, static_cast<size_t>(n));
        dir = dir.substr(0, dir.rfind('/')) + "/data";
        if (chdir(dir.c_str()) != 0) return false;
        fs = new LFileSystem("");
        g_pDataFileSystem = fs;
        engine = new Quarn3D_GraphicsEngine("Vantrell: Palisade", &settings);
        if (engine->Init(nullptr, nullptr) != 0) return false;
        engine->SetActive(true);
        engine->Update();
        return engine->m_device != nullptr;
    }
    ~BenchEngine() {
        if (engine) {
            engine->Shutdown();
            delete engine;
        }
        g_pDataFileSystem = nullptr;
        delete fs;
    }
};

// The engine with a camera over the whole device, 5000 deep, set on the
// engine and on the device: the set-up of the benchmarks that draw a scene.
struct BenchCameraEngine : BenchEngine {
    Quarn3D_Camera* camera = nullptr;

    bool OpenEngineAndCamera() {
        if (!OpenEngine()) return false;
        camera = new Quarn3D_Camera(nullptr, nullptr, "BenchCamera");
        camera->SetViewportToDevice();
        camera->SetFarPlane(5000.0f);
        engine->SetCamera(camera);
        engine->m_device->SetCamera(camera);
        return true;
    }
    ~BenchCameraEngine() {
        if (engine) delete camera;
    }
};

// The device's view times projection, for the bare-GL baselines' matrices.
inline Matrix44 BenchViewProjection(const Quarn3D_Device& device) {
    Matrix44 viewProjection;
    Matrix44Multiply(viewProjection, device.m_view, device.m_projection);
    return viewProjection;
}

// A bare-GL baseline's world and world-view-projection uniforms for one
// object, uploaded as stored (row vectors), as the device uploads them.
inline void BenchUploadWorld(GLint uWvp, GLint uWorld, const Matrix34& world,
                             const Matrix44& viewProjection) {
    Matrix44 w, wvp;
    Matrix34ToD3DMatrix(w, world);
    Matrix44Multiply(wvp, w, viewProjection);
    glUniformMatrix4fv(uWvp, 1, GL_FALSE, &wvp.m[0][0]);
    glUniformMatrix4fv(uWorld, 1, GL_FALSE, &w.m[0][0]);
}

// The bare-GL baselines' program: one vertex and one fragment shader linked.
inline GLuint BenchProgram(const char* vertexText, const char* fragmentText) {
    auto compile = [](GLenum kind, const char* text) {
        GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        return s;
    };
    GLuint prog = glCreateProgram();
    glAttachShader(prog, compile(GL_VERTEX_SHADER, vertexText));
    glAttachShader(prog, compile(GL_FRAGMENT_SHADER, fragmentText));
    glLinkProgram(prog);
    return prog;
}

// The bare-GL baselines' vertex array over one stream buffer, laid out as the
// engine's screen vertex: position xyzw, packed colour, uv (28 bytes).
inline void BenchSpriteVertexArray(GLuint& vao, GLuint& vbo) {
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(2);
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 28, nullptr);
    glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 28, reinterpret_cast<void*>(16));
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, 28, reinterpret_cast<void*>(20));
}

// The bare-GL baselines' whole set-up: the textured-colour program over a
// white 64 x 64 texture and the screen-vertex array, bound and in use while
// the baseline lives.
struct BenchBareSpriteDraw {
    GLuint prog = 0, tex = 0, vao = 0, vbo = 0;
    BenchBareSpriteDraw() {
        prog = BenchProgram(
            "#version 330 core\nlayout(location=0) in vec4 p; layout(location=2) in vec4 c; "
            "layout(location=3) "
            "in vec2 t;\nout vec4 vc; out vec2 vt; void main() { vc = c; vt = t; gl_Position = p; }\n",
            "#version 330 core\nuniform sampler2D s; in vec4 vc; in vec2 vt; out vec4 o;\n"
            "void main() { o = vc * texture(s, vt); }\n");
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        const std::vector<uint32_t> texels(64 * 64, 0xFFFFFFFFu);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        BenchSpriteVertexArray(vao, vbo);
        glUseProgram(prog);
    }
    ~BenchBareSpriteDraw() {
        glUseProgram(0);
        glBindVertexArray(0);
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
        glDeleteTextures(1, &tex);
        glDeleteProgram(prog);
    }
    BenchBareSpriteDraw(const BenchBareSpriteDraw&) = delete;
    BenchBareSpriteDraw& operator=(const BenchBareSpriteDraw&) = delete;
};
