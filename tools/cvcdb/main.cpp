// cvcdb: inspect, build and edit configuration database files from a desktop.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "command_table.h"
#include "cvcdb_version.h"
#include "host_process.h"
#include "output.h"
#include "session.h"
#include "suggest.h"

namespace {

using namespace cvcdb::tool;

// Turns the command line into one run of a command and its exit code. Tool's constructor registers
// every entry of Commands() with the parser and keeps the function that `define` returns. Main
// checks the command word, parses, starts the session on the root folder and then calls the kept
// function, so a usage error or a help request ends before a session starts. The free functions
// read argv on their own, which lets an error message name the command and suggest a near option
// even when the parse has failed.
constexpr const char* kExamples = R"(Examples:
  cvcdb show                             the device database under the current folder
  cvcdb --root dev latest 0x10           the newest version of 0x10 installed in dev/
  cvcdb diff old.cvc new.cvc             what an update changed
  cvcdb export db.cvc | jq '.configs[0]' the first Config as JSON
  cvcdb import db.json -o - | cvcdb inspect -
  cvcdb merge update.cvc --into db.cvc   add the update's Configs to db.cvc
)";

constexpr const char* kCommon = R"(
FILE "-" is standard input (standard output for -o). Without FILE, a command
works on the device database under --root. `cvcdb help COMMAND` shows a
command's own options and examples.

Exit codes:
  0  done, or found
  1  the answer is no: not installed, nothing to change, the files differ,
     an image is malformed
  2  trouble: wrong usage, or a file that cannot be read, loaded or written
Over several files (FILE... or --files-from): 2 if any file could not be
read or loaded, else 1 if any answer is no, else 0.)";

// Indents each example by two spaces. kCommon opens with a line break, which leaves a blank line
// after the last example.
std::string CommandFooter(const char* examples) {
  std::string footer = "Examples:\n";
  std::istringstream lines(examples);
  for (std::string line; std::getline(lines, line);) footer += "  " + line + "\n";
  return footer + kCommon;
}

// Called for the tool and for each command with the same string, so --root works before and after
// the command word.
void AddRoot(CLI::App& app, std::string& root) {
  app.add_option("--root", root,
                 "Folder that stands for the device's file system (default: the current one)")
      ->type_name("DIR")
      ->check(NotEmpty());
}

// The command word: the first argument that is no option, past a leading
// --root and its folder.
int CommandIndex(int argc, char** argv) {
  // Returns 0 for "none", which is free because argv[0] is the program. In `cvcdb --root dev
  // latest 0x10` the folder at 2 is skipped and the result is 3. Any other leading option gives 0
  // and is left to the parser.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--root") {
      ++i;
      continue;
    }
    if (arg.rfind("--root=", 0) == 0) continue;
    return arg.empty() || arg[0] != '-' ? i : 0;
  }
  return 0;
}

// The options that `command` (and the tool before it) takes, as typed.
std::vector<std::string> OptionNames(const CLI::App& app, const CLI::App* command) {
  std::vector<std::string> names{"--help", "--version", "-V"};
  // `command` is null when the arguments name no known command; the tool's own options still
  // count.
  for (const CLI::App* a : {&app, command}) {
    if (a == nullptr) continue;
    for (const CLI::Option* option : a->get_options()) {
      // CLI11 keeps names without their dashes, so they are put back to match what was typed.
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
      for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
  }
  return names;
}

// "; did you mean \"--json\"?" for the first option that neither `command`
// nor the tool takes.
std::string OptionSuggestion(const CLI::App& app, const CLI::App* command, int argc, char** argv) {
  const std::vector<std::string> names = OptionNames(app, command);
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // What follows "--" is an operand, even with a leading dash.
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-' || std::isdigit(static_cast<unsigned char>(arg[1]))) {
      continue;  // not an option, or a negative number
    }
    // The value is cut off before the comparison: "--jsn=1" is looked up as "--jsn".
    arg = arg.substr(0, arg.find('='));
    if (std::find(names.begin(), names.end(), arg) != names.end()) continue;
    return Suggestion(arg, names);
  }
  return "";
}

// Says that memory ran out, in the one sentence of every command, with no
// allocation of its own; the output already made is flushed as far as it
// goes.
void SayOutOfMemory() noexcept {
  static constexpr char line[] = "cvcdb: ";
  std::fflush(stdout);
  static_cast<void>(!std::fwrite(line, 1, sizeof line - 1, stderr));
  static_cast<void>(!std::fwrite(kOutOfMemorySentence, 1, sizeof kOutOfMemorySentence - 1, stderr));
  static_cast<void>(!std::fwrite("\n", 1, 1, stderr));
  std::fflush(stderr);
}

int RanOutOfMemory() {
  SayOutOfMemory();
  try {
    return FinishOutput(kExitTrouble);
  } catch (...) {
    return kExitTrouble;
  }
}

// An allocation that fails where no handler can take it (a destructor that
// allocates while an earlier failure unwinds the stack) ends the program
// through std::terminate: memory ran out all the same, and the tool says so
// and exits as from any other failure instead of aborting. Saves replace a file only as a whole, so none is left
// half written.
[[noreturn]] void Terminated() noexcept {
  bool memory = false;
  if (const std::exception_ptr pending = std::current_exception()) {
    try {
      std::rethrow_exception(pending);
    } catch (const std::bad_alloc&) {
      memory = true;
    } catch (...) {
    }
  }
  if (memory) {
    SayOutOfMemory();
    std::_Exit(kExitTrouble);
  }
  std::abort();
}

