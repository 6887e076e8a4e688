/*
 * Finds a route between two graph nodes with A* and takes the nodes and links from shared pools.
 * Run calls Begin, then keeps taking the node at the top of a binary heap ordered by f, closing it
 * and expanding its links through Relax, which sets g, f and parent and pushes the node. Once the
 * goal is taken, the parents give the path. A stamp per search makes older node data stale without
 * visiting the nodes. Links are one-way and belong to the node they leave, so links pointing at a
 * node must go before it is freed.
 */
#include "tactical/AStar.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/LLog.h"
#include "core/LMemory.h"
#include "rules/RtsConfig.h"
#include "tactical/FreeSpaceOctree.h"

namespace {
PathPlannerPools s_pools;

// Takes a pointer to member, so the field is read only after the pools have been made.
LMemoryPool& Pool(LMemoryPool* PathPlannerPools::*which) {
    if (!(s_pools.*which)) CreatePathPlannerPools();
    return *(s_pools.*which);
}
}  // namespace

void CreatePathPlannerPools() {
    // Each pool is tested on its own, so repeated calls keep the existing pools.
    if (!s_pools.cells) s_pools.cells = new LMemoryPool(sizeof(OctreeCell), 1024);
    if (!s_pools.childArrays) s_pools.childArrays = new LMemoryPool(sizeof(OctreeCell*) * 8, 256);
    if (!s_pools.nodes) s_pools.nodes = new LMemoryPool(sizeof(A_Star_Node), 1024);
    if (!s_pools.links) s_pools.links = new LMemoryPool(sizeof(A_Star_Link), 6144);
}

void DestroyPathPlannerPools() {
    delete s_pools.cells;
    delete s_pools.childArrays;
    delete s_pools.nodes;
    delete s_pools.links;
    // Null pointers let a later call make the pools anew.
    s_pools = PathPlannerPools();
}

PathPlannerPools& GetPathPlannerPools() {
    CreatePathPlannerPools();
    return s_pools;
}

A_Star_Node* NewAStarNode(const Vector3& position, uint16_t mask) {
    auto* node = static_cast<A_Star_Node*>(Pool(&PathPlannerPools::nodes).Alloc());
    node->Init(position, mask);
    // Init leaves the stamp alone, so it is set here; AddNode later replaces it.
    node->stamp = 0;
    return node;
}

// Frees only outgoing links. Neighbours keep theirs unless Unlink or DropLinksTo ran before.
void FreeAStarNode(A_Star_Node* node) {
    if (!node) return;
    node->FreeLinks();
    Pool(&PathPlannerPools::nodes).Free(node);
}

float PlannerDistance(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    // With a bias of 2, a 3 unit climb over 8 units of ground counts as sqrt(64 + 36) = 10.
    const float dy = (a.y - b.y) * cfg_PATHING_VERTICAL_BIAS;
    return std::sqrt(dx * dx + dz * dz + dy * dy);
}

// ---- nodes ----

void A_Star_Node::Init(const Vector3& where, uint16_t traversal) {
    mask = uint16_t(traversal & ~kClosed);
    position = where;
    g = 0.0f;
    f = 0.0f;
    parent = nullptr;
    links = nullptr;
}

void A_Star_Node::AddLink(A_Star_Node* target, float cost) {
    auto* link = static_cast<A_Star_Link*>(Pool(&PathPlannerPools::links).Alloc());
    link->next = links;
    link->target = target;
    link->cost = cost;
    links = link;
}

void A_Star_Node::FreeLinks() {
    LMemoryPool& pool = Pool(&PathPlannerPools::links);
    while (links) {
        A_Star_Link* next = links->next;
        pool.Free(links);
        links = next;
    }
    parent = nullptr;
}

