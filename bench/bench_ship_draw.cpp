// 200 starter cruisers drawn per frame at 800 x 600 on llvmpipe: the
// engine's instance draw (visibility, render scope, node walk with its level
// choice, per face group the effect set-up and a draw) against a bare GL
// loop in the same kind of context that draws the same meshes from buffers
// of its own (the same vertices, the same 16-bit indices, the meshes the
// walk chose), with one program and one draw per material per mesh. And 200
// starter cruisers of the starter skirmish (the program opened as the
// command line opens it) drawn as the world frame draws a game object:
// GameObject::Render through the craft's instance (opacity, team colour,
// logo walk, scale factors). Each frame waits for the driver.
#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "BenchRatio.h"
#include "BenchStarterProgram.h"
#include "core/LFileSystem.h"
#include "platform/PlatGfx.h"
#include "render/Render.h"
#include "core/Matrix44.h"
#include "object/Craft.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "world/GameCamera.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_InstanceWalks.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_SceneLink.h"

namespace {

// Three benchmarks draw the same grid, 20 ships across and 10 high, and report draws per frame and
// ships per second. The first two each open a Scene; the bare one walks the model of ship 0 once
// with Chosen, copies the meshes it collects into GL buffers and draws them at the transform of
// each ship. The third runs inside the starter program, so its code is split into two callbacks
// that share s_state and s_crafts: BuildStarterCrafts has to fill the list before
// DrawStarterCrafts times it. A run that draws too little is reported as an error, so a culled
// fleet can't pass for a fast one.
constexpr int kShips = 200;

struct Scene : BenchCameraEngine {
    Quarn3D_Light* sun = nullptr;
    Matrix34 sunMatrix;
    std::vector<Quarn3D_Instance*> ships;

    // Returns false before it makes a light or a ship, so after a failure the destructor finds a
    // null sun and an empty list.
    bool Open() {
        if (!OpenEngineAndCamera()) return false;
        sun = new Quarn3D_Directional_Light(nullptr, nullptr, "BenchSun");
        // BM_BareGL200Ships reads row 2 of this matrix back as the light's direction, so both
        // benchmarks light the ships from the same side.
        Matrix34LookDirection(sunMatrix, Vector3(0, 0, 0), Vector3(-0.4f, -0.8f, 0.45f));
        for (int i = 0; i < kShips; ++i) {
            auto* ship = new Quarn3D_Instance;
            ship->SetModel("concord_cruiser");
            ship->HideNamedComponent("lights");
            Matrix34 at = Matrix34RotationY(0.7f + 0.01f * float(i));
            // Row 3 is the translation, so setting it leaves the rotation alone. Ship 37 is in
            // column 17 of row 1: x = 17 * 50 - 475 = 375, y = 40 - 180 = -140, turned by 1.07
            // radians. The grid spans x from -475 to 475 and y from -180 to 180.
            at.SetRow(3, Vector3(float(i % 20) * 50.0f - 475.0f, float(i / 20) * 40.0f - 180.0f, 900.0f));
            ship->SetTransform(at);
            ships.push_back(ship);
        }
        return true;
    }
    // Called once per frame; clearing first keeps the list at one sun however many frames run.
    void Lights() {
        engine->ClearLights();
        engine->AddLight(sun, Quarn3D_Color{1.0f, 0.95f, 0.85f}, sunMatrix);
    }
    // This body runs before the base class is torn down, so the ships and the sun go while the
    // engine's pointer and the rest of the base are still there.
    ~Scene() {
        for (Quarn3D_Instance* s : ships) delete s;
        if (engine) delete sun;
    }
};

void BM_Draw200Ships(benchmark::State& state) {
    Scene s;
    if (!s.Open()) {
        state.SkipWithError("no device or no starter data");
        return;
    }
    plat::gfx::Device* d = plat::gfx::GetD3DDevice();
    uint64_t draws = 0;
    int visible = 0;
    for (auto _ : state) {
        d->BeginScene();
        d->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF101820u, 1.0f, 0);
        s.Lights();
        // The device's count runs on from frame to frame, so one frame's draws are the difference
        // of two readings.
        const uint64_t before = d->GetDrawCount();
        visible = 0;
        for (Quarn3D_Instance* ship : s.ships) visible += ship->Draw(s.camera, nullptr) ? 1 : 0;
        draws = d->GetDrawCount() - before;
        d->EndScene();
        // Whatever the frame left in these two lists is dropped here, so the next one starts with
        // them empty.
        s.engine->m_frameInstances.clear();
        s.engine->m_glowInstances.clear();
        glFinish();
    }
    // Both figures are reset per frame, so this judges the last frame: 200 ships must have
    // reported themselves drawn, with at least one draw call.
    if (visible != kShips || draws == 0)
        state.SkipWithError("not every ship was drawn (no effects in the data folder?)");
    state.counters["draws_per_frame"] = double(draws);
    state.counters["ships_per_s"] =
        benchmark::Counter(double(state.iterations()) * kShips, benchmark::Counter::kIsRate);
}
// Wall time is the measure because llvmpipe rasterises on threads of its own, whose work the main
// thread's CPU time would miss. It also divides the rate counter and adds "/real_time" to the
// benchmark's name.
BENCHMARK(BM_Draw200Ships)->Unit(benchmark::kMillisecond)->UseRealTime();

