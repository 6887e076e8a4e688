// Writes the game's starter models (version-2.06 model files) with the
// engine's own record writers. The bytes depend on nothing but this program.
//
// Usage: make_models <folder>   (writes <folder>/<name>.q3d)
//
// Models: "DEFAULT" (a plain box), "damagespikes" (a closed spiky mesh, its
// first mesh node "spikes"), and for each race "concord" (long and sleek),
// "varrak" (blocky, armoured), "sorvani" (organic curves) and "skarn"
// (rings and spines) the ships "<race>_scout", "<race>_frigate",
// "<race>_cruiser", "<race>_freighter", "<race>_rig" (the freighter's hull
// with a drone bay and doors) and the stations "<race>_starbase" and
// "<race>_mining". Hulls are lofted
// through cross-sections; each race keeps its shapes across its classes.
//
// Node names of every ship, for the object definition files:
//   <race>_<class>           the top-level node (the last record)
//   geometry                 level of detail, with hull_lod0, hull_lod1,
//                            hull_lod2 (falling triangle counts)
//   engines, shields, sensors   components, each with its mesh, an
//                            "orientation" and a "break" group holding the
//                            "<component>_break" mesh (the stump left when
//                            it breaks off); engines also holds "plasmalrg"
//                            at the nozzles; sensors carries the model's one
//                            node animation (a rig's is its doors')
//   in_core                  an interior component (hidden until hit), with
//                            "orientation" and "break"
//   crew, target             plain nodes
//   hardpoints               hp_weapon_1, hp_weapon_2 (on the turrets),
//                            hp_weapon_3, hp_weapon_4 (flank mounts facing
//                            out), hp_torpedo_1 (nose), hp_torpedo_2 (aft,
//                            facing aft), hp_destroy_1, hp_destroy_2,
//                            hp_target_1, hp_trail_1, hp_trail_2 (at the
//                            nozzles); starbases add hp01 (where built
//                            ships appear), dock (the cargo line's end,
//                            forward along the line), and beside the
//                            hardpoints "fix" and "upgrade01" (the first
//                            upgrade level's part); mining stations have
//                            the same and "oreglow" (the cargo glow, a
//                            glowing box over the dock)
//   ore                      freighters: the hold's meshes "ore1" ..
//                            "ore10" along the spine
//   bay, door_port,          rigs: the drone bay over the spine with the
//   door_starboard           drones' hardpoints hp_bay_1 .. hp_bay_6, and
//                            its two doors, the model's one animation
//                            (shut at its start, open at its end)
//   damage                   break-node groups damage_1 and damage_2, each
//                            holding a "break" group with its piece
//   lights                   light_point (point light), light_sun
//                            (directional light)
// The terrain's rocks, black hole and portal: tools/TerrainModels.h; the
// wormhole and the nebulas: tools/SpaceAnomalyModels.h.
// Shield shells (unit spheres) under the eleven shield-effect names
// "xshldx01" .. "xshlddie_01".
// Lighting materials: "team_hull" (team colour, specular), "hull",
// "glow_panel" (self-illuminated). Hull face groups name the panel
// textures make_hull_textures writes: "<race>_team", "<race>_hull",
// "<race>_glow" and the normal map "<race>_hull_n".
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../tools/HullBuilder.h"
#include "../tools/Q3DComposer.h"
#include "../tools/TerrainModels.h"
#include "../tools/SpaceAnomalyModels.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_MeshServices.h"

using namespace q3dcompose;

namespace {

using hull::Section;
using hull::Surface;

const char* const kRaces[] = {"concord", "varrak", "sorvani", "skarn"};
struct ShipClass {
    const char* name;
    float length;
    int segments;  // round each section at the highest level of detail
};
const ShipClass kClasses[] = {{"scout", 15.0f, 10},     {"frigate", 30.0f, 12},   {"cruiser", 60.0f, 16},
                              {"starbase", 120.0f, 18}, {"freighter", 25.0f, 10}, {"mining", 80.0f, 14},
                              {"rig", 25.0f, 10}};

// Face groups of every hull surface, in this order.
enum { TEAM = 0, HULL = 1, GLOW = 2 };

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
    b.Finish(materials);
}

Matrix34 At(float x, float y, float z) {
    Matrix34 m = Matrix34Identity;
    m.SetRow(3, Vector3(x, y, z));
    return m;
}

// The writer asks a face group's textures only for their names: the tool's
// textures are names and nothing more.
std::vector<Quarn3D_Texture*> s_textures;
Quarn3D_Texture* TextureNamed(const std::string& name) {
    for (Quarn3D_Texture* t : s_textures)
        if (name == t->GetName()) return t;
    s_textures.push_back(new Quarn3D_Texture(nullptr, nullptr, name.c_str(), -1, -1, 0, -1));
    return s_textures.back();
}

// Where the game's nodes go on a hull, in model units.
struct Layout {
    Vector3 turret[2];  // hp_weapon_1, hp_weapon_2
    float flankX = 0;   // hp_weapon_3, hp_weapon_4 sit just outside
    float noseZ = 0, tailZ = 0, topY = 0, bottomY = 0;
    Vector3 engines, shields, sensors, core;
    Vector3 trail[2];  // the nozzles
    Vector3 damage[2];
};

// One race's shapes: the hull at a level of detail (segments round), and
// each component's mesh; every point in model space.
struct Race {
    float smoothDegrees;
    void (*hull)(Surface&, float length, int segments, bool station);
    void (*engines)(Surface&, float length, int segments, bool station);
    void (*shields)(Surface&, float length, int segments, bool station);
    void (*sensors)(Surface&, float length, int segments, bool station);
    void (*core)(Surface&, float length, int segments, bool station);
    Layout (*layout)(float length, bool station);
};

Section S(float l, float z, float side, float up, float y = 0.0f, float x = 0.0f, float exponent = 2.0f) {
    return Section{Vector3(x * l, y * l, z * l), side * l, up * l, exponent};
}
Vector3 P(float l, float x, float y, float z) { return Vector3(x * l, y * l, z * l); }
const Vector3 kUp(0, 1, 0), kForward(0, 0, 1);

// A ring round the z axis (the long axis) at z.
void RingAlongZ(Surface& s, int group, float l, float z, float radius, float across, float along, int around,
                int tube) {
    Matrix34 m = Matrix34Identity;
    m.SetRow(1, Vector3(0, 0, 1));
    m.SetRow(2, Vector3(0, 1, 0));
    m.SetRow(3, Vector3(0, 0, z * l));
    s.SetFrame(m);
    s.Ring(group, radius * l, across * l, along * l, 2.0f, around, tube);
    s.SetFrame(Matrix34Identity);
}
// A flat ring in the x-z plane at height y (stations).
void RingFlat(Surface& s, int group, float l, float y, float radius, float across, float up, int around,
              int tube, float exponent = 2.0f) {
    s.SetFrame(At(0, y * l, 0));
    s.Ring(group, radius * l, across * l, up * l, exponent, around, tube);
    s.SetFrame(Matrix34Identity);
}
// A straight rod between two points, round or flat-sided.
void Rod(Surface& s, int group, const Vector3& a, const Vector3& b, float r, int segments, float tip = 1.0f) {
    const Vector3 d = b - a;
    const Vector3 hint = std::fabs(d.y) > 0.9f * hull::Len(d) ? Vector3(1, 0, 0) : kUp;
    s.Tube(group,
           {{a, r, r}, {a + d * 0.001f, r, r}, {b - d * 0.001f, r * tip, r * tip}, {b, r * tip, r * tip}},
           segments, hint);
}
// A small round lump: an ellipsoid about a centre.
void Blob(Surface& s, int group, const Vector3& c, float rx, float ry, float rz, int segments) {
    std::vector<Section> secs;
    const int n = std::max(3, segments / 2);
    for (int i = 0; i <= n; ++i) {
        const float a = hull::kPi * float(i) / float(n);
        // The poles exactly closed: a sliver left open would leave a hole.
        const bool pole = i == 0 || i == n;
        const float r = pole ? 0.0f : hull::Sin(a);
        const float z = i == 0 ? -1.0f : i == n ? 1.0f : -hull::Cos(a);
        secs.push_back({c + Vector3(0, 0, rz * z), rx * r, ry * r});
    }
    s.Tube(group, secs, segments, kUp);
}
// Turrets on the two weapon mounts.
void Turrets(Surface& s, const Layout& k, float l, int segments, bool square) {
    if (segments <= 4) return;  // too small to see at the lowest detail
    for (const Vector3& t : k.turret) {
        const float r = 0.025f * l;
        if (square) {
            s.Box(HULL, t - Vector3(r, r * 0.5f, r), t + Vector3(r, r * 0.7f, r));
            s.Box(TEAM, t + Vector3(-r * 0.25f, 0, 0), t + Vector3(r * 0.25f, r * 0.35f, r * 2.6f));
        } else {
            Blob(s, HULL, t, r, r * 0.6f, r, std::max(6, segments / 2));
            Rod(s, TEAM, t, t + Vector3(0, 0, r * 2.4f), r * 0.22f, 4);
        }
    }
}

