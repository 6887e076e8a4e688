/*
 * Exercises a file system that keeps a scanned tree of directory and file nodes, finds them by
 * virtual paths such as VXPSave\Textures\Ship.DDS, and loads their contents from disk or from a
 * mounted zip archive. SetUp writes a small tree under /tmp and builds the object over it, so the
 * tests start from a finished scan. They then change the disk, mount further sources or rescan,
 * and compare nodes and loaded bytes with what they expect. Order matters here: a file written to
 * disk after a scan stays unseen until its folder is rescanned.
 */
#include "core/LFileSystem.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/LFile.h"
#include "platform/PlatFiles.h"

namespace fs = std::filesystem;

namespace {

// Creates missing parent folders first, since ofstream does not, and replaces any earlier content.
// The stream closes on return, so the bytes are on disk before the caller rescans or loads.
void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// With a null buffer LoadFile allocates the block, and the caller must free it with delete[]. The
// length comes from m_size, so no terminator is needed in the data. The text "<null>" keeps a
// refused load apart from an empty file, which gives an empty string.
std::string Loaded(LFileSystem& fsys, LFileSystem::File* file) {
    uint8_t* data = fsys.LoadFile(file, nullptr, 0);
    if (!data) return "<null>";
    std::string text(reinterpret_cast<char*>(data), file->m_size);
    delete[] data;
    return text;
}

// A save-like tree: <tmp>/VXPSave with a few folders.
class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/palisade_fs_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_tmp = pattern;
        m_root = m_tmp / "VXPSave";
        WriteFile(m_root / "a.txt", "0123456789");
        WriteFile(m_root / "Textures" / "Ship.DDS", "texture-main");
        WriteFile(m_root / "Textures" / "ui" / "icon.png", "icon");
        WriteFile(m_root / "Other" / "ship.dds", "texture-other");
        WriteFile(m_root / ".svn" / "entries", "hidden");
        // The constructor scans the tree, so the files have to be written first.
        m_fs = std::make_unique<LFileSystem>(m_root.c_str());
    }
    void TearDown() override {
        // The file system goes before the folder it was built on. The error_code overload keeps a
        // failed removal from throwing out of the teardown.
        m_fs.reset();
        std::error_code ec;
        fs::remove_all(m_tmp, ec);
    }

    fs::path m_tmp;
    fs::path m_root;
    // Held by pointer so that a test can build it again after changing the disk.
    std::unique_ptr<LFileSystem> m_fs;
};

TEST_F(FileSystemTest, FindFileByPathIgnoresCaseAndSeparator) {
    LFileSystem::File* main = m_fs->FindFileByPath("VXPSave\\Textures\\Ship.DDS");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->m_size, 12u);
    // The spellings must all lead to the very same node, not merely to an equal one.
    for (const char* path :
         {"vxpsave/textures/ship.dds", "VXPSAVE\\TEXTURES/SHIP.dds", "VxpSave/Textures\\ship.DDS"})
        EXPECT_EQ(m_fs->FindFileByPath(path), main) << path;

    LFileSystem::File* other = m_fs->FindFileByPath("VXPSave/Other/ship.dds");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, main);
    EXPECT_EQ(m_fs->FindFileByPath("VXPSave\\Textures\\ui\\ICON.PNG")->m_size, 4u);

    // A path with a folder part is matched in full: Ship.DDS exists, but not under Nope, and
    // "Textures\\Ship.DDS" lacks the root's name. A path that ends in a separator names no file.
    for (const char* missing :
         {"VXPSave\\Nope\\Ship.DDS", "Textures\\Ship.DDS", "VXPSave\\Textures\\", "nothing.txt"})
        EXPECT_EQ(m_fs->FindFileByPath(missing), nullptr) << missing;
    EXPECT_EQ(m_fs->FindFileByPath(nullptr), nullptr);
    EXPECT_EQ(m_fs->FindFile(nullptr), nullptr);
    // Folders beginning with '.' are not scanned.
    EXPECT_EQ(m_fs->FindFile("entries"), nullptr);
}

TEST_F(FileSystemTest, BareNameFindsFileScannedFirst) {
    // Subfolders are scanned in name order: Other before Textures.
    LFileSystem::File* first = m_fs->FindFile("SHIP.dds");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, m_fs->FindFileByPath("VXPSave\\Other\\ship.dds"));
    EXPECT_EQ(m_fs->FindFileByPath("ship.dds"), first);
    // The second one is reachable through its folder.
    EXPECT_EQ(m_fs->FindFileInDirectory("ship.dds", "vxpsave\\textures\\"),
              m_fs->FindFileByPath("VXPSave\\Textures\\Ship.DDS"));
}