// The meshes one ship's walk draws, with their matrices in the model.
struct Chosen : NodeLODCallback {
    using NodeLODCallback::NodeLODCallback;
    struct Entry {
        // Borrowed from the ship's model, so an entry is good only while the Scene that was walked
        // lives.
        Quarn3D_Mesh* mesh;
        // A copy, since the scene's currentWorld moves on as the walk goes from node to node.
        Matrix34 world;
    };
    std::vector<Entry> meshes;
    uint32_t GetTypeMask() override { return 0x80E; }
    int Visit(Quarn3D_Node* node) override {
        VisitNode(node);
        // A node that isn't a mesh gives null here and is passed over, so the list holds no null
        // entries.
        if (auto* mesh = node->IsMesh() ? dynamic_cast<Quarn3D_Mesh*>(node) : nullptr)
            meshes.push_back({mesh, Quarn3D_Scene().currentWorld});
        return 0;
    }
};

// Baseline: the chosen meshes in buffers of their own, one program, one
// draw per face group.
void BM_BareGL200Ships(benchmark::State& state) {
    Scene s;
    if (!s.Open()) {
        state.SkipWithError("no device or no starter data");
        return;
    }
    // Ship 0 stands for the whole fleet: its meshes are drawn at all 200 transforms. Its level of
    // detail is taken as Open left it, before a ship has been drawn.
    Chosen chosen(s.ships[0]->m_lod);
    s.ships[0]->WalkModel(chosen, 0);
    // One draw call's share of the mesh buffers. baseVertex counts vertices, while count and
    // firstIndex count indices, not bytes.
    struct Group {
        GLint baseVertex;
        GLsizei count;
        size_t firstIndex;
        float colour[3];
    };
    // Holds bare GL names and has no destructor on purpose of use: push_back copies the struct,
    // and a destructor that deleted the names would destroy them when the local copy goes. They
    // are deleted by hand after the timed loop.
    struct Mesh {
        GLuint vao = 0, vbo = 0, ibo = 0;
        Matrix34 world;
        std::vector<Group> groups;
    };
    std::vector<Mesh> meshes;
    for (const Chosen::Entry& e : chosen.meshes) {
        Mesh m;
        m.world = e.world;
        std::vector<float> vertices;
        std::vector<uint16_t> indices;
        for (const Quarn3D_FaceGroup* g : e.mesh->faceGroups) {
            // Taken before this group's corners and faces are appended, so the sizes are its
            // starting points. If the first group has 100 corners and 60 faces, the second gets
            // baseVertex 800 / 8 = 100 and firstIndex 180, which the draw turns into byte offset
            // 360.
            Group out{GLint(vertices.size() / 8), GLsizei(g->faces.size() * 3), indices.size(), {1, 1, 1}};
            // A corner has separate indices for position, normal and texture coordinate, but GL
            // takes one index per vertex. Each corner is therefore written out as a full vertex of
            // 8 floats.
            for (const Quarn3D_FaceGroup::Corner& c : g->corners) {
                const Vector3& p = e.mesh->positions[size_t(c.positionIndex)];
                const Vector3& n = e.mesh->normals[size_t(c.normalIndex)];
                const Vector2& t = e.mesh->texCoords[size_t(c.texCoordIndex)];
                vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y});
            }
            // Indices stay relative to the group's own corners and the draw adds baseVertex, so
            // the 16-bit limit applies to a group and not to the whole mesh.
            for (const Quarn3D_FaceGroup::Face& f : g->faces)
                for (int k = 0; k < 3; ++k) indices.push_back(uint16_t(f.c[k]));
            // A group without a lighting material keeps the white it was set up with.
            if (const Quarn3D_LightingMaterial* l = g->GetLightingMaterial())
                out.colour[0] = l->m_diffuse.r, out.colour[1] = l->m_diffuse.g,
                out.colour[2] = l->m_diffuse.b;
            m.groups.push_back(out);
        }
        glGenVertexArrays(1, &m.vao);
        glGenBuffers(1, &m.vbo);
        glGenBuffers(1, &m.ibo);
        // Bound first because the vertex array records the index buffer binding and the attribute
        // pointers that follow.
        glBindVertexArray(m.vao);
        glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * 4), vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        // The stride of 32 bytes is 8 floats: position at 0, normal at 12, texture coordinate at
        // 24. It has to match the order in which the corners were written.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, nullptr);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
        meshes.push_back(m);
    }
    // With no vertex array bound, later index buffer bindings can't change the last mesh's record.
    glBindVertexArray(0);
    // Matrices go up as stored (row vectors), as the device uploads them.
    // The same pixel work as the starter "diffuse" effect: eight lights per
    // pixel (the sun and seven dark ones), so the ratio shows the engine's
    // draw path rather than a cheaper shader.
    const char* vs =
        "#version 330 core\nlayout(location=0) in vec3 p; layout(location=1) in vec3 n; layout(location=2) "
        "in "
        "vec2 t;\nuniform mat4 wvp; uniform mat4 world; out vec3 vn; out vec3 vp; out vec2 vt;\n"
        "void main() { vn = (world * vec4(n, 0.0)).xyz; vp = (world * vec4(p, 1.0)).xyz; vt = t;\n"
        "  gl_Position = wvp * vec4(p, 1.0); }\n";
    const char* fs =
        "#version 330 core\nuniform vec3 colour; uniform vec4 lights[8]; uniform vec4 colours[8]; uniform "
        "sampler2D white;\n"
        "in vec3 vn; in vec3 vp; in vec2 vt; out vec4 o;\n"
        "void main() { vec3 n = normalize(vn); vec3 c = vec3(0.15);\n"
        "  for (int i = 0; i < 8; ++i) c += colours[i].rgb * max(dot(n, normalize(lights[i].xyz - vp)), "
        "0.0);\n"
        "  o = vec4(texture(white, vt).rgb * colour * c, 1.0); }\n";
    GLuint prog = BenchProgram(vs, fs);
    const GLint uWvp = glGetUniformLocation(prog, "wvp"), uWorld = glGetUniformLocation(prog, "world"),
                uColour = glGetUniformLocation(prog, "colour"),
                uLights = glGetUniformLocation(prog, "lights"),
                uColours = glGetUniformLocation(prog, "colours");
    // Computed once, since the camera stays put for the whole run.
    const Matrix44 viewProjection = BenchViewProjection(*s.engine->m_device);
    // The shader knows only point lights, so the sun becomes one far away, against its direction:
    // (-0.4, -0.8, 0.45) puts it at about (4000, 8000, -4500). At that distance its angle changes
    // little across the grid.
    const Vector3 sunAt = s.sunMatrix.GetRow(2) * -10000.0f;
    // The entries not listed are zero, which makes the seven dark lights: they add no colour but
    // still cost their turn of the shader's loop.
    float lights[8][4] = {{sunAt.x, sunAt.y, sunAt.z, 1.0f}}, colours[8][4] = {{1.0f, 0.95f, 0.85f, 1.0f}};
    plat::gfx::Device* device = plat::gfx::GetD3DDevice();
    uint64_t draws = 0;
    for (auto _ : state) {
        device->BeginScene();
        device->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF101820u, 1.0f, 0);
        // The device works in the same context and its calls come between the frames, so program
        // and state are set again each time instead of being relied on.
        glUseProgram(prog);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);  // the device's front faces are clockwise; ours wind the other way
        glUniform4fv(uLights, 8, &lights[0][0]);
        glUniform4fv(uColours, 8, &colours[0][0]);
        draws = 0;
        for (const Quarn3D_Instance* ship : s.ships) {
            for (const Mesh& m : meshes) {
                Matrix34 world;
                // Row vectors apply the left matrix first: from mesh to model, then from model to
                // the ship's place.
                Matrix34::Multiply(world, m.world, ship->m_transform);
                BenchUploadWorld(uWvp, uWorld, world, viewProjection);
                glBindVertexArray(m.vao);
                for (const Group& g : m.groups) {
                    glUniform3fv(uColour, 1, g.colour);
                    glDrawElementsBaseVertex(GL_TRIANGLES, g.count, GL_UNSIGNED_SHORT,
                                             reinterpret_cast<void*>(g.firstIndex * 2), g.baseVertex);
                    ++draws;
                }
            }
        }
        // Leaves no vertex array or program of this loop bound when the device takes over again.
        glBindVertexArray(0);
        glUseProgram(0);
        device->EndScene();
        glFinish();
    }
    // Done while s, and with it the engine, still stands; s is destroyed when the function
    // returns.
    for (Mesh& m : meshes) {
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ibo);
        glDeleteVertexArrays(1, &m.vao);
    }
    glDeleteProgram(prog);
    state.counters["draws_per_frame"] = double(draws);
    state.counters["ships_per_s"] =
        benchmark::Counter(double(state.iterations()) * kShips, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareGL200Ships)->Unit(benchmark::kMillisecond)->UseRealTime();

