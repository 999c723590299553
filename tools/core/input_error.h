// A fault in what the tool or the page was given (a JSON text, an
// identifier), with the place where it lies.
#ifndef CVCDB_TOOL_INPUT_ERROR_H
#define CVCDB_TOOL_INPUT_ERROR_H

#include <stdexcept>

namespace cvcdb::tool {

class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_INPUT_ERROR_H
