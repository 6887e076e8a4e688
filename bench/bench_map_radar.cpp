// The map radar's frame over 2,000 objects with sensors spread over a map
// of 20,000 x 20,000: the update's pick under the cursor for the selection
// and the draw (both passes with the filters, the sensor circles, 32 pings,
// the camera footprint, the grid, the letterbox), against a bare loop that
// projects the 2,000 positions through the radar camera:
// "radar_over_project". Without a window the device draws nothing: the
// ratio is the radar's own work.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchGameObject.h"
#include "BenchRatio.h"
#include "hud/MapRadar.h"
#include "object/GameFeature.h"
#include "object/GameObjectServices.h"
#include "object/SensorSystem.h"
#include "services/ParameterDB.h"

namespace {

constexpr int kObjects = 2000;

class SensedObject : public BenchObject {
public:
    SensedObject(GameObjectClass& c, SensorSystemClass& sensors) : BenchObject(c) {
        m_systems[SYSTEM_SENSORS] = new SensorSystem(this, &sensors);
    }
};

void BM_MapRadarFrame(benchmark::State& state) {
    GameFeaturesGameOpenPreLoad();
    GameObjectServices& services = GetGameObjectServices();
    const GameObjectServices saved = services;
    services.showAll = [] { return true; };
    ParameterDB none("no_such_sensor_class.odf");
    SensorSystemClass sensors(none);
    BenchClass prototype;
    std::vector<Vector3> positions;
    for (int i = 0; i < kObjects; ++i) {
        GameObject* o = new SensedObject(prototype, sensors);
        o->Build();
        const Vector3 p(float((i * 7919) % 20000), float(i % 11) * 10.0f, float((i * 104729) % 20000));
        o->SetPosition(p);
        positions.push_back(p);
    }
    RadarComponent radar(nullptr);
    radar.SetRegion(Rect2f(864.0f, 48.0f, 152.0f, 152.0f));
    radar.SetBounds(0.0f, -500.0f, 0.0f, 20000.0f, 500.0f, 20000.0f);
    double a = 0, b = 0;
    for (auto _ : state) {
        a += TimeNs([&] {
            for (int i = 0; i < 32; ++i) {
                PingRecord p;
                p.position = positions[size_t(i)];
                radar.AddPing(p);
            }
            radar.QueueRect(Vector3(0, 0, 0), Vector3(5000, 0, 5000), Vector3(1, 0, 0));
            benchmark::DoNotOptimize(radar.PickAt(Vector3(10000.0f, 0.0f, 10000.0f)));
            radar.Draw();
            radar.UpdatePings(0.033f);
            radar.ClearQueues();
        });
        b += TimeNs([&] {
            float sum = 0.0f;
            for (const Vector3& p : positions) {
                Vector2 n;
                if (radar.WorldToRadar(p, n)) sum += n.x + n.y;
            }
            benchmark::DoNotOptimize(sum);
        });
    }
    RatioCounters(state, double(state.iterations()), "radar", a, "project", b);
    services = saved;
    GameObject::DeleteAllObjects();
    GameFeaturesGameClose();
}
BENCHMARK(BM_MapRadarFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
