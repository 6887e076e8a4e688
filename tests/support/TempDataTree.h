// A fresh folder below the temporary directory, entered as the working
// directory; Mount() puts a data file system over it in place of the global
// one. Close() (or the destructor) puts both back and removes the folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/LFileSystem.h"

class TempDataTree {
public:
    TempDataTree() = default;
    TempDataTree(const TempDataTree&) = delete;
    TempDataTree& operator=(const TempDataTree&) = delete;
    ~TempDataTree() { Close(); }

    // A fatal failure when the folder can't be made or entered.
    void Open(const std::string& prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        ASSERT_NE(getcwd(m_previousDir, sizeof(m_previousDir)), nullptr);
        ASSERT_EQ(chdir(m_root.c_str()), 0);
        m_savedFs = g_pDataFileSystem;
        m_entered = true;
    }
    void Close() {
        if (m_entered) {
            m_entered = false;
            g_pDataFileSystem = m_savedFs;
            m_fs.reset();
            EXPECT_EQ(chdir(m_previousDir), 0);
        }
        if (!m_root.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_root, ec);
            m_root.clear();
        }
    }

    // path uses '/' below the root; missing folders are made.
    void Write(const std::string& path, const std::string& bytes) const {
        const std::filesystem::path full = m_root / path;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    // Scans the tree into a new data file system, the global one until Close.
    LFileSystem& Mount() {
        g_pDataFileSystem = nullptr;
        m_fs = std::make_unique<LFileSystem>("");
        g_pDataFileSystem = m_fs.get();
        return *m_fs;
    }

    const std::filesystem::path& Root() const { return m_root; }
    LFileSystem* Fs() const { return m_fs.get(); }

private:
    std::filesystem::path m_root;
    std::unique_ptr<LFileSystem> m_fs;
    char m_previousDir[4096] = {};
    LFileSystem* m_savedFs = nullptr;
    bool m_entered = false;
};
