// The A* search the path planner runs over the free-space octree's leaves:
// graph nodes and directed links taken from fixed-size pools, the search
// with its lazily validated per-node data, and the graph that owns its
// nodes. The same search runs over the planner's small corridor graphs.
//
// Threads: game thread only; the pools lock their own free lists.
// State: derived from simulation state (the obstacles); never saved.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3.h"

class LMemoryPool;
struct A_Star_Node;

struct A_Star_Link {
    A_Star_Link* next;
    A_Star_Node* target;
    float cost;
};

struct A_Star_Node {
    static constexpr uint16_t kClosed = 0x8000;

    uint16_t mask;   // traversal bits 0..14; bit 15 closed in the running search
    uint16_t stamp;  // the search for which g, f, parent and closed hold
    Vector3 position;
    float g;
    float f;  // 0: unreached in this search
    A_Star_Node* parent;
    A_Star_Link* links;

    void Init(const Vector3& where, uint16_t traversal);
    void AddLink(A_Star_Node* target, float cost);
    void FreeLinks();
    // For each link w->p: this->p and p->this, scaled by distance.
    void ConnectLike(const A_Star_Node& w);
    // Removes from every neighbour the links back to this node.
    void Unlink();
    // Puts the links in the order of their targets' positions (then mask
    // and cost), so the order says nothing about when each was made.
    void SortLinks();
    // Frees the links to any of these nodes (sorted by address).
    void DropLinksTo(const std::vector<A_Star_Node*>& sortedTargets);
    void ResetFor(uint16_t searchStamp) {
        mask = uint16_t(mask & ~kClosed);
        g = 0.0f;
        f = 0.0f;
        parent = nullptr;
        stamp = searchStamp;
    }
};

// The planner's pools: octree cells, child arrays, graph nodes and links.
// Made when a game opens, destroyed when it closes; asked for before that
// (tools and tests) they are made on first use.
struct PathPlannerPools {
    LMemoryPool* cells = nullptr;
    LMemoryPool* childArrays = nullptr;
    LMemoryPool* nodes = nullptr;
    LMemoryPool* links = nullptr;
};
void CreatePathPlannerPools();
void DestroyPathPlannerPools();
PathPlannerPools& GetPathPlannerPools();

A_Star_Node* NewAStarNode(const Vector3& position, uint16_t mask);
// Returns its links and the node to the pools.
void FreeAStarNode(A_Star_Node* node);

// The planner's distance: climbing and sinking weighted by the vertical bias.
float PlannerDistance(const Vector3& a, const Vector3& b);

class A_Star_Search {
public:
    enum : int32_t { RESULT_NO_PATH = 1, RESULT_FOUND = 2 };

    A_Star_Search();
    virtual ~A_Star_Search() = default;
    A_Star_Search(const A_Star_Search&) = delete;
    A_Star_Search& operator=(const A_Star_Search&) = delete;

    // Validates every node for the current stamp (after the stamp wraps).
    virtual void ResetStamps() = 0;

    void Begin(A_Star_Node* start, A_Star_Node* goal);
    int32_t Run(A_Star_Node* start, A_Star_Node* goal, bool begin);
    void Relax(A_Star_Node* from, A_Star_Node* to, float cost);

    int32_t mask = 1;
    float weight = 1.0f;
    std::vector<A_Star_Node*> path;
    // Nodes taken off the open list in the last search (benchmark figure).
    int32_t expanded = 0;

protected:
    uint16_t m_stamp = 0xFFFF;

private:
    struct OpenEntry {
        float fAtInsertion;
        A_Star_Node* node;
    };
    void Expand(A_Star_Node* node);
    void Push(A_Star_Node* node);
    A_Star_Node* PopTop();

    A_Star_Node* m_start = nullptr;
    A_Star_Node* m_goal = nullptr;
    A_Star_Node* m_current = nullptr;
    std::vector<OpenEntry> m_open;
};

// A search over a set of nodes it owns. The set is kept in creation order,
// so nothing the search does depends on where the nodes live.
class A_Star_Graph_Map : public A_Star_Search {
public:
    A_Star_Graph_Map() = default;
    ~A_Star_Graph_Map() override;

    void ResetStamps() override;
    // Frees every node of the set and empties it.
    virtual void FreeNodes();

    void AddNode(A_Star_Node* node);
    // Takes the node out of the set without freeing it.
    void RemoveNode(A_Star_Node* node);
    // Takes these nodes out of the set (the others keep their order) and
    // frees them.
    void FreeSomeNodes(std::vector<A_Star_Node*>& nodes);
    // Nodes searched through but owned elsewhere (the wormhole nodes): reset
    // with the set when the stamp wraps, never freed here.
    void AddForeignNode(A_Star_Node* node) { m_foreign.push_back(node); }
    void ClearForeignNodes() { m_foreign.clear(); }

    const std::vector<A_Star_Node*>& GetNodes() const { return m_nodes; }
    int32_t GetLinkCount() const;

private:
    std::vector<A_Star_Node*> m_nodes;
    std::vector<A_Star_Node*> m_foreign;
};
