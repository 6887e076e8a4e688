// The shipped instant-action session of the first mission reads back through
// the skirmish loader to the very bytes the build wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/LFileSystem.h"
#include "net/GameSetup.h"
#include "net/TransportLocal.h"
#include "program/InstantAction.h"
#include "services/Cmdline.h"

namespace {

// The hex digits of the "SetupDetails" line of the text file, as bytes.
std::vector<uint8_t> WrittenField(const std::string& path) {
    // The file is read in binary mode, so a carriage return can stay at the end of a line and is
    // trimmed below.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("SetupDetails =", 0) != 0) continue;
        // The value starts two characters past the equals sign, which skips the space after it.
        std::string digits = line.substr(line.find('=') + 2);
        while (!digits.empty() && (digits.back() == '\r' || digits.back() == ' ')) digits.pop_back();
        std::vector<uint8_t> bytes;
        // Two digits make one byte, so "1f" becomes 31. The bound i + 1 leaves out a last digit
        // that has no partner.
        for (size_t i = 0; i + 1 < digits.size(); i += 2)
            bytes.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
        return bytes;
    }
    // A file that does not open or holds no such line gives no bytes, and the caller's size check
    // then fails.
    return {};
}

TEST(StarterSession, FirstMissionSessionReadsBackToTheWrittenField) {
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The session path below is relative to the data folder, so the old directory is noted first
    // and restored at the end.
    ASSERT_EQ(chdir(PALISADE_DATA_DIR), 0);
    Cmdline* savedCmdline = g_pCmdline;
    g_pCmdline = nullptr;
    {
        const std::vector<uint8_t> written = WrittenField("sol/kld_mp04_test_map.ias");
        ASSERT_EQ(written.size(), GameSetupDetails::kSize);

        LFileSystem data("");
        LFileSystem* savedFs = g_pDataFileSystem;
        g_pDataFileSystem = &data;
        TransportLocal* transport = new TransportLocal();
        Transport::SetSessionTransport(transport);
        transport->CreateGameSetup(true, 0, 0);
        GameSetup& setup = *transport->GetGameSetup();

        // The loader gets the .sol name, while the expected bytes were read straight from the .ias
        // file of the same base name.
        EXPECT_TRUE(ReadInstantActionSetup("kld_mp04_test_map.sol"));
        std::vector<uint8_t> read(GameSetupDetails::kSize);
        setup.GetDetails().Write(read.data());
        EXPECT_EQ(read, written);
        EXPECT_EQ(setup.GetSlotType(0), SetupSlotType::Human);
        EXPECT_EQ(setup.GetSlotTeam(0), 1);
        EXPECT_EQ(setup.GetSlotType(1), SetupSlotType::ComputerMedium);
        EXPECT_EQ(setup.GetSlotTeam(1), 2);
        // Concord against skarn, numbered in the order of "races.odf".
        EXPECT_EQ(setup.GetSlotRace(0), 1);
        EXPECT_EQ(setup.GetSlotRace(1), 0);
        ASSERT_NE(setup.GetMapDescriptor(), nullptr);
        EXPECT_EQ(setup.GetMapDescriptor()->GetStartLocations(), 2);

        // The session pointer is cleared before the delete so that it never names a freed
        // transport.
        Transport::SetSessionTransport(nullptr);
        delete transport;
        // The local file system dies with this block, so the global must let go of it here.
        g_pDataFileSystem = savedFs;
    }
    g_pCmdline = savedCmdline;
    ASSERT_EQ(chdir(previous), 0);
}

}  // namespace
