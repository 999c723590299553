// JSON text in and out. The reader is strict and bounded: one document and
// white space alone, no key twice in an object, no NUL byte, a nesting
// depth and a size that a database's JSON never comes near. It hands each
// value to a JsonHandler as it reads it, from text in memory or read in
// pieces, so that what it builds need not be a whole document. The writer
// escapes what no output shows as it stands (see IsControl) as \uXXXX, so
// that its text stays valid JSON that reads back to the same strings.
#ifndef CVCDB_TOOL_JSON_TEXT_H
#define CVCDB_TOOL_JSON_TEXT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tree_json.h"

namespace cvcdb::tool {

// The deepest nesting of arrays and objects that the reader takes; a
// database's JSON needs 6.
inline constexpr std::size_t kDeepestJson = 64;
// The longest JSON text that the reader takes (1 GiB).
inline constexpr std::uint64_t kLargestJsonText = std::uint64_t{1} << 30;

// What the reader finds, in the order of the text: each call may throw
// (an InputError that names a path in the document, say), which ends the
// read. A key is always followed by its value.
class JsonHandler {
 public:
  virtual ~JsonHandler() = default;
  virtual void Null() = 0;
  virtual void Boolean(bool value) = 0;
  // The reader hands a negative integer (or -0) as Integer, any other as
  // Unsigned; a document built in code holds its signed integers as Integer.
  virtual void Integer(std::int64_t value) = 0;
  virtual void Unsigned(std::uint64_t value) = 0;
  virtual void Float(double value) = 0;
  virtual void String(std::string& value) = 0;  // its UTF-8; may be moved from
  virtual void StartObject() = 0;
  virtual void Key(std::string& key) = 0;  // never twice in one object
  virtual void EndObject() = 0;
  virtual void StartArray() = 0;
  virtual void EndArray() = 0;
};

// Fills `buffer` with up to `size` bytes of the text that follows, and
// returns how many; 0 at its end.
using ReadPiece = std::function<std::size_t(char* buffer, std::size_t size)>;

// Reads one JSON document and hands its values to `handler` as they come.
// Throws InputError that names the place (line, column and byte offset) and
// what is wrong there. A fault that the handler finds ends the read where
// it lies, so the first fault of the text is the one told. Only the piece
// being read and the strings of one value at a time are held.
void ReadJsonEvents(std::string_view text, JsonHandler& handler);
void ReadJsonEvents(const ReadPiece& read, JsonHandler& handler);

// Hands the values of `json` to `handler`, in order, as the reader handed
// them over when it built `json`.
void SendJsonEvents(const Json& json, JsonHandler& handler);

// Reads one JSON document whole.
Json ReadJsonText(std::string_view text);

// `json` as text (indented by `indent` spaces, or on one line for -1), with
// every code point that IsControl names escaped.
std::string WriteJsonText(const Json& json, int indent = -1);

// Escapes, in JSON text that nlohmann wrote, the code points that IsControl
// names and nlohmann leaves as they stand (DEL, C1 controls, separators and
// bidirectional controls).
std::string EscapeJsonText(std::string_view text);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_JSON_TEXT_H
