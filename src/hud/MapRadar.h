// The map radar: a minimap of the whole playing area sliding in from the
// right edge. It shows every visible object with a sensor system as its
// map icon or a dot in its team's colour with its sensor range, the area
// the main camera looks at, the timed pings of game events, rectangles
// other parts of the program queue for one frame, and a grid. A click
// gives the selection its default command at that map point (through the
// main screen's IssueCommandAt); the look button moves the camera; a held
// command button turns the radar's own camera. Two filter buttons limit
// the ships and the stations shown to allies, enemies or neutrals.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Matrix34.h"
#include "core/Rect2f.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "hud/SlidingPanel.h"
#include "ui/StandardComponent.h"

class GameObject;
class StandardBackground;
class StandardButton;
struct GameEventMarker;

extern float g_fPlanetTeamOverlayScale;

struct PingRecord {
    Vector3 position;
    float shrink = 0.2f;    // seconds per one-pixel shrink
    float elapsed = 0.0f;   // towards the next shrink
    float timeLeft = 0.0f;  // pulses again until this is spent
    int32_t radius = 10;
    int32_t currentRadius = 10;
    Vector3 color{1.0f, 1.0f, 1.0f};
};

// Advances a ping by dt: false once it has ended. A ping that cannot shrink
// (shrink <= 0) ends at its first update.
bool UpdatePing(PingRecord& ping, float dt);

// The map area inside the 128-pixel radar square: letterbox margins and
// the first and last pixel column and row of the map.
struct RadarGeometry {
    float minX = 0, minY = 0, minZ = 0, maxY = 0;
    float width = 0, depth = 0, side = 0, marginX = 0, marginZ = 0;
    int32_t pixelBounds[4] = {0, 0, 0, 0};  // first x, last x, first row, last row
    float cameraDistance = 0;
    bool valid = false;  // width and depth above 0

    void Set(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
    bool Contains2D(float x, float z) const {
        return valid && x >= minX && x <= minX + width && z >= minZ && z <= minZ + depth;
    }
    Vector3 Centre() const { return Vector3(minX + width / 2, (minY + maxY) / 2, minZ + depth / 2); }
};

class RadarComponent : public StandardComponent {
public:
    static constexpr int32_t kMaxPings = 256;
    static constexpr int32_t kMaxRects = 4096;
    static constexpr float kPitchLimit = 1.4922565f;

    struct QueuedRect {
        Vector2 min, max;
        Vector3 color;
    };

    explicit RadarComponent(StandardContainer* parent);
    ~RadarComponent() override;

    void Update(float dt) override;
    void Draw() override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;

    void SetBounds(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
    const RadarGeometry& GetGeometry() const { return m_geometry; }
    void ResetView();
    // Turns the radar camera by a mouse move (pitch clamped).
    void Turn(float dx, float dy);
    float GetYaw() const { return m_yaw; }
    float GetPitch() const { return m_pitch; }
    const Matrix34& GetCamera() const { return m_camera; }
    // A world point in 0..1 across the radar; false behind the camera.
    bool WorldToRadar(const Vector3& world, Vector2& out) const;
    // Radar pixels (0..127, inside the map's pixel bounds).
    void RadarToPixel(const Vector2& normalized, int32_t& px, int32_t& py) const;
    // A point of the radar (0..1) cast onto the plane y = height.
    bool RadarToPlane(const Vector2& normalized, float height, Vector3& out) const;

    void AddPing(const PingRecord& ping);
    void UpdatePings(float dt);
    const std::vector<PingRecord>& GetPings() const { return m_pings; }
    void QueueRect(const Vector3& a, const Vector3& b, const Vector3& color);
    const std::vector<QueuedRect>& GetQueuedRects() const { return m_rects; }
    void ClearQueues();
    bool IsDragging() const { return m_dragging; }
    // Ends a drag: the mouse unlocked, the cursor shown, the top view back.
    void EndDrag();
    // The object a radar point picks for the selection's command (the
    // pick of the radar's click), or null.
    GameObject* PickAt(const Vector3& point) const;
    // The objects the radar's two passes draw, filters applied.
    static bool PassesFilters(const GameObject& object);
    // What one draw drew (the benchmark and the tests read it).
    struct DrawCounts {
        int32_t icons = 0, dots = 0, circles = 0, pings = 0, rects = 0;
    };
    const DrawCounts& GetDrawCounts() const { return m_counts; }

private:
    Rect2f RadarScreenRect() const;
    Vector2 ToInterface(const Vector2& normalized) const;
    void DrawObjects(bool icons);
    void DrawFootprint();
    void DrawGrid();
    void DrawLetterbox();
    void DrawCircle(const Vector2& centre, float radiusPixels, const Quarn3D_Color& color);
    void DrawLine(const Vector2& a, const Vector2& b, const Quarn3D_Color& color);
    void FillRadarRect(const Vector2& a, const Vector2& b, const Quarn3D_Color& color);

    std::vector<PingRecord> m_pings;
    std::vector<QueuedRect> m_rects;
    RadarGeometry m_geometry;
    Matrix34 m_camera = Matrix34Identity;
    Matrix34 m_inverse = Matrix34Identity;
    float m_yaw = 0.0f, m_pitch = 0.0f;
    bool m_dragging = false;
    int32_t m_dragStart[2] = {0, 0};
    bool m_commandWasDown = false, m_lookWasDown = false;
    bool m_pingLimitLogged = false, m_rectLimitLogged = false;
    DrawCounts m_counts;
    std::string m_backgroundSprite;
};

class MapRadar : public SlidingPanel {
public:
    static constexpr const char* kLayoutFile = "MapRadar.xml";
    static constexpr int32_t kPriority = 7;

    MapRadar();
    ~MapRadar() override;

    // The children update in the pre-update and under the cursor only.
    void Update(float dt) override { StandardComponent::Update(dt); }
    void Draw() override;
    void Unload() override;
    void LoadContents() override;
    void PreUpdatePlay(float dt) override;
    void PreUpdateEditor(float dt) override;
    void UpdateUnderCursor(float dt) override;

    // Registers (or takes out) the radar in the parabolic, tactical and map
    // layers.
    void RegisterLayers();
    void UnregisterLayers();

    void AddPing(const Vector3& position, int32_t radius, float shrink);
    void AddPingRecord(const PingRecord& record);
    void DrawWorldRect(const Vector3& a, const Vector3& b, const Vector3& color);
    RadarComponent* GetRadar() const { return m_radar; }
    StandardButton* GetShipFilterButton() const { return m_shipFilter; }
    StandardButton* GetStationFilterButton() const { return m_stationFilter; }

private:
    void FreeChildren();

    StandardBackground* m_background = nullptr;
    RadarComponent* m_radar = nullptr;
    StandardButton* m_shipFilter = nullptr;
    StandardButton* m_stationFilter = nullptr;
};

// The filters: 0 all, 1 allies only, 2 enemies only, 3 neutrals only.
int32_t GetRadarShipFilter();
int32_t GetRadarStationFilter();
void SetRadarFilters(int32_t ships, int32_t stations);
// A press of a filter button: the next state and its line in the chat.
void AdvanceRadarShipFilter();
void AdvanceRadarStationFilter();

// The one radar, registered when first asked for.
MapRadar& GetMapRadar();
// A game event's marker as a ping.
void AddRadarMarker(const GameEventMarker& marker);
