// Writing and reading a generated world of mixed save-file entries, about
// 10 MB in binary form, in text and in binary form. Bytes per second are the
// file's bytes. Each iteration also writes (reads) the same bytes with one
// raw fwrite (fread); "raw_over_save" is the save stream's share of the raw
// rate (1: as fast as raw).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchRatio.h"
#include "core/LDynArray.h"
#include "core/LStr.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"

namespace {

// Builds one deterministic world in memory, then times saving it, loading it back and streaming it
// through a single object. WriteWorld sets the record layout, and ReadWorld and ReadStream must
// take the same fields in the same order. Both read benchmarks write their own file first, so they
// need no earlier run. Only the save stream's time is reported to the library; the raw pass
// follows it in the same iteration and feeds just the ratio counter.
constexpr int kObjects = 48000;  // about 10 MB of binary records

struct WorldObject {
    LStr name;
    int32_t id;
    // Points into the same objects vector, so it holds only while that vector keeps its storage.
    const WorldObject* target;
    float floats[4];
    Vector3 position;
    Matrix34 transform;
    bool flags[3];
    LDynArrayBase<int32_t> list;
};

struct World {
    std::vector<WorldObject> objects;
    // The vector gets its full size first, so element addresses are final and a target may point
    // at an object that is not filled in yet.
    World() : objects(kObjects) {
        for (int i = 0; i < kObjects; ++i) {
            WorldObject& o = objects[size_t(i)];
            o.name.Format("ship_%05d_odf", i);
            o.id = i * 7919;
            // 31 shares no factor with 48,000, so each object is the target of exactly one object.
            // Links run both ways: object 1 points forward to 31, object 1549 back to 19 (48,019
            // mod 48,000).
            o.target = &objects[size_t((i * 31) % kObjects)];
            for (int k = 0; k < 4; ++k) o.floats[k] = float(i) * 0.25f + float(k);
            o.position = {float(i), -float(i) * 0.5f, 3.125f};
            o.transform = Matrix34({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, o.position);
            // The flags are the three low bits of i: 6 gives false, true, true.
            o.flags[0] = i & 1;
            o.flags[1] = i & 2;
            o.flags[2] = i & 4;
            for (int k = 0; k < 8; ++k) o.list.Add(i + k);
        }
    }
};

// Built on the first call and kept for the whole run. Callers fetch it before their timed loop, so
// its construction is not measured.
const World& TheWorld() {
    static World world;
    return world;
}

std::string PathFor(bool binary) {
    return (std::filesystem::temp_directory_path() /
            (binary ? "palisade_bench.bin.sav" : "palisade_bench.txt.sav"))
        .string();
}

// Each call stands before "&& ok", so the remaining entries are still written after a failure and
// the result stays false.
bool WriteWorld(FileWriter& w, const World& world) {
    bool ok = FileWriteInt(w, int32_t(world.objects.size()), "size");
    for (const WorldObject& o : world.objects) {
        ok = FileWriteSection(w, "[GameObject]") && ok;
        ok = FileWriteLStr(w, o.name, "name") && ok;
        ok = FileWriteInt(w, o.id, "id") && ok;
        // The object's own address serves as its identity in the file; on loading, ReadWorld ties
        // this value to the new object.
        ok = FileWritePointer(w, &o, "self") && ok;
        ok = FileWritePointer(w, o.target, "target") && ok;
        // The size here is in bytes (16 for four floats), while the bools below take a count.
        ok = FileWriteFloats(w, o.floats, sizeof(o.floats), "floats") && ok;
        ok = FileWriteVector(w, o.position, "position") && ok;
        ok = FileWriteMatrix(w, o.transform, "transform") && ok;
        ok = FileWriteBools(w, o.flags, 3, "flags") && ok;
        ok = FileWriteIntArray(w, o.list, "list") && ok;
    }
    return ok;
}

bool ReadWorld(FileReader& r, std::vector<WorldObject>& out) {
    int32_t size = 0;
    if (!FileReadInt(r, size) || size != kObjects) return false;
    // Resized once before any record is read, because MapPointer and the target fields keep
    // addresses inside this vector until the fix-ups run.
    out.resize(size_t(size));
    for (WorldObject& o : out) {
        uint32_t self = 0;
        // The chain stops at the first entry that fails, and its order must mirror WriteWorld's.
        if (!FileReadSection(r, "[GameObject]") || !FileReadLStr(r, o.name) || !FileReadInt(r, o.id) ||
            !FileReadPointerValue(r, self) || !FileReadPointer(r, o.target, "target") ||
            !FileReadFloats(r, o.floats, sizeof(o.floats)) || !FileReadVector(r, o.position) ||
            !FileReadMatrix(r, o.transform) || !FileReadBools(r, o.flags, 3) ||
            !FileReadIntArray(r, o.list)) {
            return false;
        }
        r.MapPointer(self, &o, "WorldObject");
    }
    // Has to wait until all objects are mapped, since a target can lie later in the file: object 1
    // refers to object 31.
    r.ApplyFixups();
    return true;
}

// The same records read into one scratch object: the save stream's own
// work (load, record checks, pointer fix-ups queued) without building the
// world's 48,000 objects.
bool ReadStream(FileReader& r, WorldObject& scratch) {
    int32_t size = 0;
    if (!FileReadInt(r, size) || size != kObjects) return false;
    for (int32_t i = 0; i < size; ++i) {
        // Read only to move past the entry. Nothing is mapped and no fix-ups are applied, so
        // scratch.target is not meant to be followed.
        uint32_t self = 0;
        if (!FileReadSection(r, "[GameObject]") || !FileReadLStr(r, scratch.name) ||
            !FileReadInt(r, scratch.id) || !FileReadPointerValue(r, self) ||
            !FileReadPointer(r, scratch.target, "target") ||
            !FileReadFloats(r, scratch.floats, sizeof(scratch.floats)) ||
            !FileReadVector(r, scratch.position) || !FileReadMatrix(r, scratch.transform) ||
            !FileReadBools(r, scratch.flags, 3) || !FileReadIntArray(r, scratch.list)) {
            return false;
        }
    }
    return true;
}

int64_t FileSize(const std::string& path) { return int64_t(std::filesystem::file_size(path)); }

std::string ReadBytes(const std::string& path) {
    std::string bytes(size_t(FileSize(path)), '\0');
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) {
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    return bytes;
}

// Opening and closing are timed too, as the save stream's writer is also created and destroyed
// inside its timed section.
double RawWriteNs(const std::string& path, const std::string& bytes) {
    return TimeNs([&] {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    });
}

// The caller passes the same string each time, so after the first pass the resize normally finds
// its memory already allocated.
double RawReadNs(const std::string& path, std::string& into) {
    return TimeNs([&] {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return;
        std::fseek(f, 0, SEEK_END);
        into.resize(size_t(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        into.resize(std::fread(into.data(), 1, into.size(), f));
        std::fclose(f);
        benchmark::DoNotOptimize(into.data());
    });
}

void BM_Write(benchmark::State& state) {
    const bool binary = state.range(0) != 0;
    const World& world = TheWorld();
    const std::string path = PathFor(binary);
    const std::string rawPath = path + ".raw";
    std::string bytes;
    double saveNs = 0;
    double rawNs = 0;
    for (auto _ : state) {
        const double ns = TimeNs([&] {
            // The writer's scope ends with the lambda, so the file is finished before ReadBytes
            // opens it.
            FileWriterDisk w(path);
            w.SetBinary(binary);
            if (!WriteWorld(w, world)) state.SkipWithError("write failed");
        });
        saveNs += ns;
        state.SetIterationTime(ns * 1e-9);
        // Loaded once: the world does not change between iterations, so the first file's bytes
        // serve all raw writes.
        if (bytes.empty()) bytes = ReadBytes(path);
        rawNs += RawWriteNs(rawPath, bytes);
    }
    std::remove(rawPath.c_str());
    // A raw write of 5 ms against a save of 20 ms gives 0.25; 0 stands for nothing timed.
    state.counters["raw_over_save"] = saveNs > 0 ? rawNs / saveNs : 0;
    state.SetBytesProcessed(state.iterations() * FileSize(path));
    state.counters["file_MB"] = double(FileSize(path)) / 1e6;
}

void BM_Read(benchmark::State& state) {
    const bool binary = state.range(0) != 0;
    const std::string path = PathFor(binary);
    {
        FileWriterDisk w(path);
        w.SetBinary(binary);
        WriteWorld(w, TheWorld());
    }
    std::string raw;
    double loadNs = 0;
    double rawNs = 0;
    for (auto _ : state) {
        const double ns = TimeNs([&] {
            FileReader r(path);
            r.SetBinary(binary);
            // WriteWorld stores neither format nor version, so the reader is told both before the
            // first read.
            r.SetVersion(kSaveCurrentVersion);
            // Local to the timed section, so allocating and freeing 48,000 objects counts as part
            // of loading.
            std::vector<WorldObject> objects;
            if (!ReadWorld(r, objects)) state.SkipWithError("read failed");
            benchmark::DoNotOptimize(objects.data());
        });
        loadNs += ns;
        state.SetIterationTime(ns * 1e-9);
        rawNs += RawReadNs(path, raw);
    }
    state.counters["raw_over_load"] = loadNs > 0 ? rawNs / loadNs : 0;
    state.SetBytesProcessed(state.iterations() * FileSize(path));
    state.counters["file_MB"] = double(FileSize(path)) / 1e6;
    std::remove(path.c_str());
}

void BM_ReadStream(benchmark::State& state) {
    const bool binary = state.range(0) != 0;
    // The suffix keeps this file apart from the one BM_Read writes and removes.
    const std::string path = PathFor(binary) + ".stream";
    {
        FileWriterDisk w(path);
        w.SetBinary(binary);
        WriteWorld(w, TheWorld());
    }
    std::string raw;
    double loadNs = 0;
    double rawNs = 0;
    WorldObject scratch;
    for (auto _ : state) {
        const double ns = TimeNs([&] {
            FileReader r(path);
            r.SetBinary(binary);
            r.SetVersion(kSaveCurrentVersion);
            if (!ReadStream(r, scratch)) state.SkipWithError("read failed");
        });
        loadNs += ns;
        state.SetIterationTime(ns * 1e-9);
        rawNs += RawReadNs(path, raw);
    }
    state.counters["raw_over_stream"] = loadNs > 0 ? rawNs / loadNs : 0;
    state.SetBytesProcessed(state.iterations() * FileSize(path));
    std::remove(path.c_str());
}

// Manual time: the rates are the save stream's own, without the raw runs.
BENCHMARK(BM_Write)->Arg(0)->Arg(1)->ArgName("binary")->UseManualTime()->Unit(benchmark::kMillisecond);
// Argument 0 runs the text form and 1 the binary form. Manual time makes the library use the
// values given to SetIterationTime.
BENCHMARK(BM_Read)->Arg(0)->Arg(1)->ArgName("binary")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStream)->Arg(0)->Arg(1)->ArgName("binary")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, nullptr, 0); }
