// The world frame's debug console commands. Declared at static
// initialisation through the empty debug-command registration, so no
// console reaches them; each handler takes an optional argument and
// returns its reply.
// Threads: main thread. State: presentation switches; ":explode" and the
// cursor commands change the game (debug only).
#pragma once

#include <string>
#include <vector>

class GameObject;
class Quarn3D_Node;

// What the commands ask above the world (the command interface installs
// them; an unset entry finds nothing).
struct RenderDebugHooks {
    // The main overview's selected objects.
    void (*selection)(std::vector<GameObject*>& out) = nullptr;
    GameObject* (*focusCraft)() = nullptr;
    // The object under the cursor while the main overview (or the cinematic
    // view) owns the cursor, else null.
    GameObject* (*battleCursorObject)() = nullptr;
    // The object's fragment list, in order (the graphics engine's fragments).
    void (*fragmentNodes)(GameObject& object, std::vector<Quarn3D_Node*>& out) = nullptr;
};
RenderDebugHooks& GetRenderDebugHooks();

std::string DebugToggleFramerate(const char* argument);
std::string DebugToggleProfileDisplay(const char* argument);
std::string DebugPrintMemoryCharge(const char* argument);
std::string DebugDatabaseStats(const char* argument);
std::string DebugExplode(const char* argument);
std::string DebugExplodeTargeted(const char* argument);
std::string DebugFragmentTargeted(const char* argument);
std::string DebugDamageTargeted(const char* argument);
std::string DebugSelectionEffect(const char* argument);
