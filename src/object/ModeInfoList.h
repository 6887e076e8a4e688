// A list of palette items with an enabled mask: a game object's build
// options and special weapons, and the palette's merged special weapons of
// a selection.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <vector>

#include "net/ModeInfo.h"

// Same type and, by type, the same kind, class, weapon class or row.
bool ModeInfoEquals(const ModeInfo& a, const ModeInfo& b);

class ModeInfoList {
public:
    // At most 32 items: one bit each in the mask.
    static constexpr int32_t kMaxItems = 32;

    void Init(int32_t count);
    void Clear();
    void SetItem(int32_t index, const ModeInfo& item, bool enabled);
    void Merge(int32_t index, const ModeInfo& item, bool enabled);
    void MergeList(const ModeInfoList& other);
    const ModeInfo* GetItem(int32_t index) const;
    bool IsEnabled(int32_t index) const;
    int32_t GetCount() const { return int32_t(m_items.size()); }
    void Release();

private:
    void SetBit(int32_t index, bool on);

    std::vector<ModeInfo> m_items;
    uint32_t m_enabled = 0;
};
