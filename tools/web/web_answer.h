// How the page's module answers: JSON text in one buffer that the page
// reads out of the module's memory (never through its stack), and every
// call guarded, so that running out of memory or a fault in the input is a
// sentence and never a module that has stopped.
#ifndef CVCDB_WEB_ANSWER_H
#define CVCDB_WEB_ANSWER_H

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "input_error.h"
#include "tree_json.h"

namespace cvcdb::web {

using tool::Json;

// The library's error boxes since the last answer go with the next one.
void CollectBox(const WideChar* caption, const WideChar* text, void*);

const char* Answer(Json json);
const char* Refuse(const std::string& why);
std::size_t AnswerSize();

// What the page says when memory runs out, with what the module holds.
std::string OutOfMemory();

// Runs one call; a failure that escapes it becomes a refusal, and running
// out of memory first lets `release` give back what the call had built.
template <class Call, class Release>
const char* Guarded(Call call, Release release) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    release();
    return Refuse(OutOfMemory());
  } catch (const tool::InputError& error) {
    return Refuse(error.what());
  } catch (const std::exception& error) {
    return Refuse(std::string("The page could not do that: ") + error.what());
  }
}

template <class Call>
const char* Guarded(Call call) {
  return Guarded(call, [] {});
}

}  // namespace cvcdb::web

#endif  // CVCDB_WEB_ANSWER_H
