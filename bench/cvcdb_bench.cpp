// Load, save, merge and the queries of the shipped shared library, each
// against its floor measured in the same run: every result is read as a
// ratio to the work that cannot be avoided. Where a step must be left out
// of an operation (releasing what a load built, removing the previous
// output), each iteration times itself and the step runs outside its clock.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "floors.h"
#include "peak_memory.h"
#include "platform/device_services.h"
#include "shipped_library.h"
#include "store/image_writer.h"
#include "workload.h"

namespace cvcdb::bench {
namespace {

constexpr std::size_t kSmall = 4 << 10;
constexpr std::size_t kMedium = 1 << 20;
constexpr std::size_t kBetween = 16 << 20;
constexpr std::size_t kLarge = 64 << 20;

struct Workload {
  Config* tree = nullptr;
  std::string file;
  std::u16string path;  // the file as the library takes it
  std::size_t fileBytes = 0;
  std::vector<BlockPlan> plan;
  std::vector<std::size_t> releaseOrder;  // the plan's blocks as FreeDatabase releases them
  std::string planFile;    // the plan, for the peak-memory child
  std::string deviceRoot;  // a device root whose database is `file`
};

const WideChar* Wide(const std::u16string& text) {
  return reinterpret_cast<const WideChar*>(text.c_str());
}

const Workload& Get(std::size_t imageBytes) {
  static std::map<std::size_t, Workload> cache;
  Workload& w = cache[imageBytes];
  if (w.tree != nullptr) return w;
  namespace fs = std::filesystem;
  const std::string stem =
      "cvcdb-bench-" + std::to_string(::getpid()) + "-" + std::to_string(imageBytes);
  w.tree = MakeDatabase(imageBytes);
  w.file = WriteImageFile(w.tree, stem + ".cvc");
  w.path.assign(w.file.begin(), w.file.end());
  w.fileBytes = fs::file_size(w.file);
  w.plan = PlanBlocks(w.tree);
  w.releaseOrder = TreeReleaseOrder(w.tree);
  w.planFile = w.file + ".plan";
  std::ofstream(w.planFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(w.plan.data()),
             static_cast<std::streamsize>(w.plan.size() * sizeof(BlockPlan)));
  w.deviceRoot = (fs::temp_directory_path() / (stem + "-device")).string();
  fs::create_directories(w.deviceRoot + "/windows");
  fs::create_symlink(w.file, w.deviceRoot + "/windows/zrapps1.cvc");
  return w;
}

void RemoveWorkloads() {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("cvcdb-bench-" + std::to_string(::getpid()) + "-", 0) == 0) {
      fs::remove_all(entry.path());
    }
  }
}

void Bytes(benchmark::State& state, const Workload& w) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(w.fileBytes));
  state.counters["image_bytes"] = static_cast<double>(w.fileBytes);
}

