// Writes the game's starter models (version-2.06 model files) with the
// engine's own record writers. The bytes depend on nothing but this program.
//
// Usage: make_models <folder>   (writes <folder>/<name>.q3d)
//
// Models: "DEFAULT" (a plain box), "damagespikes" (a closed spiky mesh, its
// first mesh node "spikes"), and for each race "concord", "varrak",
// "sorvani", "skarn" the ships "<race>_scout", "<race>_frigate",
// "<race>_cruiser" and "<race>_starbase".
//
// Node names of every ship, for the object definition files:
//   <race>_<class>           the top-level node (the last record)
//   geometry                 level of detail, with hull_lod0, hull_lod1,
//                            hull_lod2 (falling triangle counts)
//   engines, shields, sensors   components, each with "orientation" and a
//                            "break" group holding the "<component>_break"
//                            mesh; engines also holds "plasmalrg";
//                            sensors carries the model's one node animation
//   in_core                  an interior component (hidden until hit), with
//                            "orientation" and "break"
//   crew, target             plain nodes
//   hardpoints               hp_weapon_1, hp_weapon_2 (weapon points),
//                            hp_destroy_1, hp_destroy_2 (destruction points),
//                            hp_target_1 (target point), hp_trail_1,
//                            hp_trail_2 (trail points)
//   damage                   break-node groups damage_1 and damage_2, each
//                            holding a "break" group with its piece
//   lights                   light_point (point light), light_sun
//                            (directional light)
// Shield shells (unit spheres) under the eleven shield-effect names
// "xshldx01" .. "xshlddie_01".
// Lighting materials: "team_hull" (team colour, specular), "hull",
// "glow_panel" (self-illuminated). No textures: the texture generator makes
// none for models.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../tools/Q3DComposer.h"

using namespace q3dcompose;

