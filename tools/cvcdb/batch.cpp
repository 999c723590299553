/*
 * Runs an answer over a list of files, each with a Record of its own, so that one bad file does
 * not end the command. Finish is called only after the answer returns; when it throws, text not
 * yet printed is dropped, and with JSON an error record takes its place.
 */
#include "batch.h"

#include <iostream>
#include <vector>

#include "command_error.h"
#include "host_files.h"
#include "image_walker.h"
#include "json_text.h"
#include "output.h"
#include "render.h"
#include "unicode.h"
#include "whole_tree.h"

namespace cvcdb::tool {
namespace {

// A message without the file's name in front, for the "error" of a record
// that names the file already.
std::string WithoutName(const std::string& message, const std::string& shown) {
  const std::string prefix = shown + ": ";
  // The name must stand at the very start: with shown "db.cvc", "db.cvc: not a database that
  // loads" becomes "not a database that loads".
  return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
}

}  // namespace

void Record::Finish() {
  if (!streaming_) PrintRecord(text_);
  text_.clear();
}

void Record::Add(std::string_view part) {
  if (streaming_) return Print(part);
  text_ += part;
  if (text_.size() <= kWholeRecord) return;
  // From here on parts go straight out; the collected text must go first to keep their order.
  streaming_ = true;
  Print(text_);
  text_.clear();
  text_.shrink_to_fit();
}

void Record::Line(std::string_view line) {
  Add(line);
  Add("\n");
}

void Record::JsonLine(const Json& json) { Line(WriteJsonText(json)); }

std::string Shown(const std::string& file) {
  return file == "-" ? std::string("standard input") : ShowName(file);
}

int AnswerEach(const FileList& list, bool json, const FileAnswer& answer) {
  bool trouble = false;
  bool no = false;
  ForEachName(list, [&](const std::string& file) {
    std::string why;
    try {
      Record out;
      // The call stands left of || so that an earlier no does not skip it.
      no = answer(file, out) == kExitNo || no;
      out.Finish();
      return;
    } catch (const OutOfMemoryError&) {
      // Memory is no fault of the file: the command stops, as every command
      // that runs out of it does.
      throw;
    } catch (const CommandError& error) {
      why = error.what();
    }
    trouble = true;
    std::cerr << "cvcdb: " << why << "\n";
    if (json) {
      Record out;
      out.JsonLine(Json{{"file", JsonFileName(file)}, {"error", WithoutName(why, Shown(file))}});
      out.Finish();
    }
  });
  if (trouble) return kExitTrouble;
  return no ? kExitNo : kExitOk;
}

Tree LoadImageBytes(const std::string& shown, std::span<const std::uint8_t> image) {
  WholeLoad loaded = LoadImageWhole(image.data(), image.size());
  if (loaded.outOfMemory) throw OutOfMemory();
  if (loaded.tree) return std::move(loaded.tree);
  // The load gives no reason, so the same bytes are walked for one.
  const ImageReport report = WalkImage(image);
  if (report.fault) throw CommandError(FaultLine(shown, *report.fault));
  throw CommandError(shown + ": not a database that loads");
}

Tree LoadNamed(const std::string& file) {
  const std::vector<std::uint8_t> image = ReadImage(file);
  return LoadImageBytes(Shown(file), image);
}

}  // namespace cvcdb::tool
