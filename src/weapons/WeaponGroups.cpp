// Group weapons: a selection divided into groups that each meet the
// weapon class's requirement list.
#include <algorithm>

#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "net/AiCmdInfo.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {
// Also the size of WeaponGroup::counts; FormGroups takes no more entries than this, which keeps
// the index in range.
constexpr size_t kMaxEntries = 32;

struct WeaponGroup {
    // Parallel to the entries list in FormGroups: counts[j] is how many members were taken for
    // entry j.
    int32_t counts[kMaxEntries] = {};
    std::vector<GameObject*> members;
    Vector3 reference{0.0f, 0.0f, 0.0f};
};

// Squared distance is enough, as it is only compared with other squared distances.
double Distance2(const GameObject& o, const Vector3& p) { return (o.GetPosition() - p).LengthSquared(); }

// The pool sorted by distance from the point, nearest first (ties keep the
// pool's order).
void SortByDistance(std::vector<GameObject*>& pool, const Vector3& p) {
    std::stable_sort(pool.begin(), pool.end(), [&](const GameObject* a, const GameObject* b) {
        return Distance2(*a, p) < Distance2(*b, p);
    });
}
}  // namespace

// Only the weapon whose owner heads the list forms groups, so one selection is divided once. Take
// class A with 1 to 2 and class B with 2 to 3, and a pool of 2 A and 5 B: two groups of one A and
// two B form, then the last B joins the first group.
void Weapon::FormGroups(const std::vector<EntityHandle>& candidates, EntityHandle argument) {
    if (candidates.empty() || candidates[0] != m_ownerHandle) return;
    // Must come before the loop, which stops at the first entry without a class.
    m_class->ResolveRequirements();
    std::vector<const WeaponRequirement*> entries;
    for (const WeaponRequirement& r : m_class->m_requirements) {
        if (!r.m_craftClass || entries.size() >= kMaxEntries) break;
        entries.push_back(&r);
    }
    if (entries.empty()) return;
    std::vector<GameObject*> pool;
    for (EntityHandle h : candidates)
        if (GameObject* o = HandleToLiveGameObject(h)) pool.push_back(o);
    size_t seed = 0;
    // The seed is the entry with the smallest minimum, the first one on a tie: minimums 3, 1, 1
    // choose index 1.
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i]->m_minimum < entries[seed]->m_minimum) seed = i;
    const auto classes = [&] {
        std::vector<const GameObjectClass*> out;
        for (const GameObject* o : pool) out.push_back(&o->GetClass());
        return out;
    };
    const auto entryOf = [&](const GameObject& o, const WeaponGroup& g, bool toMaximum) -> int32_t {
        // If two entries name the same class, the second takes members once the first is full.
        for (size_t j = 0; j < entries.size(); ++j)
            if (&o.GetClass() == entries[j]->m_craftClass &&
                g.counts[j] < (toMaximum ? entries[j]->m_maximum : entries[j]->m_minimum))
                return int32_t(j);
        return -1;
    };
    std::vector<WeaponGroup> groups;
    Vector3 reference(0.0f, 0.0f, 0.0f);
    // Every group takes its seed out of the pool, so the loop ends; without
    // a seed-class member it stops.
    while (!pool.empty() && m_class->MeetsRequirements(classes())) {
        auto far = pool.end();
        // Starting below zero lets a member at distance 0 be chosen. The first seed is the one
        // farthest from the origin, later ones the farthest from the previous seed, which keeps
        // groups apart.
        double farthest = -1.0;
        for (auto it = pool.begin(); it != pool.end(); ++it)
            if (&(*it)->GetClass() == entries[seed]->m_craftClass && Distance2(**it, reference) > farthest) {
                farthest = Distance2(**it, reference);
                far = it;
            }
        // Possible when the seed's minimum is 0, since the requirement check then passes without
        // such a member.
        if (far == pool.end()) break;
        WeaponGroup g;
        // Copied out first because the erase invalidates the iterator.
        GameObject* s = *far;
        pool.erase(far);
        g.members.push_back(s);
        g.counts[seed] = 1;
        g.reference = reference = s->GetPosition();
        SortByDistance(pool, g.reference);
        for (auto it = pool.begin(); it != pool.end();) {
            const int32_t j = entryOf(**it, g, false);
            if (j < 0) {
                ++it;
                continue;
            }
            ++g.counts[j];
            g.members.push_back(*it);
            it = pool.erase(it);
        }
        groups.push_back(std::move(g));
    }
    // The rest are spread over the groups up to their maximums, a member a
    // pass, until a pass moves nobody.
    bool moved = !groups.empty();
    while (moved && !pool.empty()) {
        moved = false;
        // Each pass starts again at the first group, so that one takes all it has room for before
        // the next receives anyone.
        for (WeaponGroup& g : groups) {
            SortByDistance(pool, g.reference);
            for (auto it = pool.begin(); it != pool.end(); ++it) {
                const int32_t j = entryOf(**it, g, true);
                if (j < 0) continue;
                ++g.counts[j];
                g.members.push_back(*it);
                pool.erase(it);
                moved = true;
                break;
            }
            if (moved) break;
        }
    }
    // Groups are reported only after the spreading, so each list is final, with the seed as its
    // first member.
    for (const WeaponGroup& g : groups) {
        std::vector<EntityHandle> members;
        for (const GameObject* o : g.members) members.push_back(o->GetHandle());
        OnGroupFormed(members, argument);
    }
}
