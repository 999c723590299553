// The database as JSON, and back. Configs are listed in the order in which
// the file stores them, records and strings in theirs, counts as stored.
// A string is a JSON string of its UTF-8; one holding a lone surrogate, which
// UTF-8 cannot carry, is an object {"utf16": [code units]} instead.
#ifndef CVCDB_TOOL_TREE_JSON_H
#define CVCDB_TOOL_TREE_JSON_H

#include <nlohmann/json.hpp>

#include "cvcdb.h"
#include "input_error.h"
#include "tree.h"

namespace cvcdb::tool {

using Json = nlohmann::ordered_json;

// A library string as JSON: its UTF-8, or {"utf16": [code units]}; null
// for none.
Json TextToJson(const WideChar* text);

// One record, as an item of a Config's "records".
Json RecordToJson(const AppRecord* record);

// One Config and its records, as an item of the export's "configs".
Json ConfigToJson(const Config* config);

// `loaded` is a tree as OpenDatabase returned it (Configs reversed).
Json ExportTree(const Config* loaded);

// The import of JSON built in memory (tree_import.h): the tree to pass to
// SaveDatabase (Configs in file order). Throws InputError naming where the
// JSON is wrong. A JSON text goes to ImportJsonText, which holds no
// document.
Tree ImportTree(Json json);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_TREE_JSON_H
