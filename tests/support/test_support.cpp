/*
 * Turns the compact text form into trees on the library's heap and back into text, assembles file
 * images byte by byte, and gives each test a device root of its own. Parser reads the text in one
 * forward pass, and the describing functions walk the finished links, so that a test can compare
 * whole trees as strings. The fixture's SetUp points the library at a new folder and notes the
 * live-block count, and TearDown undoes the settings and checks that the count is back where it
 * was.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "cvcdb_testing.h"
#include "platform/device_services.h"

namespace cvcdb::test {
namespace {

// The factor is the number of bytes reserved per code unit, terminator included, and must be at
// least the size of a WideChar. Build trees with no allocation fault armed, since the block is
// written straight away.
WideChar* HeapText(const std::string& ascii, std::size_t factor) {
  auto* block = static_cast<WideChar*>(platform::HeapAllocate((ascii.size() + 1) * factor));
  for (std::size_t i = 0; i < ascii.size(); ++i) block[i] = static_cast<unsigned char>(ascii[i]);
  block[ascii.size()] = 0;
  return block;
}

// Assigning T{} nulls the links and zeroes the counts. The parser relies on this for the end of
// each chain, a missing name or text, and features that are not given.
template <class T>
T* HeapNode() {
  auto* node = static_cast<T*>(platform::HeapAllocate(sizeof(T)));
  *node = T{};
  return node;
}

class Parser {
 public:
  explicit Parser(const std::string& text) : text_(text) {}

  Config* Tree() {
    Config* head = nullptr;
    // The tail points at the link to fill next, first the head and then the last node's next, so
    // order is kept without a special case for the first element.
    Config** tail = &head;
    SkipSpace();
    while (pos_ < text_.size()) {
      *tail = ParseConfig();
      tail = &(*tail)->next;
      SkipSpace();
      // The separator is required between configs, but one after the last config is accepted as
      // well.
      if (pos_ < text_.size()) Expect(';');
      SkipSpace();
    }
    return head;
  }

 private:
  Config* ParseConfig() {
    const std::string name = Trim(Until("{"));
    Expect('{');
    Config* config = HeapNode<Config>();
    // Names reserve four bytes per unit and list texts two: "10" takes (2 + 1) * 4 = 12 bytes,
    // while the item "ab" takes 6.
    if (name != "~") config->name = HeapText(name, 4);
    AppRecord** tail = &config->records;
    for (SkipSpace(); Peek() == '('; SkipSpace()) {
      *tail = ParseRecord();
      tail = &(*tail)->next;
    }
    Expect('}');
    return config;
  }

  AppRecord* ParseRecord() {
    Expect('(');
    AppRecord* record = HeapNode<AppRecord>();
    // Base 0 lets the prefix decide, so 0x10 and 16 give the same identifier; a leading zero alone
    // would mean octal.
    record->appId = static_cast<std::uint32_t>(std::stoull(Until(": "), nullptr, 0));
    if (Peek() == ':') {
      ++pos_;
      record->features = static_cast<std::uint32_t>(std::stoull(Until(" "), nullptr, 0));
    }
    SkipSpace();
    record->firstCount = ParseList(&record->firstList);
    SkipSpace();
    record->secondCount = ParseList(&record->secondList);
    SkipSpace();
    Expect(')');
    return record;
  }

  // Links the nodes at the head and returns the count for the record. A written count replaces the
  // length without changing the list: [x,y]#0 links two nodes and returns 0.
  std::int32_t ParseList(StringNode** head) {
    Expect('[');
    std::int32_t length = 0;
    StringNode** tail = head;
    while (Peek() != ']') {
      const std::string item = Until(",]");
      StringNode* node = HeapNode<StringNode>();
      if (item != "~") node->text = HeapText(item, 2);
      *tail = node;
      tail = &node->next;
      ++length;
      if (Peek() == ',') ++pos_;
    }
    Expect(']');
    if (Peek() != '#') return length;
    ++pos_;
    return static_cast<std::int32_t>(std::stol(Until(" )")));
  }

  // The NUL given at the end of the text matches no character of the grammar, so an Expect there
  // throws.
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void SkipSpace() {
    while (Peek() == ' ') ++pos_;
  }
  void Expect(char c) {
    if (Peek() != c)
      throw std::invalid_argument("tree text: expected '" + std::string(1, c) + "' at " +
                                  std::to_string(pos_) + " in " + text_);
    ++pos_;
  }
  // Stops in front of the stop character, which the caller still has to consume; if none is found,
  // it takes the rest of the text.
  std::string Until(const char* stops) {
    const std::size_t end = text_.find_first_of(stops, pos_);
    const std::size_t stop = end == std::string::npos ? text_.size() : end;
    std::string piece = text_.substr(pos_, stop - pos_);
    pos_ = stop;
    return piece;
  }
  static std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
  }

  // Held by reference, so the text must outlive the parser; BuildTree uses it within one
  // expression.
  const std::string& text_;
  std::size_t pos_ = 0;
};

std::string Hex(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%x", value);
  return buffer;
}

// Follows the links to their end, not the count, so nodes beyond the count are visible too. Two
// nodes under a count of 3 give [a,b]#3.
void DescribeList(std::ostringstream& out, const StringNode* list, std::int32_t count) {
  out << '[';
  std::int32_t length = 0;
  for (const StringNode* node = list; node != nullptr; node = node->next, ++length) {
    if (length > 0) out << ',';
    out << (node->text != nullptr ? Narrow(node->text) : "~");
  }
  out << ']';
  if (count != length) out << '#' << count;
}

}  // namespace

WideString W(const std::string& ascii) {
  WideString out;
  // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9 where char is signed, instead
  // of extending its sign.
  for (char c : ascii) out += static_cast<WideChar>(static_cast<unsigned char>(c));
  return out;
}

std::string Narrow(const WideChar* text) {
  std::string out;
  for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

Config* BuildTree(const std::string& text) { return Parser(text).Tree(); }

std::string DescribeStrings(const StringNode* list) {
  std::ostringstream out;
  std::int32_t length = 0;
  // Passing the true length as the count keeps the # suffix out.
  for (const StringNode* node = list; node != nullptr; node = node->next) ++length;
  DescribeList(out, list, length);
  return out.str();
}

std::string Describe(const Config* configs) {
  std::ostringstream out;
  for (const Config* config = configs; config != nullptr; config = config->next) {
    if (config != configs) out << "; ";
    out << (config->name != nullptr ? Narrow(config->name) : "~") << '{';
    for (const AppRecord* r = config->records; r != nullptr; r = r->next) {
      if (r != config->records) out << ' ';
      out << '(' << Hex(r->appId);
      if (r->features != 0) out << ':' << Hex(r->features);
      out << ' ';
      DescribeList(out, r->firstList, r->firstCount);
      out << ' ';
      DescribeList(out, r->secondList, r->secondCount);
      out << ')';
    }
    out << '}';
  }
  return out.str();
}

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

ImageBytes& ImageBytes::U32(std::uint32_t value) {
  // The low byte goes first whatever the host's byte order: 24 becomes 18 00 00 00 in hex.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return *this;
}

ImageBytes& ImageBytes::Text(const std::string& ascii) {
  for (char c : ascii) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  return Zeros(2);
}

ImageBytes& ImageBytes::Zeros(std::size_t count) {
  bytes.insert(bytes.end(), count, 0);
  return *this;
}

// Overwrites in place, or first grows the image with zeros: offset 6 in an image of 8 bytes
// extends it to 10.
ImageBytes& ImageBytes::PutU32At(std::size_t offset, std::uint32_t value) {
  if (bytes.size() < offset + 4) bytes.resize(offset + 4, 0);
  for (unsigned i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return *this;
}

std::vector<std::uint8_t> WorkedExampleImage() {
  ImageBytes image;
  // Three words and a 12-byte name slot put the record at 24; its seven words end at 52, and the
  // node's two words at 60.
  image.U32(24).U32(12).U32(0).Text("10").Zeros(6);
  image.U32(16).U32(0).U32(1).U32(0).U32(52).U32(0).U32(0);
  image.U32(60).U32(0).Text("ab").Zeros(6);
  return image.bytes;
}

// Every injected fault off, so that a test that stops early leaves none armed
// for the next one.
static void ResetFaults() {
  CvcdbFailAllocation(0, 0);
  CvcdbFailWorkingMemory(0, 0);
  CvcdbFailWrites(0);
  CvcdbFailSyncs(0);
  CvcdbFailReplaces(0);
  CvcdbFailUnnamedFiles(0);
  CvcdbFailFolderSyncs(0);
  CvcdbOnFileStep(nullptr, nullptr);
}

void DeviceTest::SetUp() {
  std::random_device random;
  for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
    const auto candidate =
        std::filesystem::temp_directory_path() / ("cvcdb-test-" + std::to_string(random()));
    // create_directory returns true only for a folder it has just made, so a name already taken
    // leads to another attempt.
    if (std::filesystem::create_directory(candidate)) root_ = candidate;
  }
  ASSERT_FALSE(root_.empty()) << "no temporary folder";
  CvcdbSetDeviceRoot(root_.string().c_str());
  CvcdbSetErrorBoxSink(&DeviceTest::Capture, this);
  CvcdbScribble(1);
  ResetFaults();
  // Blocks that were alive before this test are not counted against it.
  liveAtStart_ = CvcdbCountLiveBlocks();
}

void DeviceTest::TearDown() {
  ResetFaults();
  CvcdbSetErrorBoxSink(nullptr, nullptr);
  CvcdbScribble(0);
  CvcdbSetDeviceRoot(nullptr);
  EXPECT_EQ(LiveBlocks(), 0) << "blocks of the library's heap left allocated";
  std::error_code ignored;
  // With an error code, a folder that cannot be removed does not fail the test.
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path DeviceTest::HostPath(const std::string& devicePath) const {
  std::string relative = devicePath;
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  // Joined as strings because the path operator would drop root_ in front of an absolute path. The
  // device path must therefore start with a backslash: \windows becomes /windows under the root.
  return root_.string() + relative;
}

void DeviceTest::MakeFolder(const std::string& devicePath) const {
  std::filesystem::create_directories(HostPath(devicePath));
}

namespace {

// A host path for the library: on Windows its UTF-16 as it stands.
std::basic_string<WideChar> LibraryPath(const std::filesystem::path& hostFile) {
#if defined(_WIN32)
  return hostFile.native();
#else
  // Each byte of the path becomes one code unit, so a two-byte UTF-8 character becomes two units.
  return W(hostFile.string());
#endif
}

}  // namespace

Config* DeviceTest::Load(const std::filesystem::path& hostFile) {
  return OpenDatabase(LibraryPath(hostFile).c_str());
}

std::int32_t DeviceTest::Save(const std::filesystem::path& hostFile, Config* configs) {
  return SaveDatabase(LibraryPath(hostFile).c_str(), configs);
}

void DeviceTest::Capture(const WideChar* caption, const WideChar* text, void* context) {
  // The context is the fixture that SetUp registered, which lets a static callback reach the
  // running test's messages.
  static_cast<DeviceTest*>(context)->messages_.push_back(Narrow(caption) + ": " + Narrow(text));
}

}  // namespace cvcdb::test
