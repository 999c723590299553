// Counts the bytes that this program holds on the C heap, and their peak.
// Every malloc of the program goes through it (the benchmark binary is linked
// with --wrap for the malloc family), and operator new is routed to malloc.
#ifndef CVCDB_BENCH_MEMORY_METER_H
#define CVCDB_BENCH_MEMORY_METER_H

#include <cstddef>

namespace cvcdb::bench {

std::size_t LiveHeapBytes();
std::size_t PeakHeapBytes();
void ResetPeakHeapBytes();  // the peak becomes what is live now

}  // namespace cvcdb::bench

#endif  // CVCDB_BENCH_MEMORY_METER_H
