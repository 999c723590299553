#include "peak_memory.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "floors.h"
#include "shipped_library.h"
#include "workload.h"

extern char** environ;

namespace cvcdb::bench {
namespace {

constexpr const char* kFlag = "--peak-resident";

// A field of /proc/self/status in kB: VmRSS, resident now; VmHWM, the
// resident peak of this process image. getrusage's ru_maxrss is no use in a
// spawned child: it starts at the parent's peak.
std::uint64_t StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
  }
  std::abort();
}

std::vector<BlockPlan> ReadPlan(const std::string& planFile) {
  std::ifstream in(planFile, std::ios::binary);
  std::vector<BlockPlan> plan;
  BlockPlan block;
  while (in.read(reinterpret_cast<char*>(&block), sizeof block)) plan.push_back(block);
  return plan;
}

std::uint64_t floorHeld = 0;  // resident before the floor's blocks, once its plan is read

}  // namespace

std::uint64_t PeakResidentBytes(const std::string& mode, const Measured& file,
                                const Measured& warmUp) {
  int ends[2];
  if (::pipe(ends) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  std::vector<std::string> args{"/proc/self/exe", kFlag,        mode,       file.image,
                                file.plan,        warmUp.image, warmUp.plan};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0) {
    std::abort();
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  char text[64] = {0};
  const ssize_t got = ::read(ends[0], text, sizeof text - 1);
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return std::strtoull(text, nullptr, 10);
}

// Runs `mode` once on the image, and leaves what it built in place.
void RunOnce(const std::string& mode, const std::string& image, const std::string& planFile) {
  if (mode == "load") {
    const std::u16string path(image.begin(), image.end());
    if (Shipped().OpenDatabase(reinterpret_cast<const WideChar*>(path.c_str())) == nullptr) {
      std::abort();
    }
    return;
  }
  const std::vector<BlockPlan> plan = ReadPlan(planFile);
  std::vector<void*> blocks(plan.size(), nullptr);
  // The plan and the block list are resident before the blocks are made;
  // only the blocks and the file buffer count.
  const std::uint64_t held = StatusKilobytes("VmRSS");
  std::size_t size = 0;
  std::uint8_t* buffer = ReadFloor(image, size);
  AllocateFloor(plan, buffer, blocks);
  std::free(buffer);
  floorHeld = held;
}

bool RunPeakChild(int argc, char** argv) {
  if (argc != 7 || std::strcmp(argv[1], kFlag) != 0) return false;
  const std::string mode = argv[2];
  // A small run first, so that the library's code and the allocator are
  // resident before the peak is reset to what is resident now.
  RunOnce(mode, argv[5], argv[6]);
  std::ofstream("/proc/self/clear_refs") << "5";
  floorHeld = 0;
  const std::uint64_t before = StatusKilobytes("VmRSS");
  RunOnce(mode, argv[3], argv[4]);
  const std::uint64_t base = floorHeld != 0 ? floorHeld : before;
  std::printf("%llu\n", static_cast<unsigned long long>((StatusKilobytes("VmHWM") - base) * 1024));
  return true;
}

std::uint64_t ProgramPeakBytes(const std::string& program, const std::vector<std::string>& args,
                               const std::string& input, int& code) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    const int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    const int null = ::open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0) ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) std::abort();  // at exec
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
  std::uint64_t peak = 0;
  int deliver = 0;
  for (;;) {
    ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    if (::waitpid(child, &status, 0) != child) std::abort();
    if (!WIFSTOPPED(status)) break;
    deliver = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::ifstream proc("/proc/" + std::to_string(child) + "/status");
      for (std::string line; std::getline(proc, line);) {
        if (line.rfind("VmHWM:", 0) == 0) peak = std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
      }
    } else if (WSTOPSIG(status) != SIGTRAP) {
      deliver = WSTOPSIG(status);
    }
  }
  if (!WIFEXITED(status) || peak == 0) std::abort();
  code = WEXITSTATUS(status);
  return peak;
}

}  // namespace cvcdb::bench
