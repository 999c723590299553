// cvcdb: inspect, build and edit configuration database files from a desktop.
#include <CLI/CLI.hpp>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "commands.h"
#include "cvcdb_version.h"
#include "session.h"

namespace {

using namespace cvcdb::tool;

struct Options {
  std::string root = ".";
  std::string file;
  std::string second;
  std::string json;
  std::string output;
  std::string into;
  std::string major;
  std::string firstId;
  std::string secondId;
};

std::optional<std::string> Given(const std::string& value) {
  return value.empty() ? std::nullopt : std::optional<std::string>(value);
}

CLI::App* Command(CLI::App& app, Options& o, const char* name, const char* description) {
  CLI::App* command = app.add_subcommand(name, description);
  command->add_option("--root", o.root,
                      "Folder that stands for the device's file system (default: the current one)");
  return command;
}

int Run(CLI::App& app, Options& o) {
  if (app.got_subcommand("show")) return ShowCommand(Given(o.file));
  if (app.got_subcommand("export")) return ExportCommand(Given(o.file));
  if (app.got_subcommand("import")) return ImportCommand(o.json, o.output);
  if (app.got_subcommand("inspect")) return InspectCommand(o.file);
  if (app.got_subcommand("merge")) return MergeCommand(o.file, Given(o.into));
  if (app.got_subcommand("remove")) {
    return RemoveCommand(ParseIdentifier(o.firstId, "application identifier"), ParseMajor(o.major),
                         Given(o.into));
  }
  if (app.got_subcommand("convert")) {
    return ConvertCommand(ParseIdentifier(o.firstId, "old identifier"),
                          ParseIdentifier(o.secondId, "new identifier"));
  }
  if (app.got_subcommand("latest")) {
    const std::optional<std::int32_t> major =
        o.major.empty() ? std::nullopt : std::optional<std::int32_t>(ParseMajor(o.major));
    return LatestCommand(ParseIdentifier(o.firstId, "application identifier"), major);
  }
  if (app.got_subcommand("rominfo")) {
    return RomInfoCommand(ParseIdentifier(o.firstId, "application identifier"), Given(o.file));
  }
  throw std::logic_error("a command without an action");  // every command is matched above
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App app{
      "Inspect, build and edit cvcdb configuration database files.\n"
      "Without FILE, a command works on the device database under --root."};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("cvcdb ") + CVCDB_VERSION_STRING);

  Command(app, o, "show", "Print the database as a person reads it")
      ->add_option("FILE", o.file, "Database file");
  Command(app, o, "export", "Print the database as JSON")
      ->add_option("FILE", o.file, "Database file");
  CLI::App* import = Command(app, o, "import", "Write a database file from JSON");
  import->add_option("JSON", o.json, "JSON file")->required();
  import->add_option("-o,--output", o.output, "Database file to write")->required();
  Command(app, o, "inspect", "Print a database image block by block, or why it will not load")
      ->add_option("FILE", o.file, "Database file")
      ->required();
  CLI::App* merge = Command(app, o, "merge", "Merge a configuration file into the database");
  merge->add_option("INCOMING", o.file, "Configuration file to merge")->required();
  merge->add_option("--into", o.into, "Database file to merge into (default: the device database)");
  CLI::App* remove =
      Command(app, o, "remove", "Remove an application's empty records from a major version");
  remove->add_option("APPID", o.firstId, "Application identifier (decimal or 0x hex)")->required();
  remove->add_option("MAJOR", o.major, "Major version")->required();
  remove->add_option("--into", o.into, "Database file to edit (default: the device database)");
  CLI::App* convert =
      Command(app, o, "convert", "Change an application identifier in the device database");
  convert->add_option("OLDID", o.firstId, "Identifier to replace")->required();
  convert->add_option("NEWID", o.secondId, "Identifier to put in its place")->required();
  CLI::App* latest =
      Command(app, o, "latest", "Newest installed version of an application and its suite");
  latest->add_option("APPID", o.firstId, "Application identifier")->required();
  latest->add_option("--major", o.major, "Only versions of this major version");
  CLI::App* rominfo =
      Command(app, o, "rominfo", "ROM information string and version of an application");
  rominfo->add_option("APPID", o.firstId, "Application identifier")->required();
  rominfo->add_option("FILE", o.file, "Database file");

  if (argc > 1 && argv[1][0] != '-') {
    const auto known = app.get_subcommands([&](CLI::App* c) { return c->get_name() == argv[1]; });
    if (known.empty()) {
      std::cerr << "cvcdb: unknown command \"" << argv[1] << "\" (see cvcdb --help)\n";
      return kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& help) {  // --help, --version
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    std::cerr << "cvcdb: " << error.what() << " (see cvcdb --help)\n";
    return kExitUsage;
  }
  try {
    StartSession(o.root);
    return Run(app, o);
  } catch (const CommandError& error) {
    std::cerr << "cvcdb: " << error.what() << "\n";
    return error.exitCode;
  } catch (const std::exception& error) {
    std::cerr << "cvcdb: " << error.what() << "\n";
    return kExitFailed;
  }
}
