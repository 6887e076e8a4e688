// The sound, music and sound-group tables, and the wave reader on built files.
#include "AudioFixture.h"

namespace audiotest {
namespace {

class SoundTablesTest : public AudioTest {
    // Nothing below plays a sound. The tests touch just the tables and the wave reader, so the
    // fixture is told not to start the manager.
    bool StartManager() const override { return false; }
};

TEST_F(SoundTablesTest, LookupsIgnoreCaseAndAbsentNamesFallBack) {
    ASSERT_NE(g_pSoundTable, nullptr);
    DbSoundInfo* tone = g_pSoundTable->Find("TONE");
    EXPECT_STREQ(tone->fileName, "tone.wav");
    EXPECT_EQ(tone, g_pSoundTable->Find("tone"));

    // The capture opens after the lookups that succeed, so the log holds what the four misses
    // below write and nothing from the hits.
    LogCapture capture;
    DbSoundInfo* first = g_pSoundTable->Find("no_such_sound");
    DbSoundInfo* second = g_pSoundTable->Find("no_such_sound");
    // A miss in the music or group table is a plain null with no log line, unlike the sound table,
    // which logs it and hands out its default record. Callers of these two must check for null.
    EXPECT_EQ(g_pMusicTable->Find("no_such_track"), nullptr);
    EXPECT_EQ(g_pSoundGroupTable->Find("no_such_group"), nullptr);
    const std::string log = capture.Finish();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, g_pSoundTable->GetDefaultRecord());
    EXPECT_STREQ(first->fileName, "VX_Blankfile.wav");
    EXPECT_EQ(first->maxInstances, 0);
    EXPECT_EQ(first->volumeType, kSoundVolumeType_Effects);
    size_t count = 0;
    // Counts the message rather than just finding it: the same name missed twice must be logged
    // twice, so a miss is not remembered. Starting again at at + 1 steps past the match just
    // counted.
    for (size_t at = log.find("no_such_sound not found"); at != std::string::npos;
         at = log.find("no_such_sound not found", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << log;
    EXPECT_EQ(log.find("no_such_track"), std::string::npos);
    EXPECT_EQ(log.find("no_such_group"), std::string::npos);
    EXPECT_NE(g_pMusicTable->Find("THEME"), nullptr);
}

// Each built fixture, what it logs and what the reader then holds.
struct BadWave {
    const char* name;
    // A std::string because the bytes may include zeros; the length comes from size(), not from a
    // terminator.
    std::string bytes;
    const char* firstError;
};

TEST_F(SoundTablesTest, WaveReaderRefusesDamagedFiles) {
    const std::string fmt = Chunk("fmt ", PcmFormat(1, 22050, 16));
    // The size bytes ff ff ff 7f are little-endian 0x7fffffff, far more than any of these files
    // holds. The short format chunk is cut to 14 bytes, two less than the 16 of the plain PCM
    // fields.
    const std::vector<BadWave> cases = {
        {"not_riff.wav", Chunk("LIST", "WAVE" + fmt), "WAVE READ ERROR 2"},
        {"not_wave.wav", Riff(fmt, "AVI "), "WAVE READ ERROR 2"},
        {"short_fmt.wav", Riff(Chunk("fmt ", PcmFormat(1, 22050, 16).substr(0, 14))), "WAVE READ ERROR 4"},
        {"no_fmt.wav", Riff(Chunk("data", "abcd")), "WAVE READ ERROR 3"},
        {"no_data.wav", Riff(fmt), "WAVE READ ERROR 14"},
        // A chunk whose size runs past the file ends the search; a "fmt "
        // chunk that does holds only the bytes present.
        {"junk_past_end.wav", Riff(std::string("junk") + std::string("\xff\xff\xff\x7f", 4) + fmt),
         "WAVE READ ERROR 3"},
        {"fmt_past_end.wav", Riff(std::string("fmt ") + std::string("\xff\xff\xff\x7f", 4) + "abcd"),
         "WAVE READ ERROR 4"},
        {"empty.wav", "", "WAVE READ ERROR 1"},
    };
    for (const BadWave& c : cases) {
        CWaveSoundRead_Win32 reader;
        LogCapture capture;
        const int32_t status =
            reader.OpenMemory(c.name, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        const std::string log = capture.Finish();
        EXPECT_NE(status, 0) << c.name;
        EXPECT_NE(log.find(c.firstError), std::string::npos) << c.name << ": " << log;
        // A refusal logs its specific code and also a closing one: 20 when the format was read but
        // no data chunk was found (14), 19 for the other cases.
        EXPECT_NE(log.find(std::string("WAVE READ ERROR ") +
                           (std::string(c.firstError) == "WAVE READ ERROR 14" ? "20" : "19")),
                  std::string::npos)
            << c.name << ": " << log;
    }

    // A missing file: 11, then 19 with the general failure code.
    CWaveSoundRead_Win32 reader;
    LogCapture capture;
    EXPECT_EQ(reader.Open("sounds\\effects\\missing.wav"), kWaveFail);
    const std::string log = capture.Finish();
    const size_t e11 = log.find("WAVE READ ERROR 11");
    const size_t e19 = log.find("WAVE READ ERROR 19: 0x80004005");
    // Both must be found before their order is compared: npos is the largest size_t, so a missing
    // 19 would otherwise pass the "less than" check.
    ASSERT_NE(e11, std::string::npos) << log;
    ASSERT_NE(e19, std::string::npos) << log;
    EXPECT_LT(e11, e19);
}

TEST_F(SoundTablesTest, WaveReaderReadsFormatsAndClampsReads) {
    // Through the data file system, with '\' and another letter case.
    std::unique_ptr<CWaveSoundRead> reader(CreateWaveSoundRead());
    ASSERT_EQ(reader->Open("SOUNDS\\Effects\\tone.wav"), 0);
    ASSERT_NE(reader->GetFormat(), nullptr);
    EXPECT_EQ(reader->GetFormat()->extraSize, 0);
    // 16 bytes of PCM fields plus the 2-byte extra size, which counts even when it is zero.
    EXPECT_EQ(reader->GetFormat()->ByteSize(), 18u);
    const uint32_t total = reader->GetSize();
    // 0.05 * 22050 is 1102.5, cut to 1102 samples of two bytes each: 2204 bytes.
    EXPECT_EQ(total, uint32_t(size_t(0.05 * 22050) * 2));
    std::vector<uint8_t> buffer(total + 100);
    uint32_t read = 0;
    EXPECT_EQ(reader->Read(100, buffer.data(), &read), 0);
    EXPECT_EQ(read, 100u);
    // Asks for 2304 bytes when 2104 are left. The read still succeeds and reports the shorter
    // count, so callers must go by the count and not by the status.
    EXPECT_EQ(reader->Read(total + 100, buffer.data(), &read), 0);
    EXPECT_EQ(read, total - 100);
    // GetSize is what remains to be read, not the length of the wave; it is back at the total only
    // after Reset.
    EXPECT_EQ(reader->GetSize(), 0u);
    // Reading at the end is no error either: status 0 with a count of 0.
    EXPECT_EQ(reader->Read(10, buffer.data(), &read), 0);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(reader->Reset(), 0);
    EXPECT_EQ(reader->GetSize(), total);
    EXPECT_EQ(reader->Close(), 0);

    // A non-PCM format with two extra bytes holds them (20 bytes).
    std::string f = PcmFormat(1, 22050, 16);
    // The low byte of the little-endian format tag: 1 (PCM) becomes 2. The extra size and its two
    // bytes are then appended, giving 16 + 2 + 2 = 20.
    f[0] = 2;
    Put16(f, 2);
    f += "\x12\x34";
    const std::string adpcm = Riff(Chunk("fmt ", f) + Chunk("data", "abcdef"));
    CWaveSoundRead_Win32 other;
    ASSERT_EQ(other.OpenMemory("adpcm.wav", reinterpret_cast<const uint8_t*>(adpcm.data()), adpcm.size()), 0);
    EXPECT_EQ(other.GetFormat()->ByteSize(), 20u);
    ASSERT_EQ(other.GetFormat()->extra.size(), 2u);
    EXPECT_EQ(other.GetFormat()->extra[0], 0x12);
    EXPECT_EQ(other.GetFormat()->extra[1], 0x34);

    // A "data" size beyond the file is the bytes present; so is a RIFF size.
    const std::string oversized = Riff(Chunk("fmt ", PcmFormat(1, 22050, 16)) + std::string("data") +
                                       std::string("\x00\x00\x10\x00", 4) + "12345678");
    CWaveSoundRead_Win32 clamped;
    ASSERT_EQ(
        clamped.OpenMemory("over.wav", reinterpret_cast<const uint8_t*>(oversized.data()), oversized.size()),
        0);
    // The chunk claims 00 00 10 00, little-endian 0x100000 or 1048576 bytes, but 8 follow. The
    // size is clamped when the file is opened, so a caller that allocates by GetSize does not
    // reserve a megabyte.
    EXPECT_EQ(clamped.GetSize(), 8u);
    uint8_t eight[16];
    EXPECT_EQ(clamped.Read(16, eight, &read), 0);
    EXPECT_EQ(read, 8u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(eight), 8), "12345678");
}

}  // namespace
}  // namespace audiotest
