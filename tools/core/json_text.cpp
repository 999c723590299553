#include "json_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "unicode.h"

namespace cvcdb::tool {
namespace {

std::string TooLargeText() {
  return "larger than the " + std::to_string(kLargestJsonText) + " bytes that a JSON text may hold";
}

// The text as the parser reads it, a byte at a time: from memory, or in
// pieces read as the parser comes to them. It knows where the last bytes
// that it passed lie, for messages, and refuses a NUL byte (which the parser
// would take for the end of the text) and a text larger than the largest.
class TextCursor {
 public:
  explicit TextCursor(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}
  explicit TextCursor(const ReadPiece& read) : read_(&read), piece_(kPieceBytes) {}

  bool AtEnd() { return at_ == end_ && !Refill(); }
  const char& Current() const { return *at_; }
  void Advance() {
    const char byte = *at_++;
    before_ = last_;
    last_ = next_;
    if (byte == '\n') {
      ++next_.line;
      next_.column = 1;
    } else {
      ++next_.column;
    }
    ++passed_;
    if (byte == '\0') throw InputError(Place(passed_ - 1) + ": a NUL byte, which JSON text cannot hold");
  }
  std::uint64_t Passed() const { return passed_; }

  // "line 2, column 7 (byte 15)" for the byte at `offset`: one of the last
  // two bytes passed, or the next (the parser looks at most one byte ahead
  // of what it reports).
  std::string Place(std::uint64_t offset) const {
    const Where& where = offset + 1 == passed_   ? last_
                         : offset + 2 == passed_ ? before_
                                                 : next_;
    return "line " + std::to_string(where.line) + ", column " + std::to_string(where.column) +
           " (byte " + std::to_string(offset) + ")";
  }

 private:
  static constexpr std::size_t kPieceBytes = std::size_t{1} << 16;
  struct Where {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
  };

  bool Refill() {
    if (read_ == nullptr) return false;
    const std::size_t got = (*read_)(piece_.data(), piece_.size());
    if (got == 0) {
      read_ = nullptr;
      return false;
    }
    if (passed_ + got > kLargestJsonText) throw InputError(TooLargeText());
    at_ = piece_.data();
    end_ = at_ + got;
    return true;
  }

  const char* at_ = nullptr;
  const char* end_ = nullptr;
  const ReadPiece* read_ = nullptr;  // null for text in memory, and once the pieces ended
  std::vector<char> piece_;
  std::uint64_t passed_ = 0;
  Where before_, last_, next_;  // of the last two bytes passed, and of the next
};

// The cursor as the parser's byte iterator; a default one is the end.
class CursorIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CursorIterator() = default;
  explicit CursorIterator(TextCursor* cursor) : cursor_(cursor) {}
  reference operator*() const { return cursor_->Current(); }
  CursorIterator& operator++() {
    cursor_->Advance();
    return *this;
  }
  CursorIterator operator++(int) {
    CursorIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CursorIterator& other) const { return AtEnd() == other.AtEnd(); }

 private:
  bool AtEnd() const { return cursor_ == nullptr || cursor_->AtEnd(); }
  TextCursor* cursor_ = nullptr;
};

// nlohmann's message without its code, its own place and what it last
// read: "syntax error while parsing value - invalid literal".
std::string Reason(const std::string& message) {
  std::string reason = message;
  if (reason.rfind("[json.exception.", 0) == 0) {
    const std::size_t end = reason.find("] ");
    if (end != std::string::npos) reason.erase(0, end + 2);
  }
  if (reason.rfind("parse error", 0) == 0) {
    const std::size_t colon = reason.find(": ");
    if (colon != std::string::npos) reason.erase(0, colon + 2);
  }
  // What it last read may be a whole string of the text: the place names it.
  const std::size_t read = reason.find("; last read: ");
  if (read != std::string::npos) {
    const std::size_t expected = reason.find("; expected ", read);
    reason.erase(read, expected == std::string::npos ? std::string::npos : expected - read);
  }
  return ShowName(reason);
}

// nlohmann's events, checked for what the reader must not take, handed on.
class CheckedEvents {
 public:
  CheckedEvents(TextCursor& cursor, JsonHandler& handler) : cursor_(cursor), handler_(handler) {}

  // Each returns true: a fault throws.
  bool null() {
    handler_.Null();
    return true;
  }
  bool boolean(bool value) {
    handler_.Boolean(value);
    return true;
  }
  bool number_integer(Json::number_integer_t value) {
    handler_.Integer(value);
    return true;
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    handler_.Unsigned(value);
    return true;
  }
  bool number_float(Json::number_float_t value, const std::string&) {
    handler_.Float(value);
    return true;
  }
  bool string(std::string& value) {
    handler_.String(value);
    return true;
  }
  bool binary(Json::binary_t&) { return Fail("binary values are not JSON"); }

