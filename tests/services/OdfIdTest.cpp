/*
 * Checks the item cache and the numbers it gives to definition files. A rebuild scans the listed
 * folders, enters files by name without regard to case and numbers the definitions from 1 in name
 * order; OdfId converts between name and number, with 0 for no definition. Files are written
 * before Scan because the cache shows the state of the last rebuild. The later cases cover
 * released items kept for reuse, files added after the scan and the saved form of an id.
 */
#include "services/OdfId.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "OdfTestTree.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/Language.h"
#include "services/WorldSave.h"

namespace {

using OdfIdTest = OdfTestTree;

// Takes the length from Size, so the zero byte that follows the data stays out of the text.
std::string ItemText(GenericItem* item) {
    return std::string(reinterpret_cast<const char*>(item->Data()), item->Size());
}

TEST_F(OdfIdTest, IdsFollowNameOrderOverTheDefinitionFolders) {
    Write("odf/ships/b.odf", "b\n");
    Write("odf/stations/a.odf", "a\n");
    Write("odf/weapons/pulse/c.odf", "c\n");
    Write("misc/m.odf", "m\n");          // not a definition folder
    Write("odf/unlisted/u.odf", "u\n");  // not a listed folder
    Write("x.odf", "root\n");
    Write("odf/ships/x.odf", "ships\n");
    Write("odf/ships/.hidden.odf", "h\n");
    Scan();

    EXPECT_EQ(OdfIdCount(), 4);  // a, b, c and the shadowed x of odf\ships
    // The order is that of the names, not of the folders or of writing: a.odf lies in stations,
    // yet comes before b.odf from ships.
    EXPECT_EQ(OdfId().SetName("a.odf"), 1u);
    EXPECT_EQ(OdfId().SetName("b.odf"), 2u);
    EXPECT_EQ(OdfId().SetName("c.odf"), 3u);
    EXPECT_EQ(OdfId().SetName("m.odf"), 0u);
    EXPECT_EQ(OdfId().SetName("u.odf"), 0u);
    EXPECT_FALSE(ItemCacheHasFile("u.odf"));
    EXPECT_FALSE(ItemCacheHasFile(".hidden.odf"));
    // The earlier folder "." wins the name; its number is 0.
    EXPECT_EQ(OdfId().SetName("x.odf"), 0u);
    // Lookup ignores case, and folders come back with backslashes although the tree was written
    // with forward slashes.
    EXPECT_STREQ(ItemCacheGetFolder("X.ODF"), ".");
    EXPECT_STREQ(ItemCacheGetFolder("c.odf"), "odf\\weapons\\pulse");
    EXPECT_EQ(ItemCacheGetFolder("nothing.odf"), nullptr);

    EXPECT_STREQ(OdfId(2).GetName(), "b.odf");
    EXPECT_STREQ(OdfId(0).GetName(), "");
    // A number beyond the last definition gives an empty name, not null, just as 0 does.
    EXPECT_STREQ(OdfId(99).GetName(), "");
    char base[16];
    EXPECT_STREQ(OdfId(1).GetBaseName(base, sizeof(base)), "a");
}

TEST_F(OdfIdTest, NamesIgnoreCaseAndGetAnExtension) {
    Write("odf/ships/Ship.odf", "s\n");
    Write("odf/ships/ship.two.odf", "t\n");
    Scan();
    const uint32_t id = OdfId().SetName("ship.odf");
    ASSERT_NE(id, 0u);
    for (const char* name : {"SHIP", "ship.ODF", "Ship.Odf", "ship"})
        EXPECT_EQ(OdfId().SetName(name), id) << name;
    EXPECT_EQ(OdfId().SetName(nullptr), 0u);
    EXPECT_EQ(OdfId().SetName(""), 0u);
    EXPECT_EQ(OdfId().SetName("ship.odf.bak"), 0u);
    char base[16];
    // The base name ends at the first dot, so ship.two.odf gives ship, the same as ship.odf would.
    EXPECT_STREQ(OdfId(OdfId().SetName("ship.two.odf")).GetBaseName(base, sizeof(base)), "ship");
    EXPECT_EQ(OdfId().SetName(std::string(70, 'a').c_str()), 0u);
    EXPECT_FALSE(ItemCacheHasFile(std::string(200, 'a').c_str()));
}

TEST_F(OdfIdTest, VoiceOverFolderFollowsTheLanguage) {
    Write("sounds/voiceover/ingame/en.wav", "e");
    Write("sounds/voiceover_de/ingame/de.wav", "d");
    Write("sounds/voiceover/captains/Concord/Qir/q.wav", "q");
    Scan();
    EXPECT_TRUE(ItemCacheHasFile("en.wav"));
    EXPECT_TRUE(ItemCacheHasFile("q.wav"));
    EXPECT_FALSE(ItemCacheHasFile("de.wav"));
    const int32_t saved = g_pLanguageRecord->m_code;
    // The folder is chosen during the rebuild, so the language has to change before it and can be
    // put back straight after. The entries stay German until the next rebuild.
    g_pLanguageRecord->m_code = LANGUAGE_GERMAN;
    ItemCacheRebuild();
    g_pLanguageRecord->m_code = saved;
    EXPECT_TRUE(ItemCacheHasFile("de.wav"));
    EXPECT_FALSE(ItemCacheHasFile("en.wav"));
}

TEST_F(OdfIdTest, ReleasedItemsStayInFourSlots) {
    Write("odf/ships/a.odf", "AAAA");
    for (const char* name : {"b", "c", "d", "e"}) Write(std::string("odf/ships/") + name + ".odf", name);
    Scan();

    GenericItem* first = ItemCacheGetItem("a.odf");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ItemText(first), "AAAA");
    // The data is followed by a zero byte that Size does not count: here Size is 4 and the zero is
    // at index 4.
    EXPECT_EQ(first->Data()[first->Size()], 0);
    first->Release();
    EXPECT_EQ(ItemCacheReleasedSlot(0), first);
    Write("odf/ships/a.odf", "BBBB");  // same size: the scan still matches

