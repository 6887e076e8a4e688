// Random text through the hand parser's standard constructs, read as a
// configuration file (config.cfg, myconfig.cfg), as the log configuration
// (log.cfg) and as a definition header (constants, enum and flags tables,
// data classes). Each pass refuses or accepts, never crashes. The log
// configuration is read from the private tree, which has no "logs" folder,
// so it opens no file; the working directory is put back at once.
#include <fcntl.h>
#include <unistd.h>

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

    const int previous = open(".", O_RDONLY | O_DIRECTORY);
    if (previous < 0 || chdir(s_tree.Root().c_str()) != 0) std::abort();
    LLogConfig::ReadFile("fuzz.cfg");
    if (fchdir(previous) != 0) std::abort();
    close(previous);
    for (LogSource* source = LogSource::GetFirst(); source; source = source->GetNext()) {
        source->ReleaseFiles();
        source->SetEnabled(false);
        source->m_flags = 0;
    }

    LSymbolTableUVal defs(101, 0);
    LHandParser parser;
    parser.SetDefinitionTable(&defs);
    LHandParserDb::ReadHeaderFile(parser, path.c_str());
    return 0;
}
