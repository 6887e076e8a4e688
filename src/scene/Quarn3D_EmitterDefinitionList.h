// The process-wide list of particle-emitter definitions declared by sprite
// tables (the "@emitter" blocks), in declaration order. Made empty when the
// program's systems open and deleted at close; the definitions themselves
// belong to their databases.
// Threads: the main thread. State: presentation only.
#pragma once

class Quarn3D_DatabaseElement;

class Quarn3D_EmitterDefinitionList {
public:
    static void Create();
    static void Destroy();
    static bool Exists();
    // Ignored while the list does not exist.
    static void Add(Quarn3D_DatabaseElement* definition);
    // Drops a definition its database is deleting.
    static void Remove(Quarn3D_DatabaseElement* definition);
    // By exact name; null when none.
    static Quarn3D_DatabaseElement* Find(const char* name);
    static int Count();
};