TEST_F(FileSystemTest, FindDirectoryAcceptsLeadingAndTrailingSeparators) {
    LFileSystem::Directory* root = m_fs->GetRoot();
    ASSERT_NE(root, nullptr);
    // Stored directory paths and names keep a trailing backslash, while the paths passed in may
    // leave it out.
    EXPECT_STREQ(root->m_path.c_str(), "VXPSave\\");
    for (const char* path : {"\\VXPSave", "VXPSave", "VXPSave\\", "\\VXPSave\\", "/vxpsave/", "vxpsave"})
        EXPECT_EQ(m_fs->FindDirectory(path), root) << path;

    LFileSystem::Directory* ui = m_fs->FindDirectory("VXPSave/Textures/UI");
    ASSERT_NE(ui, nullptr);
    EXPECT_STREQ(ui->m_path.c_str(), "VXPSave\\Textures\\ui\\");
    EXPECT_STREQ(ui->m_name.c_str(), "ui\\");
    EXPECT_EQ(ui->m_parent, m_fs->FindDirectory("VXPSave\\Textures"));
    // Children of an absolute root find their files on disk.
    EXPECT_EQ(plat::ToNativePath(ui->m_diskPath.c_str()), (m_root / "Textures" / "ui").string() + "/");
    EXPECT_EQ(m_fs->FindDirectory("Textures"), nullptr);
    EXPECT_EQ(m_fs->FindDirectory(nullptr), nullptr);
    // Longer than a string may be: no folder, not the root.
    const std::string tooLong(LStr::kMaxLength + 10, 'a');
    EXPECT_EQ(m_fs->FindDirectory(tooLong.c_str()), nullptr);

    // Subdirectories and files are kept in name order without case.
    ASSERT_EQ(root->m_subdirectories.Count(), 2);
    EXPECT_STREQ(root->m_subdirectories[0]->m_name.c_str(), "Other\\");
    EXPECT_STREQ(root->m_subdirectories[1]->m_name.c_str(), "Textures\\");
}

TEST_F(FileSystemTest, FolderLinkLoopsEndTheScan) {
    fs::create_directory_symlink("..", m_root / "Textures" / "up");  // back to the root
    fs::create_directory_symlink(m_root / "Textures", m_root / "Other" / "tex");
    m_fs = std::make_unique<LFileSystem>(m_root.c_str());
    ASSERT_NE(m_fs->FindDirectory("VXPSave\\Textures"), nullptr);
    EXPECT_NE(m_fs->FindFileByPath("VXPSave\\Textures\\Ship.DDS"), nullptr);
    // The loop's way back holds nothing; the folder linked twice is seen twice.
    EXPECT_NE(m_fs->FindFileByPath("VXPSave\\Other\\tex\\Ship.DDS"), nullptr);
    LFileSystem::Directory* up = m_fs->FindDirectory("VXPSave\\Textures\\up");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->m_files.Count(), 0);
    EXPECT_EQ(up->m_subdirectories.Count(), 0);
}

TEST_F(FileSystemTest, MakeDirectoryCreatesOnDiskBelowItsParent) {
    EXPECT_FALSE(m_fs->MakeDirectory("VXPSave\\Textures"));
    EXPECT_FALSE(m_fs->MakeDirectory("VXPSave\\Missing\\Deeper"));  // no parent node

    ASSERT_TRUE(m_fs->MakeDirectory("VXPSave\\Campaign\\"));
    EXPECT_TRUE(fs::is_directory(m_root / "Campaign"));
    LFileSystem::Directory* campaign = m_fs->FindDirectory("vxpsave\\campaign");
    ASSERT_NE(campaign, nullptr);
    EXPECT_EQ(campaign->m_parent, m_fs->GetRoot());
    EXPECT_FALSE(m_fs->MakeDirectory("VXPSave/Campaign"));

    ASSERT_TRUE(m_fs->MakeDirectory("VXPSave/Campaign/Act1"));
    EXPECT_TRUE(fs::is_directory(m_root / "Campaign" / "Act1"));
    LFileSystem::Directory* act = m_fs->FindDirectory("VXPSave\\Campaign\\Act1");
    ASSERT_NE(act, nullptr);
    EXPECT_EQ(act->m_parent, campaign);

    // A file written there is seen after a rescan of its folder.
    WriteFile(m_root / "Campaign" / "Act1" / "state.sav", "abc");
    EXPECT_EQ(m_fs->FindFileByPath("VXPSave\\Campaign\\Act1\\state.sav"), nullptr);
    m_fs->Rescan("VXPSave\\Campaign\\Act1");
    LFileSystem::File* state = m_fs->FindFileByPath("VXPSave\\Campaign\\Act1\\state.sav");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(Loaded(*m_fs, state), "abc");
}