// Times `timed` alone in each iteration, with `before` and `after` outside
// the clock (the benchmark uses manual time).
template <class Before, class Timed, class After>
void Clocked(benchmark::State& state, Before before, Timed timed, After after) {
  for (auto _ : state) {
    before();
    const auto start = std::chrono::steady_clock::now();
    timed();
    const auto end = std::chrono::steady_clock::now();
    after();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

const auto kNothing = [] {};

// The save floors' walk: every string copied into its slot of one new
// buffer of the image's size (the caller frees it).
std::uint8_t* WalkedFloorImage(const Workload& w) {
  auto* buffer = static_cast<std::uint8_t*>(std::malloc(w.fileBytes));
  WalkCopyFloor(w.tree, buffer);
  return buffer;
}

// --- Load ---------------------------------------------------------------

void LoadFloorRead(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  std::uint8_t* image = nullptr;
  std::size_t size = 0;
  Clocked(
      state, kNothing, [&] { image = ReadFloor(w.file, size); }, [&] { std::free(image); });
  Bytes(state, w);
}

// How a floor's blocks go: in the order of their allocation, or as
// FreeDatabase releases the tree that the operation builds, so that the next
// iteration starts from the heap that a program repeating the operation and
// FreeDatabase leaves. The second shows how much of an operation's time that
// heap accounts for; the targets stay against the first.
enum class Release { kAllocationOrder, kAsTree };

void ReleaseFloor(const Workload& w, std::vector<void*>& blocks, Release release) {
  if (release == Release::kAsTree) {
    FreeFloorInOrder(blocks, w.releaseOrder);
  } else {
    FreeFloor(blocks);
  }
}

// (b): the read, the same blocks as a load in the same order with the
// strings copied, and the file buffer released; the blocks are released
// inside the clock (a load and its release) or outside it.
void LoadFloor(benchmark::State& state, Release release, bool releaseTimed) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  std::vector<void*> blocks(w.plan.size());
  const auto load = [&] {
    std::size_t size = 0;
    std::uint8_t* image = ReadFloor(w.file, size);
    AllocateFloor(w.plan, image, blocks);
    std::free(image);
  };
  if (releaseTimed) {
    Clocked(
        state, kNothing,
        [&] {
          load();
          ReleaseFloor(w, blocks, release);
        },
        kNothing);
  } else {
    Clocked(state, kNothing, load, [&] { ReleaseFloor(w, blocks, release); });
  }
  Bytes(state, w);
}

void LoadFloorAllocate(benchmark::State& state) {
  LoadFloor(state, Release::kAllocationOrder, false);
}
void LoadFloorAllocateTreeReleased(benchmark::State& state) {
  LoadFloor(state, Release::kAsTree, false);
}
void LoadFloorAllocateAndFree(benchmark::State& state) {
  LoadFloor(state, Release::kAllocationOrder, true);
}
void LoadFloorAllocateAndFreeTreeReleased(benchmark::State& state) {
  LoadFloor(state, Release::kAsTree, true);
}

void LoadOpenDatabase(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  const ShippedLibrary& lib = Shipped();
  Config* loaded = nullptr;
  Clocked(
      state, kNothing, [&] { loaded = lib.OpenDatabase(Wide(w.path)); },
      [&] {
        if (loaded == nullptr) std::abort();
        lib.FreeDatabase(loaded);
      });
  Bytes(state, w);
}

void LoadOpenAndFreeDatabase(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  const ShippedLibrary& lib = Shipped();
  Clocked(
      state, kNothing,
      [&] {
        Config* loaded = lib.OpenDatabase(Wide(w.path));
        if (loaded == nullptr) std::abort();
        lib.FreeDatabase(loaded);
      },
      kNothing);
  Bytes(state, w);
}

void FreeFloorBlocks(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  std::vector<void*> blocks(w.plan.size());
  std::size_t size = 0;
  std::uint8_t* image = ReadFloor(w.file, size);
  Clocked(
      state, [&] { AllocateFloor(w.plan, image, blocks); }, [&] { FreeFloor(blocks); }, kNothing);
  std::free(image);
  Bytes(state, w);
}

// The same blocks returned in the order in which FreeDatabase returns a
// loaded tree's (head first, each Config's name, its records, the Config).
void FreeFloorBlocksInReleaseOrder(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  std::vector<void*> blocks(w.plan.size());
  std::size_t size = 0;
  std::uint8_t* image = ReadFloor(w.file, size);
  Clocked(
      state, [&] { AllocateFloor(w.plan, image, blocks); },
      [&] { FreeFloorInOrder(blocks, w.releaseOrder); }, kNothing);
  std::free(image);
  Bytes(state, w);
}

void FreeDatabaseTree(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  const ShippedLibrary& lib = Shipped();
  Config* loaded = nullptr;
  Clocked(
      state, [&] { loaded = lib.OpenDatabase(Wide(w.path)); }, [&] { lib.FreeDatabase(loaded); },
      kNothing);
  Bytes(state, w);
}

// Peak resident memory of a load and of its floor, each in a child of its
// own; the median of several children, alternating, since the resident size
// of a process varies by some pages from run to run.
void LoadPeakMemory(benchmark::State& state) {
  constexpr int kChildren = 7;
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  const Workload& small = Get(kSmall);
  const Measured image{w.file, w.planFile}, warmUp{small.file, small.planFile};
  std::vector<std::uint64_t> loads, floors;
  for (auto _ : state) {
    for (int i = 0; i < kChildren; ++i) {
      floors.push_back(PeakResidentBytes("floor", image, warmUp));
      loads.push_back(PeakResidentBytes("load", image, warmUp));
    }
  }
  const auto median = [](std::vector<std::uint64_t>& values) {
    std::sort(values.begin(), values.end());
    return static_cast<double>(values[values.size() / 2]);
  };
  const double file = static_cast<double>(w.fileBytes);
  state.counters["load_peak_per_file_byte"] = median(loads) / file;
  state.counters["floor_peak_per_file_byte"] = median(floors) / file;
  Bytes(state, w);
}

#if defined(CVCDB_TOOL_PATH)
// Peak resident memory of each command of the tool, as counters per byte of
// what it reads: the workload's image (two for diff and merge), and for the
// import the export of that image (the counter "import_peak_per_image_byte"
// holds the import against the image it builds). The median of three runs.
void ToolPeakMemory(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  namespace fs = std::filesystem;
  const std::string tool = CVCDB_TOOL_PATH;
  const std::string json = w.file + ".json", refused = w.file + ".refused.json";
  const std::string changed = w.file + ".changed", into = w.file + ".into";
  int code = 0;
  if (std::system((tool + " export " + w.file + " > " + json).c_str()) != 0) std::abort();
  {
    // The export refused at its very end: a key that no database has.
    std::ifstream in(json, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text.insert(text.rfind('}'), ", \"extra\": 1");
    std::ofstream(refused, std::ios::binary) << text;
  }
  fs::copy_file(w.file, changed, fs::copy_options::overwrite_existing);
  ProgramPeakBytes(tool, {"convert", "0x1", "0x7FFFFFFF", changed}, "", code);
  const double image = static_cast<double>(w.fileBytes);
  const double text = static_cast<double>(fs::file_size(json));
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;  // standard input
    double reads;       // bytes
  } kRows[] = {
      {"show", {"show", w.file}, "", image},
      {"show_stdin", {"show", "-"}, w.file, image},
      {"export", {"export", w.file}, "", image},
      {"inspect", {"inspect", w.file}, "", image},
      {"diff", {"diff", w.file, changed}, "", 2 * image},
      {"diff_json", {"diff", "--json", w.file, changed}, "", 2 * image},
      {"merge", {"merge", changed, "--into", into}, "", 2 * image},
      {"import", {"import", json, "-o", w.file + ".imported"}, "", text},
      {"import_stdout", {"import", json, "-o", "-"}, "", text},
      {"import_stdin_pipe", {"import", "-", "-o", w.file + ".piped"}, json, text},
      {"import_refused", {"import", refused, "-o", w.file + ".refused"}, "", text},
  };
  for (auto _ : state) {
    for (const auto& row : kRows) {
      std::vector<std::uint64_t> peaks;
      for (int i = 0; i < 3; ++i) {
        if (row.args[0] == "merge") fs::copy_file(w.file, into, fs::copy_options::overwrite_existing);
        peaks.push_back(ProgramPeakBytes(tool, row.args, row.input, code));
      }
      std::sort(peaks.begin(), peaks.end());
      const auto peak = static_cast<double>(peaks[1]);
      state.counters[std::string(row.name) + "_peak_per_input_byte"] = peak / row.reads;
      if (std::string(row.name) == "import") state.counters["import_peak_per_image_byte"] = peak / image;
    }
  }
  state.counters["json_bytes"] = text;
  for (const std::string& file : {json, refused, changed, into}) fs::remove(file);
  Bytes(state, w);
}
#endif

// --- Save ---------------------------------------------------------------

// One walk copying every string into a malloc'd image buffer, and one fwrite
// of it to a new file; the previous output is removed outside the clock.
void SaveFloorWalkAndWrite(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  const std::string out = w.file + ".floor";
  Clocked(
      state, [&] { std::filesystem::remove(out); },
      [&] {
        std::uint8_t* buffer = WalkedFloorImage(w);
        WriteFloor(out, buffer, w.fileBytes);
        std::free(buffer);
      },
      kNothing);
  std::filesystem::remove(out);
  Bytes(state, w);
}

// The save's own image build, then the same fwrite: measure, lay out. This
// is the one step without an exported function, so it runs the library's
// objects linked into the benchmark.
void SaveBuildAndWrite(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  const std::string out = w.file + ".built";
  Clocked(
      state, [&] { std::filesystem::remove(out); },
      [&] {
        ImageLayout layout;
        layout.Measure(w.tree);
        const auto size = static_cast<std::size_t>(layout.Size());
        auto* buffer = static_cast<std::uint8_t*>(platform::HeapAllocate(size));
        layout.LayOut(w.tree, std::span<std::uint8_t>(buffer, size));
        WriteFloor(out, buffer, size);
        platform::HeapRelease(buffer);
      },
      kNothing);
  std::filesystem::remove(out);
  Bytes(state, w);
}

// The image build alone, against the walk that copies the strings alone:
// what the build adds to the save, without the write.
void SaveFloorWalk(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  Clocked(
      state, kNothing,
      [&] {
        std::uint8_t* buffer = WalkedFloorImage(w);
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
      },
      kNothing);
  Bytes(state, w);
}

void SaveBuild(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  Clocked(
      state, kNothing,
      [&] {
        ImageLayout layout;
        layout.Measure(w.tree);
        const auto size = static_cast<std::size_t>(layout.Size());
        auto* buffer = static_cast<std::uint8_t*>(platform::HeapAllocate(size));
        layout.LayOut(w.tree, std::span<std::uint8_t>(buffer, size));
        benchmark::DoNotOptimize(buffer);
        platform::HeapRelease(buffer);
      },
      kNothing);
  Bytes(state, w);
}

// The durable floor: the walk and copy, then a fresh file written, fsync'd
// and renamed over the old one, and the folder fsync'd.
void SaveFloorDurable(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  const std::string out = w.file + ".durable";
  Clocked(
      state, kNothing,
      [&] {
        std::uint8_t* buffer = WalkedFloorImage(w);
        DurableWriteFloor(out, buffer, w.fileBytes);
        std::free(buffer);
      },
      kNothing);
  std::filesystem::remove(out);
  Bytes(state, w);
}

void SaveDatabaseDurable(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  const ShippedLibrary& lib = Shipped();
  const std::string out = w.file + ".saved";
  const std::u16string path(out.begin(), out.end());
  Clocked(
      state, kNothing,
      [&] {
        if (lib.SaveDatabase(Wide(path), w.tree) != 1) std::abort();
      },
      kNothing);
  std::filesystem::remove(out);
  Bytes(state, w);
}

// --- Merge, removal, queries --------------------------------------------

// A plain deep copy, its blocks released outside the clock.
void MergeFloor(benchmark::State& state, Release release) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  std::vector<void*> blocks;
  blocks.reserve(w.plan.size());
  Clocked(
      state, kNothing, [&] { DeepCopyFloor(w.tree, blocks); },
      [&] { ReleaseFloor(w, blocks, release); });
  Bytes(state, w);
}

