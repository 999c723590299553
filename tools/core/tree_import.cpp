#include "tree_import.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "numbers.h"
#include "render.h"
#include "tree_heap.h"
#include "tree_json.h"
#include "unicode.h"

namespace cvcdb::tool {
namespace {

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw InputError(where + ": " + what);
}

std::string UnknownKey(const std::string& key) {
  return "unknown key \"" + ToQuoted(FromUtf8(key).c_str()) + "\"";
}

constexpr const char* kWordExpected =
    "expected a 32-bit unsigned value (a number, or a string of decimal digits or 0x and hex "
    "digits such as \"0x10\")";
constexpr const char* kCountExpected = "expected an integer from -2147483648 to 2147483647";
constexpr const char* kStringExpected =
    "expected a string, or an object {\"utf16\": [code units]}";

template <class T>
T* Allocate() {
  return static_cast<T*>(AllocateTreeBlock(1, sizeof(T)));
}

// A tree block for `units`, with its terminator, `factor` times the size
// that it needs: the library's own name blocks are twice that size.
WideChar* TextBlock(const WideString& units, std::size_t factor) {
  auto* block =
      static_cast<WideChar*>(AllocateTreeBlock((units.size() + 1) * factor, sizeof(WideChar)));
  std::memcpy(block, units.c_str(), (units.size() + 1) * sizeof(WideChar));
  return block;
}

// What a value of the document stands for, from where it lies.
enum class Value {
  kRoot,       // the document: {"configs": [...]}
  kConfigs,    // [config...]
  kConfig,     // {"name", "records"}
  kName,       // a string
  kRecords,    // [record...]
  kRecord,     // {"appId", "features", "firstCount", "secondCount", "first", "second"}
  kWord,       // appId or features
  kCount,      // firstCount or secondCount
  kList,       // [string...]
  kListText,   // a string of a list
  kUnits,      // the [code units] of {"utf16": [...]}
  kUnit,       // a code unit
};

// The arrays and objects that are open, innermost last.
enum class Open { kTop, kConfigs, kConfig, kRecords, kRecord, kList, kText, kUnits };

// The keys of a record, in the order of kFields.
enum class Field { kAppId, kFeatures, kFirstCount, kSecondCount, kFirst, kSecond };
constexpr const char* kFields[] = {"appId",       "features", "firstCount",
                                   "secondCount", "first",    "second"};

// The two lists of a record.
struct ListState {
  bool countGiven = false;   // its count's key was there
  std::int32_t count = 0;
  std::int64_t length = 0;   // strings listed
  StringNode** tail = nullptr;
};

// Builds the tree value by value, or (`build` false) only checks the values
// as a build would, allocating no tree block. Every block is linked into the
// tree as soon as it is allocated, so that dropping the tree on a fault
// releases everything.
class TreeImporter final : public JsonHandler {
 public:
  explicit TreeImporter(bool build) : build_(build) {}
  Tree Take() { return std::move(tree_); }

  void Null() override { Scalar(); }
  void Boolean(bool) override { Scalar(); }
  void Float(double) override { Scalar(); }
  // A word is unsigned; a count is any integer that fits.
  void Integer(std::int64_t value) override {
    const Value kind = Next();
    if (kind == Value::kCount && value >= INT32_MIN && value <= INT32_MAX) {
      return SetCount(static_cast<std::int32_t>(value));
    }
    Refuse(kind);
  }
  void Unsigned(std::uint64_t value) override {
    const Value kind = Next();
    if (kind == Value::kWord && value <= 0xFFFFFFFFu) {
      return SetWord(static_cast<std::uint32_t>(value));
    }
    if (kind == Value::kCount && value <= INT32_MAX) {
      return SetCount(static_cast<std::int32_t>(value));
    }
    if (kind == Value::kUnit && value >= 1 && value <= 0xFFFF) {
      units_ += static_cast<WideChar>(value);
      ++unitIndex_;
      return;
    }
    Refuse(kind);
  }
  void String(std::string& value) override {
    const Value kind = Next();
    std::uint32_t parsed = 0;
    if (kind == Value::kWord && ReadIdentifier(value, parsed) == NumberFault::kNone) {
      return SetWord(parsed);
    }
    if (kind != Value::kName && kind != Value::kListText) Refuse(kind);
    text_ = kind;
    if (value.find('\0') != std::string::npos) Fail(TextPlace(), "a string cannot hold U+0000");
    if (build_) units_ = FromUtf8(value);
    PlaceText();
  }

