/*
 * Turns typed text into 32-bit numbers and refuses what is not wholly digits after an optional
 * prefix or sign. ReadIdentifier and ReadMajor strip that prefix or sign, pick base and limit, and
 * leave the sum to ReadDigits; ParseIdentifier and ParseMajor turn their faults into an InputError
 * that quotes the text through Echo.
 */
#include "numbers.h"

#include <string>

#include "input_error.h"
#include "unicode.h"

namespace cvcdb::tool {
namespace {

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits alone, up to `limit`.
NumberFault ReadDigits(std::string_view digits, bool hex, std::uint64_t limit,
                       std::uint64_t& value) {
  if (digits.empty()) return NumberFault::kNotANumber;
  value = 0;
  // The loop goes on past the limit, so a bad character further along still decides the fault:
  // 99999999999x is not a number, rather than too large.
  bool tooLarge = false;
  for (const char c : digits) {
    const int digit = DigitValue(c, hex);
    if (digit < 0) return NumberFault::kNotANumber;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (value > limit) {
      tooLarge = true;
      value = limit;  // keeps the sum from wrapping; the text is refused anyway
    }
  }
  return tooLarge ? NumberFault::kTooLarge : NumberFault::kNone;
}

}  // namespace

NumberFault ReadIdentifier(std::string_view text, std::uint32_t& value) {
  // A bare 0x is too short for the prefix, so it is read as decimal and refused at its x. A
  // leading zero changes nothing: 010 is ten.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::uint64_t read = 0;
  const NumberFault fault = ReadDigits(hex ? text.substr(2) : text, hex, 0xFFFFFFFFu, read);
  value = static_cast<std::uint32_t>(read);
  return fault;
}

NumberFault ReadMajor(std::string_view text, std::int32_t& value) {
  const bool negative = !text.empty() && text[0] == '-';
  const bool sign = negative || (!text.empty() && text[0] == '+');
  std::uint64_t read = 0;
  // The negative side reaches one further: -2147483648 is taken, 2147483648 is too large.
  const std::uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  const NumberFault fault = ReadDigits(text.substr(sign ? 1 : 0), false, limit, read);
  // Negated in 64 bits, because 2147483648 itself has no int32_t to negate.
  value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(read))
                   : static_cast<std::int32_t>(read);
  return fault;
}

std::string Echo(std::string_view text) {
  constexpr std::size_t kLongest = 40;
  if (text.size() <= kLongest) return "\"" + ShowName(text) + "\"";
  // Steps back while the first byte left out is a UTF-8 continuation byte, so no character is
  // split: one that fills bytes 39 to 41 moves the cut from 40 to 39.
  std::size_t cut = kLongest;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + ShowName(text.substr(0, cut)) + "...\" (" + std::to_string(text.size()) +
         " bytes)";
}

std::uint32_t ParseIdentifier(std::string_view text, const char* what) {
  std::uint32_t value = 0;
  const NumberFault fault = ReadIdentifier(text, value);
  const std::string shown = std::string(what) + " " + Echo(text);
  if (fault == NumberFault::kNotANumber) {
    throw InputError(shown + " is not a decimal or 0x hex number");
  }
  if (fault == NumberFault::kTooLarge) throw InputError(shown + " does not fit 32 bits");
  return value;
}

std::int32_t ParseMajor(std::string_view text) {
  std::int32_t value = 0;
  const NumberFault fault = ReadMajor(text, value);
  const std::string shown = "major version " + Echo(text);
  if (fault == NumberFault::kNotANumber) throw InputError(shown + " is not a decimal number");
  if (fault == NumberFault::kTooLarge) throw InputError(shown + " does not fit 32 bits");
  return value;
}

}  // namespace cvcdb::tool
