/*
 * Issues a frame's passes as plain GL calls, so that an engine frame has a cost to be measured
 * against. BareModel collects an instance's meshes once through ChosenMeshes, copies them into GL
 * buffers and replays them at any number of transforms. BarePasses owns the render targets, the
 * screen-quad buffer and the post-processing programs. A frame runs Begin, then Quads and
 * BareModel::Draw in scene order, then Bloom, then End. The two classes share only GL state: Draw
 * renders into whatever framebuffer and viewport Begin or Quads left bound. The GL context must be
 * current from construction to destruction.
 */
#pragma once
// The frame benchmarks' bare-GL baseline of the battle frame's passes, in
// the engine's own GL context with resources of its own: a back buffer of
// the frame's size with depth, the scene's triangles (the meshes an
// instance's walk chose, in buffers of their own, drawn with an eight-light
// pixel shader like the starter "diffuse" effect), the background as one
// textured full-screen quad, screen quads (sprites, the interface), and the
// bloom step at the sizes the engine uses: the back buffer blitted into the
// scene texture, the bright pass into the glow texture at half size, three
// nine-tap blur pairs (point-sampled) between the glow and bloom textures, and the additive
// composite back over the whole back buffer. The frame ends with the window
// swapped, as Present does.
#include <SDL.h>
#include <epoxy/gl.h>

#include <vector>

#include "BenchEngine.h"
#include "core/Matrix44.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_InstanceWalks.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_SceneLink.h"