// The starter program's callbacks take no arguments, so the benchmark's state reaches
// DrawStarterCrafts through here. It is null outside a run.
benchmark::State* s_state = nullptr;
// Filled by BuildStarterCrafts and just cleared afterwards: the objects are not deleted here.
std::vector<GameObject*> s_crafts;
const Vector3 kOrigin(6000.0f, 0.0f, 2800.0f);  // inside the map, away from the fleets and planets

// The grid of Scene::Open moved by kOrigin. It depends on i alone, so the same call serves to
// build a craft and to put it back later. Craft 0 lands at (5525, -180, 3700), craft 199 at (6475,
// 180, 3700).
Matrix34 GridPlace(int i) {
    Matrix34 at = Matrix34RotationY(0.7f + 0.01f * float(i));
    at.SetRow(3, kOrigin + Vector3(float(i % 20) * 50.0f - 475.0f, float(i / 20) * 40.0f - 180.0f, 900.0f));
    return at;
}

// Once the fleets stand: 200 cruisers laid out as the other benchmarks lay
// theirs, in front of where the main camera will be.
void BuildStarterCrafts() {
    s_crafts.clear();
    GameObjectClass* cruiser = GameObjectClass::BuildRuntimeClassByName("concord_cruiser.odf");
    // The list stays empty then, which DrawStarterCrafts reports as an error.
    if (!cruiser) return;
    for (int i = 0; i < kShips; ++i) {
        // An object that fails to build is left out, so the list can be shorter than kShips; the
        // count after the timed loop catches that.
        if (GameObject* o = cruiser->BuildObject(GridPlace(i), 1, 0, nullptr, true, 0, 0.0f, 2, -1))
            s_crafts.push_back(o);
    }
}

