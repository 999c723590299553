// Copy and release operations on the configuration tree. Every copy is deep;
// every block comes from the platform heap and goes back to it only here.
//
// Walks never trust a count to find the end of a list: a walk bounded by a
// count stops at the count or at the end of the list, whichever comes first.
//
// A caller-built tree may hold a Config without a name or a StringNode
// without a text. Everything here reads such a missing string as the empty
// string: a copy gets an empty string of its own, so that every Config and
// every StringNode that the library builds has one.
#ifndef CVCDB_STORE_TREE_H
#define CVCDB_STORE_TREE_H

#include <cstddef>
#include <cstdint>

#include "cvcdb.h"

namespace cvcdb {

// Copies the first `count` strings of `source` (all of them when the list is
// shorter; none when count < 1) into a new list behind `destination`. A node
// that cannot be allocated leaves that one string out; a text block that
// cannot be allocated ends the copy. Shows no message.
void CopyStringList(std::int32_t count, const StringNode* source, StringNode** destination);

// A copy of one record, its lists bounded by its counts, with a null next.
// Null, after "Out of memory!!", when the record cannot be allocated.
AppRecord* CopyRecord(const AppRecord* source);

// Copies a whole chain, in order, into a new chain behind `destination`
// (nothing when destination is null). Stops at the first record that cannot
// be allocated, keeping the ones copied before.
void CopyRecordChain(AppRecord** destination, const AppRecord* source);

// Releases every node of the list and its text, whatever the counts say.
void ReleaseStringList(StringNode** head);

// Releases a record that is no longer linked into a Config, with both lists.
void ReleaseRecord(AppRecord* record);

// Releases a whole Config list; the head ends null. Null is accepted.
void ReleaseConfigList(Config** head);

// A copy of a Config name (or "" for none) in a block of (L + 1) x 4 bytes,
// the size that a name block has; null when it cannot be allocated.
WideChar* CopyNameBlock(const WideChar* name);

// The bytes of the block for a string of `units` code units: (L + 1) x 2 for
// a StringNode's text, (L + 1) x 4 for a Config's name, twice what the name
// needs, as its slot in the image has. 0 when that does not fit a size_t.
inline std::size_t TextBlockBytes(std::size_t units) {
  return units < SIZE_MAX / 2 - 1 ? (units + 1) * 2 : 0;
}
inline std::size_t NameBlockBytes(std::size_t units) {
  return units < SIZE_MAX / 4 - 1 ? (units + 1) * 4 : 0;
}

}  // namespace cvcdb

#endif  // CVCDB_STORE_TREE_H