namespace {

const char* const kRaces[] = {"concord", "varrak", "sorvani", "skarn"};
struct ShipClass {
    const char* name;
    float length;
    int detail;  // subdivisions of the highest level of detail
};
const ShipClass kClasses[] = {
    {"scout", 12.0f, 4}, {"frigate", 24.0f, 5}, {"cruiser", 48.0f, 6}, {"starbase", 96.0f, 8}};

std::vector<Quarn3D_LightingMaterial*> AddMaterials(Model& model) {
    return {
        model.AddMaterial(
            {"team_hull", 2, {0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}, {0.6f, 0.6f, 0.6f}, 24.0f, 0}),
        model.AddMaterial(
            {"hull", 1, {0.15f, 0.15f, 0.15f}, {0.6f, 0.6f, 0.65f}, {0.0f, 0.0f, 0.0f}, 10.0f, 0}),
        model.AddMaterial(
            {"glow_panel", 1, {0.5f, 0.5f, 0.5f}, {1.0f, 0.9f, 0.6f}, {0.0f, 0.0f, 0.0f}, 10.0f, 1}),
    };
}

void AddBox(Model& model, const std::string& name, int parent, const Vector3& lo, const Vector3& hi, int n,
            const std::vector<Quarn3D_LightingMaterial*>& materials, int groups) {
    MeshBuilder b(model.AddMesh(name, parent), groups);
    b.Box(0, lo, hi, n);
    // The second and third groups: a team-coloured fin and a glowing panel.
    if (groups > 1)
        b.Box(1, Vector3(lo.x * 0.2f, hi.y, lo.z * 0.5f), Vector3(hi.x * 0.2f, hi.y * 1.6f, hi.z * 0.2f), 1);
    if (groups > 2)
        b.Box(2, Vector3(lo.x * 0.5f, lo.y * 0.3f, hi.z), Vector3(hi.x * 0.5f, hi.y * 0.3f, hi.z * 1.05f), 1);
    b.Finish(materials);
}

Matrix34 At(float x, float y, float z) {
    Matrix34 m = Matrix34Identity;
    m.SetRow(3, Vector3(x, y, z));
    return m;
}

// A "break" group: the engine hides a break node's children until its
// component is broken off, so the piece is a mesh below the group.
void AddBreakPiece(Model& model, const std::string& owner, int parent, const Vector3& lo, const Vector3& hi,
                   const std::vector<Quarn3D_LightingMaterial*>& materials) {
    const int b = model.AddGroup("break", parent);
    AddBox(model, owner + "_break", b, lo, hi, 1, {materials[1]}, 1);
}

// A component: its mesh, an "orientation" frame and a "break" piece.
int AddComponent(Model& model, const std::string& name, int parent, const Vector3& at, float size,
                 const std::vector<Quarn3D_LightingMaterial*>& materials) {
    const int c = model.AddGroup(name, parent, at);
    const Vector3 h(size, size, size);
    AddBox(model, name + "_mesh", c, h * -1.0f, h, 1, {materials[1]}, 1);
    model.AddGroup("orientation", c);
    AddBreakPiece(model, name, c, h * -0.7f, h * 0.7f, materials);
    return c;
}

bool WriteFile(const std::string& path, const Model& model, const std::vector<int>& order) {
    Quarn3D_MemoryStream s;
    model.Write(s, order);
    Quarn3D_BinaryFileStream out;
    if (out.OpenWrite(path.c_str()) != 0) {
        fprintf(stderr, "make_models: cannot write %s\n", path.c_str());
        return false;
    }
    out.WriteBlock(s.Bytes().data(), int(s.Bytes().size()));
    const bool ok = !out.Failed();
    out.Close();
    return ok;
}

bool MakeShip(const std::string& folder, const char* race, const ShipClass& cls, int raceIndex) {
    Model model;
    const std::vector<Quarn3D_LightingMaterial*> materials = AddMaterials(model);
    const float l = cls.length;
    // Races differ in proportion: wide, tall, long, flat.
    const float widths[] = {0.35f, 0.3f, 0.25f, 0.45f};
    const float heights[] = {0.2f, 0.3f, 0.2f, 0.15f};
    const float w = l * widths[raceIndex], h = l * heights[raceIndex];
    const int root = model.AddGroup(std::string(race) + "_" + cls.name, -1);
    const int geometry = model.AddGroup("geometry", root);
    for (int level = 0; level < 3; ++level) {
        const int n = cls.detail >> level;
        AddBox(model, "hull_lod" + std::to_string(level), geometry, Vector3(-w, -h, -l * 0.5f),
               Vector3(w, h, l * 0.5f), n > 0 ? n : 1, materials, 3);
    }
    const float part = l * 0.08f;
    const int engines =
        AddComponent(model, "engines", root, Vector3(0, 0, -l * 0.5f - part), part, materials);
    model.AddGroup("plasmalrg", engines, Vector3(0, 0, -part));
    AddComponent(model, "shields", root, Vector3(0, h + part, 0), part, materials);
    AddComponent(model, "sensors", root, Vector3(0, h * 0.5f, l * 0.5f + part), part, materials);
    AddComponent(model, "in_core", root, Vector3(0, 0, 0), part, materials);
    model.AddGroup("crew", root, Vector3(0, h * 0.5f, l * 0.1f));
    model.AddGroup("target", root, Vector3(0, 0, l * 0.1f));
    const int hardpoints = model.AddGroup("hardpoints", root);
    model.AddGroup("hp_weapon_1", hardpoints, Vector3(-w, 0, l * 0.3f));
    model.AddGroup("hp_weapon_2", hardpoints, Vector3(w, 0, l * 0.3f));
    // Flank mounts facing out, clear of the hull's sides.
    Matrix34 left = Matrix34Identity;
    left.SetRow(0, Vector3(0, 0, 1));
    left.SetRow(2, Vector3(-1, 0, 0));
    left.SetRow(3, Vector3(-w - part, 0, 0));
    model.AddGroup("hp_weapon_3", hardpoints, left);
    Matrix34 right = Matrix34Identity;
    right.SetRow(0, Vector3(0, 0, -1));
    right.SetRow(2, Vector3(1, 0, 0));
    right.SetRow(3, Vector3(w + part, 0, 0));
    model.AddGroup("hp_weapon_4", hardpoints, right);
    // Torpedo tubes past the nose's sensors and the stern's engines, the aft
    // one facing aft: the own hull blocks a shot that crosses it.
    model.AddGroup("hp_torpedo_1", hardpoints, Vector3(0, 0, l * 0.5f + part * 3.0f));
    Matrix34 aft = Matrix34Identity;
    aft.SetRow(0, Vector3(-1, 0, 0));
    aft.SetRow(2, Vector3(0, 0, -1));
    aft.SetRow(3, Vector3(0, 0, -l * 0.5f - part * 3.5f));
    model.AddGroup("hp_torpedo_2", hardpoints, aft);
    model.AddGroup("hp_destroy_1", hardpoints, Vector3(0, h, 0));
    model.AddGroup("hp_destroy_2", hardpoints, Vector3(0, -h, -l * 0.25f));
    model.AddGroup("hp_target_1", hardpoints, Vector3(0, 0, l * 0.2f));
    model.AddGroup("hp_trail_1", hardpoints, Vector3(-w * 0.5f, 0, -l * 0.5f));
    model.AddGroup("hp_trail_2", hardpoints, Vector3(w * 0.5f, 0, -l * 0.5f));
    const int damage = model.AddGroup("damage", root);
    for (int i = 1; i <= 2; ++i) {
        const std::string name = "damage_" + std::to_string(i);
        const int g = model.AddGroup(name, damage, Vector3(i == 1 ? -w : w, 0, 0));
        AddBreakPiece(model, name, g, Vector3(-part, -part, -part), Vector3(part, part, part), materials);
    }
    const int lights = model.AddGroup("lights", root);
    model.AddLight("light_point", lights, true, {1.0f, 0.8f, 0.5f}, l * 0.5f, l * 0.25f, At(0, h * 1.5f, 0));
    Matrix34 sun = Matrix34Identity;
    sun.SetRow(1, Vector3(0, 0, 1));
    sun.SetRow(2, Vector3(0, -1, 0));
    model.AddLight("light_sun", lights, false, {0.6f, 0.6f, 0.7f}, 0.0f, 0.0f, sun);
    // The sensor dish turns a quarter round in four steps.
    AnimationSpec spin{"sensors", {}, 4.0f};
    const float c[4] = {1.0f, 0.0f, -1.0f, 0.0f}, s[4] = {0.0f, 1.0f, 0.0f, -1.0f};
    for (int k = 0; k < 4; ++k) {
        Matrix34 m = Matrix34Identity;
        m.SetRow(0, Vector3(c[k], 0, -s[k]));
        m.SetRow(2, Vector3(s[k], 0, c[k]));
        m.SetRow(3, Vector3(0, h * 0.5f, l * 0.5f + part));
        spin.keys.push_back(m);
    }
    model.AddAnimation(spin);
    return WriteFile(folder + "/" + race + "_" + cls.name + ".q3d", model, model.ChildrenFirst());
}

bool MakeDefault(const std::string& folder) {
    Model model;
    const std::vector<Quarn3D_LightingMaterial*> materials = AddMaterials(model);
    const int root = model.AddGroup("DEFAULT", -1);
    AddBox(model, "box", root, Vector3(-5, -5, -5), Vector3(5, 5, 5), 1, {materials[1]}, 1);
    return WriteFile(folder + "/DEFAULT.q3d", model, model.ChildrenFirst());
}

// A stellated icosahedron: every face raised to a spike, closed.
bool MakeSpikes(const std::string& folder) {
    Model model;
    const std::vector<Quarn3D_LightingMaterial*> materials = AddMaterials(model);
    const int root = model.AddGroup("damagespikes", -1);
    MeshBuilder b(model.AddMesh("spikes", root), 1);
    const float p = 1.618034f;
    const Vector3 v[12] = {{-1, p, 0},  {1, p, 0},  {-1, -p, 0}, {1, -p, 0}, {0, -1, p},  {0, 1, p},
                           {0, -1, -p}, {0, 1, -p}, {p, 0, -1},  {p, 0, 1},  {-p, 0, -1}, {-p, 0, 1}};
    const int f[20][3] = {{0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                          {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                          {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (const auto& t : f) {
        const Vector3 &a = v[t[0]], &c1 = v[t[1]], &c2 = v[t[2]];
        const Vector3 apex = (a + c1 + c2) * 0.8f;  // centroid x 2.4: outside the shell
        b.Triangle(0, a, apex, c1);
        b.Triangle(0, c1, apex, c2);
        b.Triangle(0, c2, apex, a);
    }
    b.Finish({materials[1]});
    return WriteFile(folder + "/damagespikes.q3d", model, model.ChildrenFirst());
}

// The nine shrapnel shards a torpedo hit throws: closed wedges of a
// hull plate, each bent and stretched its own way.
bool MakeShrapnel(const std::string& folder, int number) {
    Model model;
    const std::vector<Quarn3D_LightingMaterial*> materials = AddMaterials(model);
    char name[32];
    std::snprintf(name, sizeof(name), "shrapnel%02d", number);
    const int root = model.AddGroup(name, -1);
    MeshBuilder b(model.AddMesh("shard", root), 1);
    const float k = float(number);
    const float len = 0.8f + 0.15f * float(number % 4), wid = 0.35f + 0.05f * float(number % 3);
    const float bend = 0.1f * float((number * 7) % 5) - 0.2f;
    const Vector3 tip(bend, 0.05f * float(number % 2), len);
    const Vector3 tail(-bend * 0.5f, 0.0f, -len * 0.6f);
    const Vector3 left(-wid, 0.08f * (k - 5.0f) / 4.0f, 0.0f), right(wid, -0.06f, 0.1f * float(number % 3));
    const Vector3 top(0.0f, 0.12f + 0.02f * k, 0.0f);
    b.Triangle(0, tip, left, top);
    b.Triangle(0, tip, top, right);
    b.Triangle(0, tail, top, left);
    b.Triangle(0, tail, right, top);
    b.Triangle(0, tip, right, left);
    b.Triangle(0, tail, left, right);
    b.Finish({materials[1]});
    return WriteFile(folder + "/" + name + ".q3d", model, model.ChildrenFirst());
}

// A shield shell: a closed unit sphere facing out, one model under each
// name of the shield-effect table (the hit scales it to its craft).
const char* const kShieldShells[] = {"xshldx01",   "xshlddie",   "wshldadd",   "wshldsub",
                                     "wcorbrfr",   "wshldrmd",   "xshldbm_01", "xshldbm_02",
                                     "xshldms_01", "xshldpj_01", "xshlddie_01"};

bool MakeShieldShell(const std::string& folder, const char* name) {
    Model model;
    const std::vector<Quarn3D_LightingMaterial*> materials = AddMaterials(model);
    const int root = model.AddGroup(name, -1);
    MeshBuilder b(model.AddMesh("shell", root), 1);
    constexpr int kRings = 8, kSegments = 16;
    auto at = [](int ring, int segment) {
        const float t = 3.14159265f * float(ring) / float(kRings);
        const float p = 6.28318531f * float(segment) / float(kSegments);
        return Vector3(std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p));
    };
    for (int r = 0; r < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            const Vector3 a = at(r, s), c = at(r, s + 1), d = at(r + 1, s), e = at(r + 1, s + 1);
            if (r > 0) b.Triangle(0, a, c, d);
            if (r < kRings - 1) b.Triangle(0, c, e, d);
        }
    b.Finish({materials[1]});
    return WriteFile(folder + "/" + name + ".q3d", model, model.ChildrenFirst());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_models <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = MakeDefault(folder) && MakeSpikes(folder);
    for (int r = 0; r < 4; ++r)
        for (const ShipClass& c : kClasses) ok = ok && MakeShip(folder, kRaces[r], c, r);
    for (int i = 1; i <= 9; ++i) ok = ok && MakeShrapnel(folder, i);
    for (const char* shell : kShieldShells) ok = ok && MakeShieldShell(folder, shell);
    return ok ? 0 : 1;
}
