// A scene database for tests, with the engine's error and warning hooks
// captured into lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"

// The list is a function-local static because the hook lambdas capture nothing and so can't reach
// a fixture member. It outlives each test, which is why SetUp empties it.
inline std::vector<std::string>& SceneReports() {
    static std::vector<std::string> lines;
    return lines;
}

class SceneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Quarn3D_CreateNameTable();
        SceneReports().clear();
        Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
        // Errors and warnings land in the same list as bare text; the hook's first two arguments
        // are dropped.
        scene.errorHook = [](const char*, int, const char* text) { SceneReports().push_back(text); };
        scene.warningHook = scene.errorHook;
        db = new Quarn3D_Database("Test", 1.0f);
        // This reference belongs to the fixture and is given back in TearDown, so db stays valid
        // for the whole test body.
        db->AddRef();
    }
    void TearDown() override {
        // The release comes before the hooks are cleared, so reports made while the database goes
        // away are still captured.
        if (db) db->Release();
        Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
        scene.errorHook = scene.warningHook = nullptr;
        // Scene state is global, so values a test changed here would otherwise carry over into the
        // next test.
        scene.instanceScale = Quarn3D_InstanceScaleState{};
        scene.cameraView = Matrix34Identity;
    }

    Quarn3D_Database* db = nullptr;
};

// An element of any type, telling a shared log when it dies.
class TestElement : public Quarn3D_DatabaseElement {
public:
    TestElement(Quarn3D_Database* db, const char* name, int32_t type,
                std::vector<std::string>* deaths = nullptr)
        : Quarn3D_DatabaseElement(name), m_type(type), m_deaths(deaths) {
        // The type picks the database list the element joins. Type 4 and values without a case
        // fall through to the animation data list.
        switch (type) {
            case 0:
                db->AddSprite(this);
                break;
            case 1:
                db->AddLightingMaterial(this);
                break;
            case 2:
                db->AddTextureMaterial(this);
                break;
            case 3:
                db->AddAnimationChannel(this);
                break;
            case 5:
                db->AddTexture(this);
                break;
            case 6:
                db->AddSpriteNodeData(this);
                break;
            default:
                db->AddAnimationData(this);
                break;
        }
    }
    ~TestElement() override {
        // A type 2 element named "hull" logs "2:hull", so one log shows both the kind and the
        // order of deaths.
        if (m_deaths) m_deaths->push_back(std::to_string(m_type) + ":" + GetName());
    }
    int32_t GetType() const override { return m_type; }

private:
    int32_t m_type;
    std::vector<std::string>* m_deaths;
};

// A node of a chosen node type (a mesh stands in as type 1).
class TypedNode : public Quarn3D_Node {
public:
    TypedNode(Quarn3D_Database* db, Quarn3D_Node* parent, const char* name, int32_t nodeType,
              std::vector<std::string>* deaths = nullptr)
        : Quarn3D_Node(db, parent, name), m_nodeType(nodeType), m_deaths(deaths) {
        // While the base constructor runs, GetNodeType still resolves to the base class and
        // m_nodeType isn't set, so a mask that depends on the chosen type can only be right once
        // refreshed here.
        RefreshParentMasks();
    }
    ~TypedNode() override {
        if (m_deaths) m_deaths->push_back(std::string("4:") + GetName());
    }
    int32_t GetNodeType() const override { return m_nodeType; }
    int SelectLODRecursive(int level) override {
        const int below = Quarn3D_Node::SelectLODRecursive(level);
        // The flag is tested after the base call, and a hidden node leaves out only its own
        // triangles, not the count from below.
        return (m_flags & FLAG_HIDDEN) ? below : below + triangles;
    }
    void AddTransformedVertices(Collector& collector, const Matrix34& world) override {
        for (const Vector3& p : points) {
            Vector3 out;
            Matrix34::TransformPoint(out, p, world);
            collector.push_back(out);
        }
    }

    int triangles = 0;
    std::vector<Vector3> points;

private:
    int32_t m_nodeType;
    std::vector<std::string>* m_deaths;
};

// Records the names it visits; stops at a chosen visit.
class RecordingWalk : public Quarn3D_DatabaseTraversalCallback {
public:
    explicit RecordingWalk(uint32_t mask = 0xFFFFFFFFu, int stopAt = -1) : m_mask(mask), m_stopAt(stopAt) {}
    int Visit(Quarn3D_Node* node) override {
        visited.push_back(node->GetName());
        worlds.push_back(Quarn3D_Scene().currentWorld);
        // The name is pushed before the comparison, so stopAt counts from 1: with 2 the second
        // visit returns 1. The default of -1 never matches.
        return int(visited.size()) == m_stopAt ? 1 : 0;
    }
    uint32_t GetTypeMask() override { return m_mask; }

    std::vector<std::string> visited;
    std::vector<Matrix34> worlds;

private:
    uint32_t m_mask;
    int m_stopAt;
};