  bool start_object(std::size_t) {
    Open();
    keys_.emplace_back();
    handler_.StartObject();
    return true;
  }
  bool key(std::string& key) {
    if (!keys_.back().insert(key).second) {
      return Fail("the key \"" + ToQuoted(FromUtf8(key).c_str()) +
                  "\" is given twice in one object");
    }
    handler_.Key(key);
    return true;
  }
  bool end_object() {
    keys_.pop_back();
    --depth_;
    handler_.EndObject();
    return true;
  }
  bool start_array(std::size_t) {
    Open();
    handler_.StartArray();
    return true;
  }
  bool end_array() {
    --depth_;
    handler_.EndArray();
    return true;
  }
  bool parse_error(std::size_t offset, const std::string&, const nlohmann::detail::exception& e) {
    // nlohmann counts the byte that it could not take as read.
    throw InputError(cursor_.Place(offset > 0 ? offset - 1 : 0) + ": " + Reason(e.what()));
  }

 private:

  [[noreturn]] bool Fail(const std::string& what) const {
    const std::uint64_t offset = cursor_.Passed();
    throw InputError(cursor_.Place(offset > 0 ? offset - 1 : 0) + ": " + what);
  }

  void Open() {
    if (depth_ >= kDeepestJson) {
      Fail("arrays and objects are nested deeper than " + std::to_string(kDeepestJson) + " levels");
    }
    ++depth_;
  }

  TextCursor& cursor_;
  JsonHandler& handler_;
  std::size_t depth_ = 0;                              // arrays and objects not yet closed
  std::vector<std::unordered_set<std::string>> keys_;  // the keys of each open object
};

void Read(TextCursor& cursor, JsonHandler& handler) {
  CheckedEvents events(cursor, handler);
  Json::sax_parse(CursorIterator(&cursor), CursorIterator(), &events);
}

// Builds the document as nlohmann's own reader does.
class Builder final : public JsonHandler {
 public:
  Json Take() { return std::move(root_); }

  void Null() override { Add(nullptr); }
  void Boolean(bool value) override { Add(value); }
  void Integer(std::int64_t value) override { Add(value); }
  void Unsigned(std::uint64_t value) override { Add(value); }
  void Float(double value) override { Add(value); }
  void String(std::string& value) override { Add(std::move(value)); }
  void StartObject() override { open_.push_back(Add(Json::object())); }
  void Key(std::string& key) override { key_ = std::move(key); }
  void EndObject() override { open_.pop_back(); }
  void StartArray() override { open_.push_back(Add(Json::array())); }
  void EndArray() override { open_.pop_back(); }

 private:
  // Adds `value` to the open array or object; returns where it lies.
  Json* Add(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    // The key is known to be new: append without the map's search.
    auto& members = static_cast<Json::object_t::Container&>(parent.get_ref<Json::object_t&>());
    members.emplace_back(std::move(key_), std::move(value));
    return &members.back().second;
  }

  Json root_;
  std::vector<Json*> open_;  // the arrays and objects not yet closed, innermost last
  std::string key_;          // the key of the value to come
};

void AppendEscape(std::string& out, std::uint32_t cp) {
  char escape[16];
  std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
  out += escape;
}

}  // namespace

void ReadJsonEvents(std::string_view text, JsonHandler& handler) {
  if (text.size() > kLargestJsonText) throw InputError(TooLargeText());
  TextCursor cursor(text);
  Read(cursor, handler);
}

void ReadJsonEvents(const ReadPiece& read, JsonHandler& handler) {
  TextCursor cursor(read);
  Read(cursor, handler);
}

void SendJsonEvents(const Json& json, JsonHandler& handler) {
  using Type = Json::value_t;
  switch (json.type()) {
    case Type::null:
      return handler.Null();
    case Type::boolean:
      return handler.Boolean(json.get<bool>());
    case Type::number_integer:
      return handler.Integer(json.get<std::int64_t>());
    case Type::number_unsigned:
      return handler.Unsigned(json.get<std::uint64_t>());
    case Type::number_float:
      return handler.Float(json.get<double>());
    case Type::string: {
      std::string text = json.get<std::string>();
      return handler.String(text);
    }
    case Type::array:
      handler.StartArray();
      for (const Json& item : json) SendJsonEvents(item, handler);
      return handler.EndArray();
    case Type::object:
      handler.StartObject();
      for (const auto& member : json.items()) {
        std::string key = member.key();
        handler.Key(key);
        SendJsonEvents(member.value(), handler);
      }
      return handler.EndObject();
    case Type::binary:
    case Type::discarded:
      break;
  }
  throw InputError("binary values are not JSON");
}

Json ReadJsonText(std::string_view text) {
  Builder builder;
  ReadJsonEvents(text, builder);
  return builder.Take();
}

std::string EscapeJsonText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i + length > text.size()) length = 1;  // nlohmann writes valid UTF-8; keep any other
    std::uint32_t cp = length == 1 ? lead : lead & (0xFFu >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (cp >= 0x7F && IsControl(cp)) {
      AppendEscape(out, cp);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string WriteJsonText(const Json& json, int indent) {
  std::string text = json.dump(indent);
  // Only DEL and bytes of multi-byte sequences can need escaping; most texts
  // hold none, and keep their one copy.
  const bool plain = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x7F; });
  return plain ? text : EscapeJsonText(text);
}

}  // namespace cvcdb::tool