// ---- concord: long, sleek, swept wings, twin nacelles --------------------------------------------

Layout ConcordLayout(float l, bool station) {
    Layout k;
    if (station) {
        k.turret[0] = P(l, -0.42f, 0.04f, 0.0f), k.turret[1] = P(l, 0.42f, 0.04f, 0.0f);
        k.flankX = 0.47f * l, k.noseZ = 0.47f * l, k.tailZ = -0.47f * l, k.topY = 0.45f * l,
        k.bottomY = -0.3f * l;
        k.engines = P(l, 0, -0.3f, 0), k.shields = P(l, 0, 0.16f, 0), k.sensors = P(l, 0, 0.4f, 0);
        k.trail[0] = P(l, -0.04f, -0.34f, 0), k.trail[1] = P(l, 0.04f, -0.34f, 0);
    } else {
        k.turret[0] = P(l, -0.06f, 0.055f, 0.2f), k.turret[1] = P(l, 0.06f, 0.055f, 0.2f);
        k.flankX = 0.125f * l, k.noseZ = 0.5f * l, k.tailZ = -0.5f * l, k.topY = 0.08f * l,
        k.bottomY = -0.07f * l;
        k.engines = P(l, 0, -0.02f, -0.4f), k.shields = P(l, 0, 0.07f, -0.2f),
        k.sensors = P(l, 0, 0.1f, 0.0f);
        k.trail[0] = P(l, -0.2f, -0.02f, -0.5f), k.trail[1] = P(l, 0.2f, -0.02f, -0.5f);
    }
    k.core = P(l, 0, 0, 0);
    k.damage[0] = P(l, -0.08f, 0, 0.05f), k.damage[1] = P(l, 0.08f, 0, -0.1f);
    return k;
}

void ConcordHull(Surface& s, float l, int n, bool station) {
    if (station) {
        // A spindle hub, a wide ring on four spokes, three docking arms.
        std::vector<Section> hub;
        const float ys[] = {-0.3f, -0.26f, -0.12f, 0.02f, 0.12f, 0.22f, 0.3f};
        const float rs[] = {0.0f, 0.05f, 0.1f, 0.11f, 0.08f, 0.04f, 0.0f};
        for (int i = 0; i < 7; ++i) hub.push_back({P(l, 0, ys[i], 0), rs[i] * l, rs[i] * l});
        s.Tube(HULL, hub, n, Vector3(0, 0, 1));
        RingFlat(s, HULL, l, 0.0f, 0.42f, 0.035f, 0.028f, n * 3, std::max(4, n / 2));
        RingFlat(s, GLOW, l, 0.0f, 0.457f, 0.004f, 0.009f, n * 3, 4);
        RingFlat(s, TEAM, l, 0.05f, 0.1f, 0.016f, 0.02f, n * 2, std::max(4, n / 3));
        for (int i = 0; i < 4; ++i) {
            const float a = hull::kPi * 0.5f * float(i) + hull::kPi * 0.25f;
            const Vector3 d(hull::Cos(a), 0, hull::Sin(a));
            Rod(s, TEAM, d * (0.1f * l), d * (0.39f * l), 0.014f * l, std::max(4, n / 2));
        }
        for (int i = 0; i < 3; ++i) {
            const float a = 2.0f * hull::kPi * float(i) / 3.0f;
            const Vector3 d(hull::Cos(a), 0, hull::Sin(a));
            const Vector3 root = d * (0.06f * l) + Vector3(0, -0.16f * l, 0);
            const Vector3 tip = d * (0.3f * l) + Vector3(0, -0.22f * l, 0);
            Rod(s, HULL, root, tip, 0.018f * l, 6);
            Blob(s, GLOW, tip, 0.02f * l, 0.02f * l, 0.02f * l, 6);
        }
        Rod(s, HULL, P(l, 0, 0.28f, 0), P(l, 0, 0.38f, 0), 0.006f * l, 4);
        // Windows round the hub.
        RingFlat(s, GLOW, l, 0.0f, 0.108f, 0.004f, 0.006f, n * 2, 4);
        return;
    }
    s.Tube(
        HULL,
        {S(l, -0.44f, 0.06f, 0.045f), S(l, -0.4f, 0.09f, 0.06f), S(l, -0.18f, 0.115f, 0.075f),
         S(l, 0.04f, 0.105f, 0.07f), S(l, 0.22f, 0.08f, 0.056f, 0.003f), S(l, 0.36f, 0.045f, 0.035f, 0.006f),
         S(l, 0.47f, 0.012f, 0.012f, 0.006f), S(l, 0.5f, 0.0f, 0.0f, 0.006f)},
        n, kUp);
    // The team band round the waist and the bridge on its back.
    s.Tube(TEAM, {S(l, -0.06f, 0.114f, 0.077f), S(l, 0.0f, 0.112f, 0.076f)}, n, kUp);
    s.Tube(HULL,
           {S(l, -0.1f, 0.0f, 0.0f, 0.055f), S(l, -0.07f, 0.03f, 0.025f, 0.062f),
            S(l, 0.06f, 0.035f, 0.03f, 0.066f), S(l, 0.12f, 0.02f, 0.016f, 0.062f),
            S(l, 0.14f, 0.0f, 0.0f, 0.058f)},
           std::max(6, n * 3 / 4), kUp);
    s.Box(GLOW, P(l, -0.026f, 0.078f, 0.07f), P(l, 0.026f, 0.088f, 0.095f));
    for (float side : {-1.0f, 1.0f}) {
        // Swept wings with team-coloured tips.
        const float x0 = 0.09f * side, x1 = 0.33f * side;
        s.Slab(HULL, P(l, x0, -0.01f, -0.04f), P(l, x0, -0.01f, -0.3f), P(l, x1, -0.012f, -0.3f),
               P(l, x1, -0.012f, -0.4f), 0.012f * l, 0.006f * l);
        s.Slab(TEAM, P(l, x1, -0.012f, -0.295f), P(l, x1, -0.012f, -0.405f),
               P(l, x1 + 0.012f * side, -0.012f, -0.33f), P(l, x1 + 0.012f * side, -0.012f, -0.41f),
               0.008f * l, 0.004f * l);
        // Windows along the flanks.
        s.Box(GLOW, P(l, side > 0 ? 0.1f : -0.116f, 0.012f, -0.14f),
              P(l, side > 0 ? 0.116f : -0.1f, 0.02f, 0.06f));
        // Flank mount.
        Blob(s, HULL, P(l, 0.115f * side, 0, 0), 0.014f * l, 0.014f * l, 0.02f * l, std::max(6, n / 2));
    }
    Turrets(s, ConcordLayout(l, false), l, n, false);
}

void ConcordEngines(Surface& s, float l, int n, bool station) {
    if (station) {
        for (float x : {-0.04f, 0.04f}) {
            Rod(s, HULL, P(l, x, -0.27f, 0), P(l, x, -0.33f, 0), 0.018f * l, n / 2, 1.3f);
            Rod(s, GLOW, P(l, x, -0.33f, 0), P(l, x, -0.336f, 0), 0.02f * l, n / 2);
        }
        return;
    }
    for (float x : {-0.2f, 0.2f}) {
        s.Tube(HULL,
               {S(l, -0.49f, 0.032f, 0.032f, -0.02f, x), S(l, -0.44f, 0.04f, 0.04f, -0.02f, x),
                S(l, -0.28f, 0.036f, 0.036f, -0.02f, x), S(l, -0.2f, 0.02f, 0.02f, -0.02f, x),
                S(l, -0.17f, 0.0f, 0.0f, -0.02f, x)},
               n, kUp);
        s.Tube(TEAM, {S(l, -0.4f, 0.042f, 0.042f, -0.02f, x), S(l, -0.37f, 0.042f, 0.042f, -0.02f, x)}, n,
               kUp);
        s.Tube(GLOW, {S(l, -0.5f, 0.026f, 0.026f, -0.02f, x), S(l, -0.488f, 0.028f, 0.028f, -0.02f, x)}, n,
               kUp);
    }
    s.Tube(GLOW, {S(l, -0.452f, 0.045f, 0.032f), S(l, -0.436f, 0.05f, 0.036f)}, n, kUp);
}

