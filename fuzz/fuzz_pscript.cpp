// Random text through the parameter-script parser: it must refuse or accept,
// never crash. Each input is written to one script file in a private folder
// (so includes of "fuzz.h" nest, and other names are simply missing), parsed,
// and read back through the getters.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/LLog.h"
#include "services/IParser.h"

namespace {

std::string g_scriptPath;
std::string g_folder;

void Init() {
    char folder[] = "/tmp/pscript_fuzz_XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    // The folder is a search path rather than the working directory: the fuzzer's
    // corpus and artifact paths stay valid.
    g_folder = std::string(folder) + "/";
    g_scriptPath = g_folder + "fuzz.h";
    IParserTokenPoolCreate();
    // Quiet: every report would otherwise go to standard error.
    for (LogSource* s = LogSource::GetFirst(); s; s = s->GetNext()) s->SetEnabled(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = (Init(), true);
    (void)s_ready;
    if (size > 1 << 16) return 0;

    std::FILE* f = std::fopen(g_scriptPath.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    IParser parser;
    parser.AddSearchPath(g_folder.c_str());
    parser.ParseFile("fuzz.h", true);

    // Read likely names back through every getter.
    char buffer[64];
    const char* names[] = {"a", "b", "s", "arr", "N"};
    for (const char* name : names) {
        int status = IParser::kQuiet;
        parser.GetInt(name, status);
        status = IParser::kQuiet;
        parser.GetFloat(name, status);
        status = IParser::kQuiet;
        parser.GetDouble(name, status);
        status = IParser::kQuiet;
        parser.GetChar(name, status);
        status = IParser::kQuiet;
        parser.GetString(name, status, buffer, sizeof(buffer));
        parser.GetArraySize(name, status);
    }
    const char* paths[] = {"a[0].a", "a[1].b", "s[0].c", "arr[2].b", "arr[0].c", "a[0]"};
    for (const char* path : paths) {
        int status = 0;
        parser.GetStructChar(path, status);
        parser.GetStructInt(path, status, false);
        parser.GetStructFloat(path, status);
        parser.GetStructDouble(path, status);
        parser.GetStructString(path, status, buffer, sizeof(buffer));
    }
    return 0;
}
