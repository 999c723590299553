#include "web_answer.h"

#include <emscripten/heap.h>

#include <algorithm>
#include <vector>

#include "json_text.h"
#include "unicode.h"

namespace cvcdb::web {
namespace {

std::string answerText;          // the text handed to the page
std::vector<std::string> boxes;  // the library's error boxes since the last answer

// The answer of last resort, when not even a refusal can be built.
constexpr char kNoMemory[] =
    R"({"ok":false,"error":"The page ran out of memory and could not even say why.","messages":[]})";

}  // namespace

void CollectBox(const WideChar* caption, const WideChar* text, void*) {
  try {
    boxes.push_back(tool::ToDisplay(caption) + ": " + tool::ToDisplay(text));
  } catch (const std::bad_alloc&) {
    // The answer says that memory ran out in any case.
  }
}

const char* Answer(Json json) {
  try {
    json["messages"] = boxes;
    boxes.clear();
    answerText.clear();
    answerText.shrink_to_fit();
    answerText = tool::WriteJsonText(json);
    return answerText.c_str();
  } catch (const std::bad_alloc&) {
    boxes.clear();
    answerText.clear();
    answerText.shrink_to_fit();
    return kNoMemory;
  }
}

const char* Refuse(const std::string& why) { return Answer(Json{{"ok", false}, {"error", why}}); }

std::size_t AnswerSize() { return answerText.empty() ? sizeof kNoMemory - 1 : answerText.size(); }

std::string OutOfMemory() {
  const std::size_t mib = emscripten_get_heap_size() / (1024 * 1024);
  return "the page ran out of memory at " + std::to_string(mib) +
         " MiB (the browser gives a page at most 2048 MiB, and may refuse it sooner). Nothing "
         "was changed; the cvcdb tool on a desktop handles files this large.";
}

}  // namespace cvcdb::web
