// Random text through the hand parser's standard constructs, read once as a
// configuration file (config.cfg, myconfig.cfg) and once as a definition
// header (constants, enum and flags tables, data classes). Either pass
// refuses or accepts, never crashes. The log configuration is left out: its
// statements open log files below the working directory.
#include <cstdint>

#include "FuzzTree.h"
#include "core/LConfig.h"
#include "core/LDataTypes.h"
#include "core/LDefHeader.h"
#include "core/LHandParser.h"
#include "core/LSymbolTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzTree& s_tree = *new FuzzTree("palisade_fuzz_handparser");
    static const bool s_ready = (RegisterDataTypes(), true);
    (void)s_ready;
    if (size > 1 << 16) return 0;
    g_pDataFileSystem = nullptr;
    const std::string path = s_tree.Write("fuzz.cfg", data, size);

    LConfig::ReadFile(path.c_str(), true);

    LSymbolTableUVal defs(101, 0);
    LHandParser parser;
    parser.SetDefinitionTable(&defs);
    LHandParserDb::ReadHeaderFile(parser, path.c_str());
    return 0;
}
