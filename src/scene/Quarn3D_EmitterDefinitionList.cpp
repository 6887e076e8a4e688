/*
 * Holds borrowed definition pointers in one heap vector that lives from Create to Destroy. Outside
 * that span Add and Remove do nothing, Find gives null and Count gives 0. A second Create keeps
 * the existing list.
 */
#include "scene/Quarn3D_EmitterDefinitionList.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "scene/Quarn3D_Database.h"

namespace {
std::vector<Quarn3D_DatabaseElement*>* s_list = nullptr;
}

void Quarn3D_EmitterDefinitionList::Create() {
    if (!s_list) s_list = new std::vector<Quarn3D_DatabaseElement*>;
}

void Quarn3D_EmitterDefinitionList::Destroy() {
    delete s_list;
    s_list = nullptr;
}

bool Quarn3D_EmitterDefinitionList::Exists() { return s_list != nullptr; }

void Quarn3D_EmitterDefinitionList::Add(Quarn3D_DatabaseElement* definition) {
    if (s_list && definition) s_list->push_back(definition);
}

void Quarn3D_EmitterDefinitionList::Remove(Quarn3D_DatabaseElement* definition) {
    // Drops every matching entry, so a definition added twice leaves no pointer behind.
    if (s_list) s_list->erase(std::remove(s_list->begin(), s_list->end(), definition), s_list->end());
}

Quarn3D_DatabaseElement* Quarn3D_EmitterDefinitionList::Find(const char* name) {
    if (!s_list || !name) return nullptr;
    // Linear search in insertion order: of two definitions with one name the earlier wins.
    for (Quarn3D_DatabaseElement* e : *s_list)
        if (e->GetName() && std::strcmp(e->GetName(), name) == 0) return e;
    return nullptr;
}

int Quarn3D_EmitterDefinitionList::Count() { return s_list ? static_cast<int>(s_list->size()) : 0; }
