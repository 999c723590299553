// Load, save, merge and query against floors measured in the same run: each
// result is read as a ratio to the work that cannot be avoided.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "cvcdb_host.h"
#include "memory_meter.h"
#include "platform/device_services.h"
#include "queries/version_quad.h"
#include "store/image_writer.h"
#include "workload.h"

namespace cvcdb::bench {
namespace {

constexpr std::size_t kSmall = 4 << 10;
constexpr std::size_t kMedium = 1 << 20;
constexpr std::size_t kLarge = 64 << 20;

struct Workload {
  Config* tree = nullptr;
  std::string file;
  std::size_t fileBytes = 0;
  std::vector<BlockPlan> plan;
};

const Workload& Get(std::size_t imageBytes) {
  static std::map<std::size_t, Workload> cache;
  Workload& w = cache[imageBytes];
  if (w.tree == nullptr) {
    w.tree = MakeDatabase(imageBytes);
    w.file = WriteImageFile(w.tree, "cvcdb-bench-" + std::to_string(imageBytes) + ".cvc");
    w.fileBytes = std::filesystem::file_size(w.file);
    w.plan = PlanBlocks(w.tree);
  }
  return w;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
  if (std::fread(buffer.data(), 1, buffer.size(), file) != buffer.size()) std::abort();
  std::fclose(file);
  return buffer;
}

void Bytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["image_bytes"] = static_cast<double>(bytes);
}

// --- Load ---------------------------------------------------------------

void LoadFloorRead(benchmark::State& state) {
  const Workload& w = Get(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ReadFile(w.file).data());
  Bytes(state, w.fileBytes);
}

// The read, then as many heap blocks of the same sizes as a load makes, the
// strings copied into theirs, then all of them released.
void LoadFloorAllocate(benchmark::State& state) {
  const Workload& w = Get(state.range(0));
  std::vector<void*> blocks(w.plan.size());
  for (auto _ : state) {
    const std::vector<std::uint8_t> image = ReadFile(w.file);
    for (std::size_t i = 0; i < w.plan.size(); ++i) {
      blocks[i] = std::malloc(w.plan[i].bytes);
      if (w.plan[i].textOffset != 0) {
        std::memcpy(blocks[i], image.data() + w.plan[i].textOffset, w.plan[i].textBytes);
      }
    }
    benchmark::DoNotOptimize(blocks.data());
    for (void* block : blocks) std::free(block);
  }
  Bytes(state, w.fileBytes);
}

void LoadOpenDatabase(benchmark::State& state) {
  const Workload& w = Get(state.range(0));
  const std::u16string path(w.file.begin(), w.file.end());
  for (auto _ : state) {
    Config* loaded = OpenDatabase(path.c_str());
    if (loaded == nullptr) std::abort();
    FreeDatabase(loaded);
  }
  Bytes(state, w.fileBytes);
}

// Peak heap bytes of a load (file buffer, scratch and tree) over the file.
void LoadPeakMemory(benchmark::State& state) {
  const Workload& w = Get(state.range(0));
  const std::u16string path(w.file.begin(), w.file.end());
  double peak = 0, tree = 0;
  for (auto _ : state) {
    const std::size_t before = LiveHeapBytes();
    ResetPeakHeapBytes();
    Config* loaded = OpenDatabase(path.c_str());
    peak = static_cast<double>(PeakHeapBytes() - before);
    tree = static_cast<double>(LiveHeapBytes() - before);
    FreeDatabase(loaded);
  }
  const double file = static_cast<double>(w.fileBytes);
  state.counters["peak_per_file_byte"] = peak / file;
  state.counters["tree_per_file_byte"] = tree / file;
  state.counters["beyond_file_and_tree_per_file_byte"] = (peak - tree - file) / file;
  Bytes(state, w.fileBytes);
}

// --- Save ---------------------------------------------------------------

void WriteOut(const std::string& path, const void* data, std::size_t bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (std::fwrite(data, bytes, 1, file) != 1) std::abort();
  std::fclose(file);
}

// One walk that copies every string into one buffer, and one fwrite of it.
void SaveFloorWalkAndWrite(benchmark::State& state) {
  const Workload& w = Get(state.range(0));
  const std::string out = w.file + ".floor";
  for (auto _ : state) {
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(w.fileBytes));
    std::size_t at = 0;
    const auto put = [&](const WideChar* text) {
      const std::size_t bytes = 2 * (std::char_traits<char16_t>::length(text) + 1);
      std::memcpy(buffer + at, text, bytes);
      at += 2 * bytes;
    };
    for (const Config* c = w.tree; c != nullptr; c = c->next) {
      put(c->name);
      for (const AppRecord* r = c->records; r != nullptr; r = r->next) {
        for (auto* list : {r->firstList, r->secondList}) {
          for (const StringNode* s = list; s != nullptr; s = s->next) put(s->text);
        }
      }
    }
    WriteOut(out, buffer, w.fileBytes);
    std::free(buffer);
  }
  std::filesystem::remove(out);
  Bytes(state, w.fileBytes);
}

