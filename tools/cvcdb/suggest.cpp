#include "suggest.h"

#include <algorithm>

namespace cvcdb::tool {
namespace {

// Levenshtein distance, one row at a time.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value at j - 1, which the single row has already overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string Suggestion(const std::string& word, const std::vector<std::string>& names) {
  const std::string* best = nullptr;
  // One more than the largest distance accepted: "shwo" is two edits from "show" and still
  // matches. On a tie the earlier name stays.
  std::size_t bestDistance = 3;
  for (const std::string& name : names) {
    const std::size_t distance =
        name.rfind(word, 0) == 0 && !word.empty() ? 1 : Distance(word, name);
    if (distance < bestDistance) {
      best = &name;
      bestDistance = distance;
    }
  }
  return best != nullptr ? "; did you mean \"" + *best + "\"?" : "";
}

std::string MidSentence(std::string message) {
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (!message.empty() && upper(message[0]) && (message.size() == 1 || !upper(message[1]))) {
    message[0] = static_cast<char>(message[0] - 'A' + 'a');
  }
  return message;
}

}  // namespace cvcdb::tool
