// Databases of a realistic shape for the benchmarks: Configs named like
// 5.2.1059.0, tens of records each, one to four strings a list.
#ifndef CVCDB_BENCH_WORKLOAD_H
#define CVCDB_BENCH_WORKLOAD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cvcdb.h"

namespace cvcdb::bench {

// A tree whose image is about `imageBytes` long, from the library's heap.
Config* MakeDatabase(std::size_t imageBytes);

// The blocks a load of `configs` allocates, in order: each block's size, and
// for string blocks where the string lies in the image.
struct BlockPlan {
  std::size_t bytes;
  std::uint32_t textOffset;  // 0: not a string
  std::size_t textBytes;
};
std::vector<BlockPlan> PlanBlocks(const Config* configs);

// The indices of the planned blocks in the order in which FreeDatabase
// releases the tree that a load or a merge into an empty list builds from
// them: that tree holds the Configs the other way round, and each Config
// goes name first, then each record's strings (text before node) and the
// record, then the Config.
std::vector<std::size_t> TreeReleaseOrder(const Config* configs);

std::string WriteImageFile(const Config* configs, const std::string& name);

}  // namespace cvcdb::bench

#endif  // CVCDB_BENCH_WORKLOAD_H
