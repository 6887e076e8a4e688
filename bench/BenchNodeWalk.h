#pragma once
// The scene benchmarks' bare baseline: a node tree walked by hand, each
// node's world matrix composed from its parent's, summing one entry so the
// work is not optimised away.
#include "core/Matrix34.h"
#include "scene/Quarn3D_Node.h"

inline void BenchBareWalk(Quarn3D_Node* first, const Matrix34& parent, float& sum) {
    Matrix34 w;
    for (Quarn3D_Node* n = first; n; n = n->GetNextSibling()) {
        Matrix34::Multiply(w, n->GetTransform(), parent);
        sum += w.m[3][0];
        BenchBareWalk(n->GetFirstChild(), w, sum);
    }
}