TEST_F(FileSystemTest, RescanSeesNewFilesAndDropsDeletedOnes) {
    WriteFile(m_root / "Textures" / "new.dds", "fresh");
    WriteFile(m_root / "Textures" / "ui" / "panel.png", "panel");
    fs::remove(m_root / "Textures" / "Ship.DDS");
    // Taken before the rescan to show that rescanning Textures leaves nodes outside it in place:
    // the bare-name lookup afterwards must return this same pointer.
    LFileSystem::File* other = m_fs->FindFileByPath("VXPSave\\Other\\ship.dds");

    m_fs->Rescan("VXPSave/Textures/");
    EXPECT_EQ(m_fs->FindFileByPath("VXPSave\\Textures\\Ship.DDS"), nullptr);
    EXPECT_EQ(m_fs->FindFile("ship.dds"), other);
    LFileSystem::File* fresh = m_fs->FindFileByPath("VXPSave\\Textures\\new.dds");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Loaded(*m_fs, fresh), "fresh");
    EXPECT_NE(m_fs->FindFileByPath("VXPSave\\Textures\\ui\\panel.png"), nullptr);
    LFileSystem::Directory* textures = m_fs->FindDirectory("VXPSave\\Textures");
    ASSERT_NE(textures, nullptr);
    EXPECT_EQ(textures->m_parent, m_fs->GetRoot());
    // Still Other and Textures: the rescan must not attach Textures a second time, and .svn stays
    // out.
    EXPECT_EQ(m_fs->GetRoot()->m_subdirectories.Count(), 2);

    // The root itself.
    fs::remove(m_root / "a.txt");
    WriteFile(m_root / "b.txt", "b");
    m_fs->Rescan(nullptr);
    ASSERT_NE(m_fs->GetRoot(), nullptr);
    EXPECT_EQ(m_fs->FindFile("a.txt"), nullptr);
    EXPECT_NE(m_fs->FindFileByPath("VXPSave\\b.txt"), nullptr);
    EXPECT_NE(m_fs->FindFileByPath("VXPSave\\Textures\\new.dds"), nullptr);

    m_fs->Rescan("VXPSave\\NoSuchFolder");  // logged, nothing changes
    EXPECT_NE(m_fs->FindFileByPath("VXPSave\\b.txt"), nullptr);
}

TEST_F(FileSystemTest, LoadFileReadsWholeFilesAndRefusesBadOnes) {
    LFileSystem::File* a = m_fs->FindFileByPath("VXPSave\\a.txt");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Loaded(*m_fs, a), "0123456789");

    // A caller's buffer that is big enough, and one that is not.
    char big[16];
    // The returned pointer is the caller's own buffer, so it must not be deleted.
    ASSERT_EQ(m_fs->LoadFile(a, big, sizeof(big)), reinterpret_cast<uint8_t*>(big));
    EXPECT_EQ(std::string(big, 10), "0123456789");
    char small[5];
    // The fill pattern shows that a refused load leaves the buffer alone: the file needs 10 bytes
    // and only 5 are offered.
    std::memset(small, 0xAB, sizeof(small));
    EXPECT_EQ(m_fs->LoadFile(a, small, sizeof(small)), nullptr);
    // Plain char may be signed, in which case 0xAB would read as a negative number and not compare
    // equal.
    for (char c : small) EXPECT_EQ(static_cast<unsigned char>(c), 0xABu);

    EXPECT_EQ(m_fs->LoadFile(nullptr, nullptr, 0), nullptr);

    // Changed since the scan: shrunk, grown, gone.
    WriteFile(m_root / "a.txt", "01234");
    std::memset(big, 0, sizeof(big));
    // The node still says 10 bytes, as no rescan has taken place. A file of 5 bytes, then one of
    // 16, and finally none at all each make the load fail instead of returning data that does not
    // match the node.
    EXPECT_EQ(m_fs->LoadFile(a, nullptr, 0), nullptr);
    EXPECT_EQ(m_fs->LoadFile(a, big, sizeof(big)), nullptr);
    WriteFile(m_root / "a.txt", "0123456789ABCDEF");
    EXPECT_EQ(m_fs->LoadFile(a, nullptr, 0), nullptr);
    fs::remove(m_root / "a.txt");
    EXPECT_EQ(m_fs->LoadFile(a, nullptr, 0), nullptr);

    // An empty file loads as an empty block.
    WriteFile(m_root / "Other" / "empty.txt", "");
    m_fs->Rescan("VXPSave\\Other");
    LFileSystem::File* empty = m_fs->FindFileByPath("VXPSave\\Other\\empty.txt");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Loaded(*m_fs, empty), "");
}

