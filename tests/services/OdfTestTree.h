// A temporary data tree for the object-definition tests: files are written
// below a fresh folder, which becomes the working directory and the root of
// the data file system; the item cache is rebuilt over it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "services/ParameterPack.h"
#include "support/LogCapture.h"
#include "support/TempDataTree.h"

class OdfTestTree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(m_tree.Open("palisade_odf"));
        m_savedUsePack = g_bUsePackFile;
        g_bUsePackFile = 1;
        ParameterPackRelease();
    }
    void TearDown() override {
        ParameterPackRelease();
        ItemCacheClear();
        g_bUsePackFile = m_savedUsePack;
        m_tree.Close();
    }

    // path uses '/' below the tree's root.
    void Write(const std::string& path, const std::string& bytes) { m_tree.Write(path, bytes); }
    // Scans the tree and rebuilds the item cache.
    void Scan() {
        m_tree.Mount();
        ItemCacheRebuild();
    }
    const std::filesystem::path& Root() const { return m_tree.Root(); }

private:
    TempDataTree m_tree;
    int m_savedUsePack = 1;
};