  void StartObject() override {
    const Value kind = Next();
    switch (kind) {
      case Value::kRoot:
        return Push(Open::kTop);
      case Value::kConfig:
        StartConfig();
        return Push(Open::kConfig);
      case Value::kRecord:
        StartRecord();
        return Push(Open::kRecord);
      case Value::kName:
      case Value::kListText:
        text_ = kind;
        units_.clear();
        unitsGiven_ = false;
        return Push(Open::kText);
      default:
        Refuse(kind);
    }
  }
  void StartArray() override {
    const Value kind = Next();
    switch (kind) {
      case Value::kConfigs:
        return Push(Open::kConfigs);
      case Value::kRecords:
        return Push(Open::kRecords);
      case Value::kList:
        return Push(Open::kList);
      case Value::kUnits:
        unitIndex_ = 0;
        return Push(Open::kUnits);
      default:
        Refuse(kind);
    }
  }

  void Key(std::string& key) override {
    switch (open_.back()) {
      case Open::kTop:
        if (key != "configs") Fail("(top)", UnknownKey(key));
        configsGiven_ = true;
        return Expect(Value::kConfigs);
      case Open::kConfig:
        return ConfigKey(key);
      case Open::kRecord:
        return RecordKey(key);
      case Open::kText:
        if (key != "utf16") Fail(TextPlace(), kStringExpected);
        unitsGiven_ = true;
        return Expect(Value::kUnits);
      default:
        return;  // no other object is opened
    }
  }

  void EndObject() override {
    const Open closed = open_.back();
    open_.pop_back();
    switch (closed) {
      case Open::kTop:
        if (!configsGiven_) Fail("configs", "expected an array of configurations");
        return;
      case Open::kConfig:
        if (!nameGiven_) Fail(ConfigPlace(), "missing \"name\"");
        ++configIndex_;
        return;
      case Open::kRecord:
        return EndRecord();
      case Open::kText:
        if (!unitsGiven_) Fail(TextPlace(), kStringExpected);
        return PlaceText();
      default:
        return;
    }
  }
  void EndArray() override { open_.pop_back(); }

 private:
  // What the value that comes now stands for: the one that its key named,
  // or an item of the open array.
  Value Next() {
    if (keyed_) {
      const Value kind = *keyed_;
      keyed_.reset();
      return kind;
    }
    if (open_.empty()) return Value::kRoot;
    switch (open_.back()) {
      case Open::kConfigs:
        return Value::kConfig;
      case Open::kRecords:
        return Value::kRecord;
      case Open::kList:
        return Value::kListText;
      case Open::kUnits:
        return Value::kUnit;
      default:
        return Value::kRoot;  // after a key that takes nothing: never reached
    }
  }
  void Expect(Value kind) { keyed_ = kind; }
  void Push(Open open) { open_.push_back(open); }
  void Scalar() { Refuse(Next()); }

  // The value `kind` was not what it must be.
  [[noreturn]] void Refuse(Value kind) const {
    switch (kind) {
      case Value::kRoot:
        Fail("(top)", "expected an object");
      case Value::kConfigs:
        Fail("configs", "expected an array of configurations");
      case Value::kConfig:
        Fail(ConfigPlace(), "expected an object");
      case Value::kRecords:
        Fail(ConfigPlace() + ".records", "expected an array");
      case Value::kRecord:
        Fail(RecordPlace(), "expected an object");
      case Value::kWord:
        Fail(FieldPlace(), kWordExpected);
      case Value::kCount:
        Fail(FieldPlace(), kCountExpected);
      case Value::kList:
        Fail(FieldPlace(), "expected an array of strings");
      case Value::kName:
      case Value::kListText:
        Fail(kind == Value::kName ? ConfigPlace() + ".name" : ItemPlace(), kStringExpected);
      case Value::kUnits:
        Fail(TextPlace(), kStringExpected);
      case Value::kUnit:
        Fail(TextPlace() + ".utf16[" + std::to_string(unitIndex_) + "]",
             "expected a code unit from 1 to 65535");
    }
    Fail("(top)", "expected an object");
  }

  std::string ConfigPlace() const { return "configs[" + std::to_string(configIndex_) + "]"; }
  std::string RecordPlace() const {
    return ConfigPlace() + ".records[" + std::to_string(recordIndex_) + "]";
  }
  std::string FieldPlace() const {
    return RecordPlace() + "." + kFields[static_cast<int>(field_)];
  }
  std::string ItemPlace() const {
    return FieldPlace() + "[" + std::to_string(List().length) + "]";
  }
  std::string TextPlace() const {
    return text_ == Value::kName ? ConfigPlace() + ".name" : ItemPlace();
  }

  // The list that field_ names, or whose count it names.
  ListState& List() {
    return field_ == Field::kFirst || field_ == Field::kFirstCount ? first_ : second_;
  }
  const ListState& List() const {
    return field_ == Field::kFirst || field_ == Field::kFirstCount ? first_ : second_;
  }