TEST_F(FileSystemTest, FindFilesWithExtensionsWalksTheTree) {
    LDynArrayBase<LFileSystem::File*> found;
    const char* dds[] = {"DDS"};
    // The extension is given without its dot and case is ignored, so "DDS" finds both
    // Textures\Ship.DDS and Other\ship.dds. The last argument is the length of the list.
    EXPECT_EQ(m_fs->GetRoot()->FindFilesWithExtensions(found, dds, 1), 2);
    const char* both[] = {"png", "txt"};
    LDynArrayBase<LFileSystem::File*> found2;
    EXPECT_EQ(m_fs->GetRoot()->FindFilesWithExtensions(found2, both, 2), 2);
    LDynArrayBase<LFileSystem::File*> found3;
    // The walk starts at the directory it is called on, so a.txt in the root is left out and only
    // icon.png below ui remains.
    EXPECT_EQ(m_fs->FindDirectory("VXPSave\\Textures")->FindFilesWithExtensions(found3, both, 2), 1);
    EXPECT_STREQ(found3[0]->m_name.c_str(), "icon.png");
    LStr full;
    EXPECT_STREQ(found3[0]->GetFullPath(full), "VXPSave\\Textures\\ui\\icon.png");
}

TEST_F(FileSystemTest, MountingIntoTheParentMergesAndAddsFolders) {
    const fs::path mod = m_tmp / "mod";
    WriteFile(mod / "Textures" / "extra.dds", "mod-extra");
    WriteFile(mod / "Textures" / "Ship.DDS", "mod-ship");
    WriteFile(mod / "Music" / "Battle" / "theme.ogg", "ogg");

    // A mount needs an existing folder: a missing path and a path to a file both give null.
    EXPECT_EQ(m_fs->MountDirectoryToParent((m_tmp / "none").c_str(), nullptr, true, 0), nullptr);
    EXPECT_EQ(m_fs->MountDirectoryToParent((mod / "Textures" / "extra.dds").c_str(), nullptr, true, 0),
              nullptr);

    // Onto an existing folder: its node is reused and files already present stay.
    LFileSystem::Directory* textures = m_fs->FindDirectory("VXPSave\\Textures");
    LFileSystem::File* ship = m_fs->FindFileByPath("VXPSave\\Textures\\Ship.DDS");
    // The last folder name in the disk path decides where the mount goes, here below the root
    // because the second argument is null. Textures is there already, so its node is returned and
    // extra.dds is added to it.
    EXPECT_EQ(m_fs->MountDirectoryToParent((mod / "Textures/").c_str(), nullptr, true, 0), textures);
    EXPECT_EQ(m_fs->FindFileByPath("VXPSave\\Textures\\Ship.DDS"), ship);
    int ships = 0;
    // The comparison adds 1 for each match, so a second Ship.DDS entry from the mod folder would
    // make the count 2.
    for (LFileSystem::File* f : textures->m_files) ships += f->m_name.EqualsNoCase("ship.dds");
    EXPECT_EQ(ships, 1);
    LFileSystem::File* extra = m_fs->FindFileByPath("VXPSave\\Textures\\extra.dds");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(Loaded(*m_fs, extra), "mod-extra");
    EXPECT_NE(m_fs->FindDirectory("VXPSave\\Textures\\ui"), nullptr);

    // A new folder becomes a child of the parent, with its own subfolders.
    LFileSystem::Directory* music = m_fs->MountDirectoryToParent((mod / "Music").c_str(), nullptr, true, 1);
    ASSERT_NE(music, nullptr);
    EXPECT_STREQ(music->m_path.c_str(), "VXPSave\\Music\\");
    EXPECT_EQ(music->m_absolute, 1);
    LFileSystem::File* theme = m_fs->FindFileByPath("VXPSave\\Music\\Battle\\theme.ogg");
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(Loaded(*m_fs, theme), "ogg");

    // A rescan of the mounted folder mounts it again.
    WriteFile(mod / "Music" / "Battle" / "second.ogg", "2");
    // These files live in the mod folder and not under m_root, so the rescan has to go back to the
    // place the mount came from.
    m_fs->Rescan("VXPSave\\Music");
    EXPECT_NE(m_fs->FindFileByPath("VXPSave\\Music\\Battle\\second.ogg"), nullptr);
    EXPECT_NE(m_fs->FindFileByPath("VXPSave\\Music\\Battle\\theme.ogg"), nullptr);

    // A rescan of the merged folder keeps both sources.
    m_fs->Rescan("VXPSave\\Textures");
    EXPECT_NE(m_fs->FindFileByPath("VXPSave\\Textures\\extra.dds"), nullptr);
    EXPECT_NE(m_fs->FindFileByPath("VXPSave\\Textures\\ui\\icon.png"), nullptr);
}

