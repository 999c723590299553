// Wide strings of 16-bit code units, NUL-terminated, with fully defined
// behaviour for every input. They never use the host's wchar_t, which is 32
// bits on Linux.
#ifndef CVCDB_PLATFORM_WIDE_STRING_H
#define CVCDB_PLATFORM_WIDE_STRING_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "cvcdb.h"

// A wide string literal of the library's code-unit type.
#if defined(_WIN32)
#define CVCDB_WIDE(text) L##text
#else
#define CVCDB_WIDE(text) u##text
#endif

namespace cvcdb::platform {

// Length in code units, terminator not counted. Four units a step, each
// read only once the units before it have been found nonzero, so that no
// read goes past the terminator: about twice as fast as one unit a step.
inline std::size_t WideLength(const WideChar* text) {
  for (const WideChar* unit = text;; unit += 4) {
    if (unit[0] == 0) return static_cast<std::size_t>(unit - text);
    if (unit[1] == 0) return static_cast<std::size_t>(unit - text) + 1;
    if (unit[2] == 0) return static_cast<std::size_t>(unit - text) + 2;
    if (unit[3] == 0) return static_cast<std::size_t>(unit - text) + 3;
  }
}

// Copies `source` with its terminator; `destination` must have room.
void WideCopy(WideChar* destination, const WideChar* source);

// Exact, case-sensitive comparison of code units as unsigned values:
// negative, 0 or positive as a sorts before, equal to or after b.
int WideCompare(const WideChar* a, const WideChar* b);

// The first occurrence of `unit` in `text` (the terminator itself when unit
// is 0), or null.
const WideChar* WideFind(const WideChar* text, WideChar unit);

// Space, tab, line feed, vertical tab, form feed and carriage return.
bool IsWideSpace(WideChar unit);

// Leading-decimal conversion: skips leading white space, takes an optional
// sign and the decimal digits that follow, up to the first other code unit.
// No digits give 0. A value outside the signed 32-bit range saturates at
// INT32_MAX or INT32_MIN, however many digits follow.
std::int32_t WideToInt(const WideChar* text);

// One argument of WidePrint: a number for "%d" or a text for "%s".
struct PrintArg {
  PrintArg(std::int32_t value) : number(value) {}                 // NOLINT: implicit by design
  PrintArg(const WideChar* value) : text(value), isText(true) {}  // NOLINT
  std::int32_t number = 0;
  const WideChar* text = nullptr;
  bool isText = false;
};

// Formatted print into `buffer` of `capacity` code units. "%d" and "%s" each
// take the next argument and print it as what it holds (a number as a signed
// decimal, a text as itself, a null text as nothing); a conversion without an
// argument prints nothing. "%%" prints one "%", and any other "%" sequence is
// copied as it stands. The output is cut to capacity - 1 code units and
// always terminated when capacity > 0. Returns the code units written.
std::size_t WidePrint(WideChar* buffer, std::size_t capacity, const WideChar* format,
                      std::initializer_list<PrintArg> args);

// Formatted scan of `text` with "%d" conversions. A "%d" skips white space,
// then needs an optional sign and at least one digit, which it converts as
// WideToInt does (saturating). White space in the format matches any run of
// white space, none included; any other format code unit must match the text
// exactly. The scan stops at the first mismatch or when `outs` runs out, and
// returns the number of fields converted.
int WideScan(const WideChar* text, const WideChar* format, std::int32_t* const* outs,
             std::size_t outCount);

}  // namespace cvcdb::platform

#endif  // CVCDB_PLATFORM_WIDE_STRING_H
