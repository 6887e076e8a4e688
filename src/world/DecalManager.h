// Hull decal lists: per craft, the scorch marks a saved game holds. The
// feature keeps them in 64 buckets by the craft handle's low bits, writes
// and reads them with the saved game, puts them back on the hulls after a
// load and drops a craft's list when the craft goes. The decal textures are
// named by "decalNames" of "decal.odf"; a record refers to one by index.
// Threads: main thread. State: presentation (never checksummed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Plane.h"
#include "core/Vector3.h"
#include "object/Entity.h"
#include "object/GameFeature.h"

class Craft;
class FileReader;
class FileWriter;

class DecalManager : public GameFeature {
public:
    static constexpr int32_t kBuckets = 64;
    // The saved record has no size: a decal put back after a load takes this.
    static constexpr float kLoadedDecalSize = 8.0f;

    struct DecalRecord {
        float creationTime = 0.0f;
        Vector3 direction{0.0f, 0.0f, 1.0f};
        Vector3 position{0.0f, 0.0f, 0.0f};
        int32_t nameIndex = 0;
        int32_t decalHandle = -1;  // what the hull answered when it was applied
        float size = kLoadedDecalSize;
    };
    struct DecalList {
        EntityHandle craft = 0;
        std::vector<DecalRecord> records;  // in list order
    };

    const char* GetFeatureName() const override { return "DecalManager"; }
    void SystemOpen() override;
    void SystemClose() override;
    void GameOpenPostLoad() override;
    void GameClose() override;

    static bool SaveDecals(FileWriter& w);
    static bool LoadDecals(FileReader& r);
    void RemoveCraftDecals(const Craft& craft);
    // The hull's decal handle, -1 when nothing was cut (no instance, no
    // model, or a name index outside the list: logged).
    int32_t ApplyDecal(Craft& craft, DecalRecord& record);
    // The four sides (n . p + d >= 0 inside) of the square of the record's
    // size around its position, across its direction, in the hull's frame.
    static void BoxPlanes(const DecalRecord& record, Plane planes[4]);

    // A list at the end of its bucket's chain (the loader's step).
    DecalList& AddList(EntityHandle craft);
    const std::vector<DecalList>& Bucket(int32_t index) const { return m_buckets[index & (kBuckets - 1)]; }
    int32_t ListCount() const { return m_listCount; }
    const std::vector<std::string>& Names() const { return m_names; }
    // The names as "decal.odf" gives them (SystemOpen's read).
    void ReadNames();

private:
    std::vector<DecalList> m_buckets[kBuckets];
    int32_t m_listCount = 0;
    std::vector<std::string> m_names;
};
DecalManager& GetDecalManager();