// The data file system is rooted at the working directory.
TEST_F(FileSystemTest, DataFileSystemRootedAtWorkingDirectory) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    // The disk paths in this tree are relative, such as "Textures\\", so the working directory has
    // to stay at m_root for as long as data is in use. The inner block ends its life before the
    // directory is changed back.
    ASSERT_EQ(chdir(m_root.c_str()), 0);
    {
        LFileSystem data("");
        EXPECT_STREQ(data.GetRoot()->m_path.c_str(), "");
        LFileSystem::File* ship = data.FindFileByPath("textures/ship.dds");
        ASSERT_NE(ship, nullptr);
        EXPECT_STREQ(ship->m_directory->m_diskPath.c_str(), "Textures\\");
        EXPECT_EQ(Loaded(data, ship), "texture-main");
        EXPECT_EQ(data.FindDirectory("\\"), data.GetRoot());
        EXPECT_EQ(data.FindDirectory(""), data.GetRoot());
        ASSERT_TRUE(data.MakeDirectory("logs"));
        EXPECT_TRUE(fs::is_directory(m_root / "logs"));
        EXPECT_NE(data.FindDirectory("logs\\"), nullptr);
    }
    ASSERT_EQ(chdir(previous), 0);
}

class ArchiveTest : public FileSystemTest {
protected:
    // Adds one deflated member to an open archive. The function returns void because the fatal
    // ASSERT macros can only be used in such functions.
    void AddMember(zipFile zip, const char* name, const std::string& content) {
        zip_fileinfo info{};
        info.tmz_date.tm_year = 2007;
        info.tmz_date.tm_mon = 4;
        info.tmz_date.tm_mday = 1;
        ASSERT_EQ(zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
};

TEST_F(ArchiveTest, MembersAreReadThroughTheArchive) {
    const std::string zipPath = (m_tmp / "pack.zip").string();
    zipFile zip = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    // A long run of one letter deflates to far fewer bytes than 100000, so the load succeeds only
    // if it goes by the unpacked size.
    const std::string big(100000, 'z');
    AddMember(zip, "Packed/inner.txt", "inside the zip");
    AddMember(zip, "Packed/Deep/big.bin", big);
    AddMember(zip, "a.txt", "archive copy");
    AddMember(zip, "../escape.txt", "no");
    // Closing writes the archive's central directory, which a reader needs to find the members, so
    // it comes before the mount.
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);

    EXPECT_FALSE(m_fs->MountArchive((m_tmp / "missing.zip").c_str(), nullptr));
    ASSERT_TRUE(m_fs->MountArchive(zipPath.c_str(), nullptr));

    LFileSystem::File* inner = m_fs->FindFileByPath("vxpsave/packed/INNER.TXT");
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner->m_archive, nullptr);
    EXPECT_EQ(inner->m_size, 14u);
    EXPECT_EQ(Loaded(*m_fs, inner), "inside the zip");
    LFileSystem::File* bigFile = m_fs->FindFileByPath("VXPSave\\Packed\\Deep\\big.bin");
    ASSERT_NE(bigFile, nullptr);
    EXPECT_EQ(Loaded(*m_fs, bigFile), big);
    char small[4];
    EXPECT_EQ(m_fs->LoadFile(inner, small, sizeof(small)), nullptr);

    // The disk file of the same name stays; escaping members are refused.
    EXPECT_EQ(m_fs->FindFileByPath("VXPSave\\a.txt")->m_archive, nullptr);
    EXPECT_EQ(m_fs->FindFile("escape.txt"), nullptr);

    // LFile reads members through the data file system.
    LFileSystem* previous = g_pDataFileSystem;
    // The global only borrows the pointer that m_fs owns, so it has to be put back before TearDown
    // destroys the object.
    g_pDataFileSystem = m_fs.get();
    LFile file;
    ASSERT_EQ(file.Open("VXPSave/Packed/inner.txt", "rb"), LFILE_OK);
    char text[32] = {};
    uint32_t n = 0;
    EXPECT_EQ(file.Read(text, sizeof(text), &n), LFILE_OK);
    EXPECT_EQ(std::string(text, n), "inside the zip");
    file.Close();
    g_pDataFileSystem = previous;
}

}  // namespace