  void StartConfig() {
    nameGiven_ = false;
    recordIndex_ = 0;
    if (!build_) return;
    Config* config = Allocate<Config>();
    if (config_ == nullptr) {
      tree_.reset(config);
    } else {
      config_->next = config;
    }
    config_ = config;
    recordTail_ = &config->records;
  }

  void ConfigKey(const std::string& key) {
    if (key == "name") return Expect(Value::kName);
    if (key == "records") return Expect(Value::kRecords);
    Fail(ConfigPlace(), UnknownKey(key));
  }

  void StartRecord() {
    if (build_) {
      record_ = Allocate<AppRecord>();
      *recordTail_ = record_;
      recordTail_ = &record_->next;
    } else {
      unbuilt_ = AppRecord{};
      record_ = &unbuilt_;
    }
    appIdGiven_ = false;
    first_ = ListState{false, 0, 0, &record_->firstList};
    second_ = ListState{false, 0, 0, &record_->secondList};
  }

  void RecordKey(const std::string& key) {
    int field = 0;
    while (field < 6 && key != kFields[field]) ++field;
    if (field == 6) Fail(RecordPlace(), UnknownKey(key));
    field_ = static_cast<Field>(field);
    switch (field_) {
      case Field::kAppId:
      case Field::kFeatures:
        return Expect(Value::kWord);
      case Field::kFirstCount:
      case Field::kSecondCount:
        return Expect(Value::kCount);
      case Field::kFirst:
      case Field::kSecond:
        return Expect(Value::kList);
    }
  }

  void SetWord(std::uint32_t value) {
    if (field_ == Field::kAppId) {
      record_->appId = value;
      appIdGiven_ = true;
    } else {
      record_->features = value;
    }
  }
  void SetCount(std::int32_t value) {
    List().countGiven = true;
    List().count = value;
  }

  // Puts the string of units_ where it stands: the Config's name, or a new
  // node at the end of the list.
  void PlaceText() {
    if (text_ == Value::kName) {
      nameGiven_ = true;
      if (build_) config_->name = TextBlock(units_, 2);
      return;
    }
    ListState& list = List();
    if (list.length == INT32_MAX) Fail(FieldPlace(), "too many strings");
    ++list.length;
    if (!build_) return;
    StringNode* node = Allocate<StringNode>();
    *list.tail = node;
    list.tail = &node->next;
    node->text = TextBlock(units_, 1);
  }

  void EndRecord() {
    if (!appIdGiven_) Fail(RecordPlace(), "missing \"appId\"");
    // A count left out is the length of its list.
    record_->firstCount = Counted(first_, "first");
    record_->secondCount = Counted(second_, "second");
    ++recordIndex_;
  }

  std::int32_t Counted(const ListState& list, const char* name) const {
    if (!list.countGiven) return static_cast<std::int32_t>(list.length);
    if (list.length > 0 && list.count < list.length) {
      const auto strings = Plural(static_cast<std::uint64_t>(list.length), "string");
      Fail(RecordPlace(), std::string("\"") + name + "Count\" is " + std::to_string(list.count) +
                              ", fewer than the " + strings + " of \"" + name +
                              "\": a database holds only the strings that a count covers");
    }
    return list.count;
  }

  const bool build_;
  Tree tree_;
  std::vector<Open> open_;
  std::optional<Value> keyed_;  // what the value after the last key stands for
  bool configsGiven_ = false;

  Config* config_ = nullptr;  // the last Config built, or none yet
  std::size_t configIndex_ = 0;
  bool nameGiven_ = false;
  AppRecord** recordTail_ = nullptr;
  AppRecord* record_ = nullptr;  // the record being read: built, or unbuilt_
  AppRecord unbuilt_{};
  std::size_t recordIndex_ = 0;
  bool appIdGiven_ = false;
  ListState first_, second_;
  Field field_ = Field::kAppId;  // the record's key whose value comes or came last

  Value text_ = Value::kName;  // what the string being read is: a name or a list's
  WideString units_;
  bool unitsGiven_ = false;
  std::size_t unitIndex_ = 0;
};

}  // namespace

Tree ImportJsonText(std::string_view text) {
  TreeImporter check(false);
  ReadJsonEvents(text, check);
  TreeImporter importer(true);
  ReadJsonEvents(text, importer);
  return importer.Take();
}

Tree ImportJsonText(const ReadPiece& read, const std::function<void()>& rewind) {
  if (rewind) {
    TreeImporter check(false);
    ReadJsonEvents(read, check);
    rewind();
  }
  TreeImporter importer(true);
  ReadJsonEvents(read, importer);
  return importer.Take();
}

Tree ImportTree(Json json) {
  TreeImporter importer(true);
  SendJsonEvents(json, importer);
  return importer.Take();
}

}  // namespace cvcdb::tool
