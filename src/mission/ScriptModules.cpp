/*
 * Opens and closes the shared objects a mission names, and keeps them in two handle tables, one
 * for scripts and one for rules, that share one load and one free routine. A name is checked,
 * looked up in the data file system, and the disk path found goes to the platform's module loader.
 * A rule gets its handle as soon as it opens, while a script must first pass tests of its exports,
 * its table layout and its interface version. Loading does not start a script: the caller does
 * that with ScriptInit and the handle. Freeing a script drops what it made before its code is
 * closed.
 */
#include "mission/ScriptModules.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "mission/RuleEngine.h"
#include "mission/ScriptTable.h"
#include "platform/PlatModule.h"
#include "services/WorldSave.h"

namespace {

constexpr int32_t kMaxNameLength = 63;

struct ModuleTable {
    std::map<int32_t, plat::Module*> modules;  // ordered by handle
    int32_t next = 0;
};

ModuleTable& Scripts() {
    static ModuleTable t;
    return t;
}
ModuleTable& Rules() {
    static ModuleTable t;
    return t;
}

// The tail must be given in lower case, because only the text is folded. The cast keeps tolower
// defined for characters above 0x7f.
bool EndsWithNoCase(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != tail[i]) return false;
    return true;
}

// A bare base name: no folder, no drive, no leading dot, printable.
bool BareName(const char* name, std::string& base) {
    base = name ? name : "";
    // The extension goes before the length test, so 63 characters plus ".dll" still pass, while a
    // plain ".dll" becomes empty and is refused.
    if (EndsWithNoCase(base, ".dll")) base.resize(base.size() - 4);
    if (base.empty() || base.size() > size_t(kMaxNameLength) || base[0] == '.') return false;
    for (char ch : base) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Separators and the colon would let a name lead out of the scripts folder it is joined
        // to.
        if (c < 0x20 || c >= 0x7f || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

using ExtendFn = int32_t (*)(const PalScriptTable*, int32_t);
using InitFn = int32_t (*)();

// Symbols looked up in the module are dead once this returns, so callers leave at once with -1.
void RefuseModule(plat::Module* module, const char* text) {
    ShowLoadError(text);
    plat::ModuleClose(module);
}

int32_t Load(ModuleTable& table, const char* name, bool script) {
    char path[1024];
    if (!FindModuleFile(name, path, sizeof path)) return -1;
    std::string error;
    plat::Module* module = plat::ModuleOpen(path, error);
    if (!module) {
        LLOG(LOG_SYSTEM, LOG_ERROR, script ? "UNABLE TO LOAD SCRIPTS: %s\n" : "UNABLE TO LOAD RULESET: %s\n",
             error.c_str());
        return -1;
    }
    if (script) {
        char text[512];
        // The layout is exported data, so it can be compared before the module is handed the
        // table. With another layout the module would look for slots in the wrong places.
        const auto* layout = static_cast<const uint32_t*>(plat::ModuleSymbol(module, "PalScriptLayout"));
        auto extend = reinterpret_cast<ExtendFn>(plat::ModuleSymbol(module, "ScriptExtendInterface"));
        void* init = plat::ModuleSymbol(module, "ScriptInit");
        if (!layout || !extend || !init) {
            std::snprintf(text, sizeof text, "%s is no mission script: it lacks the export \"%s\".", name,
                          !layout   ? "PalScriptLayout"
                          : !extend ? "ScriptExtendInterface"
                                    : "ScriptInit");
            RefuseModule(module, text);
            return -1;
        }
        if (*layout != PAL_SCRIPT_LAYOUT) {
            std::snprintf(text, sizeof text,
                          "%s was built against another script table (layout %08x, this game's %08x).\n"
                          "Rebuild the script and rules!",
                          name, unsigned(*layout), unsigned(PAL_SCRIPT_LAYOUT));
            RefuseModule(module, text);
            return -1;
        }
        // The module answers with its own version, and only an exact match passes: a newer one is
        // refused like an older one.
        const int32_t version = extend(&GetScriptTable(), PAL_SCRIPT_VERSION);
        if (version != PAL_SCRIPT_VERSION) {
            std::snprintf(text, sizeof text,
                          "%s version %d not compatible with current ScriptInterface version %d.\n"
                          "Rebuild the script and rules!",
                          name, int(version), int(PAL_SCRIPT_VERSION));
            // What the module made while it was handed the table goes too.
            FreeScriptMadeObjects();
            RefuseModule(module, text);
            return -1;
        }
    }
    // A handle is spent only here, after the last test, so a refused module leaves no gap in the
    // numbers.
    const int32_t handle = table.next++;
    table.modules[handle] = module;
    LLOG(LOG_SYSTEM, LOG_LOG, "%s module %s loaded as %d\n", script ? "Script" : "Rule", name, int(handle));
    return handle;
}

void Free(ModuleTable& table, int32_t handle, bool script) {
    auto it = table.modules.find(handle);
    if (it == table.modules.end()) return;
    plat::Module* module = it->second;
    // The pointer is copied out first because erasing ends the iterator. The erase also lets the
    // FreeAll loops finish, as they take the first entry until none is left.
    table.modules.erase(it);
    // The engine must hold no pointer into the code that goes.
    if (script) FreeScriptMadeObjects();
    plat::ModuleClose(module);
}

}  // namespace

bool FindModuleFile(const char* name, char* path, int32_t size) {
    if (!path || size <= 0) return false;
    path[0] = 0;
    std::string base;
    if (!BareName(name, base)) {
        LLOG(LOG_SYSTEM, LOG_ERROR, "Script module name \"%s\" refused: not a bare file name\n",
             name ? name : "");
        return false;
    }
    if (!g_pDataFileSystem) return false;
    // "Mission.dll" is looked up as "scripts\Mission.so".
    const std::string wanted = "scripts\\" + base + ".so";
    const LFileSystem::File* file = g_pDataFileSystem->FindFileByPath(wanted.c_str());
    // Only a loose file can be loaded, never an archive member.
    if (!file || file->m_archive) return false;
    LStr disk;
    file->GetDiskPath(disk);
    std::string p = disk.c_str();
    for (char& c : p)
        if (c == '\\') c = '/';
    // The extra one is the terminator: a 1024-byte buffer takes 1023 characters, and a longer path
    // is refused rather than cut.
    if (p.size() + 1 > size_t(size)) return false;
    std::memcpy(path, p.c_str(), p.size() + 1);
    return true;
}

int32_t LoadScriptModule(const char* name) { return Load(Scripts(), name, true); }
int32_t LoadRuleModule(const char* name) { return Load(Rules(), name, false); }
void FreeScriptModule(int32_t handle) { Free(Scripts(), handle, true); }
void FreeRuleModule(int32_t handle) { Free(Rules(), handle, false); }

void FreeAllScriptModules() {
    while (!Scripts().modules.empty()) FreeScriptModule(Scripts().modules.begin()->first);
}

void FreeAllRuleModules() {
    while (!Rules().modules.empty()) FreeRuleModule(Rules().modules.begin()->first);
}

// A result of 0 can come from the module itself as well as from an unknown handle or an absent
// export.
int32_t ScriptInit(int32_t handle) {
    auto it = Scripts().modules.find(handle);
    if (it == Scripts().modules.end()) return 0;
    auto init = reinterpret_cast<InitFn>(plat::ModuleSymbol(it->second, "ScriptInit"));
    if (!init) return 0;
    const int32_t result = init();
    LLOG(LOG_SYSTEM, LOG_LOG, "ScriptInit of script module %d returned %d\n", int(handle), int(result));
    return result;
}

int32_t LoadedScriptModuleCount() { return static_cast<int32_t>(Scripts().modules.size()); }
int32_t LoadedRuleModuleCount() { return static_cast<int32_t>(Rules().modules.size()); }
