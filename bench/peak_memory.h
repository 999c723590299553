// Peak resident memory of one load, measured in a child process of its own
// (its VmHWM, reset after a warm-up), so that nothing else of the benchmark
// counts and no meter sits on the allocations.
#ifndef CVCDB_BENCH_PEAK_MEMORY_H
#define CVCDB_BENCH_PEAK_MEMORY_H

#include <cstdint>
#include <string>
#include <vector>

namespace cvcdb::bench {

// An image file and the file of its block plan.
struct Measured {
  std::string image;
  std::string plan;
};

// What a child adds to its resident peak for `mode` on `file`, in bytes:
// "load" is OpenDatabase of the shipped library; "floor" reads the file into
// one buffer and allocates the blocks of its plan with the strings copied.
// The child first does the same on `warmUp`, a small image.
std::uint64_t PeakResidentBytes(const std::string& mode, const Measured& file,
                                const Measured& warmUp);

// The child's side: true when the arguments ask for a measurement, which it
// then prints and the caller exits.
bool RunPeakChild(int argc, char** argv);

// The resident peak of the program `program` run with `args`, in bytes: its
// VmHWM, read as it stops at its exit under ptrace (wait4's peak would count
// the pages that the child had before it ran the program). Standard input
// comes from `input`, standard output and error go to /dev/null; `code`
// receives the exit code. Aborts when the child cannot be traced.
std::uint64_t ProgramPeakBytes(const std::string& program, const std::vector<std::string>& args,
                               const std::string& input, int& code);

}  // namespace cvcdb::bench

#endif  // CVCDB_BENCH_PEAK_MEMORY_H
