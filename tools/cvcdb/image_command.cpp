// `cvcdb inspect FILE...`: each image piece by piece, or why it will not
// load. What it prints is written as the walk goes, so that an image of a
// million pieces needs little more memory than the image itself; each
// file's output is one record (see batch.h).
#include <iostream>

#include "batch.h"
#include "commands.h"
#include "image_report_json.h"
#include "image_walker.h"
#include "output.h"
#include "render.h"

namespace cvcdb::tool {
namespace {

ImageReport Listing(const std::string& name, const std::vector<std::uint8_t>& image,
                    Record& out) {
  out.Line(InspectHeading());
  const ImageReport report = WalkImage(image, [&](const Piece& piece) { out.Line(PieceLine(piece)); });
  if (!report.fault) out.Line(InspectSummary(name, report));
  return report;
}

// The verdict of one image in one line: its counts, and its fault.
void Summary(const std::string& file, const ImageReport& report, bool json, Record& out) {
  if (json) {
    Json line{{"file", JsonFileName(file)}};
    line.update(ReportSummaryToJson(report));
    return out.JsonLine(line);
  }
  out.Line(report.fault ? FaultLine(Shown(file), *report.fault) : InspectSummary(Shown(file), report));
}

}  // namespace

int InspectCommand(const FileList& files, bool quiet, bool summary, bool json) {
  if (files.Empty()) throw CommandError("name the images to inspect: FILE... or --files-from");
  return AnswerEach(files, json, [&](const std::string& file, Record& out) {
    const std::string name = Shown(file);
    const std::vector<std::uint8_t> image = ReadImage(file);
    ImageReport report;
    if (!json && !quiet && !summary) {
      report = Listing(name, image, out);
    } else {
      report = WalkImage(image);
      if (!quiet || report.fault) {
        if (summary) {
          Summary(file, report, json, out);
        } else if (json) {
          StreamReportJson(file, image, [&](std::string_view part) { out.Add(part); });
          out.Add("\n");
        }
      }
    }
    if (report.fault) std::cerr << "cvcdb: " << FaultLine(name, *report.fault) << "\n";
    return report.fault ? kExitNo : kExitOk;
  });
}

}  // namespace cvcdb::tool