    GenericItem* again = ItemCacheGetItem("A.ODF");
    EXPECT_EQ(again, first);  // from the slot, not from disk
    EXPECT_EQ(ItemText(again), "AAAA");
    // Taking an item back empties its slot, so the same item is not held and offered for reuse at
    // once.
    EXPECT_EQ(ItemCacheReleasedSlot(0), nullptr);
    again->Release();

    // Three more releases keep a in the last slot; a fourth pushes it out.
    for (const char* name : {"b.odf", "c.odf", "d.odf"}) ItemCacheGetItem(name)->Release();
    // Slot 0 has the newest release, and a further release moves the older items down by one.
    // After b, c and d, item a has gone from slot 0 to slot 3.
    EXPECT_EQ(ItemCacheReleasedSlot(3), first);
    EXPECT_STREQ(ItemCacheReleasedSlot(0)->GetName(), "d.odf");
    ItemCacheGetItem("e.odf")->Release();
    // The item may be deleted by now, so its address is compared but not followed.
    for (int i = 0; i < kItemCacheReleasedSlots; ++i) EXPECT_NE(ItemCacheReleasedSlot(i), first);

    // With no slot left for a, the file is read again and the BBBB written earlier appears.
    GenericItem* reread = ItemCacheGetItem("a.odf");
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(ItemText(reread), "BBBB");
    reread->Release();
    EXPECT_EQ(ItemCacheGetItem("none.odf"), nullptr);
}