void MergeFloorDeepCopy(benchmark::State& state) { MergeFloor(state, Release::kAllocationOrder); }
void MergeFloorDeepCopyTreeReleased(benchmark::State& state) {
  MergeFloor(state, Release::kAsTree);
}

void MergeIntoEmpty(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  const ShippedLibrary& lib = Shipped();
  Config* target = nullptr;
  Clocked(
      state, [&] { target = nullptr; }, [&] { lib.MergeDatabase(&target, w.tree); },
      [&] { lib.FreeDatabase(target); });
  Bytes(state, w);
}

void MergeIntoCopyOfItself(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  const ShippedLibrary& lib = Shipped();
  Config* target = nullptr;
  Clocked(
      state, [&] { target = lib.OpenDatabase(Wide(w.path)); },
      [&] { lib.MergeDatabase(&target, w.tree); }, [&] { lib.FreeDatabase(target); });
  Bytes(state, w);
}

void RemoveAppsFromLoaded(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  const ShippedLibrary& lib = Shipped();
  Config* target = nullptr;
  Clocked(
      state, [&] { target = lib.OpenDatabase(Wide(w.path)); },
      [&] { lib.RemoveApps(&target, 0x10, 5); }, [&] { lib.FreeDatabase(target); });
  Bytes(state, w);
}

