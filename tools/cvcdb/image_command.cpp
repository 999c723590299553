// `cvcdb inspect FILE...`: each image piece by piece, or why it will not
// load. What it prints is written as the walk goes, so that an image of a
// million pieces needs little more memory than the image itself.
#include <iostream>

#include "commands.h"
#include "image_walker.h"
#include "output.h"
#include "render.h"

namespace cvcdb::tool {
namespace {

ImageReport PrintListing(const std::string& name, const std::vector<std::uint8_t>& image) {
  PrintLines({InspectHeading()});
  const ImageReport report = WalkImage(image, [](const Piece& piece) {
    Print(PieceLine(piece));
    Print("\n");
  });
  if (!report.fault) PrintLines({InspectSummary(name, report)});
  return report;
}

}  // namespace

int InspectCommand(const std::vector<std::string>& files, bool quiet, bool json) {
  // Standard input reads once: a second "-" is refused before anything is read.
  for (const std::string& file : files) {
    if (file == "-") Database{file};
  }
  bool trouble = false;
  bool malformed = false;
  for (const std::string& file : files) {
    const std::string name = file == "-" ? "standard input" : ShowName(file);
    std::vector<std::uint8_t> image;
    try {
      image = ReadImage(file);
    } catch (const CommandError& error) {
      std::cerr << "cvcdb: " << error.what() << "\n";
      trouble = true;
      continue;
    }
    ImageReport report;
    if (!json && !quiet) {
      report = PrintListing(name, image);
    } else {
      report = WalkImage(image);
      if (json && (!quiet || report.fault)) {
        StreamReportJson(file, image, [](std::string_view part) { Print(part); });
        Print("\n");
      }
    }
    malformed = malformed || report.fault.has_value();
    if (report.fault) std::cerr << "cvcdb: " << FaultLine(name, *report.fault) << "\n";
  }
  if (trouble) return kExitTrouble;
  return malformed ? kExitNo : kExitOk;
}

}  // namespace cvcdb::tool
