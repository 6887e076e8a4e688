// Engine textures: files found in order and read on the loading thread or at
// once, requests taken over or cancelled, the quota with pinned textures,
// group unloads and pixel copies.
#include <atomic>
#include <chrono>
#include <thread>

#include <minizip/zip.h>

#include "ShaderFixture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Stream.h"
#include "services/AsynchScheduler.h"
#include "support/ImageFiles.h"

using namespace plat::gfx;
using namespace imagefiles;

namespace {

// Pixels are compared in their top four bits: the device may choose 16-bit
// formats at the default detail.
// Holds the loading thread until released, so that requests stay queued.
class Blocker : public AsynchRequest {
public:
    // Written on one thread and polled on another, hence atomic.
    std::atomic<bool> started{false}, release{false};
    // Occupies the loading thread until release is set. A test that schedules it has to release
    // it, or the thread never gets to the requests behind it.
    void Run(float) override {
        started = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// Reads one pixel of the top level and converts it to A8R8G8B8, so tests can compare colours
// whatever format the device holds. A failed lock gives 0, the same as a fully transparent black
// pixel.
uint32_t ArgbAt(Quarn3D_Texture* t, int x, int y) {
    int pitch = 0;
    const auto* bits = static_cast<const uint8_t*>(t->Lock(&pitch, 0, 0));
    if (!bits) return 0;
    const int format = t->m_deviceTexture->m_format;
    const int bytes = Quarn3D_BytesPerPixel(format);
    uint32_t v = 0;
    // Rows are pitch bytes apart, which may be more than the width times the pixel size. Only the
    // pixel's own bytes are copied, so a 16-bit pixel leaves the upper half of v zero. This must
    // be done before Unlock.
    std::memcpy(&v, bits + y * pitch + x * bytes, static_cast<size_t>(bytes));
    t->Unlock();
    return Quarn3D_TranslatePixel(v, format, kQ3DFmt_A8R8G8B8);
}

class TextureFixture : public ShaderFixture {
protected:
    void TearDown() override {
        // Tests change the quota and the loading switch, which are globals, so both go back before
        // the base fixture takes the engine down.
        g_TextureQuota = 200.0f;
        g_AsynchTextureLoad = 1;
        ShaderFixture::TearDown();
    }
    // Returns only once the loading thread is inside the blocker. Requests made before that moment
    // might still be picked up.
    void Block() {
        AsynchScheduler* s = Quarn3D_GetTextureScheduler();
        ASSERT_NE(s, nullptr);
        s->Schedule(&m_blocker, 0.0f);
        while (!m_blocker.started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Unblock() {
        m_blocker.release = true;
        // Waits up to about two seconds for the queue to empty. An empty queue means the requests
        // were taken from it, not that the last one has finished.
        for (int i = 0; i < 2000 && !Quarn3D_IsTextureQueueClear(100.0f); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Blocker m_blocker;
};

}  // namespace

TEST_F(TextureFixture, FilesAreFoundInSearchOrderAndReadByKind) {
    // Green in the .png and red in the .tga, so the colour shows which file was chosen.
    m_tree.Write("textures/order.png", Png(1, 1, {0xFF00FF00u}, false));
    m_tree.Write("textures/order.tga", Tga(1, 1, {0xFFFF0000u}));
    m_tree.Write("textures/onlypng.png", Png(2, 1, {0xFF0000FFu, 0x80FFFFFFu}, true));
    // 8 x 4 pixels take two 4 x 4 DXT1 blocks. The "short" file has the same header but only one
    // block.
    m_tree.Write("textures/blocks.dds", DdsHeader(8, 4, 1, FMT_DXT1) + Dxt1Block(0xF800) + Dxt1Block(0x001F));
    m_tree.Write("textures/short.dds", DdsHeader(8, 4, 1, FMT_DXT1) + Dxt1Block(0xF800));
    Start();
    EXPECT_TRUE(Quarn3D_IsTextureFileName("order"));
    EXPECT_FALSE(Quarn3D_IsTextureFileName("nothing"));
    EXPECT_EQ(Quarn3D_FindOrCreateTexture(nullptr, "nothing", 0), nullptr);
    Quarn3D_Texture* order = Quarn3D_FindOrCreateTexture(nullptr, "order", 0);
    ASSERT_NE(order, nullptr);
    // The same texture object comes back for a name in another case.
    EXPECT_EQ(Quarn3D_FindOrCreateTexture(nullptr, "ORDER", 0), order) << "one texture per name";
    ASSERT_EQ(order->EnsureLoaded(), 0);
    // The mask keeps the top four bits of each colour channel and drops alpha.
    EXPECT_EQ(ArgbAt(order, 0, 0) & 0x00F0F0F0u, 0xF00000u) << ".tga is searched before .png";

    Quarn3D_Texture* png = Quarn3D_FindOrCreateTexture(nullptr, "onlypng", Quarn3D_Texture::kNeedsAlpha);
    ASSERT_EQ(png->EnsureLoaded(), 0);
    EXPECT_EQ(png->m_width, 2);
    EXPECT_EQ(ArgbAt(png, 0, 0) & 0xF0F0F0F0u, 0xF00000F0u);
    EXPECT_EQ(ArgbAt(png, 1, 0) >> 28, 0x8u);

    // A file texture keeps the file's own format, whatever the detail's
    // texture formats are: no 16-bit rounding of colour or alpha.
    EXPECT_EQ(png->GetFormat(), kQ3DFmt_A8R8G8B8);
    EXPECT_EQ(ArgbAt(png, 1, 0), 0x80FFFFFFu);
    m_tree.Write("textures/fine.png", Png(1, 1, {0xFF123456u}, false));
    // The file was written after Start, so the file system has to be rescanned before the texture
    // can be found.
    g_pDataFileSystem->Rescan("");
    Quarn3D_Texture* fine = Quarn3D_FindOrCreateTexture(nullptr, "fine", 0);
    ASSERT_EQ(fine->EnsureLoaded(), 0);
    EXPECT_EQ(fine->GetFormat(), kQ3DFmt_X8R8G8B8) << "three channels are held as X8R8G8B8";
    // A 16-bit format would not keep this value: five bits of 0x12 leave 0x10.
    EXPECT_EQ(ArgbAt(fine, 0, 0) & 0x00FFFFFFu, 0x123456u) << "eight bits a channel";

    Quarn3D_Texture* dds = Quarn3D_FindOrCreateTexture(nullptr, "blocks", 0);
    ASSERT_EQ(dds->EnsureLoaded(), 0);
    EXPECT_EQ(dds->GetFormat(), kQ3DFmt_DXT1);
    EXPECT_EQ(dds->m_width, 8);
    EXPECT_EQ(dds->m_height, 4);

    // A truncated file is refused with a log line; the texture gets an
    // empty device texture of its selected format.
    HookRecorder::Clear();
    Quarn3D_Texture* bad = Quarn3D_FindOrCreateTexture(nullptr, "short", 0);
    // Loading still reports success, since the texture ends up with a usable device texture in
    // place of the file's.
    ASSERT_EQ(bad->EnsureLoaded(), 0);
    EXPECT_TRUE(HookRecorder::WarnedWith("refused")) << "DDS file shorter than its levels";
    EXPECT_NE(bad->GetFormat(), kQ3DFmt_DXT1);
}

TEST_F(TextureFixture, RequestsQueueOnceAreTakenOverOrCancelled) {
    m_tree.Write("textures/a.tga", Tga(1, 1, {0xFFFF0000u}));
    m_tree.Write("textures/b.tga", Tga(1, 1, {0xFF00FF00u}));
    m_tree.Write("textures/c.tga", Tga(1, 1, {0xFF0000FFu}));
    Start();
    Quarn3D_Texture* a = Quarn3D_FindOrCreateTexture(nullptr, "a", 0);
    Quarn3D_Texture* b = Quarn3D_FindOrCreateTexture(nullptr, "b", 0);
    Quarn3D_Texture* c = Quarn3D_FindOrCreateTexture(nullptr, "c", 0);
    // Held before the first request, so that everything up to Unblock sees a queue that cannot
    // move.
    Block();
    a->Request(5);
    // Kept to show that the second request leaves the first in place and does not replace it.
    TextureFileRequest* first = a->m_pending;
    ASSERT_NE(first, nullptr);
    a->Request(5);
    EXPECT_EQ(a->m_pending, first) << "a second request queues nothing";
    EXPECT_EQ(a->m_group, 5);
    // The queue is clear for a value when no request at or below it is waiting: the request at 5
    // counts for 5 but not for 4.
    EXPECT_FALSE(Quarn3D_IsTextureQueueClear(5.0f));
    EXPECT_TRUE(Quarn3D_IsTextureQueueClear(4.0f));
    // Destroying a queued texture cancels its request: the queue is empty.
    delete a;
    // Nothing else was queued, and the blocker has already been taken from the queue.
    EXPECT_TRUE(Quarn3D_IsTextureQueueClear(100.0f));
    // A queued request is taken over by the thread that needs the texture.
    b->Request(3);
    c->Request(4);
    // The loading thread is still held, so this can only succeed if the calling thread does the
    // work itself. Waiting for the request would hang.
    ASSERT_EQ(b->EnsureLoaded(), 0);
    EXPECT_EQ(b->m_pending, nullptr);
    EXPECT_EQ(ArgbAt(b, 0, 0) & 0x00F0F0F0u, 0x00F000u);
    EXPECT_FALSE(Quarn3D_IsTextureQueueClear(100.0f)) << "c is still queued";
    Unblock();
    // The loading thread read c; finishing it is the main thread's.
    ASSERT_NE(c->m_pending, nullptr);
    // Taken from the queue is not yet run: wait for its end.
    for (int i = 0; i < 2000 && !c->IsRequestDone(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop above may also end by running out of time, so completion is checked on its own.
    EXPECT_TRUE(c->IsRequestDone());
    // Counts the finished result in the pending request, even though the texture's own pointer is
    // still null as checked below.
    EXPECT_TRUE(c->HasDeviceTexture());
    // The loading thread wrote only its request: the texture takes the
    // result on this thread, at the next use.
    EXPECT_EQ(c->m_deviceTexture, nullptr);
    EXPECT_EQ(c->m_width, -1);
    // Takes over the finished result, after which the request is gone and the size is known.
    ASSERT_EQ(c->EnsureLoaded(), 0);
    EXPECT_EQ(c->m_pending, nullptr);
    EXPECT_EQ(c->m_width, 1);
    EXPECT_EQ(ArgbAt(c, 0, 0) & 0x00F0F0F0u, 0x0000F0u);

    // Without background loading, Request loads nothing and EnsureLoaded
    // loads at once.
    g_AsynchTextureLoad = 0;
    m_tree.Write("textures/d.tga", Tga(1, 1, {0xFFFFFFFFu}));
    g_pDataFileSystem->Rescan("");
    Quarn3D_Texture* d = Quarn3D_FindOrCreateTexture(nullptr, "d", 0);
    // Does nothing while background loading is off, so the texture stays unloaded until something
    // needs it.
    d->Request(2);
    EXPECT_EQ(d->m_pending, nullptr);
    EXPECT_FALSE(d->HasDeviceTexture());
    ASSERT_EQ(d->EnsureLoaded(), 0);
    EXPECT_TRUE(d->HasDeviceTexture());
}

TEST_F(TextureFixture, QuotaEvictsTheLeastRecentUnpinnedTextureButNeverTheOneTouched) {
    Start();
    // 4 x 4 textures of 64 bytes each, A8R8G8B8.
    auto make = [](const char* name) {
        // One level of 4 x 4 pixels at four bytes each is 64 bytes, the unit of the byte counts
        // below.
        auto* t = new Quarn3D_Texture(nullptr, nullptr, name, 4, 4, Quarn3D_Texture::kA8R8G8B8, 1);
        EXPECT_EQ(t->EnsureLoaded(), 0);
        return t;
    };
    Quarn3D_Texture* pinned = make("pinned");
    // Pinned after loading, and the oldest of the three, so it would be the first to go if pinning
    // were ignored.
    pinned->m_pinned = 1;
    Quarn3D_Texture* old = make("old");
    Quarn3D_Texture* fresh = make("fresh");
    EXPECT_EQ(Quarn3D_TextureBytes(), 3u * 64u);
    // The quota is in units of 1048576 bytes, so this is 100 bytes: one texture of 64 fits and two
    // do not.
    g_TextureQuota = 100.0f / 1048576.0f;  // room for one
    Quarn3D_TouchTexture(fresh, true);
    EXPECT_TRUE(pinned->HasDeviceTexture()) << "pinned textures are never evicted";
    EXPECT_FALSE(old->HasDeviceTexture());
    EXPECT_TRUE(fresh->HasDeviceTexture()) << "the touched texture stays";
    // Everything left is pinned or touched: the quota stays exceeded.
    Quarn3D_TouchTexture(fresh, true);
    EXPECT_TRUE(fresh->HasDeviceTexture());
    // The pinned and the touched texture stay, 128 bytes against a quota of 100. Going over is
    // accepted when nothing can be evicted.
    EXPECT_EQ(Quarn3D_TextureBytes(), 2u * 64u);
    // A lone texture above the quota is loaded all the same.
    g_TextureQuota = 10.0f / 1048576.0f;
    pinned->m_pinned = 0;
    // Loading it evicts the others, including the one just unpinned. At 64 bytes it is above the
    // 10-byte quota by itself and still has to load.
    Quarn3D_Texture* big = make("big");
    EXPECT_TRUE(big->HasDeviceTexture());
    EXPECT_FALSE(pinned->HasDeviceTexture());
    // An evicted texture a parameter still holds stays alive for it.
    g_TextureQuota = 200.0f;
    Quarn3D_Effect* fx = Quarn3D_AcquireEffect("screengeometry");
    // Gives the device texture a second holder besides the engine texture.
    Quarn3D_SetTextureParameter(fx, kEP_DiffuseTexture, big);
    Texture* held = big->PeekD3DTexture();
    ASSERT_NE(held, nullptr);
    const uint32_t refs = held->RefCount();
    EXPECT_GE(refs, 2u);
    // Called twice, as one less recently used texture may be taken first.
    Quarn3D_EvictLeastRecentTexture();
    Quarn3D_EvictLeastRecentTexture();
    EXPECT_FALSE(big->HasDeviceTexture());
    // The eviction drops just the engine texture's reference. The object can still be read through
    // held because the effect parameter holds it.
    EXPECT_EQ(held->RefCount(), refs - 1) << "the parameter's reference keeps it";
    // Lets go of the last reference this test set up.
    fx->SetTexture(kEP_DiffuseTexture, nullptr);
}

TEST_F(TextureFixture, GroupUnloadsSkipPinnedAndOtherGroups) {
    Start();
    Quarn3D_Texture* a = new Quarn3D_Texture(nullptr, nullptr, "ga", 2, 2, 0, 1);
    Quarn3D_Texture* b = new Quarn3D_Texture(nullptr, nullptr, "gb", 2, 2, 0, 1);
    Quarn3D_Texture* c = new Quarn3D_Texture(nullptr, nullptr, "gc", 2, 2, 0, 1);
    for (Quarn3D_Texture* t : {a, b, c}) ASSERT_EQ(t->EnsureLoaded(), 0);
    // The groups are set after loading: a and b share group 3 with b pinned, and c is in group 4,
    // so only a qualifies.
    a->m_group = 3;
    b->m_group = 3;
    b->m_pinned = 1;
    c->m_group = 4;
    const int ring = Quarn3D_TextureRingCount();
    Quarn3D_UnloadTextureGroup(3);
    EXPECT_FALSE(a->HasDeviceTexture());
    EXPECT_TRUE(b->HasDeviceTexture());
    EXPECT_TRUE(c->HasDeviceTexture());
    // Only loaded textures count in the ring, so unloading a takes one off.
    EXPECT_EQ(Quarn3D_TextureRingCount(), ring - 1);
    // Made again on the next use.
    EXPECT_NE(a->GetDeviceTexture(), nullptr);
}

TEST_F(TextureFixture, CopyPixelsFromCopiesRowsOrTranslatesPixels) {
    // Pixels are listed row by row: red and green above, blue and white below.
    m_tree.Write("textures/src.tga", Tga(2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}));
    Start();
    Quarn3D_Texture* src = Quarn3D_FindOrCreateTexture(nullptr, "src", Quarn3D_Texture::kA8R8G8B8);
    auto* same = new Quarn3D_Texture(nullptr, nullptr, "same", 2, 2, Quarn3D_Texture::kA8R8G8B8, 1);
    auto* other = new Quarn3D_Texture(nullptr, nullptr, "other", 2, 2, 0, 1);
    // Forced before the first use, so the device texture is made in R5G6B5 and the copy has to
    // translate each pixel.
    other->SetForcedFormat(kQ3DFmt_R5G6B5);
    // The formats match here. The source has not been loaded beforehand, so the copy also has to
    // bring it in.
    ASSERT_EQ(same->CopyPixelsFrom(src, 0), 0);
    // Pixels (1, 0) and (0, 1) tell rows from columns: a copy with the two swapped would exchange
    // green and blue.
    EXPECT_EQ(ArgbAt(same, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(ArgbAt(same, 0, 1), 0xFF0000FFu);
    ASSERT_EQ(other->CopyPixelsFrom(src, 0), 0);
    EXPECT_EQ(other->GetFormat(), kQ3DFmt_R5G6B5);
    // The mask keeps the five, six and five bits that R5G6B5 can hold.
    EXPECT_EQ(ArgbAt(other, 0, 0) & 0x00F8FCF8u, 0x00F80000u);
    EXPECT_EQ(ArgbAt(other, 1, 1) & 0x00F8FCF8u, 0x00F8FCF8u);
    // A null source is refused with 1 and not read.
    EXPECT_EQ(other->CopyPixelsFrom(nullptr, 0), 1);
}

TEST_F(TextureFixture, TexturesInsideMountedArchivesLoadAtOnceAndOnTheLoadingThread) {
    Start();
    const std::string zipPath = (m_tree.Root() / "packed.zip").string();
    zipFile zip = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    const std::pair<const char*, std::string> members[] = {
        {"textures/zipnow.tga", Tga(1, 1, {0xFF204060u})},
        {"textures/ziplater.tga", Tga(1, 1, {0xFF608040u})}};
    for (const auto& [name, bytes] : members) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    // Closing writes the archive's directory, without which it cannot be read, so the mount comes
    // after it.
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    ASSERT_TRUE(g_pDataFileSystem->MountArchive(zipPath.c_str(), nullptr));

    // Found without a rescan, as mounting adds the archive's names to the file system.
    Quarn3D_Texture* now = Quarn3D_FindOrCreateTexture(nullptr, "zipnow", 0);
    ASSERT_NE(now, nullptr);
    ASSERT_EQ(now->EnsureLoaded(), 0);
    EXPECT_EQ(now->m_width, 1);
    EXPECT_EQ(ArgbAt(now, 0, 0), 0xFF204060u);

    Quarn3D_Texture* later = Quarn3D_FindOrCreateTexture(nullptr, "ziplater", 0);
    ASSERT_NE(later, nullptr);
    // The same kind of file as above, but decompressed on the loading thread this time.
    later->Request(2);
    ASSERT_NE(later->m_pending, nullptr);
    for (int i = 0; i < 2000 && !later->IsRequestDone(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Takes the finished request's result on this thread, as with loose files.
    ASSERT_EQ(later->EnsureLoaded(), 0);
    EXPECT_EQ(ArgbAt(later, 0, 0), 0xFF608040u);
}

// An old model file's texture-material records: made in the model's
// database when the texture is found, skipped with a warning when not, and
// gone with the database.
TEST_F(TextureFixture, OldModelTextureMaterialRecordsAreMadeWhenTheirTextureIsFound) {
    m_tree.Write("textures/hull.tga", Tga(1, 1, {0xFFFFFFFFu}));
    Start();
    Quarn3D_MemoryStream s(1.5f);
    // Ten bytes, the characters without a closing zero.
    s.WriteBlock("Quarn3D_SW", 10);
    s.WriteFloat(1.5f);
    const struct {
        const char* name;
        const char* texture;
        float f;
        uint8_t a, b, c;
    } records[] = {{"HullMat", "hull", 0.25f, 2, 2, 3},
                   {"Missing", "nosuch", 0.0f, 2, 2, 3},
                   {"Blended", "hull", 0.0f, 5, 6, 1}};
    // The count comes before the records and must match the array, or the reader would take the
    // wrong bytes for the next list.
    s.WriteU16(3);
    for (const auto& r : records) {
        // The format has no field tags, so this order is what gives each value its meaning.
        s.WriteString(r.name);
        s.WriteString(r.texture);
        s.WriteFloat(r.f);
        s.WriteU8(r.a);
        s.WriteU8(r.b);
        s.WriteU8(r.c);
    }
    for (int list = 0; list < 3; ++list) s.WriteU16(0);  // lighting materials, nodes, animations
    // Cleared just before the read, so the single warning counted below can only come from it.
    HookRecorder::Clear();
    Quarn3D_Database* db = Quarn3D_ReadModelMemory(s.Bytes().data(), s.Bytes().size(), 1.0f, "oldmodel");
    ASSERT_NE(db, nullptr);
    const Quarn3D_TextureMaterial* hull = Quarn3D_FindTextureMaterial(db, "HullMat");
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(Quarn3D_FindTextureMaterial(nullptr, "HullMat"), nullptr) << "in the model's database";
    EXPECT_EQ(hull->m_fillMode, 3);
    // The file stores the opposite of alpha: 0.25 becomes 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(hull->m_alpha, 0.75f);
    EXPECT_EQ(hull->m_minMagFilter, 3);
    EXPECT_EQ(hull->m_mipFilter, 2);
    EXPECT_EQ(hull->m_sourceBlend, 2);
    EXPECT_EQ(hull->m_destBlend, 2);
    EXPECT_EQ(hull->m_flags, 0);
    const Quarn3D_TextureMaterial* blended = Quarn3D_FindTextureMaterial(db, "Blended");
    ASSERT_NE(blended, nullptr);
    // The first two bytes of the record are the source and destination blend, and the third is the
    // min/mag filter. This record has three different values, which would show a mix-up that the
    // first one's equal pair hides.
    EXPECT_EQ(blended->m_sourceBlend, 5);
    EXPECT_EQ(blended->m_destBlend, 6);
    EXPECT_EQ(blended->m_minMagFilter, 1);
    EXPECT_EQ(blended->m_flags, 1);
    EXPECT_EQ(Quarn3D_FindTextureMaterial(db, "Missing"), nullptr);
    // The unknown texture costs one warning and its own record only: "Blended", which follows it
    // in the file, was still read.
    ASSERT_EQ(HookRecorder::Warnings().size(), 1u);
    EXPECT_NE(HookRecorder::Warnings()[0].find("Cannot find texture 'nosuch'"), std::string::npos);
    delete db;
    EXPECT_EQ(Quarn3D_FindTextureMaterial(db, "HullMat"), nullptr) << "gone with its database";
}
