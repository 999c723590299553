#include "host_process.h"

namespace cvcdb::tool {

std::vector<std::string> HostArguments(int argc, char** argv) { return {argv, argv + argc}; }

void PrepareStandardStreams() {}  // POSIX streams carry bytes already

}  // namespace cvcdb::tool