void ConcordShields(Surface& s, float l, int n, bool station) {
    if (station) {
        RingFlat(s, TEAM, l, 0.16f, 0.06f, 0.012f, 0.01f, n * 2, 4);
        Blob(s, GLOW, P(l, 0, 0.16f, 0), 0.02f * l, 0.012f * l, 0.02f * l, n / 2);
        return;
    }
    Blob(s, HULL, P(l, 0, 0.07f, -0.2f), 0.04f * l, 0.012f * l, 0.05f * l, n);
    Blob(s, GLOW, P(l, 0, 0.08f, -0.2f), 0.015f * l, 0.006f * l, 0.02f * l, std::max(6, n / 2));
}

void ConcordSensors(Surface& s, float l, int n, bool station) {
    const Vector3 c = station ? P(l, 0, 0.4f, 0) : P(l, 0, 0.1f, 0.0f);
    const float r = station ? 0.03f : 0.028f;
    Rod(s, HULL, c - Vector3(0, 0.03f * l, 0), c, 0.004f * l, 4);
    s.Tube(HULL,
           {{c, r * 0.2f * l, r * 0.3f * l},
            {c + Vector3(0, 0, 0.006f * l), r * l, r * 0.45f * l},
            {c + Vector3(0, 0, 0.01f * l), r * l, r * 0.45f * l}},
           std::max(6, n / 2), kUp);
}

void ConcordCore(Surface& s, float l, int n, bool) {
    Blob(s, GLOW, P(l, 0, 0, 0), 0.03f * l, 0.03f * l, 0.03f * l, n / 2);
}

// ---- varrak: blocky, armoured, flat-sided, stepped -------------------------------------------------

Layout VarrakLayout(float l, bool station) {
    Layout k;
    if (station) {
        k.turret[0] = P(l, -0.4f, 0.06f, -0.4f), k.turret[1] = P(l, 0.4f, 0.06f, 0.4f);
        k.flankX = 0.47f * l, k.noseZ = 0.47f * l, k.tailZ = -0.47f * l, k.topY = 0.32f * l,
        k.bottomY = -0.22f * l;
        k.engines = P(l, 0, -0.22f, 0), k.shields = P(l, 0, 0.26f, 0), k.sensors = P(l, 0, 0.3f, 0.05f);
        k.trail[0] = P(l, -0.05f, -0.25f, 0), k.trail[1] = P(l, 0.05f, -0.25f, 0);
    } else {
        k.turret[0] = P(l, -0.1f, 0.1f, 0.15f), k.turret[1] = P(l, 0.1f, 0.1f, 0.15f);
        k.flankX = 0.19f * l, k.noseZ = 0.5f * l, k.tailZ = -0.56f * l, k.topY = 0.2f * l,
        k.bottomY = -0.1f * l;
        k.engines = P(l, 0, 0, -0.5f), k.shields = P(l, 0, 0.15f, -0.32f), k.sensors = P(l, 0, 0.2f, -0.2f);
        k.trail[0] = P(l, -0.09f, 0, -0.57f), k.trail[1] = P(l, 0.09f, 0, -0.57f);
    }
    k.core = P(l, 0, 0, 0);
    k.damage[0] = P(l, -0.12f, 0, 0.1f), k.damage[1] = P(l, 0.12f, 0, -0.15f);
    return k;
}

void VarrakHull(Surface& s, float l, int n, bool station) {
    const int eight = n >= 12 ? 8 : n >= 7 ? 6 : 4;
    if (station) {
        // A keep of stacked blocks inside a square wall with corner towers.
        s.Box(HULL, P(l, -0.13f, -0.18f, -0.13f), P(l, 0.13f, 0.12f, 0.13f));
        s.Box(HULL, P(l, -0.09f, 0.12f, -0.09f), P(l, 0.09f, 0.22f, 0.09f));
        s.Box(TEAM, P(l, -0.135f, 0.0f, -0.135f), P(l, 0.135f, 0.04f, 0.135f));
        for (int i = 0; i < 4; ++i) {
            const float sx = i & 1 ? 1.0f : -1.0f, sz = i & 2 ? 1.0f : -1.0f;
            // Walls and their struts to the keep.
            if (i < 2 && n > 12) {
                s.Box(HULL, P(l, -0.36f, -0.03f, 0.36f * sx - 0.025f),
                      P(l, 0.36f, 0.03f, 0.36f * sx + 0.025f));
                s.Box(HULL, P(l, 0.36f * sx - 0.025f, -0.03f, -0.36f),
                      P(l, 0.36f * sx + 0.025f, 0.03f, 0.36f));
                s.Box(HULL, P(l, 0.13f * sx, -0.015f, -0.02f), P(l, 0.34f * sx, 0.015f, 0.02f));
                s.Box(HULL, P(l, -0.02f, -0.015f, 0.13f * sx), P(l, 0.02f, 0.015f, 0.34f * sx));
            }
            const Vector3 c = P(l, 0.38f * sx, 0.0f, 0.38f * sz);
            s.Box(TEAM, c - Vector3(0.06f, 0.07f, 0.06f) * l, c + Vector3(0.06f, 0.07f, 0.06f) * l);
            if (n > 8)
                s.Box(HULL, c - Vector3(0.045f, -0.07f, 0.045f) * l, c + Vector3(0.045f, 0.11f, 0.045f) * l);
            s.Box(GLOW, c + Vector3(-0.062f, 0.02f, -0.03f) * l, c + Vector3(0.062f, 0.035f, 0.03f) * l);
        }
        for (float sx : {-1.0f, 1.0f}) {
            s.Box(GLOW, P(l, 0.13f * sx - 0.004f, 0.06f, -0.1f), P(l, 0.13f * sx + 0.004f, 0.08f, 0.1f));
            s.Box(GLOW, P(l, -0.1f, 0.06f, 0.13f * sx - 0.004f), P(l, 0.1f, 0.08f, 0.13f * sx + 0.004f));
        }
        return;
    }
    // An armoured wedge, widest aft, with a blunt prow.
    s.Tube(HULL,
           {S(l, -0.5f, 0.13f, 0.085f, 0, 0, 2.0f), S(l, -0.3f, 0.165f, 0.1f), S(l, 0.1f, 0.15f, 0.095f),
            S(l, 0.32f, 0.11f, 0.075f, -0.005f), S(l, 0.44f, 0.06f, 0.05f, -0.015f),
            S(l, 0.5f, 0.03f, 0.03f, -0.02f)},
           eight, kUp);
    for (float sx : {-1.0f, 1.0f}) {
        // Side armour in the team colour, then a second plate below.
        const Vector3 c[8] = {P(l, 0.148f * sx, -0.06f, -0.36f), P(l, 0.19f * sx, -0.05f, -0.34f),
                              P(l, 0.148f * sx, 0.05f, -0.36f),  P(l, 0.19f * sx, 0.04f, -0.34f),
                              P(l, 0.13f * sx, -0.06f, 0.22f),   P(l, 0.165f * sx, -0.05f, 0.18f),
                              P(l, 0.13f * sx, 0.05f, 0.22f),    P(l, 0.165f * sx, 0.04f, 0.18f)};
        s.Block(TEAM, c);
        if (n > 6)
            s.Box(HULL, P(l, sx > 0 ? 0.09f : -0.14f, -0.11f, -0.3f),
                  P(l, sx > 0 ? 0.14f : -0.09f, -0.07f, 0.25f));
        s.Box(GLOW, P(l, sx > 0 ? 0.186f : -0.196f, -0.01f, -0.3f),
              P(l, sx > 0 ? 0.196f : -0.186f, 0.005f, 0.1f));
        s.Box(HULL, P(l, 0.18f * sx - 0.012f, -0.015f, -0.02f), P(l, 0.18f * sx + 0.012f, 0.015f, 0.03f));
    }
    // A stepped tower: deck, citadel, bridge with its window.
    s.Box(HULL, P(l, -0.09f, 0.08f, -0.36f), P(l, 0.09f, 0.13f, 0.05f));
    s.Box(HULL, P(l, -0.06f, 0.13f, -0.3f), P(l, 0.06f, 0.18f, -0.1f));
    s.Box(TEAM, P(l, -0.04f, 0.18f, -0.26f), P(l, 0.04f, 0.2f, -0.14f));
    s.Box(GLOW, P(l, -0.05f, 0.15f, -0.1f), P(l, 0.05f, 0.165f, -0.094f));
    // The ram under the prow.
    const Vector3 ram[8] = {P(l, -0.06f, -0.1f, 0.25f),   P(l, 0.06f, -0.1f, 0.25f),
                            P(l, -0.06f, -0.04f, 0.25f),  P(l, 0.06f, -0.04f, 0.25f),
                            P(l, -0.01f, -0.06f, 0.54f),  P(l, 0.01f, -0.06f, 0.54f),
                            P(l, -0.01f, -0.045f, 0.54f), P(l, 0.01f, -0.045f, 0.54f)};
    s.Block(HULL, ram);
    Turrets(s, VarrakLayout(l, false), l, n, true);
}

