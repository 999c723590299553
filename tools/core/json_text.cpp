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

// A byte iterator that tells the reader how far the parser has read, so
// that a fault found in an event can name its place.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char** seen) : at_(at), seen_(seen) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    if (seen_ != nullptr) *seen_ = at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** seen_;
};

// "line 2, column 7 (byte 15)" for the byte at `offset`.
std::string Place(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte " +
         std::to_string(offset) + ")";
}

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

// Builds the document as nlohmann's own reader does, and refuses what the
// reader must not take.
class Builder {
 public:
  Builder(std::string_view text, const char** seen) : text_(text), seen_(seen) {}

  Json Take() { return std::move(root_); }

  bool null() { return Put(nullptr); }
  bool boolean(bool value) { return Put(value); }
  bool number_integer(Json::number_integer_t value) { return Put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return Put(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return Put(value); }
  bool string(std::string& value) { return Put(std::move(value)); }
  bool binary(Json::binary_t&) { return Fail("binary values are not JSON"); }

  bool start_object(std::size_t) {
    Open(Json::object());
    keys_.emplace_back();
    return true;
  }
  bool key(std::string& key) {
    if (!keys_.back().insert(key).second) {
      return Fail("the key \"" + ToQuoted(FromUtf8(key).c_str()) +
                  "\" is given twice in one object");
    }
    key_ = std::move(key);
    return true;
  }
  bool end_object() {
    keys_.pop_back();
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    Open(Json::array());
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t offset, const std::string&, const nlohmann::detail::exception& e) {
    // nlohmann counts the byte that it could not take as read.
    throw InputError(Place(text_, offset > 0 ? offset - 1 : 0) + ": " + Reason(e.what()));
  }

 private:
  [[noreturn]] bool Fail(const std::string& what) const {
    const std::size_t offset = static_cast<std::size_t>(*seen_ - text_.data());
    throw InputError(Place(text_, offset > 0 ? offset - 1 : 0) + ": " + what);
  }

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

  bool Put(Json&& value) {
    Add(std::move(value));
    return true;
  }

  void Open(Json&& container) {
    if (open_.size() >= kDeepestJson) {
      Fail("arrays and objects are nested deeper than " + std::to_string(kDeepestJson) + " levels");
    }
    open_.push_back(Add(std::move(container)));
  }

  std::string_view text_;
  const char** seen_;
  Json root_;
  std::vector<Json*> open_;  // the arrays and objects not yet closed, innermost last
  std::vector<std::unordered_set<std::string>> keys_;  // the keys of each open object
  std::string key_;                                    // the key of the value to come
};

void AppendEscape(std::string& out, std::uint32_t cp) {
  char escape[16];
  std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
  out += escape;
}

}  // namespace

Json ReadJsonText(std::string_view text) {
  if (text.size() > kLargestJsonText) {
    throw InputError("larger than the " + std::to_string(kLargestJsonText) +
                     " bytes that a JSON text may hold");
  }
  // The parser takes a NUL for the end of the text; JSON holds none.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    throw InputError(Place(text, nul) + ": a NUL byte, which JSON text cannot hold");
  }
  const char* seen = text.data();
  Builder builder(text, &seen);
  const CountingIterator first(text.data(), &seen), last(text.data() + text.size(), nullptr);
  Json::sax_parse(first, last, &builder);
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