// GetLatestVersionStr as callers call it: it loads the device database.
void QueryLatestVersionStr(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  const ShippedLibrary& lib = Shipped();
  lib.CvcdbSetDeviceRoot(w.deviceRoot.c_str());
  WideChar version[CVCDB_VERSION_TEXT_UNITS], suite[CVCDB_VERSION_TEXT_UNITS];
  Clocked(
      state, kNothing,
      [&] {
        if (lib.GetLatestVersionStr(0x10, version, suite) != 1) std::abort();
      },
      kNothing);
  Bytes(state, w);
}

void QueryROMInfo(benchmark::State& state) {
  const Workload& w = Get(static_cast<std::size_t>(state.range(0)));
  const ShippedLibrary& lib = Shipped();
  WideChar rom[256], version[64];
  Clocked(
      state, kNothing,
      [&] { benchmark::DoNotOptimize(lib.GetROMInfo(w.tree, 0x10, rom, version)); }, kNothing);
  Bytes(state, w);
}

void AllSizes(benchmark::internal::Benchmark* b) {
  b->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)->Unit(benchmark::kMicrosecond)->UseManualTime();
}
void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(kMedium)->Arg(kLarge)->Unit(benchmark::kMicrosecond)->UseManualTime();
}
// The merge at three sizes, so that its growth per byte shows.
void MergeSizes(benchmark::internal::Benchmark* b) {
  b->Arg(kMedium)->Arg(kBetween)->Arg(kLarge)->Unit(benchmark::kMicrosecond)->UseManualTime();
}
void Medium(benchmark::internal::Benchmark* b) {
  b->Arg(kMedium)->Unit(benchmark::kMicrosecond)->UseManualTime();
}

