/*
 * Converts between strings of code units and single lines of text that a person can edit.
 * ToEditable quotes only what ShowsRaw rejects, and FromEditable sends a line to Unquote only if
 * it begins with a quote. The two directions must agree on that first quote, or a string would
 * come back changed.
 */
#include "editable_text.h"

#include <algorithm>
#include <cstdio>

namespace cvcdb::tool {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A string that a text box shows as it stands: valid UTF-16 of which the
// tool's quoting escapes nothing but quotes and backslashes, and one that a
// reader cannot take for a quoted line or for a blank line, which is none.
bool ShowsRaw(const WideChar* text) {
  const std::optional<std::string> utf8 = ToUtf8(text);
  // The search for a non-space also finds nothing in an empty string, so front() is reached only
  // when there is a character.
  if (!utf8 || utf8->find_first_not_of(' ') == std::string::npos || utf8->front() == '"') {
    return false;
  }
  const auto escaped = static_cast<std::size_t>(std::count(utf8->begin(), utf8->end(), '"') +
                                                std::count(utf8->begin(), utf8->end(), '\\'));
  // Each quote or backslash grows by one byte when escaped: `a"b` goes from 3 to 4, as expected. A
  // line break grows from 1 to 6, so the sizes differ and the string gets quoted.
  return ToQuoted(text).size() == utf8->size() + escaped;
}

}  // namespace

std::string ToEditable(const WideChar* text) {
  if (ShowsRaw(text)) return *ToUtf8(text);
  return "\"" + ToQuoted(text) + "\"";
}

std::optional<WideString> Unquote(std::string_view quoted, std::string& why) {
  WideString out;
  std::size_t plain = 0;  // the start of the text since the last escape
  const auto flush = [&](std::size_t end) { out += FromUtf8(quoted.substr(plain, end - plain)); };
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == '"') {
      why = "a quote inside the quotes must be written \\\"";
      return std::nullopt;
    }
    if (quoted[i] != '\\') continue;
    flush(i);
    const char kind = i + 1 < quoted.size() ? quoted[i + 1] : '\0';
    if (kind == '"' || kind == '\\') {
      out += static_cast<WideChar>(kind);
      ++i;
    } else if (kind == 'u') {
      unsigned unit = 0;
      // The escape takes six characters from `i`, so a shorter rest is refused before any digit is
      // read.
      bool hex = i + 6 <= quoted.size();
      for (std::size_t k = i + 2; hex && k < i + 6; ++k) {
        hex = HexDigit(quoted[k]) >= 0;
        if (hex) unit = unit * 16 + static_cast<unsigned>(HexDigit(quoted[k]));
      }
      if (!hex) {
        why = "\\u is followed by four hex digits";
        return std::nullopt;
      }
      if (unit == 0) {
        why = "a string cannot hold U+0000";
        return std::nullopt;
      }
      out += static_cast<WideChar>(unit);
      // Moves to the last hex digit; the loop's own step then passes it.
      i += 5;
    } else {
      why = "a backslash inside the quotes begins \\\\, \\\" or \\uXXXX";
      return std::nullopt;
    }
    plain = i + 1;
  }
  flush(quoted.size());
  return out;
}

std::optional<WideString> FromEditable(std::string_view line, std::string& why) {
  if (line.find('\0') != std::string_view::npos) {
    why = "a string cannot hold U+0000";
    return std::nullopt;
  }
  for (std::size_t i = 0; i + 2 < line.size(); ++i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(line[k]); };
    // Bytes ED A0 80 give D000 | 20 << 6 | 0 = D800. This runs before decoding, because FromUtf8
    // would turn them into replacement characters and lose the unit.
    if (byte(i) == 0xED && byte(i + 1) >= 0xA0 && byte(i + 1) <= 0xBF && (byte(i + 2) & 0xC0) == 0x80) {
      const unsigned unit = 0xD000u | (byte(i + 1) & 0x3Fu) << 6 | (byte(i + 2) & 0x3Fu);
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X", unit);
      why = std::string("it holds a lone surrogate (U+") + hex +
            "), which a line holds only quoted: write the string in quotes with \\u" + hex +
            " where it stands";
      return std::nullopt;
    }
  }
  if (line.empty() || line.front() != '"') return FromUtf8(line);
  // A lone quote is both first and last character, hence the length test.
  if (line.size() < 2 || line.back() != '"') {
    why = "a line that begins with a quote is a quoted string and ends with one";
    return std::nullopt;
  }
  return Unquote(line.substr(1, line.size() - 2), why);
}

}  // namespace cvcdb::tool
