// cvcdb: inspect, build and edit configuration database files from a desktop.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "commands.h"
#include "cvcdb_version.h"
#include "session.h"
#include "suggest.h"

namespace {

using namespace cvcdb::tool;

constexpr const char* kFooter = R"(Examples:
  cvcdb show                             the device database under the current folder
  cvcdb --root dev latest 0x10           the newest version of 0x10 installed in dev/
  cvcdb diff old.cvc new.cvc             what an update changed
  cvcdb export db.cvc | jq .configs[0]   the first Config as JSON
  cvcdb import db.json -o - | cvcdb inspect -
  cvcdb merge update.cvc --into db.cvc   add the update's Configs to db.cvc

FILE "-" is standard input (standard output for -o). Without FILE, a command
works on the device database under --root.

Exit codes:
  0  done, or found
  1  the answer is no: not installed, nothing to change, the files differ,
     an image is malformed
  2  trouble: wrong usage, or a file that cannot be read, loaded or written)";

struct Options {
  std::string root = ".";
  std::optional<std::string> file;
  std::optional<std::string> second;
  std::vector<std::string> files;
  std::string json;
  std::string output;
  std::optional<std::string> into;
  std::optional<std::string> major;
  std::string firstId;
  std::string secondId;
  bool asJson = false;
  bool quiet = false;
};

// An empty argument names nothing: a script's unset variable must not mean
// the device database.
const CLI::Validator kNotEmpty(
    [](std::string& value) {
      return value.empty() ? std::string("an empty argument names nothing") : std::string();
    },
    "", "");

void AddRoot(CLI::App& app, Options& o) {
  app.add_option("--root", o.root,
                 "Folder that stands for the device's file system (default: the current one)")
      ->check(kNotEmpty);
}

CLI::App* Command(CLI::App& app, Options& o, const char* name, const char* description) {
  CLI::App* command = app.add_subcommand(name, description);
  AddRoot(*command, o);
  command->footer(kFooter);
  return command;
}

void AddFile(CLI::App* command, std::optional<std::string>& file, const char* what) {
  command->add_option("FILE", file, what)->check(kNotEmpty);
}

void AddJson(CLI::App* command, Options& o) {
  command->add_flag("--json", o.asJson, "Print JSON instead of text");
}

// A database that an edit reads and replaces: a file, never standard input.
Database EditTarget(const std::optional<std::string>& file) {
  if (file && *file == "-") {
    throw CommandError("an edit cannot work on standard input: name the database file");
  }
  return Database(file);
}

std::optional<std::int32_t> Major(const Options& o) {
  if (!o.major) return std::nullopt;
  return ParseMajor(*o.major);
}

int Run(CLI::App& app, const Options& o) {
  const auto id = [](const std::string& text, const char* what) {
    return ParseIdentifier(text, what);
  };
  if (app.got_subcommand("show")) return ShowCommand(Database(o.file), o.asJson);
  if (app.got_subcommand("export")) return ExportCommand(Database(o.file));
  if (app.got_subcommand("import")) return ImportCommand(o.json, o.output);
  if (app.got_subcommand("inspect")) return InspectCommand(o.files, o.quiet, o.asJson);
  if (app.got_subcommand("diff")) {
    return DiffCommand(Database(o.file), Database(o.second), o.asJson);
  }
  if (app.got_subcommand("merge")) return MergeCommand(Database(o.file), EditTarget(o.into));
  if (app.got_subcommand("remove")) {
    return RemoveCommand(id(o.firstId, "application identifier"), ParseMajor(o.major.value()),
                         EditTarget(o.into));
  }
  if (app.got_subcommand("convert")) {
    return ConvertCommand(id(o.firstId, "old identifier"), id(o.secondId, "new identifier"),
                          EditTarget(o.file));
  }
  if (app.got_subcommand("latest")) {
    return LatestCommand(id(o.firstId, "application identifier"), Major(o), Database(o.file),
                         o.asJson);
  }
  if (app.got_subcommand("rominfo")) {
    return RomInfoCommand(id(o.firstId, "application identifier"), Database(o.file), o.asJson);
  }
  throw std::logic_error("a command without an action");  // every command is matched above
}

