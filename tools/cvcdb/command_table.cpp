/*
 * Declares the arguments of each subcommand to CLI11 and ties them to the function that carries it
 * out. A Define function makes a shared argument struct, binds options to its fields and returns a
 * Runner that holds the struct too. CLI11 writes into those fields while it parses, so the Runner
 * must be kept alive through parsing and called after it. Checks on a single argument run during
 * parsing; numbers, and rules that span several arguments, are read in the Runner, where a fault
 * becomes a CommandError.
 */
#include "command_table.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "file_list.h"
#include "input_error.h"
#include "numbers.h"
#include "session.h"

namespace cvcdb::tool {
namespace {

using Runner = std::function<int()>;
using File = std::optional<std::string>;

// Without the argument `file` stays nullopt, which Database takes as the device database.
void AddFile(CLI::App& command, File& file, const char* what) {
  command.add_option("FILE", file, what)->type_name("")->check(NotEmpty());
}

void AddJson(CLI::App& command, bool& json) {
  command.add_flag("--json", json, "Print JSON instead of text");
}

// --wait SECONDS, for the commands that take the edit lock.
void AddWait(CLI::App& command, double& seconds) {
  command
      .add_option("--wait", seconds,
                  "Seconds to wait for another edit of the database's folder to end (default: " +
                      std::to_string(kDefaultLockWait.count() / 1000) + "; 0: do not wait)")
      ->type_name("SECONDS")
      ->check(CLI::Validator(
          [](const std::string& value) {
            // Starts below the range, so a value that is not read cannot pass as a wait. A NaN
            // fails both comparisons and is refused as well.
            double given = -1;
            const bool number = CLI::detail::lexical_cast(value, given);
            return number && given >= 0 && given <= 86400
                       ? std::string()
                       : "expected a number of seconds from 0 to 86400";
          },
          "", ""));
}

// Rounds to the nearest millisecond: 1.5 becomes 1500, and 0.0004 becomes 0, which means no wait.
// The range check of --wait keeps the product far inside long long, so a value from elsewhere
// needs the same bounds.
std::chrono::milliseconds Wait(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

// A database that an edit reads and replaces: a file, never standard input.
Database EditTarget(const File& file) {
  // An absent name passes, since it stands for the device database. The test runs while the Runner
  // builds its arguments, so the refusal comes before the command function starts.
  if (file && *file == "-") {
    throw CommandError("an edit cannot work on standard input: name the database file");
  }
  return Database(file);
}

// An argument that the core reads, with its faults as usage errors.
template <class Read>
auto Argument(Read read) {
  // Only InputError is turned into a CommandError, with its default code kExitTrouble; other
  // exceptions pass through unchanged.
  try {
    return read();
  } catch (const InputError& error) {
    throw CommandError(error.what());
  }
}

std::uint32_t Id(const std::string& text, const char* what) {
  return Argument([&] { return ParseIdentifier(text, what); });
}

std::int32_t Major(const std::string& text) {
  return Argument([&] { return ParseMajor(text); });
}

// The one FILE of a command that was given no more than one (none: the
// device database).
File One(const FileList& list) {
  // Call this only once Many() has said no: it takes the first name and would drop further ones
  // without a word. The flag is tested before the names, so a lone -0 is refused even when a file
  // was given.
  if (list.nulSeparated) {
    throw CommandError("-0 (--null) is for the names of --files-from, and none is given");
  }
  return list.files.empty() ? std::nullopt : File(list.files.front());
}

// The cast comes before the division, so a default that is not a whole number of seconds would
// keep its fraction.
constexpr double kDefaultWaitSeconds = static_cast<double>(kDefaultLockWait.count()) / 1000;

constexpr const char* kDatabases = "Database files (default: the device database)";

// In this and the structs below, a field's initial value is what the Runner sees when the option
// is not given.
struct ShowArgs {
  FileList files;
  bool json = false;
};

Runner DefineShow(CLI::App& c) {
  auto a = std::make_shared<ShowArgs>();
  AddFileList(c, a->files, kDatabases);
  AddJson(c, a->json);
  return [a] {
    // Many() chooses the form of the output: a record for each file, or the plain answer for one
    // database. One is called only on the second path, where -0 has no list to apply to.
    return a->files.Many() ? ShowEach(a->files, a->json)
                           : ShowCommand(Database(One(a->files)), a->json);
  };
}

struct ExportArgs {
  FileList files;
};

Runner DefineExport(CLI::App& c) {
  auto a = std::make_shared<ExportArgs>();
  AddFileList(c, a->files, kDatabases);
  return [a] {
    // The form for many files is that of show with --json, so both commands print the same JSON
    // lines.
    return a->files.Many() ? ShowEach(a->files, true) : ExportCommand(Database(One(a->files)));
  };
}

struct ImportArgs {
  std::string json;
  std::string output;
  double wait = kDefaultWaitSeconds;
};

Runner DefineImport(CLI::App& c) {
  auto a = std::make_shared<ImportArgs>();
  c.add_option("JSON", a->json, "JSON file")->type_name("")->required()->check(NotEmpty());
  c.add_option("-o,--output", a->output, "Database file to write")
      ->type_name("FILE")
      ->required()
      ->check(NotEmpty());
  AddWait(c, a->wait);
  // The output name does not go through EditTarget, which would refuse "-"; import takes "-o -" to
  // feed a pipe, as its example in the table shows.
  return [a] { return ImportCommand(a->json, a->output, Wait(a->wait)); };
}

struct InspectArgs {
  FileList files;
  bool quiet = false;
  bool summary = false;
  bool json = false;
};

Runner DefineInspect(CLI::App& c) {
  auto a = std::make_shared<InspectArgs>();
  AddFileList(c, a->files, "Database files");
  c.add_flag("-q,--quiet", a->quiet, "Print only what is wrong with the broken files");
  c.add_flag("-s,--summary", a->summary,
             "One line per file: its counts and whether it loads, without the pieces");
  AddJson(c, a->json);
  // The list goes on whole, without One: there is no separate path for a single file, and no
  // device database is put in for an empty list here.
  return [a] { return InspectCommand(a->files, a->quiet, a->summary, a->json); };
}

struct DiffArgs {
  std::string first;
  std::string second;
  bool json = false;
};

Runner DefineDiff(CLI::App& c) {
  auto a = std::make_shared<DiffArgs>();
  c.add_option("A", a->first, "First database file")->type_name("")->required()->check(NotEmpty());
  c.add_option("B", a->second, "Second database file")
      ->type_name("")
      ->required()
      ->check(NotEmpty());
  AddJson(c, a->json);
  return [a] { return DiffCommand(Database(a->first), Database(a->second), a->json); };
}

struct MergeArgs {
  std::string incoming;
  // Optional, so that a merge without --into can be told from one that names a file.
  File into;
  double wait = kDefaultWaitSeconds;
  bool dryRun = false;
  bool json = false;
  FileList targets;  // --dry-run only: FILE... and --files-from
};

// What a dry run merges into: --into, then FILE... and the list's names.
FileList DryRunTargets(const MergeArgs& a) {
  // Works on a copy, so the parsed arguments stay as they were. With --into a.cvc and the file
  // b.cvc the result is a.cvc, b.cvc; with neither it is empty, and MergeDryRun then takes the
  // device database.
  FileList targets = a.targets;
  if (a.into) targets.files.insert(targets.files.begin(), *a.into);
  // One is called for its throw alone, and its result is dropped. With --files-from the flag has
  // names to split, so the call is skipped.
  if (targets.nulSeparated && !targets.filesFrom) One(targets);  // refuses -0 alone
  return targets;
}

Runner DefineMerge(CLI::App& c) {
  auto a = std::make_shared<MergeArgs>();
  c.add_option("INCOMING", a->incoming, "Configuration file to merge")
      ->type_name("")
      ->required()
      ->check(NotEmpty());
  AddFileList(c, a->targets, "With --dry-run: database files to merge into");
  c.add_option("--into", a->into, "Database file to merge into (default: the device database)")
      ->type_name("FILE")
      ->check(NotEmpty());
  AddWait(c, a->wait);
  c.add_flag("-n,--dry-run", a->dryRun,
             "Tell what the merge would change in each database; write nothing, lock nothing");
  c.add_flag("--json", a->json, "With --dry-run: a JSON line per database");
  return [a] {
    // The dry run is settled first because the checks below refuse what it accepts. It takes no
    // lock, so a --wait given with it has no effect.
    if (a->dryRun) return MergeDryRun(Database(a->incoming), DryRunTargets(*a), a->json);
    // These must be refused, not ignored: "merge update.cvc db.cvc" without --into would otherwise
    // write the device database and leave db.cvc alone. The flag has a test of its own so that -0
    // without any names is caught too.
    if (!a->targets.Empty() || a->targets.nulSeparated) {
      throw CommandError(
          "a merge writes one database, named by --into; FILE... and --files-from are for "
          "--dry-run");
    }
    if (a->json) throw CommandError("--json is for --dry-run: a merge prints no JSON");
    return MergeCommand(Database(a->incoming), EditTarget(a->into), Wait(a->wait));
  };
}

struct RemoveArgs {
  // Kept as text, so that the Runner reads it through Id and a bad number ends in the same kind of
  // error as other usage faults.
  std::string appId;
  std::string major;
  File into;
  double wait = kDefaultWaitSeconds;
};

Runner DefineRemove(CLI::App& c) {
  auto a = std::make_shared<RemoveArgs>();
  c.add_option("APPID", a->appId, "Application identifier (decimal or 0x hex)")
      ->type_name("ID")
      ->required();
  c.add_option("MAJOR", a->major, "Major version")->type_name("N")->required();
  c.add_option("--into", a->into, "Database file to edit (default: the device database)")
      ->type_name("FILE")
      ->check(NotEmpty());
  AddWait(c, a->wait);
  return [a] {
    // Both numbers and the target are checked before RemoveCommand is entered, so a bad argument
    // never leaves an edit half done.
    return RemoveCommand(Id(a->appId, "application identifier"), Major(a->major),
                         EditTarget(a->into), Wait(a->wait));
  };
}

struct ConvertArgs {
  std::string oldId;
  std::string newId;
  File file;
  double wait = kDefaultWaitSeconds;
};

Runner DefineConvert(CLI::App& c) {
  auto a = std::make_shared<ConvertArgs>();
  // CLI11 fills positional arguments in the order they are added, so these calls must keep the
  // order of the usage: in "convert 0x10 0x11 db.cvc" the last word is the file. Swapping the
  // first two would reverse the conversion.
  c.add_option("OLDID", a->oldId, "Identifier to replace (decimal or 0x hex)")
      ->type_name("ID")
      ->required();
  c.add_option("NEWID", a->newId, "Identifier to put in its place")->type_name("ID")->required();
  AddFile(c, a->file, "Database file (default: the device database)");
  AddWait(c, a->wait);
  return [a] {
    return ConvertCommand(Id(a->oldId, "old identifier"), Id(a->newId, "new identifier"),
                          EditTarget(a->file), Wait(a->wait));
  };
}

struct LatestArgs {
  std::string appId;
  FileList files;
  std::optional<std::string> major;
  bool json = false;
};

Runner DefineLatest(CLI::App& c) {
  auto a = std::make_shared<LatestArgs>();
  // Must be added before the file list, so that the first word goes to the identifier: "latest 16
  // db.cvc --major 5" gives appId "16", one file and major "5".
  c.add_option("APPID", a->appId, "Application identifier (decimal or 0x hex)")
      ->type_name("ID")
      ->required();
  AddFileList(c, a->files, kDatabases);
  c.add_option("--major", a->major, "Only versions of this major version")->type_name("N");
  AddJson(c, a->json);
  return [a] {
    // Read once, ahead of the choice below. Inside the answer for a file, AnswerEach would catch
    // the CommandError and report the same bad number again for each file.
    const std::uint32_t appId = Id(a->appId, "application identifier");
    // An absent --major stays nullopt and does not become a number, so no major version has to
    // stand for "any".
    const std::optional<std::int32_t> major =
        a->major ? std::optional<std::int32_t>(Major(*a->major)) : std::nullopt;
    return a->files.Many() ? LatestEach(appId, major, a->files, a->json)
                           : LatestCommand(appId, major, Database(One(a->files)), a->json);
  };
}

struct RomInfoArgs {
  std::string appId;
  FileList files;
  bool json = false;
};

Runner DefineRomInfo(CLI::App& c) {
  auto a = std::make_shared<RomInfoArgs>();
  c.add_option("APPID", a->appId, "Application identifier (decimal or 0x hex)")
      ->type_name("ID")
      ->required();
  AddFileList(c, a->files, kDatabases);
  AddJson(c, a->json);
  return [a] {
    // Read before any file is opened, as in DefineLatest, so a bad identifier ends the command at
    // once.
    const std::uint32_t appId = Id(a->appId, "application identifier");
    return a->files.Many() ? RomInfoEach(appId, a->files, a->json)
                           : RomInfoCommand(appId, Database(One(a->files)), a->json);
  };
}

}  // namespace

// Guards names that come out empty, such as an unset shell variable in quotes. Without it an
// optional FILE would hold an empty name, which is not the same as no name, and the device
// database would not be chosen. The validator is built on first use and lives until the program
// ends, so the reference stays good.
const CLI::Validator& NotEmpty() {
  static const CLI::Validator kNotEmpty(
      [](std::string& value) {
        return value.empty() ? std::string("an empty argument names nothing") : std::string();
      },
      "", "");
  return kNotEmpty;
}

// A row holds the name, a one-line description, the examples and the Define function, which is
// only stored here, not called. The example literals join into one string, so each line needs its
// own line end, and a comma between two of them would start another field. The table is static, so
// callers may keep the reference.
const std::vector<CommandEntry>& Commands() {
  static const std::vector<CommandEntry> kCommands = {
      {"show", "Print the database as a person reads it",
       "cvcdb show                           the device database under the current folder\n"
       "cvcdb show db.cvc                    a database file\n"
       "cvcdb show --json db.cvc | jq '.configs[0]'\n"
       "cvcdb show --json a.cvc b.cvc        a JSON line per file, with its \"file\"\n",
       DefineShow},
      {"export", "Print the database as JSON",
       "cvcdb export db.cvc > db.json\n"
       "cvcdb export db.cvc | jq -r '.configs[].name'\n"
       "find fleet -name '*.cvc' | cvcdb export --files-from - > fleet.jsonl\n",
       DefineExport},
      {"import", "Write a database file from JSON",
       "cvcdb import db.json -o db.cvc\n"
       "cvcdb import db.json -o - | cvcdb inspect -\n",
       DefineImport},
      {"inspect", "Print database images block by block, or why they will not load",
       "cvcdb inspect db.cvc                 every piece, and a summary\n"
       "cvcdb inspect -q *.cvc               only why the broken files will not load\n"
       "find fleet -name '*.cvc' -print0 | cvcdb inspect --summary --json -0 --files-from -\n"
       "cvcdb inspect --json db.cvc | jq '.pieces[0]'\n",
       DefineInspect},
      {"diff", "What differs between two databases",
       "cvcdb diff old.cvc new.cvc           what an update changed\n"
       "cvcdb diff --json old.cvc new.cvc | jq '.changes'\n",
       DefineDiff},
      {"merge", "Merge a configuration file into the database",
       "cvcdb merge update.cvc --into db.cvc\n"
       "cvcdb --root dev merge update.cvc    into the device database under dev/\n"
       "cvcdb merge update.cvc --into db.cvc --wait 0\n"
       "cvcdb merge --dry-run update.cvc --into db.cvc   what it would change\n"
       "find fleet -name '*.cvc' | cvcdb merge -n --json update.cvc --files-from -\n",
       DefineMerge},
      {"remove", "Remove an application's empty records from a major version",
       "cvcdb remove 0x10 5 --into db.cvc    the empty records of 0x10 in 5.x\n", DefineRemove},
      {"convert", "Change an application identifier", "cvcdb convert 0x10 0x11 db.cvc\n",
       DefineConvert},
      {"latest", "Newest installed version of an application and its suite",
       "cvcdb --root dev latest 0x10         in the device database under dev/\n"
       "cvcdb latest 16 db.cvc --major 5\n"
       "cvcdb latest 0x10 db.cvc --json\n"
       "find fleet -name '*.cvc' | cvcdb latest 0x10 --json --files-from -\n",
       DefineLatest},
      {"rominfo", "ROM information string and version of an application",
       "cvcdb rominfo 0x10 db.cvc\n"
       "cvcdb rominfo 0x10 --files-from fleet.txt --json\n",
       DefineRomInfo},
  };
  return kCommands;
}

}  // namespace cvcdb::tool