namespace benchbare {

// The meshes one instance's walk draws, with their matrices in the model.
struct ChosenMeshes : NodeLODCallback {
    using NodeLODCallback::NodeLODCallback;
    // The mesh pointer is borrowed from the walked model and is used only while BareModel's
    // constructor runs; the matrix is a copy.
    struct Entry {
        Quarn3D_Mesh* mesh;
        Matrix34 world;
    };
    std::vector<Entry> meshes;
    uint32_t GetTypeMask() override { return 0x80E; }
    int Visit(Quarn3D_Node* node) override {
        VisitNode(node);
        // The matrix comes from scene state shared by the whole walk, so it is copied here, after
        // VisitNode, while it belongs to this node. A node that fails either mesh check is passed
        // over.
        if (auto* mesh = node->IsMesh() ? dynamic_cast<Quarn3D_Mesh*>(node) : nullptr)
            meshes.push_back({mesh, Quarn3D_Scene().currentWorld});
        return 0;
    }
};

// One model's chosen meshes in buffers of their own, one draw per face group.
class BareModel {
public:
    // Walks the instance once and copies what it needs into GL buffers, so nothing here points
    // back to the instance afterwards. The choice of meshes is fixed at this moment: a later
    // change of the instance's detail level does not reach the baseline.
    explicit BareModel(Quarn3D_Instance& instance) {
        ChosenMeshes chosen(instance.m_lod);
        instance.WalkModel(chosen, 0);
        for (const ChosenMeshes::Entry& e : chosen.meshes) {
            Mesh m;
            m.world = e.world;
            std::vector<float> vertices;
            std::vector<uint16_t> indices;
            for (const Quarn3D_FaceGroup* g : e.mesh->faceGroups) {
                // Filled before this group's corners and indices are appended, since both offsets
                // are the totals so far. After a first group of 100 corners and 50 faces, the
                // second gets baseVertex 100 and firstIndex 150, which Draw turns into byte offset
                // 300. The colour stays white for a group without a lighting material.
                Group out{
                    GLint(vertices.size() / 8), GLsizei(g->faces.size() * 3), indices.size(), {1, 1, 1}};
                // Positions, normals and texture coordinates are indexed separately in the mesh,
                // but GL takes one index per vertex, so each corner becomes a full vertex of eight
                // floats.
                for (const Quarn3D_FaceGroup::Corner& c : g->corners) {
                    const Vector3& p = e.mesh->positions[size_t(c.positionIndex)];
                    const Vector3& n = e.mesh->normals[size_t(c.normalIndex)];
                    const Vector2& t = e.mesh->texCoords[size_t(c.texCoordIndex)];
                    vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y});
                }
                // Indices stay relative to the group's own corners and the draw call adds
                // baseVertex. So only one group's corners, not the whole mesh's, have to fit the
                // 65536 values of a 16-bit index.
                for (const Quarn3D_FaceGroup::Face& f : g->faces)
                    for (int k = 0; k < 3; ++k) indices.push_back(uint16_t(f.c[k]));
                if (const Quarn3D_LightingMaterial* l = g->GetLightingMaterial())
                    out.colour[0] = l->m_diffuse.r, out.colour[1] = l->m_diffuse.g,
                    out.colour[2] = l->m_diffuse.b;
                m.groups.push_back(out);
                m_triangles += int(g->faces.size());
            }
            glGenVertexArrays(1, &m.vao);
            glGenBuffers(1, &m.vbo);
            glGenBuffers(1, &m.ibo);
            glBindVertexArray(m.vao);
            glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * 4), vertices.data(), GL_STATIC_DRAW);
            // The index buffer binding is recorded in the vertex array, so it must be made while
            // m.vao is bound; Draw then binds only the vertex array.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(),
                         GL_STATIC_DRAW);
            glEnableVertexAttribArray(0);
            glEnableVertexAttribArray(1);
            glEnableVertexAttribArray(2);
            // The stride of 32 bytes is the eight floats per vertex: position at 0, normal at 12,
            // texture coordinates at 24.
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, nullptr);
            glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
            glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
            m_meshes.push_back(m);
        }
        glBindVertexArray(0);
        // The same pixel work as the starter "diffuse" effect: eight lights
        // per pixel (the sun and seven dark ones) over a white texture.
        m_program = BenchProgram(
            "#version 330 core\nlayout(location=0) in vec3 p; layout(location=1) in vec3 n; "
            "layout(location=2) in vec2 t;\nuniform mat4 wvp; uniform mat4 world; out vec3 vn; out vec3 vp; "
            "out vec2 vt;\nvoid main() { vn = (world * vec4(n, 0.0)).xyz; vp = (world * vec4(p, 1.0)).xyz; "
            "vt = t;\n  gl_Position = wvp * vec4(p, 1.0); }\n",
            "#version 330 core\nuniform vec3 colour; uniform vec4 lights[8]; uniform vec4 colours[8]; "
            "uniform sampler2D white;\nin vec3 vn; in vec3 vp; in vec2 vt; out vec4 o;\n"
            "void main() { vec3 n = normalize(vn); vec3 c = vec3(0.15);\n"
            "  for (int i = 0; i < 8; ++i) c += colours[i].rgb * max(dot(n, normalize(lights[i].xyz - vp)), "
            "0.0);\n  o = vec4(texture(white, vt).rgb * colour * c, 1.0); }\n");
        m_wvp = glGetUniformLocation(m_program, "wvp");
        m_world = glGetUniformLocation(m_program, "world");
        m_colour = glGetUniformLocation(m_program, "colour");
        m_lights = glGetUniformLocation(m_program, "lights");
        m_colours = glGetUniformLocation(m_program, "colours");
        // The shader's sampler is never assigned a unit, so it keeps GL's initial value 0; that is
        // why Draw binds this texture to unit 0.
        glGenTextures(1, &m_white);
        glBindTexture(GL_TEXTURE_2D, m_white);
        const uint32_t white = 0xFFFFFFFFu;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    ~BareModel() {
        for (Mesh& m : m_meshes) {
            glDeleteBuffers(1, &m.vbo);
            glDeleteBuffers(1, &m.ibo);
            glDeleteVertexArrays(1, &m.vao);
        }
        glDeleteTextures(1, &m_white);
        glDeleteProgram(m_program);
    }
    // The class owns GL names that its destructor deletes, so a copy would delete the same names
    // twice.
    BareModel(const BareModel&) = delete;
    BareModel& operator=(const BareModel&) = delete;

    // Triangles of one placement of the model; a Draw with n transforms submits n times as many.
    int Triangles() const { return m_triangles; }
    bool Empty() const { return m_meshes.empty(); }

    // The model at each transform, lit by a sun from sunDirection.
    void Draw(const std::vector<Matrix34>& at, const Matrix44& viewProjection, const Vector3& sunDirection) {
        glUseProgram(m_program);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);  // the device's front faces are clockwise; ours wind the other way
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_white);
        // The shader knows only point lights, so the sun is placed far off against its direction:
        // a direction of (0, -1, 0) puts it at (0, 10000, 0), and its rays are nearly parallel
        // over the scene.
        const Vector3 sunAt = sunDirection * -10000.0f;
        // Only the first row is given; the other seven are zero-filled, here and in the colours.
        // They add no light, but the shader still computes them for each pixel, which is the work
        // to be matched.
        const float lights[8][4] = {{sunAt.x, sunAt.y, sunAt.z, 1.0f}};
        const float colours[8][4] = {{1.0f, 0.95f, 0.85f, 1.0f}};
        glUniform4fv(m_lights, 8, &lights[0][0]);
        glUniform4fv(m_colours, 8, &colours[0][0]);
        for (const Matrix34& transform : at) {
            for (const Mesh& m : m_meshes) {
                Matrix34 world;
                // Vectors are rows, so the mesh's place in the model comes first and the model's
                // place in the world second; swapping the two would turn and shift the parts about
                // the wrong origin.
                Matrix34::Multiply(world, m.world, transform);
                BenchUploadWorld(m_wvp, m_world, world, viewProjection);
                glBindVertexArray(m.vao);
                for (const Group& g : m.groups) {
                    glUniform3fv(m_colour, 1, g.colour);
                    glDrawElementsBaseVertex(GL_TRIANGLES, g.count, GL_UNSIGNED_SHORT,
                                             reinterpret_cast<void*>(g.firstIndex * 2), g.baseVertex);
                }
            }
        }
        // Culling and depth testing are switched off again because Quads and the bloom passes do
        // not expect them; Quads sets neither itself.
        glBindVertexArray(0);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
    }