namespace {
float Euclid(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
}  // namespace

void A_Star_Node::ConnectLike(const A_Star_Node& w) {
    for (const A_Star_Link* l = w.links; l; l = l->next) {
        A_Star_Node* p = l->target;
        const float wp = Euclid(w.position, p->position);
        // Keeps w's cost per unit of length: a link of length 10 and cost 20 gives cost 30 at
        // length 15. At zero length there is no rate, so the cost is copied.
        const float cost = wp > 0.0f ? Euclid(position, p->position) * l->cost / wp : l->cost;
        AddLink(p, cost);
        p->AddLink(this, cost);
    }
}

// Neighbours are found through this node's own links, so this must run before FreeLinks; those own
// links stay in place.
void A_Star_Node::Unlink() {
    LMemoryPool& pool = Pool(&PathPlannerPools::links);
    for (const A_Star_Link* l = links; l; l = l->next) {
        A_Star_Node* p = l->target;
        A_Star_Link** at = &p->links;
        while (*at) {
            if ((*at)->target == this) {
                A_Star_Link* gone = *at;
                *at = gone->next;
                pool.Free(gone);
            } else {
                at = &(*at)->next;
            }
        }
    }
}

void A_Star_Node::SortLinks() {
    if (!links || !links->next) return;
    static std::vector<A_Star_Link*> all;  // game thread only
    all.clear();
    for (A_Star_Link* l = links; l; l = l->next) all.push_back(l);
    std::sort(all.begin(), all.end(), [](const A_Star_Link* a, const A_Star_Link* b) {
        const Vector3& p = a->target->position;
        const Vector3& q = b->target->position;
        if (p.x != q.x) return p.x < q.x;
        if (p.y != q.y) return p.y < q.y;
        if (p.z != q.z) return p.z < q.z;
        // The closed bit belongs to a search, so it must not influence the order.
        const uint16_t ma = uint16_t(a->target->mask & ~kClosed), mb = uint16_t(b->target->mask & ~kClosed);
        if (ma != mb) return ma < mb;
        return a->cost < b->cost;
    });
    for (size_t i = 0; i + 1 < all.size(); ++i) all[i]->next = all[i + 1];
    all.back()->next = nullptr;
    links = all.front();
}

void A_Star_Node::DropLinksTo(const std::vector<A_Star_Node*>& sortedTargets) {
    LMemoryPool& pool = Pool(&PathPlannerPools::links);
    A_Star_Link** at = &links;
    while (*at) {
        if (std::binary_search(sortedTargets.begin(), sortedTargets.end(), (*at)->target)) {
            A_Star_Link* gone = *at;
            *at = gone->next;
            pool.Free(gone);
        } else {
            at = &(*at)->next;
        }
    }
}

// ---- search ----

A_Star_Search::A_Star_Search() { path.reserve(100); }

void A_Star_Search::Begin(A_Star_Node* start, A_Star_Node* goal) {
    ++m_stamp;
    // The stamp starts at 0xFFFF, so the first search wraps to 0 as well. Without the reset, nodes
    // stamped 65536 searches ago would pass as current.
    if (m_stamp == 0) ResetStamps();
    m_start = start;
    m_goal = goal;
    path.clear();
    m_open.clear();
    expanded = 0;
    // The start becomes its own parent, with g = 0 and f equal to the weighted distance to the
    // goal.
    Relax(start, start, 0.0f);
    m_current = start;
    start->mask |= A_Star_Node::kClosed;
    Expand(start);
}

void A_Star_Search::Relax(A_Star_Node* from, A_Star_Node* to, float cost) {
    if (to->stamp != m_stamp) to->ResetFor(m_stamp);
    if (to->mask & A_Star_Node::kClosed) {
        // f - g is the node's stored estimate to the goal, so no distance is recomputed. With g
        // 10, f 14, from->g 5 and cost 3, newF is 12 and g becomes 8.
        const float newF = to->f - to->g + from->g + cost;
        if (newF < to->f) {
            to->parent = from;
            to->g = to->g - to->f + newF;
            to->f = newF;
            // f must be final before this, since the heap orders by the node's own f.
            Push(to);
            to->mask = uint16_t(to->mask & ~A_Star_Node::kClosed);
        }
    }
    if (to->f == 0.0f) {
        to->g = from->g + cost;
        to->f = to->g + weight * PlannerDistance(to->position, m_goal->position);
        to->parent = from;
        Push(to);
    }
}

void A_Star_Search::Expand(A_Star_Node* node) {
    ++expanded;
    // A target needs a traversal bit in common with the search mask. Closed targets are passed on
    // too, because Relax may reopen them.
    for (const A_Star_Link* l = node->links; l; l = l->next)
        if (mask & l->target->mask & ~A_Star_Node::kClosed) Relax(node, l->target, l->cost);
}

void A_Star_Search::Push(A_Star_Node* node) {
    m_open.push_back({node->f, node});
    size_t i = m_open.size() - 1;
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        if (!(m_open[i].node->f < m_open[parent].node->f)) break;
        std::swap(m_open[i], m_open[parent]);
        i = parent;
    }
}

