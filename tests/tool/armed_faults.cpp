// Linked into the test variant of the tool (cvcdb_faults) alone: arms the
// library's fault injection before main from the environment, so that a
// test can fail the nth allocation of a real run of the tool.
//   CVCDB_FAIL_ALLOCATION=N       the nth heap block of the library fails
//   CVCDB_FAIL_WORKING_MEMORY=N   the nth block of its working memory fails
//   CVCDB_FAULTS_FIRED=FILE       FILE receives, at exit, how many fired
#include <cstdio>
#include <cstdlib>

#include "cvcdb_testing.h"

namespace {

long long Number(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::atoll(text) : 0;
}

void ReportFired() {
  const char* file = std::getenv("CVCDB_FAULTS_FIRED");
  if (file == nullptr) return;
  if (std::FILE* out = std::fopen(file, "w")) {
    std::fprintf(out, "%lld\n", static_cast<long long>(CvcdbFaultsFired()));
    std::fclose(out);
  }
}

const bool armed = [] {
  if (const long long nth = Number("CVCDB_FAIL_ALLOCATION"); nth > 0) CvcdbFailAllocation(nth, 0);
  if (const long long nth = Number("CVCDB_FAIL_WORKING_MEMORY"); nth > 0) {
    CvcdbFailWorkingMemory(nth, 0);
  }
  std::atexit(&ReportFired);
  return true;
}();

}  // namespace
