// "All Map Objects" (the world's objects or the named paths: go to, edit,
// delete), "Path Options" (one named path) and "Wormhole Dialog" (a
// wormhole's link settings).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"
#include "object/Entity.h"

namespace plat {
class EditorDialog;
}
class AiPath;
class Wormhole;

enum ObjectListControl : int {
    kOlList = 1065,
    kOlEverything = 1439,
    kOlShips = 1440,
    kOlBackground = 1068,
    kOlPaths = 1449,
    kOlTeamFilter = 1443,
    kOlTeam = 1063,
    kOlEdit = 1441,
    kOlGoto = 1048,
    kOlDelete = 1437,
};
constexpr int kObjectListResource = 304;

enum PathOptionsControl : int {
    kPoName = 1000,
    kPoOneWay = 1001,
    kPoLooping = 1002,
    kPoAsteroidBelt = 1334,
    kPoNebulaField = 1436,
    kPoSpeed = 1063,
    kPoType = 1064,
    kPoPoint = 1451,
    kPoLastPoint = 1448,
    kPoX = 1445,
    kPoY = 1446,
    kPoZ = 1447,
};
constexpr int kPathOptionsResource = 101;

enum WormholeControl : int {
    kWhPartner = 1063,
    kWhDeleteBuddy = 1469,
    kWhExpireOnClose = 1473,
    kWhDeleteOnTransport = 1474,
    kWhCompatibleTeam = 1470,
};
constexpr int kWormholeDialogResource = 295;

// The kind and team filter kept between openings of "All Map Objects".
struct ObjectListFilter {
    int kind = 0;  // 0 everything, 1 ships/stations, 2 background, 3 paths
    bool teamOn = false;
    int32_t team = -1;
};
ObjectListFilter& GetObjectListFilter();

plat::EditorDialog MakeObjectListDialog();
// Refills the list from the world by the kept filter.
void FillObjectList(plat::EditorDialog& dialog);
void OpenObjectListDialog();

// "Path Options" on one path: the typed coordinates are staged and reach
// the path only on OK.
struct PathOptionsState {
    std::string name;
    int32_t type = 0;
    float speed = 0.0f;
    int32_t nebulaType = 0;
    int32_t point = 0;
    std::vector<Vector3> points;
    bool confirmed = false;
};
void PreparePathOptions(PathOptionsState& state, const AiPath& path, int32_t point);
plat::EditorDialog MakePathOptionsDialog(PathOptionsState& state);
// True when the dialog was confirmed and the path changed.
bool ApplyPathOptions(const PathOptionsState& state, AiPath& path);
void OpenPathOptionsDialog(AiPath& path, int32_t point);

struct WormholeDialogState {
    std::string title;
    EntityHandle partner = 0;
    EntityHandle deleteBuddy = 0;
    bool expireOnClose = false;
    bool deleteOnTransport = false;
    int32_t compatibleTeam = -1;
    bool confirmed = false;
};
void PrepareWormholeDialog(WormholeDialogState& state, const Wormhole& wormhole);
plat::EditorDialog MakeWormholeDialog(WormholeDialogState& state);
void ApplyWormholeDialog(const WormholeDialogState& state, Wormhole& wormhole);
void OpenWormholeDialog(Wormhole& wormhole);