// Ten cycles later, inside the program's loop.
void DrawStarterCrafts() {
    benchmark::State& state = *s_state;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Corvane_Camera* camera = GetMainCamera();
    const std::vector<GameObject*>& crafts = s_crafts;
    if (!engine || !engine->m_device || !camera || crafts.empty()) {
        state.SkipWithError("no engine, camera or cruisers");
        return;
    }
    const Vector3 origin = kOrigin;
    // Back on the grid: ten cycles of flight moved some.
    for (size_t i = 0; i < crafts.size(); ++i) crafts[i]->SetTransform(GridPlace(int(i)));
    Matrix34 view;
    // Looking along +z from kOrigin puts the grid 900 units straight ahead, well within the far
    // plane of 5000.
    Matrix34LookDirection(view, origin, Vector3(0.0f, 0.0f, 1.0f));
    camera->SetTransform(view);
    camera->SetFarPlane(5000.0f);
    camera->SetFullScreenViewport();
    // Engine and device are both given the camera, after its transform, far plane and viewport
    // have been set.
    engine->SetCamera(camera);
    engine->m_device->SetCamera(camera);
    GameObjectServices& services = GetGameObjectServices();
    // The services are shared with the running program, so its own hook is kept and put back after
    // the loop. There is no return in between that could skip that.
    bool (*const showAll)() = services.showAll;
    services.showAll = [] { return true; };
    Quarn3D_Directional_Light sun(nullptr, nullptr, "BenchSun");
    Matrix34 sunMatrix;
    Matrix34LookDirection(sunMatrix, Vector3(0, 0, 0), Vector3(-0.4f, -0.8f, 0.45f));
    plat::gfx::Device* d = plat::gfx::GetD3DDevice();
    uint64_t draws = 0;
    int drawn = 0;
    for (auto _ : state) {
        d->BeginScene();
        d->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF101820u, 1.0f, 0);
        engine->ClearLights();
        engine->AddLight(&sun, Quarn3D_Color{1.0f, 0.95f, 0.85f}, sunMatrix);
        const uint64_t before = d->GetDrawCount();
        // Clearing per frame makes m_rendered tell of the last frame alone; otherwise a flag from
        // an earlier frame could hide a craft that was missed.
        Entity::ClearRenderedFlags();
        for (GameObject* o : crafts) o->Render(camera);
        draws = d->GetDrawCount() - before;
        d->EndScene();
        engine->m_frameInstances.clear();
        engine->m_glowInstances.clear();
        glFinish();
    }
    // Counted after the loop to keep it out of the measured time.
    for (GameObject* o : crafts) drawn += o->m_rendered ? 1 : 0;
    services.showAll = showAll;
    if (drawn != kShips || draws == 0) state.SkipWithError("not every craft was drawn");
    state.counters["draws_per_frame"] = double(draws);
    state.counters["ships_per_s"] =
        benchmark::Counter(double(state.iterations()) * kShips, benchmark::Counter::kIsRate);
}

void BM_Draw200StarterCrafts(benchmark::State& state) {
    s_state = &state;
    // The draw callback is passed before the build callback, though the build runs first. The
    // timed loop lies inside the draw callback, so if the program doesn't open, nothing is
    // measured and the error is set here.
    if (!benchstarter::RunInStarterSkirmish("sol/kld_mp04_test_map.ias -windowed -res 800 600 -nointro",
                                            &DrawStarterCrafts, &BuildStarterCrafts))
        state.SkipWithError("the starter skirmish did not open");
    s_state = nullptr;
    s_crafts.clear();
}
BENCHMARK(BM_Draw200StarterCrafts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The baseline's name has to match the registered benchmark, with the suffix that UseRealTime
// adds.
int main(int argc, char** argv) { return RunWithRatios(argc, argv, "BM_BareGL200Ships/real_time", 40); }
