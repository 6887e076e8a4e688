// Random bytes into the map descriptor reader (text and binary forms, any
// file version) and into the set-up details reader: refusals only, no crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "services/FileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    // First byte: the form; next four: the enclosing file's version.
    const bool binary = data[0] & 1;
    int32_t fileVersion;
    std::memcpy(&fileVersion, data + 1, 4);
    const uint8_t* body = data + 5;
    const size_t bodySize = size - 5;
    if (bodySize > size_t(1) << 20) return 0;

    FileReader reader(body, int32_t(bodySize), false);
    reader.SetBinary(binary);
    reader.SetVersion(fileVersion);
    std::unique_ptr<MPMapDescriptor> descriptor = MPMapDescriptor::Read(reader);
    if (descriptor) {
        // What the set-up does with a map's descriptor.
        (void)descriptor->GetSlot(descriptor->GetStartLocations());
        (void)descriptor->GetDisplayName();
        MPMapDescriptor copy(*descriptor);
        copy.CountStartLocations();
    }

    // The details record: the whole body and a 920-byte window of it.
    GameSetupDetails details;
    details.Read(body, bodySize);
    if (bodySize >= GameSetupDetails::kSize && details.Read(body, GameSetupDetails::kSize)) {
        uint8_t image[GameSetupDetails::kSize];
        details.Write(image);
        // The rules over an accepted record stay inside the slot table.
        static GameSetup s_setup(nullptr, true, 0, 0);
        s_setup.GetDetails() = details;
        s_setup.SetMapDescriptor(descriptor.get());
        for (int32_t slot = -1; slot <= GameSetup::kSlotCount; ++slot) {
            (void)s_setup.GetSlotPlayerName(slot);
            (void)s_setup.IsPrimarySlotOfGroup(slot);
            (void)s_setup.DefaultSide(slot < 0 ? 0 : slot);
        }
        (void)s_setup.FindFreeTeam();
        (void)s_setup.FindFreeColor();
        (void)s_setup.FreeStartLocations();
        (void)s_setup.CountDistinctTeams();
        (void)s_setup.FirstEmptySlot();
        (void)s_setup.HasTwoSides();
        (void)s_setup.CanComputersPlay();
        (void)s_setup.GetMapFileName();
    }
    return 0;
}
