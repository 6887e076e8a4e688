/*
 * Holds scale factors in 32 chained hash buckets keyed by serial, with a kind that lets one serial
 * carry several independent factors. Setting allocates a record or overwrites the matching one,
 * the two removal functions free records, and applying walks the chain and folds the matching ones
 * into an instance's scale.
 */
#include "object/InstanceScaleFactors.h"

#include "scene/Quarn3D_Instance.h"

namespace {

constexpr int32_t kBuckets = 32;
InstanceScaleFactor* s_buckets[kBuckets] = {};

// Serials 1 and 33 share bucket 1, so every walk must compare the serial as well.
InstanceScaleFactor*& Bucket(int32_t serial) { return s_buckets[static_cast<uint32_t>(serial) & 31u]; }

}  // namespace

void SetInstanceScaleFactor(int32_t serial, int32_t kind, const Vector3& factor) {
    // link points at the pointer to change, so an append at the tail and one into an empty bucket
    // are the same write.
    InstanceScaleFactor** link = &Bucket(serial);
    for (; *link; link = &(*link)->next)
        if ((*link)->serial == serial && (*link)->kind == kind) {
            (*link)->factor = factor;
            return;
        }
    InstanceScaleFactor* record = new InstanceScaleFactor;
    record->serial = serial;
    record->kind = kind;
    record->factor = factor;
    *link = record;
}

void RemoveInstanceScaleFactor(int32_t serial, int32_t kind) {
    for (InstanceScaleFactor** link = &Bucket(serial); *link; link = &(*link)->next)
        if ((*link)->serial == serial && (*link)->kind == kind) {
            InstanceScaleFactor* gone = *link;
            *link = gone->next;
            delete gone;
            return;
        }
}

void RemoveInstanceScaleFactors(int32_t serial) {
    for (InstanceScaleFactor** link = &Bucket(serial); *link;) {
        if ((*link)->serial != serial) {
            link = &(*link)->next;
            continue;
        }
        // link stays put here: after the unlink it already leads to the next record.
        InstanceScaleFactor* gone = *link;
        *link = gone->next;
        delete gone;
    }
}

void ApplyInstanceScaleFactors(Quarn3D_Instance& instance, int32_t serial) {
    for (const InstanceScaleFactor* r = Bucket(serial); r; r = r->next) {
        if (r->serial != serial) continue;
        // Only the first factor on an unscaled instance replaces the scale; setting the flag makes
        // later ones multiply. Z factors 2 and 3 give 6.
        if (instance.m_flags & Quarn3D_Instance::FLAG_SCALED) {
            instance.m_scale.x *= r->factor.x;
            instance.m_scale.y *= r->factor.y;
            instance.m_scale.z *= r->factor.z;
        } else {
            instance.m_scale = r->factor;
            instance.m_flags |= Quarn3D_Instance::FLAG_SCALED;
        }
    }
}

const InstanceScaleFactor* InstanceScaleFactorBucket(int32_t serial) { return Bucket(serial); }
