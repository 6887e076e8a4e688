/*
 * Keeps a fixed number of item slots and a 32-bit mask that says which are enabled. Init sets the
 * number of slots, and the other calls fill, merge or read them without growing the list; after
 * Release it has no slots and ignores items until the next Init.
 */
#include "object/ModeInfoList.h"

#include <cstddef>

bool ModeInfoEquals(const ModeInfo& a, const ModeInfo& b) {
    if (a.m_modeType != b.m_modeType) return false;
    // Only the field that belongs to the type is compared, so differences in the others do not
    // matter.
    switch (a.m_modeType) {
        case ModeInfo::TYPE_COMMAND:
            return a.m_commandKind == b.m_commandKind;
        case ModeInfo::TYPE_BUILD:
            return a.m_class == b.m_class;
        case ModeInfo::TYPE_WEAPON:
            return a.m_weaponClass == b.m_weaponClass;
        default:
            return a.m_categoryRow == b.m_categoryRow;
    }
}

void ModeInfoList::Init(int32_t count) {
    if (count < 0) count = 0;
    if (count > kMaxItems) count = kMaxItems;
    m_items.assign(size_t(count), ModeInfo());
    Clear();
}

void ModeInfoList::Clear() {
    for (ModeInfo& item : m_items) {
        item = ModeInfo();
        item.m_commandKind = 0;
    }
    m_enabled = 0;
}

// The index must lie in 0 to 31, as a wider shift is undefined; callers check it first.
void ModeInfoList::SetBit(int32_t index, bool on) {
    if (on)
        m_enabled |= 1u << index;
    else
        m_enabled &= ~(1u << index);
}

void ModeInfoList::SetItem(int32_t index, const ModeInfo& item, bool enabled) {
    if (index < 0 || index >= GetCount()) return;
    m_items[size_t(index)] = item;
    SetBit(index, enabled);
}

void ModeInfoList::Merge(int32_t index, const ModeInfo& item, bool enabled) {
    for (int32_t j = 0; j < GetCount(); ++j)
        if (ModeInfoEquals(m_items[size_t(j)], item)) {
            // A duplicate can switch the item on but never off, so one enabled source is enough.
            if (enabled) SetBit(j, true);
            return;
        }
    int32_t place = -1;
    if (index >= 0 && index < GetCount() && m_items[size_t(index)].IsEmpty()) {
        place = index;
    } else {
        // When the wanted slot is taken, the last empty one is used: with slots 0 and 3 of 4
        // filled, an item meant for 0 lands in 2. A full list drops it.
        for (int32_t j = GetCount() - 1; j >= 0 && place < 0; --j)
            if (m_items[size_t(j)].IsEmpty()) place = j;
    }
    if (place < 0) return;
    m_items[size_t(place)] = item;
    SetBit(place, enabled);
}

void ModeInfoList::MergeList(const ModeInfoList& other) {
    for (int32_t i = 0; i < other.GetCount(); ++i) Merge(i, other.m_items[size_t(i)], other.IsEnabled(i));
}

const ModeInfo* ModeInfoList::GetItem(int32_t index) const {
    return index >= 0 && index < GetCount() ? &m_items[size_t(index)] : nullptr;
}

bool ModeInfoList::IsEnabled(int32_t index) const {
    return index >= 0 && index < GetCount() && (m_enabled >> index) & 1u;
}

void ModeInfoList::Release() {
    m_items.clear();
    m_enabled = 0;
}