// The heap must not be empty; Run checks that first.
A_Star_Node* A_Star_Search::PopTop() {
    A_Star_Node* top = m_open.front().node;
    const OpenEntry last = m_open.back();
    m_open.pop_back();
    const size_t n = m_open.size();
    if (n == 0) return top;
    // The hole goes down to a leaf through the smaller child, then the last
    // entry fills it and rises.
    size_t hole = 0;
    while (2 * hole + 1 < n) {
        const size_t l = 2 * hole + 1, r = l + 1;
        // On equal f the right child rises; a lone left child is taken as it is.
        const size_t c = (r < n && m_open[r].node->f <= m_open[l].node->f) ? r : l;
        m_open[hole] = m_open[c];
        hole = c;
    }
    m_open[hole] = last;
    while (hole > 0) {
        const size_t parent = (hole - 1) / 2;
        if (!(m_open[hole].node->f < m_open[parent].node->f)) break;
        std::swap(m_open[hole], m_open[parent]);
        hole = parent;
    }
    return top;
}

// With begin false the last search goes on from its current node, and the start and goal arguments
// are ignored.
int32_t A_Star_Search::Run(A_Star_Node* start, A_Star_Node* goal, bool begin) {
    if (begin) Begin(start, goal);
    // The search ends when the goal is taken off the heap, not when a link first reaches it.
    while (m_current != m_goal) {
        if (m_open.empty()) return RESULT_NO_PATH;
        m_current = PopTop();
        m_current->mask |= A_Star_Node::kClosed;
        Expand(m_current);
    }
    path.clear();
    for (A_Star_Node* n = m_goal; n; n = n->parent) {
        path.push_back(n);
        // The start is its own parent, so without this stop the walk would not end.
        if (n == m_start) break;
    }
    std::reverse(path.begin(), path.end());
    return RESULT_FOUND;
}

// ---- graph ----

A_Star_Graph_Map::~A_Star_Graph_Map() { FreeNodes(); }

void A_Star_Graph_Map::ResetStamps() {
    for (A_Star_Node* n : m_nodes) n->ResetFor(m_stamp);
    for (A_Star_Node* n : m_foreign) n->ResetFor(m_stamp);
}

void A_Star_Graph_Map::FreeNodes() {
    for (A_Star_Node* n : m_nodes) FreeAStarNode(n);
    m_nodes.clear();
}

void A_Star_Graph_Map::AddNode(A_Star_Node* node) {
    // Marks the node's data as current without resetting it, so it should come fresh from Init,
    // with f = 0 meaning unreached.
    node->stamp = m_stamp;
    m_nodes.push_back(node);
}

void A_Star_Graph_Map::RemoveNode(A_Star_Node* node) {
    // Temporaries are the newest: search from the back.
    for (size_t i = m_nodes.size(); i-- > 0;)
        if (m_nodes[i] == node) {
            // Erasing, rather than swapping in the last node, keeps the creation order.
            m_nodes.erase(m_nodes.begin() + std::ptrdiff_t(i));
            return;
        }
}

// Every listed node is freed, so each may appear only once, and the list comes back empty.
void A_Star_Graph_Map::FreeSomeNodes(std::vector<A_Star_Node*>& nodes) {
    // Membership only: the address order decides nothing but the lookup.
    std::sort(nodes.begin(), nodes.end());
    std::erase_if(m_nodes, [&](A_Star_Node* n) { return std::binary_search(nodes.begin(), nodes.end(), n); });
    for (A_Star_Node* n : nodes) FreeAStarNode(n);
    nodes.clear();
}

// Counts directed links of owned nodes: a two-way connection between two of them counts as 2.
int32_t A_Star_Graph_Map::GetLinkCount() const {
    int32_t count = 0;
    for (const A_Star_Node* n : m_nodes)
        for (const A_Star_Link* l = n->links; l; l = l->next) ++count;
    return count;
}