void VarrakEngines(Surface& s, float l, int n, bool station) {
    if (station) {
        s.Box(HULL, P(l, -0.09f, -0.24f, -0.06f), P(l, 0.09f, -0.18f, 0.06f));
        for (float x : {-0.05f, 0.05f})
            s.Box(GLOW, P(l, x - 0.025f, -0.25f, -0.03f), P(l, x + 0.025f, -0.24f, 0.03f));
        return;
    }
    s.Box(HULL, P(l, -0.15f, -0.08f, -0.56f), P(l, 0.15f, 0.08f, -0.46f));
    s.Box(TEAM, P(l, -0.155f, 0.03f, -0.54f), P(l, 0.155f, 0.05f, -0.48f));
    for (float x : {-0.09f, 0.0f, 0.09f})
        s.Box(GLOW, P(l, x - 0.035f, -0.045f, -0.57f), P(l, x + 0.035f, 0.045f, -0.56f));
    (void)n;
}

void VarrakShields(Surface& s, float l, int n, bool station) {
    const Vector3 c = station ? P(l, 0, 0.24f, 0) : P(l, 0, 0.14f, -0.33f);
    s.Box(HULL, c - Vector3(0.035f, 0.01f, 0.035f) * l, c + Vector3(0.035f, 0.02f, 0.035f) * l);
    s.Box(GLOW, c + Vector3(-0.02f, 0.02f, -0.02f) * l, c + Vector3(0.02f, 0.03f, 0.02f) * l);
    (void)n;
}

void VarrakSensors(Surface& s, float l, int n, bool station) {
    const Vector3 c = station ? P(l, 0, 0.3f, 0.05f) : P(l, 0, 0.2f, -0.2f);
    s.Box(HULL, c - Vector3(0.006f, 0.0f, 0.006f) * l, c + Vector3(0.006f, 0.03f, 0.006f) * l);
    s.Box(HULL, c + Vector3(-0.045f, 0.03f, -0.004f) * l, c + Vector3(0.045f, 0.05f, 0.004f) * l);
    (void)n;
}

void VarrakCore(Surface& s, float l, int, bool) {
    s.Box(GLOW, P(l, -0.03f, -0.03f, -0.03f), P(l, 0.03f, 0.03f, 0.03f));
}

// ---- sorvani: organic, curved, a head on a neck, swept tendril fins -------------------------------

Layout SorvaniLayout(float l, bool station) {
    Layout k;
    if (station) {
        k.turret[0] = P(l, -0.2f, 0.18f, 0.0f), k.turret[1] = P(l, 0.2f, 0.18f, 0.0f);
        k.flankX = 0.47f * l, k.noseZ = 0.47f * l, k.tailZ = -0.47f * l, k.topY = 0.36f * l,
        k.bottomY = -0.3f * l;
        k.engines = P(l, 0, -0.28f, 0), k.shields = P(l, 0, 0.3f, 0), k.sensors = P(l, 0, 0.34f, 0);
        k.trail[0] = P(l, -0.04f, -0.3f, 0), k.trail[1] = P(l, 0.04f, -0.3f, 0);
    } else {
        k.turret[0] = P(l, -0.08f, 0.06f, 0.02f), k.turret[1] = P(l, 0.08f, 0.06f, 0.02f);
        k.flankX = 0.16f * l, k.noseZ = 0.5f * l, k.tailZ = -0.52f * l, k.topY = 0.16f * l,
        k.bottomY = -0.1f * l;
        k.engines = P(l, 0, -0.02f, -0.42f), k.shields = P(l, 0, 0.1f, -0.15f),
        k.sensors = P(l, 0, 0.06f, 0.4f);
        k.trail[0] = P(l, -0.07f, -0.03f, -0.52f), k.trail[1] = P(l, 0.07f, -0.03f, -0.52f);
    }
    k.core = P(l, 0, 0, -0.1f);
    k.damage[0] = P(l, -0.1f, 0, -0.15f), k.damage[1] = P(l, 0.1f, 0, -0.25f);
    return k;
}

// A tendril: a curved tube from a root out along a bending path, thinning.
void Tendril(Surface& s, int group, const std::vector<Vector3>& path, float r0, float flat, int n) {
    std::vector<Section> secs;
    for (size_t i = 0; i < path.size(); ++i) {
        const float t = float(i) / float(path.size() - 1);
        const float r = r0 * (1.0f - 0.85f * t);
        secs.push_back({path[i], r, r * flat});
    }
    secs.push_back({path.back() + (path.back() - path[path.size() - 2]) * 0.3f, 0.0f, 0.0f});
    s.Tube(group, secs, n, kUp);
}

void SorvaniHull(Surface& s, float l, int n, bool station) {
    if (station) {
        // A bulb on a stem, six petals curling out and down, a crown.
        std::vector<Section> bulb;
        const float ys[] = {-0.3f, -0.24f, -0.12f, 0.02f, 0.14f, 0.24f, 0.3f};
        const float rs[] = {0.0f, 0.06f, 0.13f, 0.16f, 0.14f, 0.08f, 0.0f};
        for (int i = 0; i < 7; ++i) bulb.push_back({P(l, 0, ys[i], 0), rs[i] * l, rs[i] * l});
        s.Tube(HULL, bulb, n, Vector3(0, 0, 1));
        for (int i = 0; i < 6; ++i) {
            const float a = 2.0f * hull::kPi * float(i) / 6.0f;
            const Vector3 d(hull::Cos(a), 0, hull::Sin(a));
            Tendril(s, i % 2 ? TEAM : HULL,
                    {d * (0.12f * l) + Vector3(0, 0.05f * l, 0), d * (0.26f * l) + Vector3(0, 0.06f * l, 0),
                     d * (0.38f * l) + Vector3(0, 0.0f, 0), d * (0.46f * l) + Vector3(0, -0.1f * l, 0)},
                    0.06f * l, 0.35f, std::max(6, n * 2 / 3));
            Blob(s, GLOW, d * (0.17f * l) + Vector3(0, 0.13f * l, 0), 0.018f * l, 0.018f * l, 0.018f * l, 6);
        }
        RingFlat(s, GLOW, l, -0.02f, 0.158f, 0.006f, 0.012f, n * 2, 4);
        return;
    }
    s.Tube(HULL,
           {S(l, -0.5f, 0.03f, 0.03f, 0.0f), S(l, -0.44f, 0.09f, 0.075f, -0.01f),
            S(l, -0.28f, 0.14f, 0.095f, -0.015f), S(l, -0.08f, 0.125f, 0.085f, 0.0f),
            S(l, 0.1f, 0.07f, 0.06f, 0.02f), S(l, 0.2f, 0.05f, 0.045f, 0.03f),
            S(l, 0.3f, 0.085f, 0.068f, 0.03f), S(l, 0.4f, 0.075f, 0.058f, 0.02f),
            S(l, 0.47f, 0.04f, 0.032f, 0.01f), S(l, 0.5f, 0.0f, 0.0f, 0.005f)},
           n, kUp);
    for (float sx : {-1.0f, 1.0f}) {
        // Swept tendril fins in the team colour, curling down at the tips.
        Tendril(s, TEAM,
                {P(l, 0.09f * sx, -0.01f, -0.12f), P(l, 0.22f * sx, -0.02f, -0.24f),
                 P(l, 0.32f * sx, -0.05f, -0.38f), P(l, 0.35f * sx, -0.1f, -0.48f)},
                0.06f * l, 0.28f, std::max(6, n * 2 / 3));
        // Glowing spots along the flanks and the eyes.
        for (int i = 0; i < 3; ++i)
            Blob(s, GLOW, P(l, 0.128f * sx - 0.006f * float(i) * sx, 0.02f, -0.2f + 0.09f * float(i)),
                 0.008f * l, 0.01f * l, 0.018f * l, 6);
        Blob(s, GLOW, P(l, 0.05f * sx, 0.045f, 0.4f), 0.012f * l, 0.01f * l, 0.012f * l, 6);
    }
    // A crest curving back over the body.
    Tendril(s, HULL, {P(l, 0, 0.07f, -0.12f), P(l, 0, 0.12f, -0.26f), P(l, 0, 0.15f, -0.4f)}, 0.02f * l, 2.2f,
            std::max(6, n / 2));
    Turrets(s, SorvaniLayout(l, false), l, n, false);
    for (float sx : {-1.0f, 1.0f})
        Blob(s, HULL, P(l, 0.14f * sx, 0, -0.02f), 0.016f * l, 0.016f * l, 0.024f * l, 6);
}

