/*
 * Exercises path handling: splitting and decorating a path, editing a file name in place, walking
 * one folder, and finding disk paths whatever their case or separator. The string tests need no
 * files, but the decorating test sets the global g_FilePathUserName and has to put it back. The
 * disk tests each build their own folder under /tmp and remove it at their end. The path classes
 * give backslashes, while the plat functions give native paths with forward slashes, so the
 * expected strings differ between them.
 */
#include "core/LFilePath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/PlatFiles.h"

namespace fs = std::filesystem;

namespace {

// Each row gives a path and the three parts that must be cut from it. Slashes of both kinds come
// back as backslashes, and the directory keeps its trailing one, so "folder/" is all directory and
// no name. "D:file" has a drive without a directory, and a null path gives three empty strings.
TEST(FilePathTest, SplitsIntoDriveFolderAndName) {
    struct Case {
        const char* path;
        const char* drive;
        const char* directory;
        const char* name;
    } cases[] = {
        {"C:/games/data/ship.odf", "C:", "\\games\\data\\", "ship.odf"},
        {"textures\\ui/icon.png", "", "textures\\ui\\", "icon.png"},
        {"plain.txt", "", "", "plain.txt"},
        {"folder/", "", "folder\\", ""},
        {"D:file", "D:", "", "file"},
        {nullptr, "", "", ""},
    };
    for (const Case& c : cases) {
        LFilePath path(c.path);
        EXPECT_STREQ(path.GetDrive(), c.drive) << (c.path ? c.path : "null");
        EXPECT_STREQ(path.GetDirectory(), c.directory) << (c.path ? c.path : "null");
        EXPECT_STREQ(path.GetFileName(), c.name) << (c.path ? c.path : "null");
    }
}

TEST(FilePathTest, BaseNameAndExtension) {
    char out[16];
    LFilePath path("maps\\big.level.sol");
    EXPECT_EQ(path.GetBaseName(out, sizeof(out)), 0);
    EXPECT_STREQ(out, "big.level");
    EXPECT_EQ(path.GetExtension(out, sizeof(out)), 0);
    EXPECT_STREQ(out, ".sol");

    LFilePath bare("README");
    EXPECT_EQ(bare.GetExtension(out, sizeof(out)), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(bare.GetBaseName(out, sizeof(out)), 0);
    EXPECT_STREQ(out, "README");

    // Too small: 1 and the destination untouched.
    std::strcpy(out, "keep");
    EXPECT_EQ(bare.GetBaseName(out, 6), 1);  // "README" needs 7
    EXPECT_STREQ(out, "keep");
    // ".sol" is four characters and needs five bytes with its terminator, so a size of 4 is
    // refused.
    EXPECT_EQ(path.GetExtension(out, 4), 1);
    EXPECT_STREQ(out, "keep");
}

TEST(FilePathTest, DecorateAddsUserAndDate) {
    const LStr previous(g_FilePathUserName.c_str());
    g_FilePathUserName.Set("Ann");
    // The year counts from 1900 and the month from 0, as in the C struct tm, so 107 and 4 come out
    // as 2007_05. Single digits are padded, which turns minute 3 into 03.
    LCalendarTime may1{};
    may1.year = 107;
    may1.mon = 4;
    may1.mday = 1;
    may1.hour = 14;
    may1.min = 3;

    LFilePath both("ai.txt");
    ASSERT_TRUE(both.Decorate(true, true, nullptr, may1));
    EXPECT_STREQ(both.GetFullPath(), "ai_Ann_(2007_05_01)_(14_03).txt");

    // This path already has a folder, so the folder argument is not used.
    LFilePath userOnly("logs\\game.log");
    ASSERT_TRUE(userOnly.Decorate(true, false, "ignored", may1));
    EXPECT_STREQ(userOnly.GetFullPath(), "logs\\game_Ann.log");

    // A folder fills an empty folder part.
    LFilePath folder("balance");
    ASSERT_TRUE(folder.Decorate(false, true, "out/logs", may1));
    EXPECT_STREQ(folder.GetFullPath(), "out\\logs\\balance_(2007_05_01)_(14_03)");

    // Without the override the login name is used.
    g_FilePathUserName.Set("");
    LFilePath login("x.txt");
    // The login name depends on the machine, so the checks only require that something follows
    // "x_": the result must begin with it and must not be plain "x_.txt".
    ASSERT_TRUE(login.Decorate(true, false, nullptr));
    EXPECT_NE(std::string(login.GetFileName()), "x_.txt");
    EXPECT_EQ(std::string(login.GetFileName()).rfind("x_", 0), 0u);

    g_FilePathUserName.Set(previous.c_str());
}

// The extension may be given with or without its dot. A dot inside a folder name does not start
// one: "v1.2\\tex" gains ".dds" at its end instead of losing what follows "v1".
TEST(FilenameExtTest, ChangesExtensionAndBaseInPlace) {
    struct Case {
        const char* start;
        const char* ext;
        const char* result;
    } exts[] = {
        {"tex.tga", "dds", "tex.dds"},
        {"tex.tga", ".dds", "tex.dds"},
        {"tex", "dds", "tex.dds"},
        {"v1.2\\tex", "dds", "v1.2\\tex.dds"},
    };
    for (const Case& c : exts) {
        LFilenameExt name(c.start);
        EXPECT_TRUE(name.ChangeExt(c.ext));
        EXPECT_STREQ(name.GetText(), c.result) << c.start << " " << c.ext;
    }

    LFilenameExt name("abc.txt");
    ASSERT_TRUE(name.ChangeFilename("b"));
    EXPECT_STREQ(name.GetText(), "b.txt");
    // The position is the index of the dot, 1 in "b.txt", so it has to move when the base name
    // changes length.
    EXPECT_EQ(name.GetExtPosition(), 1);
    ASSERT_TRUE(name.ChangeFilename("fleets\\longer_name"));
    EXPECT_STREQ(name.GetText(), "fleets\\longer_name.txt");
    ASSERT_TRUE(name.ChangeExt("fleet"));
    EXPECT_STREQ(name.GetText(), "fleets\\longer_name.fleet");

    // Limits: 255 characters at most; nothing changes on refusal.
    const std::string n255(255, 'n');
    LFilenameExt full(n255.c_str());
    EXPECT_EQ(std::string(full.GetText()), n255);
    LFilenameExt tooLong((n255 + "x").c_str());
    EXPECT_STREQ(tooLong.GetText(), "");
    EXPECT_EQ(tooLong.GetExtPosition(), 0);

    LFilenameExt small("a.b");
    // The kept ".b" takes two of the 255 characters: 254 + 2 is one too many, 253 + 2 just fits.
    // With 253 in place, ".toolong" would make 261, so that change is refused as well.
    EXPECT_FALSE(small.ChangeFilename(std::string(254, 'c').c_str()));
    EXPECT_STREQ(small.GetText(), "a.b");
    EXPECT_TRUE(small.ChangeFilename(std::string(253, 'c').c_str()));
    EXPECT_FALSE(small.ChangeExt("toolong"));
    EXPECT_EQ(std::string(small.GetText()), std::string(253, 'c') + ".b");
}

TEST(FindFilesTest, WalksWantedKindsOfOneFolder) {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/palisade_find_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::ofstream(dir / "one.TXT") << "12345";
    std::ofstream(dir / "two.dat") << "x";
    fs::create_directory(dir / "Sub");

    LFindFiles find;
    ASSERT_TRUE(find.Begin((dir.string() + "/").c_str(), "*.*"));
    // The order in which a directory lists its entries is not fixed, so the names are compared as
    // a set.
    std::set<std::string> files;
    LStr name;
    uint32_t size = 0, low = 0, high = 0;
    // The first flag asks for folders and the second for files, so Sub is passed over here.
    while (find.Next(name, false, true, &size, &low, &high)) {
        files.insert(name.c_str());
        if (name.Equals("one.TXT")) {
            EXPECT_EQ(size, 5u);
        }
        EXPECT_NE(high, 0u);  // a file time after 1601
    }
    EXPECT_EQ(files, (std::set<std::string>{"one.TXT", "two.dat"}));
    EXPECT_TRUE(find.IsDone());

    // Begin starts a new walk on the same object. The folder may lack its trailing separator, the
    // pattern ignores case, and Next accepts null for details the caller does not want.
    ASSERT_TRUE(find.Begin(dir.c_str(), "*.txt"));
    ASSERT_TRUE(find.Next(name, true, true, nullptr, nullptr, nullptr));
    EXPECT_STREQ(name.c_str(), "one.TXT");
    EXPECT_FALSE(find.Next(name, true, true, nullptr, nullptr, nullptr));

    ASSERT_TRUE(find.Begin((dir.string() + "\\").c_str(), nullptr));
    ASSERT_TRUE(find.Next(name, true, false, nullptr, nullptr, nullptr));
    EXPECT_STREQ(name.c_str(), "Sub");
    EXPECT_FALSE(find.Next(name, true, false, nullptr, nullptr, nullptr));

    EXPECT_FALSE(find.Begin((dir / "missing").c_str(), "*.*"));
    EXPECT_FALSE(find.Begin(std::string(300, 'd').c_str(), "*.*"));
    EXPECT_FALSE(find.Next(name, true, true, nullptr, nullptr, nullptr));
    fs::remove_all(dir);
}

TEST(PlatFilesTest, PathsResolveWithoutCase) {
    char pattern[] = "/tmp/palisade_plat_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    fs::create_directories(dir + "/Data/Maps");
    std::ofstream(dir + "/Data/Maps/Alpha.sol") << "map";

    // The result carries the spelling found on disk, while the input may mix case and both kinds
    // of separator.
    EXPECT_EQ(plat::ResolvePath((dir + "\\data\\MAPS\\alpha.SOL").c_str()), dir + "/Data/Maps/Alpha.sol");
    EXPECT_TRUE(plat::PathExists((dir + "/DATA/maps/ALPHA.sol").c_str()));
    EXPECT_TRUE(plat::IsDirectory((dir + "\\data\\maps").c_str()));
    EXPECT_FALSE(plat::IsDirectory((dir + "/data/maps/alpha.sol").c_str()));

    plat::FileStream stream;
    ASSERT_TRUE(stream.Open((dir + "/data/maps/alpha.sol").c_str(), "rb"));
    EXPECT_EQ(stream.GetSize(), 3);
    stream.Close();
    EXPECT_FALSE(stream.Open((dir + "/data/maps").c_str(), "rb"));  // a folder is not a file

    // A new file in a folder of another case lands beside the existing ones.
    ASSERT_TRUE(stream.Open((dir + "/DATA/maps/Beta.sol").c_str(), "wb"));
    EXPECT_EQ(stream.Write("b", 1), 1u);
    stream.Close();
    EXPECT_TRUE(fs::exists(dir + "/Data/Maps/Beta.sol"));
    EXPECT_TRUE(
        plat::RenameFile((dir + "/data/maps/beta.sol").c_str(), (dir + "/Data/Maps/Gamma.sol").c_str()));
    EXPECT_TRUE(plat::RemoveFile((dir + "/Data/Maps/gamma.SOL").c_str()));
    EXPECT_FALSE(fs::exists(dir + "/Data/Maps/Gamma.sol"));
    EXPECT_TRUE(plat::MakeDirectories((dir + "/Data/New/Deeper").c_str()));
    EXPECT_TRUE(fs::is_directory(dir + "/Data/New/Deeper"));
    fs::remove_all(dir);
}

TEST(PlatFilesTest, PersonalFolderFollowsXdgDataHome) {
    char pattern[] = "/tmp/palisade_xdg_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // The value is copied because the pointer from getenv may stop being valid once setenv changes
    // the variable. Afterwards oldXdg serves only as a flag for whether it was set.
    const std::string saved = oldXdg ? oldXdg : "";

    setenv("XDG_DATA_HOME", pattern, 1);
    std::string folder;
    ASSERT_TRUE(plat::GetPersonalFolder(folder, true));
    EXPECT_EQ(folder, std::string(pattern) + "/palisade");
    EXPECT_TRUE(fs::is_directory(folder));

    // A relative value is ignored for the home default.
    setenv("XDG_DATA_HOME", "relative/dir", 1);
    ASSERT_TRUE(plat::GetPersonalFolder(folder, false));
    EXPECT_EQ(folder.substr(folder.size() - std::string("/.local/share/palisade").size()),
              "/.local/share/palisade");

    if (oldXdg)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    fs::remove_all(pattern);
}

}  // namespace
