// Configs are matched by name and records by appId (the n-th of a repeated
// key with the n-th on the other side); a difference in order alone is
// reported apart.
#include "tree_diff.h"

#include <algorithm>
#include <map>
#include <utility>

#include "hex.h"
#include "unicode.h"

namespace cvcdb::tool {
namespace {

// Items of one side in file order, each with its key and its occurrence.
template <class Item, class Key>
struct Keyed {
  const Item* item;
  Key key;
  std::uint32_t occurrence;  // 0 for the first item with this key
  bool operator==(const Keyed& other) const {
    return key == other.key && occurrence == other.occurrence;
  }
  bool operator<(const Keyed& other) const {
    return key < other.key || (key == other.key && occurrence < other.occurrence);
  }
};

using ConfigKey = Keyed<Config, WideString>;
using RecordKey = Keyed<AppRecord, std::uint32_t>;

// A null name gives the empty key, so Configs without a name are matched through the same key as
// those whose name is empty.
WideString NameOf(const Config* config) {
  return config->name != nullptr ? WideString(config->name) : WideString();
}

std::vector<ConfigKey> ConfigsInFileOrder(const Config* loaded) {
  std::vector<const Config*> list;
  for (const Config* c = loaded; c != nullptr; c = c->next) list.push_back(c);
  std::reverse(list.begin(), list.end());
  std::vector<ConfigKey> out;
  std::map<WideString, std::uint32_t> seen;
  for (const Config* c : list) out.push_back({c, NameOf(c), seen[NameOf(c)]++});
  return out;
}

std::vector<RecordKey> RecordsOf(const Config* config) {
  std::vector<RecordKey> out;
  std::map<std::uint32_t, std::uint32_t> seen;
  for (const AppRecord* r = config->records; r != nullptr; r = r->next) {
    out.push_back({r, r->appId, seen[r->appId]++});
  }
  return out;
}

// The items of one side by key and occurrence, so that matching stays
// O(n log n) on large databases: a sorted list of them, a pointer each.
template <class K>
class Index {
 public:
  explicit Index(const std::vector<K>& items) {
    byKey_.reserve(items.size());
    for (const K& item : items) byKey_.push_back(&item);
    std::sort(byKey_.begin(), byKey_.end(), [](const K* a, const K* b) { return *a < *b; });
  }
  const K* Find(const K& wanted) const {
    const auto found = std::lower_bound(byKey_.begin(), byKey_.end(), &wanted,
                                        [](const K* a, const K* b) { return *a < *b; });
    return found != byKey_.end() && **found == wanted ? *found : nullptr;
  }

 private:
  std::vector<const K*> byKey_;
};

// Puts a linked list in a vector so that two lists can be compared by position; a null list gives
// an empty one.
std::vector<const StringNode*> Nodes(const StringNode* list) {
  std::vector<const StringNode*> out;
  for (; list != nullptr; list = list->next) out.push_back(list);
  return out;
}

class Differ {
 public:
  explicit Differ(const DiffSink& sink) : sink_(sink) {}

  // Reports removed Configs, then added ones, then what differs inside matched pairs, and last the
  // order of the Configs. A Config on one side alone yields a single entry; its records are not
  // listed.
  void Compare(const Config* first, const Config* second) {
    const auto a = ConfigsInFileOrder(first);
    const auto b = ConfigsInFileOrder(second);
    const Index<ConfigKey> inA(a), inB(b);
    for (const ConfigKey& c : a) {
      if (inB.Find(c) == nullptr) Note('-', "removed", c, nullptr, {}, "");
    }
    for (const ConfigKey& c : b) {
      if (inA.Find(c) == nullptr) Note('+', "added", c, nullptr, {}, "");
    }
    for (const ConfigKey& c : a) {
      if (const ConfigKey* other = inB.Find(c)) CompareRecords(c, *other);
    }
    Order(a, b, inA, inB, nullptr);
  }

  bool Same() const { return same_; }

 private:
  // Occurrences are stored from 0 but shown from 1, and the first goes unmarked: a stored 1 reads
  // "(occurrence 2)".
  static std::string ConfigLabel(const ConfigKey& c) {
    std::string label = "Config \"" + ToQuoted(c.key.c_str()) + "\"";
    if (c.occurrence > 0) label += " (occurrence " + std::to_string(c.occurrence + 1) + ")";
    return label;
  }
  static std::string RecordLabel(const RecordKey& r) {
    std::string label = " app " + HexWord(r.key);
    if (r.occurrence > 0) label += " (occurrence " + std::to_string(r.occurrence + 1) + ")";
    return label;
  }

  // Builds the part of an entry that says where it belongs. A null r means the Config itself;
  // occurrence keys appear from the second occurrence on, counted from 1 as in the labels.
  static Json Where(const ConfigKey& c, const RecordKey* r) {
    Json where{{"config", TextToJson(c.key.c_str())}};
    if (c.occurrence > 0) where["configOccurrence"] = c.occurrence + 1;
    if (r != nullptr) {
      where["appId"] = HexWord(r->key);
      if (r->occurrence > 0) where["appOccurrence"] = r->occurrence + 1;
    }
    return where;
  }

  void Note(char mark, const char* change, const ConfigKey& c, const RecordKey* r, Json detail,
            const std::string& text) {
    Json entry{{"change", change}};
    entry.update(Where(c, r));
    if (detail.is_object()) entry.update(detail);
    same_ = false;
    if (sink_.change) {
      sink_.change(entry,
                   std::string(1, mark) + " " + ConfigLabel(c) + (r ? RecordLabel(*r) : "") + text);
    }
  }