void SorvaniEngines(Surface& s, float l, int n, bool station) {
    if (station) {
        Blob(s, HULL, P(l, 0, -0.28f, 0), 0.05f * l, 0.03f * l, 0.05f * l, n / 2);
        for (float x : {-0.04f, 0.04f})
            Blob(s, GLOW, P(l, x, -0.3f, 0), 0.015f * l, 0.01f * l, 0.015f * l, 6);
        return;
    }
    for (float x : {-0.07f, 0.07f}) {
        s.Tube(HULL,
               {S(l, -0.5f, 0.02f, 0.02f, -0.03f, x), S(l, -0.46f, 0.045f, 0.04f, -0.03f, x),
                S(l, -0.36f, 0.04f, 0.035f, -0.02f, x), S(l, -0.3f, 0.0f, 0.0f, -0.01f, x)},
               std::max(6, n * 3 / 4), kUp);
        Blob(s, GLOW, P(l, x, -0.03f, -0.505f), 0.025f * l, 0.022f * l, 0.012f * l, std::max(6, n / 2));
    }
}

void SorvaniShields(Surface& s, float l, int n, bool station) {
    const Vector3 c = station ? P(l, 0, 0.29f, 0) : P(l, 0, 0.09f, -0.15f);
    Blob(s, HULL, c, 0.035f * l, 0.02f * l, 0.035f * l, std::max(6, n / 2));
    Blob(s, GLOW, c + Vector3(0, 0.015f * l, 0), 0.015f * l, 0.012f * l, 0.015f * l, 6);
}

void SorvaniSensors(Surface& s, float l, int n, bool station) {
    const Vector3 c = station ? P(l, 0, 0.34f, 0) : P(l, 0, 0.06f, 0.4f);
    for (float sx : {-1.0f, 1.0f})
        Tendril(s, HULL, {c, c + P(l, 0.04f * sx, 0.03f, 0.05f), c + P(l, 0.07f * sx, 0.03f, 0.11f)},
                0.01f * l, 1.0f, 6);
    (void)n;
}

void SorvaniCore(Surface& s, float l, int n, bool) {
    Blob(s, GLOW, P(l, 0, 0, -0.1f), 0.035f * l, 0.03f * l, 0.04f * l, n / 2);
}

// ---- skarn: a spine threaded through rings, spikes -------------------------------------------------

Layout SkarnLayout(float l, bool station) {
    Layout k;
    if (station) {
        k.turret[0] = P(l, -0.42f, 0.0f, 0.0f), k.turret[1] = P(l, 0.42f, 0.0f, 0.0f);
        k.flankX = 0.47f * l, k.noseZ = 0.47f * l, k.tailZ = -0.47f * l, k.topY = 0.47f * l,
        k.bottomY = -0.47f * l;
        k.engines = P(l, 0, -0.4f, 0), k.shields = P(l, 0, 0.3f, 0), k.sensors = P(l, 0, 0.46f, 0);
        k.trail[0] = P(l, -0.03f, -0.45f, 0), k.trail[1] = P(l, 0.03f, -0.45f, 0);
    } else {
        k.turret[0] = P(l, -0.17f, 0.0f, 0.15f), k.turret[1] = P(l, 0.17f, 0.0f, 0.15f);
        k.flankX = 0.25f * l, k.noseZ = 0.5f * l, k.tailZ = -0.52f * l, k.topY = 0.25f * l,
        k.bottomY = -0.25f * l;
        k.engines = P(l, 0, 0, -0.44f), k.shields = P(l, 0, 0.08f, 0.0f), k.sensors = P(l, 0, 0.19f, 0.15f);
        k.trail[0] = P(l, -0.07f, -0.04f, -0.52f), k.trail[1] = P(l, 0.07f, -0.04f, -0.52f);
    }
    k.core = P(l, 0, 0, 0);
    k.damage[0] = P(l, -0.05f, 0, 0.2f), k.damage[1] = P(l, 0.05f, 0, -0.2f);
    return k;
}

void SkarnHull(Surface& s, float l, int n, bool station) {
    const int six = n >= 12 ? 6 : 4;
    if (station) {
        // A spine standing through three rings, spokes and outward spikes.
        std::vector<Section> spine;
        const float ys[] = {-0.47f, -0.4f, 0.0f, 0.4f, 0.47f};
        const float rs[] = {0.0f, 0.04f, 0.055f, 0.04f, 0.0f};
        for (int i = 0; i < 5; ++i) spine.push_back({P(l, 0, ys[i], 0), rs[i] * l, rs[i] * l});
        s.Tube(HULL, spine, six, Vector3(0, 0, 1));
        const float ry[] = {-0.22f, 0.0f, 0.22f}, rr[] = {0.28f, 0.42f, 0.28f};
        for (int r = 0; r < 3; ++r) {
            RingFlat(s, TEAM, l, ry[r], rr[r], 0.022f, 0.03f, n * 2, six, 6.0f);
            for (int i = 0; i < 3; ++i) {
                const float a = 2.0f * hull::kPi * (float(i) + 0.5f * float(r)) / 3.0f;
                const Vector3 d(hull::Cos(a), 0, hull::Sin(a));
                Rod(s, HULL, d * (0.04f * l) + Vector3(0, ry[r] * l, 0),
                    d * ((rr[r] - 0.015f) * l) + Vector3(0, ry[r] * l, 0), 0.01f * l, 4);
            }
        }
        for (int i = 0; i < 8; ++i) {
            const float a = 2.0f * hull::kPi * float(i) / 8.0f;
            const Vector3 d(hull::Cos(a), 0, hull::Sin(a));
            Rod(s, HULL, d * (0.44f * l), d * (0.5f * l) + Vector3(0, 0.04f * l, 0), 0.012f * l, 4, 0.0f);
        }
        RingFlat(s, GLOW, l, 0.0f, 0.06f, 0.008f, 0.05f, n * 2, 4);
        for (float y : {-0.3f, 0.3f}) RingFlat(s, GLOW, l, y, 0.045f, 0.006f, 0.012f, n, 4);
        return;
    }
    // The spine, flat-sided, pointed fore.
    s.Tube(HULL,
           {S(l, -0.46f, 0.03f, 0.03f), S(l, -0.4f, 0.05f, 0.05f), S(l, 0.1f, 0.045f, 0.045f),
            S(l, 0.38f, 0.028f, 0.028f), S(l, 0.52f, 0.0f, 0.0f)},
           six, kUp);
    // Two rings on spokes, in the team colour.
    const float rz[] = {0.15f, -0.2f}, rr[] = {0.15f, 0.21f};
    for (int r = 0; r < 2; ++r) {
        RingAlongZ(s, TEAM, l, rz[r], rr[r], 0.018f, 0.03f, n * 3 / 2, six);
        for (int i = 0; i < 3; ++i) {
            const float a = 2.0f * hull::kPi * (float(i) + 0.25f) / 3.0f + hull::kPi * float(r) / 3.0f;
            const Vector3 d(hull::Cos(a), hull::Sin(a), 0);
            Rod(s, HULL, d * (0.04f * l) + Vector3(0, 0, rz[r] * l),
                d * ((rr[r] - 0.01f) * l) + Vector3(0, 0, rz[r] * l), 0.009f * l, 4);
            // Spikes swept forward off the rings.
            const Vector3 root = d * ((rr[r] + 0.012f) * l) + Vector3(0, 0, rz[r] * l);
            Rod(s, HULL, root, root + d * (0.07f * l) + Vector3(0, 0, 0.1f * l), 0.012f * l, 4, 0.0f);
        }
    }
    // Glowing bands on the spine.
    for (float z : {-0.05f, 0.3f})
        s.Tube(GLOW, {S(l, z, 0.05f, 0.05f), S(l, z + 0.03f, 0.048f, 0.048f)}, six, kUp);
    Turrets(s, SkarnLayout(l, false), l, n, false);
}