BENCHMARK(LoadFloorRead)->Apply(AllSizes);
BENCHMARK(LoadFloorAllocate)->Apply(AllSizes);
BENCHMARK(LoadFloorAllocateTreeReleased)->Apply(Sizes);
BENCHMARK(LoadOpenDatabase)->Apply(AllSizes);
BENCHMARK(LoadFloorAllocateAndFree)->Apply(AllSizes);
BENCHMARK(LoadFloorAllocateAndFreeTreeReleased)->Apply(Sizes);
BENCHMARK(LoadOpenAndFreeDatabase)->Apply(AllSizes);
BENCHMARK(FreeFloorBlocks)->Apply(Sizes);
BENCHMARK(FreeFloorBlocksInReleaseOrder)->Apply(Sizes);
BENCHMARK(FreeDatabaseTree)->Apply(Sizes);
BENCHMARK(LoadPeakMemory)->Arg(kMedium)->Arg(kLarge)->Iterations(1);
#if defined(CVCDB_TOOL_PATH)
BENCHMARK(ToolPeakMemory)->Arg(kMedium)->Arg(kLarge)->Iterations(1);
#endif
BENCHMARK(SaveFloorWalkAndWrite)->Apply(AllSizes);
BENCHMARK(SaveBuildAndWrite)->Apply(AllSizes);
BENCHMARK(SaveFloorWalk)->Apply(Sizes);
BENCHMARK(SaveBuild)->Apply(Sizes);
BENCHMARK(SaveFloorDurable)->Apply(AllSizes);
BENCHMARK(SaveDatabaseDurable)->Apply(AllSizes);
BENCHMARK(MergeFloorDeepCopy)->Apply(MergeSizes);
BENCHMARK(MergeFloorDeepCopyTreeReleased)->Apply(MergeSizes);
BENCHMARK(MergeIntoEmpty)->Apply(MergeSizes);
BENCHMARK(MergeIntoCopyOfItself)->Apply(MergeSizes);
BENCHMARK(RemoveAppsFromLoaded)->Apply(Medium);
BENCHMARK(QueryLatestVersionStr)->Apply(Medium);
BENCHMARK(QueryROMInfo)->Apply(Medium);

}  // namespace
}  // namespace cvcdb::bench

int main(int argc, char** argv) {
  if (cvcdb::bench::RunPeakChild(argc, argv)) return 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  cvcdb::bench::RemoveWorkloads();
  return 0;
}