  // Equality is judged on the JSON values, while the two texts serve the printed line alone. A
  // count going from 2 to 3 adds ": firstCount 2 -> 3" to the label.
  void Field(const ConfigKey& c, const RecordKey& r, const char* field, const Json& from,
             const Json& to, const std::string& fromText, const std::string& toText) {
    if (from == to) return;
    Note('~', "changed", c, &r, Json{{"field", field}, {"from", from}, {"to", to}},
         std::string(": ") + field + " " + fromText + " -> " + toText);
  }

  static std::string Quoted(const StringNode* node) {
    if (node == nullptr) return "(none)";
    if (node->text == nullptr) return "(no text)";
    return "\"" + ToQuoted(node->text) + "\"";
  }

  // Compares index by index without looking for shifted strings. Going from [A, B] to [B] gives
  // two changes: [0] from A to B, and [1] from B to (none).
  void Strings(const ConfigKey& c, const RecordKey& r, const char* field, const StringNode* a,
               const StringNode* b) {
    const auto left = Nodes(a);
    const auto right = Nodes(b);
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
      const StringNode* x = i < left.size() ? left[i] : nullptr;
      const StringNode* y = i < right.size() ? right[i] : nullptr;
      const Json from = x != nullptr ? TextToJson(x->text) : Json(nullptr);
      const Json to = y != nullptr ? TextToJson(y->text) : Json(nullptr);
      // A missing node and a node without text are both null in JSON, so equality alone would hide
      // a list that grew or shrank by such a node. Requiring both nodes keeps it reported, and
      // Quoted words the two cases differently.
      if (x != nullptr && y != nullptr && from == to) continue;
      Note('~', "changed", c, &r, Json{{"field", field}, {"index", i}, {"from", from}, {"to", to}},
           std::string(": ") + field + "[" + std::to_string(i) + "] " + Quoted(x) + " -> " +
               Quoted(y));
    }
  }

  // Both Configs have the same key and occurrence, so ca labels every entry. Passing it to Order
  // marks the result as an order of records rather than of Configs.
  void CompareRecords(const ConfigKey& ca, const ConfigKey& cb) {
    const auto a = RecordsOf(ca.item);
    const auto b = RecordsOf(cb.item);
    const Index<RecordKey> inA(a), inB(b);
    for (const RecordKey& r : a) {
      if (inB.Find(r) == nullptr) Note('-', "removed", ca, &r, {}, "");
    }
    for (const RecordKey& r : b) {
      if (inA.Find(r) == nullptr) Note('+', "added", ca, &r, {}, "");
    }
    for (const RecordKey& r : a) {
      const RecordKey* other = inB.Find(r);
      // Already noted as removed above.
      if (other == nullptr) continue;
      const AppRecord& x = *r.item;
      const AppRecord& y = *other->item;
      Field(ca, r, "features", HexWord(x.features), HexWord(y.features), HexWord(x.features),
            HexWord(y.features));
      Field(ca, r, "firstCount", x.firstCount, y.firstCount, std::to_string(x.firstCount),
            std::to_string(y.firstCount));
      Field(ca, r, "secondCount", x.secondCount, y.secondCount, std::to_string(x.secondCount),
            std::to_string(y.secondCount));
      Strings(ca, r, "first", x.firstList, y.firstList);
      Strings(ca, r, "second", x.secondList, y.secondList);
    }
    Order(a, b, inA, inB, &ca);
  }

  static Json KeyJson(const ConfigKey& c) { return TextToJson(c.key.c_str()); }
  static Json KeyJson(const RecordKey& r) { return HexWord(r.key); }
  static std::string KeyText(const ConfigKey& c) { return "\"" + ToQuoted(c.key.c_str()) + "\""; }
  static std::string KeyText(const RecordKey& r) { return HexWord(r.key); }

  // The items that both sides hold, in each side's order.
  template <class K>
  void Order(const std::vector<K>& a, const std::vector<K>& b, const Index<K>& inA,
             const Index<K>& inB, const ConfigKey* within) {
    std::vector<const K*> left, right;
    for (const K& item : a) {
      if (inB.Find(item) != nullptr) left.push_back(&item);
    }
    for (const K& item : b) {
      if (inA.Find(item) != nullptr) right.push_back(&item);
    }
    bool same = true;
    for (std::size_t i = 0; i < left.size(); ++i) same = same && *left[i] == *right[i];
    if (same) return;
    same_ = false;
    if (!sink_.order) return;
    Json from = Json::array(), to = Json::array();
    std::string fromText, toText;
    for (const K* item : left) from.push_back(KeyJson(*item)), fromText += " " + KeyText(*item);
    for (const K* item : right) to.push_back(KeyJson(*item)), toText += " " + KeyText(*item);
    Json entry = within != nullptr ? Where(*within, nullptr) : Json::object();
    entry["of"] = within != nullptr ? "records" : "configs";
    entry["from"] = from;
    entry["to"] = to;
    sink_.order(entry, std::string("order of ") +
                           (within != nullptr ? "records in " + ConfigLabel(*within) : "Configs") +
                           ":" + fromText + " ->" + toText);
  }

  const DiffSink& sink_;
  bool same_ = true;
};

}  // namespace

bool DiffTrees(const Config* first, const Config* second, const DiffSink& sink) {
  Differ differ(sink);
  differ.Compare(first, second);
  return differ.Same();
}

TreeDiff DiffTrees(const Config* first, const Config* second) {
  TreeDiff diff;
  Json changes = Json::array(), order = Json::array();
  const auto add = [&](Json& list) {
    return [&](const Json& entry, const std::string& line) {
      list.push_back(entry);
      diff.lines.push_back(line);
    };
  };
  diff.same = DiffTrees(first, second, DiffSink{add(changes), add(order)});
  diff.json = Json{{"same", diff.same}, {"changes", std::move(changes)}, {"order", std::move(order)}};
  return diff;
}

}  // namespace cvcdb::tool