void SkarnEngines(Surface& s, float l, int n, bool station) {
    if (station) {
        for (float x : {-0.03f, 0.03f}) Rod(s, GLOW, P(l, x, -0.4f, 0), P(l, x, -0.45f, 0), 0.012f * l, 6);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        const float a = 2.0f * hull::kPi * float(i) / 3.0f - hull::kPi * 0.5f;
        const float x = 0.08f * hull::Cos(a), y = 0.08f * hull::Sin(a);
        s.Tube(HULL,
               {S(l, -0.5f, 0.022f, 0.022f, y, x), S(l, -0.46f, 0.03f, 0.03f, y, x),
                S(l, -0.34f, 0.02f, 0.02f, y, x), S(l, -0.3f, 0.0f, 0.0f, y * 0.5f, x * 0.5f)},
               std::max(6, n / 2), kUp);
        s.Tube(GLOW, {S(l, -0.51f, 0.018f, 0.018f, y, x), S(l, -0.499f, 0.02f, 0.02f, y, x)},
               std::max(6, n / 2), kUp);
    }
}

void SkarnShields(Surface& s, float l, int n, bool station) {
    if (station) {
        RingFlat(s, HULL, l, 0.3f, 0.1f, 0.01f, 0.01f, n * 2, 4);
        return;
    }
    RingAlongZ(s, HULL, l, 0.0f, 0.07f, 0.008f, 0.012f, n, 4);
}

void SkarnSensors(Surface& s, float l, int n, bool station) {
    const Vector3 c = station ? P(l, 0, 0.46f, 0) : P(l, 0, 0.17f, 0.15f);
    Rod(s, HULL, c, c + P(l, 0, 0.06f, 0.0f), 0.006f * l, 4, 0.0f);
    Rod(s, HULL, c + P(l, -0.03f, 0.02f, 0), c + P(l, 0.03f, 0.02f, 0), 0.004f * l, 4);
    (void)n;
}

void SkarnCore(Surface& s, float l, int n, bool) {
    Blob(s, GLOW, P(l, 0, 0, 0), 0.03f * l, 0.03f * l, 0.05f * l, n / 2);
}

const Race kRaceShapes[] = {
    {50.0f, ConcordHull, ConcordEngines, ConcordShields, ConcordSensors, ConcordCore, ConcordLayout},
    {28.0f, VarrakHull, VarrakEngines, VarrakShields, VarrakSensors, VarrakCore, VarrakLayout},
    {65.0f, SorvaniHull, SorvaniEngines, SorvaniShields, SorvaniSensors, SorvaniCore, SorvaniLayout},
    {40.0f, SkarnHull, SkarnEngines, SkarnShields, SkarnSensors, SkarnCore, SkarnLayout},
};

