/*
 * Follows scanners from construction to destruction, through the global list and the scanner grid.
 * Both are shared state, so the order matters: game features open first, then the scanners, and
 * they close in reverse.
 */
#include <gtest/gtest.h>

#include "object/Entity.h"
#include "object/Scanner.h"
#include "rules/ScannerGrid.h"
#include "object/GameFeature.h"

namespace {

// A scanner with fixed answers. Owner and range also go to the base constructor, because virtual
// calls made there would not reach these overrides.
class FixedScanner : public Scanner {
public:
    FixedScanner(Entity* owner, float range) : Scanner(false, owner, range), m_owner(owner), m_range(range) {}
    float GetRange() const override { return m_range; }
    Entity* GetOwner() const override { return m_owner; }
    int32_t GetTeam() const override { return 3; }
    Entity* m_owner;
    float m_range;
};

TEST(Scanners, ListNewestFirstAndVolumesInTheGrid) {
    GameFeaturesGameOpenPreLoad();
    OpenScanners();
    ASSERT_NE(GetScannerGrid(), nullptr);
    {
        // The flag puts the second entity outside the lockstep world.
        Entity a, outside(true);
        {
            FixedScanner first(&a, 500.0f);
            FixedScanner second(&outside, 500.0f);
            FixedScanner third(nullptr, 10.0f);
            EXPECT_EQ(Scanner::GetFirst(), &third);
            EXPECT_EQ(third.GetNext(), &second);
            EXPECT_EQ(second.GetNext(), &first);
            // Only an owner of the lockstep world gets a scan volume.
            EXPECT_NE(first.m_gridEntries, nullptr);
            EXPECT_EQ(second.m_gridEntries, nullptr);
            EXPECT_EQ(third.m_gridEntries, nullptr);
            // Counts matches instead of stopping at the first, so a volume listed twice would
            // fail.
            int found = 0;
            for (ScannerGridEntry* e = GetScannerGrid()->FindAt(Vector3Zero, 1.0f); e; e = e->resultLink)
                found += e->owner == &first;
            EXPECT_EQ(found, 1);
        }
        // Destroyed scanners leave the list and the grid.
        EXPECT_EQ(Scanner::GetFirst(), nullptr);
        EXPECT_EQ(GetScannerGrid()->FindAt(Vector3Zero, 1.0f), nullptr);
        // Put in by hand to show that CloseScanners empties this list too.
        GetNearbyHostiles().push_back(5);
        CloseScanners();
        EXPECT_EQ(GetScannerGrid(), nullptr);
        EXPECT_TRUE(GetNearbyHostiles().empty());
        // A scanner outliving the grid is destroyed safely.
        FixedScanner late(&a, 1.0f);
        EXPECT_EQ(late.m_gridEntries, nullptr);
    }
    GameFeaturesGameClose();
}

}  // namespace
