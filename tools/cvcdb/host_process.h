// The process's side of the host: its arguments as the tool holds host
// names (see host_files.h), and its standard streams as bytes. One interface,
// for POSIX (host_process.cpp) and Win32 (host_process_win32.cpp).
#ifndef CVCDB_TOOL_HOST_PROCESS_H
#define CVCDB_TOOL_HOST_PROCESS_H

#include <string>
#include <vector>

namespace cvcdb::tool {

// The arguments that the process was started with, program name first.
std::vector<std::string> HostArguments(int argc, char** argv);

// Standard input and output carry bytes as they stand (no line-end
// translation), and text output is UTF-8.
void PrepareStandardStreams();

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_HOST_PROCESS_H
