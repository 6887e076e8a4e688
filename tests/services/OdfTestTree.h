// A temporary data tree for the object-definition tests: files are written
// below a fresh folder, which becomes the working directory and the root of
// the data file system; the item cache is rebuilt over it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "services/ParameterPack.h"

// Captures what the default log source prints while alive (standard error).
class OdfLogCapture {
public:
    OdfLogCapture() {
        LogSource& def = LogDefaultSource();
        m_flags = def.m_flags;
        m_enabled = def.m_enabled;
        def.SetEnabled(true);
        def.m_flags |= LogSource::OUTDBGSTR;
        ::testing::internal::CaptureStderr();
    }
    ~OdfLogCapture() {
        if (!m_done) Finish();
    }
    std::string Finish() {
        m_done = true;
        std::string text = ::testing::internal::GetCapturedStderr();
        LogSource& def = LogDefaultSource();
        def.m_flags = m_flags;
        def.m_enabled = m_enabled;
        return text;
    }

private:
    uint32_t m_flags;
    uint8_t m_enabled;
    bool m_done = false;
};

class OdfTestTree : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/palisade_odf_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        ASSERT_NE(getcwd(m_previousDir, sizeof(m_previousDir)), nullptr);
        ASSERT_EQ(chdir(m_root.c_str()), 0);
        m_savedFs = g_pDataFileSystem;
        m_savedUsePack = g_bUsePackFile;
        g_bUsePackFile = 1;
        ParameterPackRelease();
    }
    void TearDown() override {
        ParameterPackRelease();
        ItemCacheClear();
        g_bUsePackFile = m_savedUsePack;
        g_pDataFileSystem = m_savedFs;
        m_fs.reset();
        ASSERT_EQ(chdir(m_previousDir), 0);
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    // path uses '/' below the tree's root.
    void Write(const std::string& path, const std::string& bytes) {
        const std::filesystem::path full = m_root / path;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    // Scans the tree and rebuilds the item cache.
    void Scan() {
        g_pDataFileSystem = nullptr;
        m_fs = std::make_unique<LFileSystem>("");
        g_pDataFileSystem = m_fs.get();
        ItemCacheRebuild();
    }

    std::filesystem::path m_root;
    std::unique_ptr<LFileSystem> m_fs;

private:
    char m_previousDir[4096] = {};
    LFileSystem* m_savedFs = nullptr;
    int m_savedUsePack = 1;
};