// The first "--OPTION=" with nothing after the "=", before any "--": CLI11
// would take the next argument as its value.
std::optional<std::string> EmptyOptionValue(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg.size() > 3 && arg.starts_with("--") && arg.find('=') == arg.size() - 1) {
      return std::string(arg);
    }
  }
  return std::nullopt;
}

class Tool {
 public:
  Tool() : app_("Inspect, build and edit cvcdb configuration database files.", "cvcdb") {
    app_.require_subcommand(1);
    // A name that begins with a slash is a file on Windows too, never an
    // option (the commands inherit this).
    app_.allow_windows_style_options(false);
    app_.set_version_flag("-V,--version", std::string("cvcdb ") + CVCDB_VERSION_STRING);
    app_.footer(std::string(kExamples) + kCommon);
    AddRoot(app_, root_);
    for (const CommandEntry& entry : Commands()) {
      CLI::App* command = app_.add_subcommand(entry.name, entry.help);
      AddRoot(*command, root_);
      command->footer(CommandFooter(entry.examples));
      runners_[entry.name] = entry.define(*command);
    }
    help_ = app_.add_subcommand("help", "Help for the tool, or for one command");
    help_->add_option("COMMAND", helpTopic_, "The command to explain")->type_name("");
    help_->footer(CommandFooter("cvcdb help merge\n"));
  }

  int Main(int argc, char** argv) {
    if (const int at = CommandIndex(argc, argv); at != 0 && !Known(argv[at])) {
      return Unknown(argv[at]);
    }
    if (const auto empty = EmptyOptionValue(argc, argv)) {
      const CLI::App* command = Chosen(argc, argv);
      std::cerr << "cvcdb: " << ShowName(*empty) << ": an empty value names nothing (see cvcdb help"
                << (command != nullptr ? " " + command->get_name() : std::string()) << ")\n";
      return kExitTrouble;
    }
    try {
      app_.parse(argc, argv);
    } catch (const CLI::Success& success) {  // --help, --version
      std::ostringstream out, err;
      const int code = app_.exit(success, out, err);
      Print(out.str());
      return FinishOutput(code);
    } catch (const CLI::ParseError& error) {
      const CLI::App* command = Chosen(argc, argv);
      std::cerr << "cvcdb: " << ShowName(MidSentence(error.what()))
                << OptionSuggestion(app_, command, argc, argv) << " (see cvcdb help"
                << (command != nullptr ? " " + command->get_name() : std::string()) << ")\n";
      return kExitTrouble;
    }
    if (help_->parsed()) return Help();
    int code = kExitTrouble;
    try {
      StartSession(root_);
      for (const auto& [name, run] : runners_) {
        if (app_.got_subcommand(name)) code = run();
      }
    } catch (const std::bad_alloc&) {
      return RanOutOfMemory();
    } catch (const OutOfMemoryError&) {
      return RanOutOfMemory();
    } catch (const CommandError& error) {
      FlushHeldBoxes();
      std::cerr << "cvcdb: " << ShowName(error.what()) << "\n";
      code = error.exitCode;
    } catch (const std::exception& error) {
      FlushHeldBoxes();
      // A system error's text may hold a file name as it stands.
      std::cerr << "cvcdb: " << ShowName(error.what()) << "\n";
      code = kExitTrouble;
    }
    FlushHeldBoxes();
    return FinishOutput(code);
  }

 private:
  // `help` has no entry in runners_ and is tested by name.
  bool Known(const std::string& word) const { return word == "help" || runners_.contains(word); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names{"help"};
    for (const CommandEntry& entry : Commands()) names.push_back(entry.name);
    return names;
  }

  int Unknown(const std::string& word) const {
    std::cerr << "cvcdb: unknown command \"" << ShowName(word) << "\"" << Suggestion(word, Names())
              << " (see cvcdb --help)\n";
    return kExitTrouble;
  }

  // The command that the arguments name, if any.
  const CLI::App* Chosen(int argc, char** argv) const {
    const int at = CommandIndex(argc, argv);
    // get_subcommand throws on a name it does not have, so unknown words stop here.
    if (at == 0 || !Known(argv[at])) return nullptr;
    return app_.get_subcommand(argv[at]);
  }

  // `cvcdb help [COMMAND]`: what --help prints.
  int Help() {
    if (helpTopic_.empty()) {
      app_.clear();  // else the help of the command parsed, `help` itself
      Print(app_.help());
      return FinishOutput(kExitOk);
    }
    if (!Known(helpTopic_)) return Unknown(helpTopic_);
    // The tool's name is passed as a prefix, so the usage line reads "cvcdb merge" and not just
    // "merge".
    Print(app_.get_subcommand(helpTopic_)->help(app_.get_name()));
    return FinishOutput(kExitOk);
  }

  CLI::App app_;
  // The parser holds references to this and to helpTopic_, so the Tool must stay in place until
  // parsing is done.
  std::string root_ = ".";
  std::map<std::string, std::function<int()>> runners_;
  // Owned by app_.
  CLI::App* help_ = nullptr;
  std::string helpTopic_;
};

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(&Terminated);
  PrepareStandardStreams();
  std::vector<std::string> arguments = HostArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return Tool().Main(static_cast<int>(arguments.size()), pointers.data());
}
