// The detail records of files of versions 2084 to 2299: right after the
// "version" and "BinaryMode" entries they say what kind of game a file holds,
// when it was saved and its description. Current files carry those in the
// header instead (SaveGame.h); the records are still read for older files,
// and each class keeps a writer of the same entries.
//
// A record comes from a file, so it is untrusted: a reader that cannot read
// an entry throws FileBadException, which only ReadFromFile catches.
//
// Threads: the thread that saves or loads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "services/File.h"
#include "services/FileReader.h"

// Four letters in one 32-bit value, the first letter in the highest byte.
constexpr uint32_t SaveDetailsCode(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

class SaveDetails {
public:
    enum Kind : uint32_t {
        KIND_NONE = SaveDetailsCode('N', 'O', 'N', 'E'),
        KIND_MISSION = SaveDetailsCode('M', 'I', 'S', 'N'),
        KIND_INSTANT_ACTION = SaveDetailsCode('I', 'N', 'S', 'T'),
        KIND_MULTIPLAYER = SaveDetailsCode('M', 'L', 'T', 'Y'),
        KIND_PERSISTENT_CAMPAIGN = SaveDetailsCode('P', 'S', 'C', 'M'),
        KIND_REPLAY = SaveDetailsCode('R', 'P', 'L', 'Y'),
    };
    // The record version the writers write.
    static constexpr int32_t kRecordVersion = 4;
    // Files from this version on carry no record.
    static constexpr int32_t kFirstVersionWithout = 2300;

    virtual ~SaveDetails() = default;
    SaveDetails(const SaveDetails&) = delete;
    SaveDetails& operator=(const SaveDetails&) = delete;

    // "SDType", then (all kinds but none) "SDVersion" 4, "SDTimeStamp",
    // "SDDescription" and the kind's own fields.
    virtual bool Write(FileWriter& writer) const;
    // A map descriptor follows the record.
    virtual bool HasMapDescriptor() const { return true; }

    // The record at the reader's position; null for files of version 2300
    // and later, and for a record that cannot be read (logged).
    static std::unique_ptr<SaveDetails> ReadFromFile(FileReader& reader);

    uint32_t GetKind() const { return m_kind; }
    int32_t GetTimeStamp() const { return m_timeStamp; }
    const std::string& GetDescription() const { return m_description; }
    // The record version read from the file (kRecordVersion for new records).
    int32_t GetRecordVersion() const { return m_recordVersion; }

protected:
    SaveDetails(uint32_t kind, int32_t timeStamp, std::string description)
        : m_kind(kind), m_timeStamp(timeStamp), m_description(std::move(description)) {}
    // Reads "SDTimeStamp", "SDDescription" and the dropped string of record
    // version 3; throws FileBadException.
    SaveDetails(uint32_t kind, FileReader& reader, int32_t recordVersion);

    virtual bool WriteKindFields(FileWriter&) const { return true; }

    uint32_t m_kind;
    int32_t m_timeStamp = 0;
    std::string m_description;
    int32_t m_recordVersion = kRecordVersion;
};

// Nothing known; the record of a file that does not exist yet.
class SaveDetailsNone : public SaveDetails {
public:
    // Stamped with the time of its creation, no description.
    SaveDetailsNone();
    bool Write(FileWriter& writer) const override;
};

// The kinds that name a campaign and a mission of it.
class SaveDetailsCampaignMission : public SaveDetails {
public:
    int32_t GetCampaign() const { return m_campaign; }
    int32_t GetMission() const { return m_mission; }

protected:
    SaveDetailsCampaignMission(uint32_t kind, int32_t timeStamp, std::string description, int32_t campaign,
                               int32_t mission)
        : SaveDetails(kind, timeStamp, std::move(description)), m_campaign(campaign), m_mission(mission) {}
    // Reads the two numbers after the common fields; throws FileBadException.
    SaveDetailsCampaignMission(uint32_t kind, FileReader& reader, int32_t recordVersion);
    bool WriteCampaignMission(FileWriter& writer, const char* campaignLabel, const char* missionLabel) const;

private:
    int32_t m_campaign = 0;
    int32_t m_mission = 0;
};

class SaveDetailsMission : public SaveDetailsCampaignMission {
public:
    SaveDetailsMission(int32_t timeStamp, std::string description, int32_t campaign, int32_t mission)
        : SaveDetailsCampaignMission(KIND_MISSION, timeStamp, std::move(description), campaign, mission) {}
    SaveDetailsMission(FileReader& reader, int32_t recordVersion)
        : SaveDetailsCampaignMission(KIND_MISSION, reader, recordVersion) {}

protected:
    bool WriteKindFields(FileWriter& writer) const override;
};

class SaveDetailsPersistentCampaign : public SaveDetailsCampaignMission {
public:
    SaveDetailsPersistentCampaign(int32_t timeStamp, std::string description, int32_t campaign,
                                  int32_t mission)
        : SaveDetailsCampaignMission(KIND_PERSISTENT_CAMPAIGN, timeStamp, std::move(description), campaign,
                                     mission) {}
    SaveDetailsPersistentCampaign(FileReader& reader, int32_t recordVersion)
        : SaveDetailsCampaignMission(KIND_PERSISTENT_CAMPAIGN, reader, recordVersion) {}

    bool HasMapDescriptor() const override { return false; }

protected:
    bool WriteKindFields(FileWriter& writer) const override;
};

class SaveDetailsInstantAction : public SaveDetails {
public:
    SaveDetailsInstantAction(int32_t timeStamp, std::string description)
        : SaveDetails(KIND_INSTANT_ACTION, timeStamp, std::move(description)) {}
    SaveDetailsInstantAction(FileReader& reader, int32_t recordVersion)
        : SaveDetails(KIND_INSTANT_ACTION, reader, recordVersion) {}
};

class SaveDetailsMultiplayer : public SaveDetails {
public:
    static constexpr int kIdSize = 16;

    SaveDetailsMultiplayer(int32_t timeStamp, std::string description, const uint8_t (&gameId)[kIdSize],
                           int32_t value, std::string text);
    SaveDetailsMultiplayer(FileReader& reader, int32_t recordVersion);

    // The multiplayer game's identifier.
    const uint8_t* GetGameId() const { return m_gameId; }
    int32_t GetValue() const { return m_value; }
    const std::string& GetText() const { return m_text; }

protected:
    bool WriteKindFields(FileWriter& writer) const override;

private:
    uint8_t m_gameId[kIdSize] = {};
    int32_t m_value = 0;
    std::string m_text;  // only from record version 2 on
};

class SaveDetailsReplay : public SaveDetails {
public:
    SaveDetailsReplay(int32_t timeStamp, std::string description, std::string text, bool flag)
        : SaveDetails(KIND_REPLAY, timeStamp, std::move(description)),
          m_text(std::move(text)),
          m_flag(flag) {}
    SaveDetailsReplay(FileReader& reader, int32_t recordVersion);

    bool HasMapDescriptor() const override { return false; }
    const std::string& GetText() const { return m_text; }
    bool GetFlag() const { return m_flag; }

protected:
    bool WriteKindFields(FileWriter& writer) const override;

private:
    std::string m_text;
    bool m_flag = false;
};