void DefineCommands(CLI::App& app, Options& o) {
  CLI::App* show = Command(app, o, "show", "Print the database as a person reads it");
  AddFile(show, o.file, "Database file");
  AddJson(show, o);
  AddFile(Command(app, o, "export", "Print the database as JSON"), o.file, "Database file");
  CLI::App* import = Command(app, o, "import", "Write a database file from JSON");
  import->add_option("JSON", o.json, "JSON file")->required()->check(kNotEmpty);
  import->add_option("-o,--output", o.output, "Database file to write")
      ->required()
      ->check(kNotEmpty);
  CLI::App* inspect =
      Command(app, o, "inspect", "Print database images block by block, or why they will not load");
  inspect->add_option("FILE", o.files, "Database files")->required()->check(kNotEmpty);
  inspect->add_flag("-q,--quiet", o.quiet, "Print only what is wrong with the broken files");
  AddJson(inspect, o);
  CLI::App* diff = Command(app, o, "diff", "What differs between two databases");
  diff->add_option("A", o.file, "First database file")->required()->check(kNotEmpty);
  diff->add_option("B", o.second, "Second database file")->required()->check(kNotEmpty);
  AddJson(diff, o);
  CLI::App* merge = Command(app, o, "merge", "Merge a configuration file into the database");
  merge->add_option("INCOMING", o.file, "Configuration file to merge")
      ->required()
      ->check(kNotEmpty);
  merge->add_option("--into", o.into, "Database file to merge into (default: the device database)")
      ->check(kNotEmpty);
  CLI::App* remove =
      Command(app, o, "remove", "Remove an application's empty records from a major version");
  remove->add_option("APPID", o.firstId, "Application identifier (decimal or 0x hex)")->required();
  remove->add_option("MAJOR", o.major, "Major version")->required();
  remove->add_option("--into", o.into, "Database file to edit (default: the device database)")
      ->check(kNotEmpty);
  CLI::App* convert = Command(app, o, "convert", "Change an application identifier");
  convert->add_option("OLDID", o.firstId, "Identifier to replace")->required();
  convert->add_option("NEWID", o.secondId, "Identifier to put in its place")->required();
  AddFile(convert, o.file, "Database file (default: the device database)");
  CLI::App* latest =
      Command(app, o, "latest", "Newest installed version of an application and its suite");
  latest->add_option("APPID", o.firstId, "Application identifier")->required();
  AddFile(latest, o.file, "Database file (default: the device database)");
  latest->add_option("--major", o.major, "Only versions of this major version");
  AddJson(latest, o);
  CLI::App* rominfo =
      Command(app, o, "rominfo", "ROM information string and version of an application");
  rominfo->add_option("APPID", o.firstId, "Application identifier")->required();
  AddFile(rominfo, o.file, "Database file (default: the device database)");
  AddJson(rominfo, o);
}

// The command word: the first argument that is no option, past a leading
// --root and its folder.
const char* CommandWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--root") {
      ++i;
      continue;
    }
    if (arg.rfind("--root=", 0) == 0) continue;
    return arg.empty() || arg[0] != '-' ? argv[i] : nullptr;
  }
  return nullptr;
}

// Standard output must have taken everything: a backup that did not reach
// its file is a failure.
int FinishOutput(int code) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good()) return code;
  std::cerr << "cvcdb: standard output could not be written: " << SystemReason(errno) << "\n";
  return kExitTrouble;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App app{"Inspect, build and edit cvcdb configuration database files."};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("cvcdb ") + CVCDB_VERSION_STRING);
  app.footer(kFooter);
  AddRoot(app, o);
  DefineCommands(app, o);

  if (const char* word = CommandWord(argc, argv)) {
    const auto known = app.get_subcommands([&](CLI::App* c) { return c->get_name() == word; });
    if (known.empty()) {
      std::vector<std::string> names;
      for (const CLI::App* c : app.get_subcommands({})) names.push_back(c->get_name());
      std::cerr << "cvcdb: unknown command \"" << ShowName(word) << "\"" << Suggestion(word, names)
                << " (see cvcdb --help)\n";
      return kExitTrouble;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& help) {  // --help, --version
    return FinishOutput(app.exit(help));
  } catch (const CLI::ParseError& error) {
    std::cerr << "cvcdb: " << error.what() << " (see cvcdb --help)\n";
    return kExitTrouble;
  }
  int code = kExitTrouble;
  try {
    StartSession(o.root);
    code = Run(app, o);
  } catch (const CommandError& error) {
    std::cerr << "cvcdb: " << error.what() << "\n";
    code = error.exitCode;
  } catch (const std::exception& error) {
    std::cerr << "cvcdb: " << error.what() << "\n";
    code = kExitTrouble;
  }
  return FinishOutput(code);
}