private:
    struct Group {
        GLint baseVertex;
        GLsizei count;
        size_t firstIndex;
        float colour[3];
    };
    struct Mesh {
        GLuint vao = 0, vbo = 0, ibo = 0;
        Matrix34 world;
        std::vector<Group> groups;
    };
    std::vector<Mesh> m_meshes;
    GLuint m_program = 0, m_white = 0;
    GLint m_wvp = -1, m_world = -1, m_colour = -1, m_lights = -1, m_colours = -1;
    int m_triangles = 0;
};

// The back buffer, the three post-processing targets and the passes' programs.
class BarePasses {
public:
    // samples above 0: a multisampled back buffer, resolved at each copy out
    // of it and as the frame ends, as the device's is.
    BarePasses(int width, int height, int samples = 0)
        : m_width(width), m_height(height), m_samples(samples) {
        // Makes one colour texture of the full frame size with a framebuffer around it, and leaves
        // that framebuffer bound. The depth attachment below relies on this.
        auto target = [&](GLuint& tex, GLuint& fbo) {
            glGenTextures(1, &tex);
            glBindTexture(GL_TEXTURE_2D, tex);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glGenFramebuffers(1, &fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        };
        target(m_backTex, m_backFbo);
        glGenRenderbuffers(1, &m_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
        // With multisampling the scene draws into m_msaaFbo, and m_backFbo only receives the
        // resolved colour. Colour and depth must have the same sample count, or the framebuffer is
        // incomplete.
        if (samples > 0) {
            glGenRenderbuffers(1, &m_msaaColor);
            glBindRenderbuffer(GL_RENDERBUFFER, m_msaaColor);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
            glGenFramebuffers(1, &m_msaaFbo);
            glBindFramebuffer(GL_FRAMEBUFFER, m_msaaFbo);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_msaaColor);
            // The colour buffer took over the renderbuffer binding, so the depth buffer is bound
            // again before its storage is set.
            glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
        } else {
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        }
        // Attaches to whichever framebuffer is bound at this point: m_msaaFbo if the branch above
        // made one, otherwise m_backFbo as left by the first target call. Creating another target
        // before this line would give the depth buffer to the wrong framebuffer.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth);
        target(m_sceneTex, m_sceneFbo);
        target(m_glowTex, m_glowFbo);
        target(m_bloomTex, m_bloomFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        const char* vs =
            "#version 330 core\nlayout(location=0) in vec4 p; layout(location=2) in vec4 c; "
            "layout(location=3) in vec2 t;\nout vec4 vc; out vec2 vt; void main() { vc = c; vt = t; "
            "gl_Position = p; }\n";
        m_textured =
            BenchProgram(vs,
                         "#version 330 core\nuniform sampler2D s; in vec4 vc; in vec2 vt; out vec4 o;\n"
                         "void main() { o = vc * texture(s, vt); }\n");
        // Subtracts 0.08 from each channel and stops at zero: 0.50 becomes 0.42, while 0.05
        // becomes black and adds nothing to the glow.
        m_bright =
            BenchProgram(vs,
                         "#version 330 core\nuniform sampler2D s; in vec4 vc; in vec2 vt; out vec4 o;\n"
                         "void main() { vec3 c = texture(s, vt).rgb; "
                         "o = vec4(max(c - vec3(0.08), vec3(0.0)), 1.0); }\n");
        // The nine weights add up to 1, so a blur alone keeps the brightness and factor scales it.
        // At 1.1 over the six blurs of a frame, the glow grows by up to about 1.77 times, less
        // where a channel clamps at 1.
        m_blur = BenchProgram(
            vs,
            "#version 330 core\nuniform sampler2D s; uniform vec2 offsets[9]; uniform float factor;\n"
            "in vec4 vc; in vec2 vt; out vec4 o;\nvoid main() {\n"
            "  const float w[9] = float[9](0.0276, 0.0663, 0.1238, 0.1802, 0.2042, 0.1802, 0.1238, 0.0663, "
            "0.0276);\n  vec4 sum = vec4(0.0);\n"
            "  for (int i = 0; i < 9; ++i) sum += texture(s, vt + offsets[i]) * w[i];\n  o = sum * factor; "
            "}\n");
        BenchSpriteVertexArray(m_vao, m_vbo);
        glBindVertexArray(0);
        // The blurs' taps sit on texel centres and are read by point, as the
        // engine's blur effects read them.
        glGenSamplers(1, &m_pointSampler);
        glSamplerParameteri(m_pointSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(m_pointSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(m_pointSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(m_pointSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    ~BarePasses() {
        glDeleteProgram(m_textured);
        glDeleteProgram(m_bright);
        glDeleteProgram(m_blur);
        glDeleteSamplers(1, &m_pointSampler);
        glDeleteBuffers(1, &m_vbo);
        glDeleteVertexArrays(1, &m_vao);
        const GLuint textures[4] = {m_backTex, m_sceneTex, m_glowTex, m_bloomTex};
        const GLuint fbos[4] = {m_backFbo, m_sceneFbo, m_glowFbo, m_bloomFbo};
        glDeleteTextures(4, textures);
        glDeleteFramebuffers(4, fbos);
        glDeleteRenderbuffers(1, &m_depth);
        if (m_samples > 0) {
            glDeleteRenderbuffers(1, &m_msaaColor);
            glDeleteFramebuffers(1, &m_msaaFbo);
        }
    }
    BarePasses(const BarePasses&) = delete;
    BarePasses& operator=(const BarePasses&) = delete;

    // The frame begins: the back buffer bound over its whole size and cleared.
    void Begin() {
        glBindFramebuffer(GL_FRAMEBUFFER, Back());
        glViewport(0, 0, m_width, m_height);
        // A clear obeys the scissor rectangle and the depth mask, so both are reset first;
        // otherwise parts of the last frame could remain.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClearDepth(1.0);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }

    // Screen quads over the back buffer, each given as a pixel rectangle,
    // textured with the scene texture (an opaque background or alpha-blended
    // sprites and interface plates).
    void Quads(const std::vector<Rect2f>& rects, bool blend) {
        glBindFramebuffer(GL_FRAMEBUFFER, Back());
        glViewport(0, 0, m_width, m_height);
        if (blend) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            glDisable(GL_BLEND);
        }
        std::vector<Vertex> v;
        v.reserve(rects.size() * 6);
        for (const Rect2f& r : rects) {
            // Maps pixels with y down to clip space with y up. In an 800 x 600 frame, x 200 with
            // width 400 gives -0.5 to 0.5, and y 0 with height 150 gives 1.0 down to 0.5.
            const float x0 = r.x / float(m_width) * 2.0f - 1.0f,
                        x1 = (r.x + r.width) / float(m_width) * 2.0f - 1.0f;
            const float y0 = 1.0f - r.y / float(m_height) * 2.0f,
                        y1 = 1.0f - (r.y + r.height) / float(m_height) * 2.0f;
            // The top byte of the packed colour is alpha, 0xC0 or 192/255, so blended quads let
            // about a quarter of the background through. Without blending it has no visible effect
            // on coverage.
            const Vertex a{x0, y0, 0, 1, 0xC0FFFFFFu, 0, 0}, b{x1, y0, 0, 1, 0xC0FFFFFFu, 1, 0},
                c{x1, y1, 0, 1, 0xC0FFFFFFu, 1, 1}, d{x0, y1, 0, 1, 0xC0FFFFFFu, 0, 1};
            v.insert(v.end(), {a, b, c, a, c, d});
        }
        // The scene texture is filled by Bloom, so quads show the copy made by the latest Bloom.
        // It is never the target drawn into here, which keeps reading and writing apart.
        DrawTriangles(m_textured, m_sceneTex, v);
        glDisable(GL_BLEND);
    }

    // The bloom step over what the back buffer holds.
    void Bloom() {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        // The copy below reads m_backFbo, which under multisampling holds the scene only after
        // this resolve.
        Resolve();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_backFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_sceneFbo);
        glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        const int w = m_width / 2, h = m_height / 2;
        glBindFramebuffer(GL_FRAMEBUFFER, m_glowFbo);
        glViewport(0, 0, w, h);
        // The viewport does not limit a clear, so the scissor rectangle confines it to the
        // half-size corner the glow uses. The viewport set above stays in force for all the blurs.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, w, h);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        FullScreen(m_bright, m_sceneTex, 1.0f);
        // One step is 1/h of the texture, but the texture is twice h high, so taps lie two texels
        // apart. At a height of 1080, h is 540 and the last tap's offset of 4/540 is 8 texels.
        float vertical[18] = {}, horizontal[18] = {};
        for (int i = 0; i < 9; ++i) {
            vertical[i * 2 + 1] = float(i - 4) / float(h);
            horizontal[i * 2] = float(i - 4) / float(w);
        }
        glUseProgram(m_blur);
        glUniform1f(glGetUniformLocation(m_blur, "factor"), 1.1f);
        // A bound sampler overrides the texture's own linear filtering. It is unbound after the
        // blurs so that the composite enlarges the glow smoothly.
        glBindSampler(0, m_pointSampler);
        // A texture cannot be read while it is drawn into, so each pass goes from glow to bloom
        // vertically and back horizontally. Each pair ends in the glow texture, which the
        // composite reads.
        for (int pass = 0; pass < 3; ++pass) {
            glBindFramebuffer(GL_FRAMEBUFFER, m_bloomFbo);
            glUseProgram(m_blur);
            glUniform2fv(glGetUniformLocation(m_blur, "offsets"), 9, vertical);
            FullScreen(m_blur, m_glowTex, 0.5f);
            glBindFramebuffer(GL_FRAMEBUFFER, m_glowFbo);
            glUseProgram(m_blur);
            glUniform2fv(glGetUniformLocation(m_blur, "offsets"), 9, horizontal);
            FullScreen(m_blur, m_bloomTex, 0.5f);
        }
        glBindSampler(0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, Back());
        glViewport(0, 0, m_width, m_height);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        // Stretches the half-size corner over the whole frame and adds it to the scene. It goes
        // into Back(), so with multisampling End's resolve carries it on.
        FullScreen(m_textured, m_glowTex, 0.5f);
        glDisable(GL_BLEND);
    }

    // The frame ends: the window swapped and the driver waited for.
    void End() {
        Resolve();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        SDL_GL_SwapWindow(SDL_GL_GetCurrentWindow());
        // Makes the measured frame include the drawing itself and not just the queueing of
        // commands.
        glFinish();
    }

private:
    // The framebuffer the scene draws into.
    GLuint Back() const { return m_samples > 0 ? m_msaaFbo : m_backFbo; }
    // Averages the samples into m_backFbo; without multisampling there is nothing to do, as the
    // scene is already there. It changes the read and draw bindings, so callers bind their own
    // framebuffers afterwards.
    void Resolve() {
        if (m_samples <= 0) return;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_msaaFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_backFbo);
        glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Must match the 28-byte layout set by BenchSpriteVertexArray: colour at byte 16, texture
    // coordinates at byte 20.
    struct Vertex {
        float x, y, z, w;
        uint32_t colour;
        float u, v;
    };
    // Replaces the whole vertex buffer on each call, so nothing carries over between draws.
    // Uniforms belong to the program, so values the caller set beforehand still hold. An empty
    // list draws nothing.
    void DrawTriangles(GLuint program, GLuint texture, const std::vector<Vertex>& v) {
        glUseProgram(program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindVertexArray(m_vao);
        glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(Vertex)), v.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(v.size()));
        glBindVertexArray(0);
    }
    // Covers the viewport with the texture's corner from 0 to extent, so 0.5 reads the half-size
    // area. Row v = 0 lands at the top, which flips the picture on each call. Bloom makes eight
    // calls (bright pass, six blurs, composite), so the glow comes out upright; an odd number
    // would mirror it against the scene.
    void FullScreen(GLuint program, GLuint texture, float extent) {
        const Vertex a{-1, 1, 0, 1, 0xFFFFFFFFu, 0, 0}, b{1, 1, 0, 1, 0xFFFFFFFFu, extent, 0},
            c{1, -1, 0, 1, 0xFFFFFFFFu, extent, extent}, d{-1, -1, 0, 1, 0xFFFFFFFFu, 0, extent};
        DrawTriangles(program, texture, {a, b, c, a, c, d});
    }

    int m_width, m_height, m_samples;
    GLuint m_backTex = 0, m_backFbo = 0, m_depth = 0, m_msaaColor = 0, m_msaaFbo = 0;
    GLuint m_sceneTex = 0, m_sceneFbo = 0, m_glowTex = 0, m_glowFbo = 0, m_bloomTex = 0, m_bloomFbo = 0;
    GLuint m_textured = 0, m_bright = 0, m_blur = 0, m_vao = 0, m_vbo = 0, m_pointSampler = 0;
};

}  // namespace benchbare