TEST_F(OdfIdTest, AddedFilesMustBeBareNames) {
    Write("odf/ships/a.odf", "old");
    Write("sol/Map1.sol", "map!");
    Scan();
    const uint32_t aId = OdfId().SetName("a.odf");

    bool accepted = true;
    for (const char* bad : {"../evil.sol", "sol\\x.sol", "sol/x.sol", "c:x.sol", ".hidden", ""}) {
        // The null result alone does not mean refusal, because adding a new name also returns
        // null. The accepted flag tells the two apart, so callers have to look at it.
        EXPECT_EQ(ItemCacheAddFile(bad, "sol", &accepted), nullptr) << bad;
        EXPECT_FALSE(accepted) << bad;
    }
    EXPECT_FALSE(ItemCacheHasFile("evil.sol"));

    // A new name is stored in lower case and read from its folder.
    Write("sol/Received.SOL", "got it");
    EXPECT_EQ(ItemCacheAddFile("Received.SOL", "SOL", &accepted), nullptr);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(ItemCacheHasFile("received.sol"));
    EXPECT_STREQ(ItemCacheGetFolder("RECEIVED.sol"), "sol");
    GenericItem* item = ItemCacheGetItem("received.sol");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ItemText(item), "got it");
    item->Destroy();

    // The same name again replaces the entry and hands back the old one.
    ItemCacheEntry* replaced = ItemCacheAddFile("a.odf", "sol", &accepted);
    ASSERT_NE(replaced, nullptr);
    // The old entry keeps its definition number, while the name now leads to sol. That is no
    // definition folder, so the name gives 0 from here on.
    EXPECT_EQ(replaced->m_number, aId);
    EXPECT_STREQ(ItemCacheGetFolder("a.odf"), "sol");
    EXPECT_EQ(OdfId().SetName("a.odf"), 0u);
}

TEST_F(OdfIdTest, AReceivedFileReplacesItsCachedNamesake) {
    Write("sol/Map.sol", "old map");
    Scan();
    GenericItem* old = ItemCacheGetItem("map.sol");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(ItemText(old), "old map");
    old->Release();  // kept in a released slot
    ASSERT_NE(ItemCacheReleasedSlot(0), nullptr);

    Write("misc/map.sol", "the map a peer sent");
    bool accepted = false;
    // Adding the file has to drop the released item of the same name. Otherwise the next request
    // would be served from the slot with the old map, as names are looked up there before the disk
    // is read.
    ItemCacheAddFile("MAP.sol", "misc", &accepted);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(ItemCacheReleasedSlot(0), nullptr);
    GenericItem* received = ItemCacheGetItem("map.sol");
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(ItemText(received), "the map a peer sent");
    received->Destroy();
}

TEST_F(OdfIdTest, SavedFormIsTheBaseNameWithItsLength) {
    Write("odf/ships/ship.odf", "s\n");
    Write("odf/ships/frigate.odf", "f\n");
    Scan();
    const OdfId ship(OdfId().SetName("ship.odf"));
    const std::string path = (Root() / "id.bin").string();
    {
        // The inner block ends the writer's life before the file is opened for reading.
        FileWriterDisk writer(path);
        writer.SetBinary(true);
        ASSERT_TRUE(ship.Save(writer, "craftClass"));
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The length is given because the bytes contain zeros, at the first of which a plain C string
    // would end.
    const std::string want("\x03\0\0\0\x02\0\0\0\x05\0\x02\0\0\0\x05\0\0\0ship\0", 23);
    EXPECT_EQ(bytes, want);

    FileReader reader(bytes.data(), int32_t(bytes.size()));
    reader.SetBinary(true);
    reader.SetVersion(kSaveCurrentVersion);
    OdfId loaded;
    EXPECT_TRUE(loaded.Load(reader));
    EXPECT_EQ(loaded, ship);

    // Text form round trip, and a length that does not fit is refused.
    const std::string textPath = (Root() / "id.txt").string();
    {
        FileWriterDisk writer(textPath);
        ASSERT_TRUE(OdfId(OdfId().SetName("frigate")).Save(writer, "id"));
    }
    FileReader text(textPath);
    text.SetVersion(kSaveCurrentVersion);
    OdfId fromText;
    EXPECT_TRUE(fromText.Load(text));
    EXPECT_STREQ(fromText.GetName(), "frigate.odf");

    const std::string bad("\x03\0\0\0\x02\0\0\0\xff\x7f", 10);
    FileReader badReader(bad.data(), int32_t(bad.size()));
    badReader.SetBinary(true);
    badReader.SetVersion(kSaveCurrentVersion);
    // Starts at 5 so that the 0 below shows that a failed load clears the id instead of leaving it
    // alone.
    OdfId refused(5);
    EXPECT_FALSE(refused.Load(badReader));
    EXPECT_EQ(refused.Get(), 0u);
}

}  // namespace