// The save's own work: size the image, lay it out, one fwrite; no flush.
void SaveBuildAndWrite(benchmark::State& state) {
  const Workload& w = Get(state.range(0));
  const std::string out = w.file + ".built";
  for (auto _ : state) {
    ImageLayout layout;
    layout.Measure(w.tree);
    const std::size_t size = layout.Size();
    auto* buffer = static_cast<std::uint8_t*>(platform::HeapAllocate(size));
    layout.LayOut(w.tree, std::span<std::uint8_t>(buffer, size));
    WriteOut(out, buffer, size);
    platform::HeapRelease(buffer);
  }
  std::filesystem::remove(out);
  Bytes(state, w.fileBytes);
}

void SaveDurable(benchmark::State& state) {
  const Workload& w = Get(state.range(0));
  const std::string out = w.file + ".saved";
  const std::u16string path(out.begin(), out.end());
  for (auto _ : state) {
    if (SaveDatabase(path.c_str(), w.tree) != 1) std::abort();
  }
  std::filesystem::remove(out);
  Bytes(state, w.fileBytes);
}

// --- Merge, removal, queries --------------------------------------------

Config* LoadCopy(const Workload& w) {
  const std::u16string path(w.file.begin(), w.file.end());
  return OpenDatabase(path.c_str());
}

// Times `edit` on a fresh target each iteration; making and releasing the
// target are not timed.
template <class MakeTarget, class Edit>
void TimeEdits(benchmark::State& state, MakeTarget makeTarget, Edit edit) {
  const Workload& w = Get(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Config* target = makeTarget(w);
    state.ResumeTiming();
    edit(&target, w);
    state.PauseTiming();
    FreeDatabase(target);
    state.ResumeTiming();
  }
  Bytes(state, w.fileBytes);
}

void MergeIntoCopyOfItself(benchmark::State& state) {
  TimeEdits(state, LoadCopy,
            [](Config** target, const Workload& w) { MergeDatabase(target, w.tree); });
}

void MergeIntoEmpty(benchmark::State& state) {
  TimeEdits(
      state, [](const Workload&) -> Config* { return nullptr; },
      [](Config** target, const Workload& w) { MergeDatabase(target, w.tree); });
}

void RemoveAppsWalk(benchmark::State& state) {
  TimeEdits(state, LoadCopy, [](Config** target, const Workload&) { RemoveApps(target, 0x10, 5); });
}

void RomInfoWalk(benchmark::State& state) {
  const Workload& w = Get(state.range(0));
  WideChar rom[256], version[64];
  for (auto _ : state) benchmark::DoNotOptimize(GetROMInfo(w.tree, 0x10, rom, version));
  Bytes(state, w.fileBytes);
}

void LatestVersionWalk(benchmark::State& state) {
  const Workload& w = Get(state.range(0));
  for (auto _ : state) {
    VersionQuad best;
    benchmark::DoNotOptimize(FindLatestVersion(w.tree, 0x10, best));
  }
  Bytes(state, w.fileBytes);
}

void AllSizes(benchmark::internal::Benchmark* b) {
  b->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
}
void Medium(benchmark::internal::Benchmark* b) { b->Arg(kMedium)->Unit(benchmark::kMicrosecond); }

BENCHMARK(LoadFloorRead)->Apply(AllSizes);
BENCHMARK(LoadFloorAllocate)->Apply(AllSizes);
BENCHMARK(LoadOpenDatabase)->Apply(AllSizes);
BENCHMARK(LoadPeakMemory)->Apply(AllSizes)->Iterations(1);
BENCHMARK(SaveFloorWalkAndWrite)->Apply(AllSizes);
BENCHMARK(SaveBuildAndWrite)->Apply(AllSizes);
BENCHMARK(SaveDurable)->Apply(AllSizes);
BENCHMARK(MergeIntoCopyOfItself)->Apply(Medium);
BENCHMARK(MergeIntoEmpty)->Apply(Medium);
BENCHMARK(RemoveAppsWalk)->Apply(Medium);
BENCHMARK(RomInfoWalk)->Apply(Medium);
BENCHMARK(LatestVersionWalk)->Apply(Medium);

}  // namespace
}  // namespace cvcdb::bench

BENCHMARK_MAIN();
