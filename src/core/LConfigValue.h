// Named configuration variables: int, float and string globals that register
// themselves at static initialisation so that configuration files and other
// code can read and change them by name. Also the library's clock functions.
//
// Registration (at file scope, beside the variable):
//   int g_myTunable = 4;
//   LCONFIG_INT(g_myTunable, 4, false);          // false: not sim-affecting
//   float g_speed = 1.5f;   LCONFIG_FLOAT(g_speed, 1.5f, true);
//   LStr g_name;            LCONFIG_STRING(g_name, "", false);
// Or define and register in one go: LCONFIG_DEFINE_INT(g_x, 4, false);
#pragma once

#include <cstdint>

class LStr;

class LConfigValue {
public:
    enum Type : int32_t { TYPE_NONE = 0, TYPE_INT = 1, TYPE_FLOAT = 2, TYPE_STRING = 3 };

    struct SourceFile;
    // One registered variable; never removed.
    struct Record {
        const char* name;  // a literal; outlives the registry
        SourceFile* source;
        Record* next;
        int32_t type;
        void* address;
        uint32_t defaultBits;  // the int, the float's bits; for strings see defaultText
        const char* defaultText;
        uint8_t simAffecting;
    };

    struct Iterator {
        Record* record = nullptr;
        int bucket = 0;
    };

    static void RegisterInt(const char* name, const char* sourcePath, int* address, int defaultValue,
                            bool simAffecting);
    static void RegisterFloat(const char* name, const char* sourcePath, float* address, float defaultValue,
                              bool simAffecting);
    static void RegisterString(const char* name, const char* sourcePath, LStr* address,
                               const char* defaultValue, bool simAffecting);

    static Record* Find(const char* name);
    static int32_t GetType(const char* name);
    static bool IsSimAffecting(const char* name);
    // Short name of the source file that registered the variable (null when unknown).
    static const char* GetSourceName(const char* name);

    static int SetInt(const char* name, int value);
    static float SetFloat(const char* name, float value);
    // Returns the previous text (valid until the next call), null on failure.
    static const char* SetString(const char* name, const char* text);
    static int GetInt(const char* name);
    static float GetFloat(const char* name);
    // "%d", "%.3f" or the text, locale-free; out is left alone for unknown names.
    static const char* FormatValue(const char* name, LStr& out);

    static void BeginIteration(Iterator& it);
    static const char* NextName(Iterator& it);

    // Registers at construction; used through the LCONFIG_ macros.
    struct Registrar {
        Registrar(const char* name, const char* path, int* address, int def, bool sim) {
            RegisterInt(name, path, address, def, sim);
        }
        Registrar(const char* name, const char* path, float* address, float def, bool sim) {
            RegisterFloat(name, path, address, def, sim);
        }
        Registrar(const char* name, const char* path, LStr* address, const char* def, bool sim) {
            RegisterString(name, path, address, def, sim);
        }
    };
};

#define LCONFIG_CAT2_(a, b) a##b
#define LCONFIG_CAT_(a, b) LCONFIG_CAT2_(a, b)
#define LCONFIG_REGISTER_(var, def, sim) \
    static LConfigValue::Registrar LCONFIG_CAT_(l_configReg_, __LINE__)(#var, __FILE__, &(var), (def), (sim))

#define LCONFIG_INT(var, def, sim) LCONFIG_REGISTER_(var, static_cast<int>(def), sim)
#define LCONFIG_FLOAT(var, def, sim) LCONFIG_REGISTER_(var, static_cast<float>(def), sim)
#define LCONFIG_STRING(var, def, sim) LCONFIG_REGISTER_(var, static_cast<const char*>(def), sim)

#define LCONFIG_DEFINE_INT(var, def, sim) \
    int var = (def);                      \
    LCONFIG_INT(var, def, sim)
#define LCONFIG_DEFINE_FLOAT(var, def, sim) \
    float var = (def);                      \
    LCONFIG_FLOAT(var, def, sim)

// Seconds since the first call (0 on the first call), from the monotonic counter.
double LTimeSeconds();
// LTimeSeconds x 1000, rounded.
uint32_t LTimeMilliseconds();

// Local calendar time, laid out like the C library's broken-down time.
struct LCalendarTime {
    int32_t sec, min, hour, mday, mon, year, wday, yday, isdst;
};
void LGetLocalTime(LCalendarTime& out);
