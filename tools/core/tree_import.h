// The import: a tree built from the values of a JSON text as the reader
// hands them over, so that neither the document nor the text need be held
// whole. The tool, the page and the Python binding import through here.
//
// The JSON is what ExportTree writes: {"configs": [{"name": STRING,
// "records": [{"appId": WORD, "features": WORD, "firstCount": COUNT,
// "secondCount": COUNT, "first": [STRING...], "second": [STRING...]}]}]}.
// A WORD is a number or a string such as "0x10"; a count left out is the
// length of its list; a count larger than its list is kept as it stands; a
// count smaller than its list is refused, since a database holds only the
// strings that the count covers. The first fault of the text is the one
// told: a place in the text for what the reader refuses, a path in the
// document ("configs[0].records[1].appId") for what the import refuses.
#ifndef CVCDB_TOOL_TREE_IMPORT_H
#define CVCDB_TOOL_TREE_IMPORT_H

#include <functional>
#include <string_view>

#include "json_text.h"
#include "tree.h"

namespace cvcdb::tool {

// The tree to pass to SaveDatabase (Configs in file order), from a JSON text
// in memory or read in pieces. Throws InputError; std::bad_alloc when memory
// runs out. Either way nothing of the tree stays.
//
// The text is read twice, when it can be: first checked whole, building
// nothing, and only then built, so that a text refused at its end costs no
// tree. Text in memory always can; text in pieces can when `rewind` is
// given, which must make `read` start the text again.
Tree ImportJsonText(std::string_view text);
Tree ImportJsonText(const ReadPiece& read, const std::function<void()>& rewind = {});

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_TREE_IMPORT_H