std::vector<hull::GroupTextures> RaceTextures(const std::string& race) {
    return {{race + "_team", race + "_hull_n", ""},
            {race + "_hull", race + "_hull_n", ""},
            {race + "_glow", "", ""}};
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

// A surface made in model space, written as a mesh under a node at origin.
void AddSurface(Model& model, const std::string& name, int parent, const Vector3& origin, float smooth,
                float l, const std::vector<Quarn3D_LightingMaterial*>& materials, const std::string& race,
                const std::function<void(Surface&)>& make) {
    Surface s(3, smooth, 4.0f / l);
    s.SetOrigin(origin);
    make(s);
    s.Finish(model.AddMesh(name, parent), materials, Quarn3D_FindTextureMaterial(nullptr, "default"),
             RaceTextures(race), TextureNamed);
}

// A component: its mesh, an "orientation" frame and a "break" stump.
int AddComponent(Model& model, const std::string& name, int parent, const Vector3& at, float l, const Race& r,
                 const std::string& race, const std::vector<Quarn3D_LightingMaterial*>& materials,
                 void (*make)(Surface&, float, int, bool), int segments, bool station) {
    const int c = model.AddGroup(name, parent, at);
    AddSurface(model, name + "_mesh", c, at, r.smoothDegrees, l, materials, race,
               [&](Surface& s) { make(s, l, segments, station); });
    model.AddGroup("orientation", c);
    const int b = model.AddGroup("break", c);
    const float k = 0.03f * l;
    AddSurface(model, name + "_break", b, Vector3(0, 0, 0), 20.0f, l,
               {materials[1], materials[1], materials[1]}, race,
               [&](Surface& st) { st.Box(HULL, Vector3(-k, -k * 0.6f, -k), Vector3(k, k * 0.6f, k)); });
    return c;
}

bool MakeShip(const std::string& folder, const char* race, const ShipClass& cls, int raceIndex) {
    Model model;
    const std::vector<Quarn3D_LightingMaterial*> materials = AddMaterials(model);
    const Race& r = kRaceShapes[raceIndex];
    const float l = cls.length;
    const bool mining = std::string(cls.name) == "mining";
    const bool station = std::string(cls.name) == "starbase" || mining;
    const Layout k = r.layout(l, station);
    const int root = model.AddGroup(std::string(race) + "_" + cls.name, -1);
    const int geometry = model.AddGroup("geometry", root);
    const int levelSegments[3] = {cls.segments, std::max(6, cls.segments * 3 / 5),
                                  std::max(4, cls.segments * 2 / 5)};
    for (int level = 0; level < 3; ++level)
        AddSurface(model, "hull_lod" + std::to_string(level), geometry, Vector3(0, 0, 0), r.smoothDegrees, l,
                   materials, race, [&](Surface& s) { r.hull(s, l, levelSegments[level], station); });
    const int segments = std::max(6, cls.segments * 3 / 4);
    const int engines =
        AddComponent(model, "engines", root, k.engines, l, r, race, materials, r.engines, segments, station);
    model.AddGroup("plasmalrg", engines, (k.trail[0] + k.trail[1]) * 0.5f - k.engines);
    AddComponent(model, "shields", root, k.shields, l, r, race, materials, r.shields, segments, station);
    AddComponent(model, "sensors", root, k.sensors, l, r, race, materials, r.sensors, segments, station);
    AddComponent(model, "in_core", root, k.core, l, r, race, materials, r.core, segments, station);
    model.AddGroup("crew", root, Vector3(0, k.topY * 0.5f, l * 0.1f));
    model.AddGroup("target", root, Vector3(0, 0, l * 0.1f));
    const int hardpoints = model.AddGroup("hardpoints", root);
    model.AddGroup("hp_weapon_1", hardpoints, k.turret[0]);
    model.AddGroup("hp_weapon_2", hardpoints, k.turret[1]);
    // Flank mounts facing out, clear of the hull's sides.
    const float part = l * 0.02f;
    Matrix34 left = Matrix34Identity;
    left.SetRow(0, Vector3(0, 0, 1));
    left.SetRow(2, Vector3(-1, 0, 0));
    left.SetRow(3, Vector3(-k.flankX - part, 0, 0));
    model.AddGroup("hp_weapon_3", hardpoints, left);
    Matrix34 right = Matrix34Identity;
    right.SetRow(0, Vector3(0, 0, -1));
    right.SetRow(2, Vector3(1, 0, 0));
    right.SetRow(3, Vector3(k.flankX + part, 0, 0));
    model.AddGroup("hp_weapon_4", hardpoints, right);
    // Torpedo tubes just past the nose and the stern, the aft one facing
    // aft: the own hull blocks a shot that crosses it.
    model.AddGroup("hp_torpedo_1", hardpoints, Vector3(0, 0, k.noseZ + part * 2.0f));
    Matrix34 aft = Matrix34Identity;
    aft.SetRow(0, Vector3(-1, 0, 0));
    aft.SetRow(2, Vector3(0, 0, -1));
    aft.SetRow(3, Vector3(0, 0, k.tailZ - part * 2.0f));
    model.AddGroup("hp_torpedo_2", hardpoints, aft);
    model.AddGroup("hp_destroy_1", hardpoints, Vector3(0, k.topY * 0.6f, 0));
    model.AddGroup("hp_destroy_2", hardpoints, Vector3(0, k.bottomY * 0.6f, -l * 0.2f));
    model.AddGroup("hp_target_1", hardpoints, Vector3(0, 0, l * 0.2f));
    model.AddGroup("hp_trail_1", hardpoints, k.trail[0]);
    model.AddGroup("hp_trail_2", hardpoints, k.trail[1]);
    // The concord cruiser's wormhole generator opens its gate 150 ahead of
    // the bow.
    if (std::string(race) == "concord" && std::string(cls.name) == "cruiser")
        model.AddGroup("gate", hardpoints, Vector3(0, 0, k.noseZ + 150.0f));
    if (station) {
        // Where built ships appear (facing out of the bow), the dock the
        // cargo line runs into (its forward axis the line's direction, out
        // of the stern and back in), the repair light shown while a ship is
        // docked, and the level-1 upgrade: a spine on top.
        model.AddGroup("hp01", hardpoints, Vector3(0, 0, k.noseZ + l * 0.1f));
        Matrix34 dock = Matrix34Identity;
        dock.SetRow(0, Vector3(-1, 0, 0));
        dock.SetRow(2, Vector3(0, 0, 1));
        dock.SetRow(3, Vector3(0, 0, k.tailZ - l * 0.1f));
        model.AddGroup("dock", hardpoints, dock);
        model.AddGroup("fix", root, Vector3(0, k.bottomY * 0.5f, k.tailZ));
        const int upgrade = model.AddGroup("upgrade01", root, Vector3(0, k.topY, 0));
        const float h = 0.04f * l;
        AddSurface(model, "upgrade01_mesh", upgrade, Vector3(0, 0, 0), 20.0f, l,
                   {materials[0], materials[0], materials[0]}, race, [&](Surface& st) {
                       st.Box(HULL, Vector3(-h, 0, -h * 4.0f), Vector3(h, h * 2.0f, h * 4.0f));
                   });
    }
    if (mining) {
        // The cargo glow over the dock, shown while a ship unloads.
        const int glow = model.AddGroup("oreglow", root, Vector3(0, k.topY * 0.3f, k.tailZ));
        const float g = 0.05f * l;
        AddSurface(model, "oreglow_mesh", glow, Vector3(0, 0, 0), 20.0f, l,
                   {materials[2], materials[2], materials[2]}, race,
                   [&](Surface& st) { st.Box(GLOW, Vector3(-g, -g, -g), Vector3(g, g, g)); });
    }
    if (std::string(cls.name) == "freighter") {
        // The hold's ten ore meshes along the spine, lit a tenth each.
        const int ore = model.AddGroup("ore", root, Vector3(0, k.topY, 0));
        const float h = 0.03f * l;
        for (int n = 1; n <= 10; ++n) {
            const float z = (float(n) - 5.5f) * h * 1.6f;
            AddSurface(model, "ore" + std::to_string(n), ore, Vector3(0, 0, 0), 20.0f, l,
                       {materials[2], materials[2], materials[2]}, race, [&](Surface& st) {
                           st.Box(GLOW, Vector3(-h, 0, z - h * 0.6f), Vector3(h, h, z + h * 0.6f));
                       });
        }
    }
    const bool rig = std::string(cls.name) == "rig";
    if (rig) {
        // The drone bay where the freighter has its hold, the six drones'
        // bays in it, and two doors over it hinged at its edges: the
        // model's one animation swings them from shut up and out.
        const float h = 0.03f * l, half = 7.8f * h;
        // The bay's ten frames stand where the freighter's ore does: the
        // two hulls meet shots and sensors alike.
        const int bay = model.AddGroup("bay", root, Vector3(0, k.topY, 0));
        for (int n = 1; n <= 10; ++n) {
            const float z = (float(n) - 5.5f) * h * 1.6f;
            AddSurface(model, "bay" + std::to_string(n), bay, Vector3(0, 0, 0), 20.0f, l,
                       {materials[1], materials[1], materials[1]}, race, [&](Surface& st) {
                           st.Box(HULL, Vector3(-h, 0, z - h * 0.6f), Vector3(h, h, z + h * 0.6f));
                       });
        }
        for (int n = 1; n <= 6; ++n)
            model.AddGroup("hp_bay_" + std::to_string(n), hardpoints,
                           Vector3(0, k.topY + h * 0.5f, (float(n) - 3.5f) * h * 2.2f));
        for (const float side : {-1.0f, 1.0f}) {
            const std::string name = side < 0.0f ? "door_port" : "door_starboard";
            const Vector3 hinge(side * h, k.topY + h, 0.0f);
            const float open = side < 0.0f ? 1.92f : -1.92f;  // 110 degrees out
            AnimationSpec swing{name, {}, 1.0f};
            for (const float angle : {0.0f, open}) {
                Matrix34 m = Matrix34Identity;
                m.SetRow(0, Vector3(std::cos(angle), std::sin(angle), 0));
                m.SetRow(1, Vector3(-std::sin(angle), std::cos(angle), 0));
                m.SetRow(3, hinge);
                swing.keys.push_back(m);
            }
            const int door = model.AddGroup(name, root, swing.keys[0]);
            // The panel reaches from its hinge to the spine.
            const float inner = -side * h;
            AddSurface(model, name + "_mesh", door, Vector3(0, 0, 0), 20.0f, l,
                       {materials[0], materials[0], materials[0]}, race, [&](Surface& st) {
                           st.Box(TEAM, Vector3(std::min(0.0f, inner), 0, -half),
                                  Vector3(std::max(0.0f, inner), h * 0.1f, half));
                       });
            model.AddAnimation(swing);
        }
    }
    const int damage = model.AddGroup("damage", root);
    for (int i = 0; i < 2; ++i) {
        const std::string name = "damage_" + std::to_string(i + 1);
        const int g = model.AddGroup(name, damage, k.damage[i]);
        const int b = model.AddGroup("break", g);
        const float h = 0.03f * l;
        AddSurface(model, name + "_break", b, Vector3(0, 0, 0), 20.0f, l,
                   {materials[1], materials[1], materials[1]}, race, [&](Surface& s) {
                       const Vector3 c[8] = {Vector3(-h, -h, -h),
                                             Vector3(h * 0.6f, -h, -h * 0.8f),
                                             Vector3(-h * 0.7f, h * 0.8f, -h),
                                             Vector3(h, h, -h * 0.5f),
                                             Vector3(-h, -h * 0.6f, h),
                                             Vector3(h * 0.8f, -h, h),
                                             Vector3(-h * 0.5f, h, h * 0.7f),
                                             Vector3(h * 0.7f, h * 0.6f, h)};
                       s.Block(HULL, c);
                   });
    }
    const int lights = model.AddGroup("lights", root);
    model.AddLight("light_point", lights, true, {1.0f, 0.8f, 0.5f}, l * 0.5f, l * 0.25f,
                   At(0, k.topY * 1.5f, 0));
    Matrix34 sun = Matrix34Identity;
    sun.SetRow(1, Vector3(0, 0, 1));
    sun.SetRow(2, Vector3(0, -1, 0));
    model.AddLight("light_sun", lights, false, {0.6f, 0.6f, 0.7f}, 0.0f, 0.0f, sun);
    if (rig) return WriteFile(folder + "/" + race + "_" + cls.name + ".q3d", model, model.ChildrenFirst());
    // The sensors turn a quarter round in four steps.
    AnimationSpec spin{"sensors", {}, 4.0f};
    const float c[4] = {1.0f, 0.0f, -1.0f, 0.0f}, s[4] = {0.0f, 1.0f, 0.0f, -1.0f};
    for (int i = 0; i < 4; ++i) {
        Matrix34 m = Matrix34Identity;
        m.SetRow(0, Vector3(c[i], 0, -s[i]));
        m.SetRow(2, Vector3(s[i], 0, c[i]));
        m.SetRow(3, k.sensors);
        spin.keys.push_back(m);
    }
    model.AddAnimation(spin);
    return WriteFile(folder + "/" + race + "_" + cls.name + ".q3d", model, model.ChildrenFirst());
}

// The small array crafts in their race's shape: the skarn mine array and
// the concord sensor array.
bool MakeArrays(const std::string& folder) {
    const ShipClass mine{"minearray", 24.0f, 8}, sensor{"sensorarray", 40.0f, 12};
    return MakeShip(folder, kRaces[3], mine, 3) && MakeShip(folder, kRaces[0], sensor, 0);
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

// Special ordnance shot models: the singularity, a closed unit sphere
// (the shot scales it as it grows), and the beam tube, a six-sided tube of
// radius 1 and length 5 along +z from the origin (the beams stretch it).
bool MakeSingularity(const std::string& folder) {
    Model model;
    const std::vector<Quarn3D_LightingMaterial*> materials = AddMaterials(model);
    const int root = model.AddGroup("singularity", -1);
    MeshBuilder b(model.AddMesh("core", root), 1);
    constexpr int kRings = 10, kSegments = 20;
    auto at = [](int ring, int segment) {
        const float t = 3.14159265f * float(ring) / float(kRings);
        const float p = 6.28318531f * float(segment) / float(kSegments);
        return Vector3(std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p));
    };
    for (int r = 0; r < kRings; ++r)
        for (int k = 0; k < kSegments; ++k) {
            const Vector3 a = at(r, k), c = at(r, k + 1), d = at(r + 1, k), e = at(r + 1, k + 1);
            // Wound as the tube is: the faces look outward, so the sphere
            // shows its outside and not the inside of its far half.
            if (r > 0) b.Triangle(0, a, d, c);
            if (r < kRings - 1) b.Triangle(0, c, d, e);
        }
    b.Finish({materials[1]});
    return WriteFile(folder + "/singularity.q3d", model, model.ChildrenFirst());
}

bool MakeBeamTube(const std::string& folder) {
    Model model;
    const std::vector<Quarn3D_LightingMaterial*> materials = AddMaterials(model);
    const int root = model.AddGroup("beamtube", -1);
    MeshBuilder b(model.AddMesh("tube", root), 1);
    constexpr int kSides = 6;
    constexpr float kLength = 5.0f;
    auto at = [](int side, float z) {
        const float p = 6.28318531f * float(side) / float(kSides);
        return Vector3(std::cos(p), std::sin(p), z);
    };
    const Vector3 front(0.0f, 0.0f, kLength), back(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < kSides; ++k) {
        const Vector3 a = at(k, 0.0f), c = at(k + 1, 0.0f), d = at(k, kLength), e = at(k + 1, kLength);
        b.Triangle(0, a, d, c);
        b.Triangle(0, c, d, e);
        b.Triangle(0, d, front, e);
        b.Triangle(0, c, back, a);
    }
    b.Finish({materials[1]});
    return WriteFile(folder + "/beamtube.q3d", model, model.ChildrenFirst());
}

// The special shots' own models: the nanite swarm (three crossed diamonds
// of radius 1 around the shot's nose axis, so its roll shows), the
// commando pod (a blunt capsule 2 long along +z) and the farvault marker (a
// flat ring of eight spokes, radius 1, facing +z).
bool MakeSpecialShotModels(const std::string& folder) {
    auto write = [&](const char* name, const std::function<void(MeshBuilder&)>& build) {
        Model model;
        const std::vector<Quarn3D_LightingMaterial*> materials = AddMaterials(model);
        const int root = model.AddGroup(name, -1);
        MeshBuilder b(model.AddMesh("shot", root), 1);
        build(b);
        b.Finish({materials[1]});
        return WriteFile(folder + "/" + name + ".q3d", model, model.ChildrenFirst());
    };
    auto diamond = [](MeshBuilder& b, const Vector3& c, const Vector3& u, const Vector3& v,
                      const Vector3& w) {
        const Vector3 p[6] = {c + u, c - u, c + v, c - v, c + w, c - w};
        const int faces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                 {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
        for (const auto& f : faces) b.Triangle(0, p[f[0]], p[f[1]], p[f[2]]);
    };
    bool ok = write("nanites", [&](MeshBuilder& b) {
        for (int k = 0; k < 3; ++k) {
            const float a = 2.0943951f * float(k);
            const Vector3 c(0.6f * std::cos(a), 0.6f * std::sin(a), 0.0f);
            diamond(b, c, Vector3(0.4f, 0.0f, 0.0f), Vector3(0.0f, 0.4f, 0.0f), Vector3(0.0f, 0.0f, 0.5f));
        }
    });
    ok = ok && write("commando", [&](MeshBuilder& b) {
             diamond(b, Vector3(0.0f, 0.0f, 1.0f), Vector3(0.5f, 0.0f, 0.0f), Vector3(0.0f, 0.5f, 0.0f),
                     Vector3(0.0f, 0.0f, 1.0f));
         });
    // The drone of the drone swarms: a flat-bellied diamond 3 long along +z
    // with two stub wings.
    ok = ok && write("fbee", [&](MeshBuilder& b) {
             diamond(b, Vector3(0.0f, 0.0f, 0.0f), Vector3(0.8f, 0.0f, 0.0f), Vector3(0.0f, 0.5f, 0.0f),
                     Vector3(0.0f, 0.0f, 1.5f));
             diamond(b, Vector3(0.0f, 0.0f, -0.3f), Vector3(1.6f, 0.0f, 0.0f), Vector3(0.0f, 0.15f, 0.0f),
                     Vector3(0.0f, 0.0f, 0.5f));
         });
    ok = ok && write("farvault", [&](MeshBuilder& b) {
             constexpr int kSpokes = 8;
             for (int k = 0; k < kSpokes; ++k) {
                 const float a = 6.28318531f * float(k) / float(kSpokes);
                 const float e = 6.28318531f * (float(k) + 0.5f) / float(kSpokes);
                 const Vector3 outer(std::cos(a), std::sin(a), 0.0f),
                     inner(0.6f * std::cos(e), 0.6f * std::sin(e), 0.0f);
                 const Vector3 next(std::cos(a + 6.28318531f / kSpokes), std::sin(a + 6.28318531f / kSpokes),
                                    0.0f);
                 b.Triangle(0, outer, inner, next);
                 b.Triangle(0, outer, next, inner);
             }
         });
    return ok;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_models <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    Quarn3D_GetMeshServices().textureName = [](const Quarn3D_Texture* t) { return t->GetName(); };
    Quarn3D_GetMeshServices().textureLoadFlags = [](const Quarn3D_Texture*) { return 0u; };
    // Hull groups name the engine's "default" texture material: groups with
    // tangent frames choose their effect when the material is read.
    Quarn3D_CreateBuiltinMaterials();
    Quarn3D_GetMeshServices().textureMaterialName = [](const Quarn3D_TextureMaterial* m) {
        return m->m_name.c_str();
    };
    bool ok = MakeDefault(folder) && MakeSpikes(folder);
    for (int r = 0; r < 4; ++r)
        for (const ShipClass& c : kClasses) ok = ok && MakeShip(folder, kRaces[r], c, r);
    for (int i = 1; i <= 9; ++i) ok = ok && MakeShrapnel(folder, i);
    for (const char* shell : kShieldShells) ok = ok && MakeShieldShell(folder, shell);
    ok = ok && terrain_models::MakeTerrainModels(folder);
    ok = ok && anomaly_models::MakeAnomalyModels(folder);
    ok = ok && MakeSingularity(folder) && MakeBeamTube(folder);
    ok = ok && MakeSpecialShotModels(folder);
    ok = ok && MakeArrays(folder);
    for (Quarn3D_Texture* t : s_textures) delete t;
    Quarn3D_DestroyMaterials(nullptr);
    return ok ? 0 : 1;
}
