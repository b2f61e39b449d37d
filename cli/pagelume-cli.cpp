// pagelume-cli: the document properties of PDF files, and their objects, from the
// command line. A thin layer over the engine facade.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"

namespace {

// The help text, written unchanged to standard output by help, --help or -h, with exit status 0.
// The exit statuses it lists are the kExit codes the commands return; RunShow keeps the highest
// one seen through std::max, as the text says for several files.
constexpr char kHelp[] =
    "Usage: pagelume-cli COMMAND [OPTIONS] ...\n"
    "\n"
    "Commands:\n"
    "  info [--password PW | --password-file F] [--json | --jsonl] [--verbose]\n"
    "      [--files-from LIST] [-j N] FILE...\n"
    "      Show the document properties of each PDF file: information fields, version,\n"
    "      dates, size, page count, encryption and permissions. --json writes an object\n"
    "      per file (an array for several files), with the dates also in ISO 8601\n"
    "      (created_iso, modified_iso), the page layout and mode by name, the document's\n"
    "      own information keys under \"custom\" and what reading a damaged file found\n"
    "      under \"warnings\" (each with its code, severity, object, offset and message);\n"
    "      a file that fails is an object with \"file\" and \"error\".\n"
    "      --jsonl writes one such object a line, each as soon as its file is done.\n"
    "      --verbose lists the findings on standard error, each with its code.\n"
    "  show [--password PW | --password-file F] [--decode [--max-size SIZE]]\n"
    "      FILE trailer|NUMBER...\n"
    "      Print the trailer or the numbered objects of FILE in PDF syntax, decrypted.\n"
    "      --decode writes a stream's decoded data instead, as they are decoded; data\n"
    "      larger than the limit (1 GiB, or 200 times the stored size) stop there with\n"
    "      exit status 3. --max-size sets the limit: bytes, or with K, M, G or T.\n"
    "  set [--password PW | --password-file F] [--title T] [--subject S] [--author A]\n"
    "      [--keywords K] [--creator C] [--producer P] [--created DATE] [--modified DATE]\n"
    "      [--set KEY=VALUE]... [--remove KEY]... [--layout LAYOUT] [--mode MODE]\n"
    "      [--hide-toolbar|--show-toolbar] [--hide-menubar|--show-menubar]\n"
    "      [--hide-window-ui|--show-window-ui] [--display-title|--no-display-title]\n"
    "      [--fit-window|--no-fit-window] [--center-window|--no-center-window]\n"
    "      [--from-json JSON] [--files-from LIST] [-j N] [--incremental | --full-rewrite]\n"
    "      [--force] [--verbose] [-o OUT] FILE...\n"
    "      Change the information fields and viewer settings and save the whole document,\n"
    "      to OUT (- for standard output; a new OUT gets FILE's permissions) or over FILE\n"
    "      (then several files may be given; --force writes over a read-only one, which\n"
    "      root could otherwise do unasked). What is not given keeps\n"
    "      the file's value; an empty text clears a field. DATE: ISO 8601 (2024-02-29,\n"
    "      2023-01-15T14:30:00+01:00) or a PDF date (D:20230115143000Z); a modified date\n"
    "      given is kept instead of the time of the save. --set and --remove write any\n"
    "      other information key. LAYOUT: single, onecolumn, twocolumnleft,\n"
    "      twocolumnright, twopageleft, twopageright, none. MODE: none, outlines, thumbs,\n"
    "      fullscreen, layers, attachments. --from-json applies an object as info --json\n"
    "      writes it (title to producer, custom, page_layout_name, page_mode_name,\n"
    "      viewer; what it leaves out is kept, null in custom removes a key) to each FILE;\n"
    "      a list of objects goes to the files their \"file\" keys name. A damaged file is\n"
    "      repaired in the saved copy and a warning says so; --verbose lists every repair.\n"
    "      A signed file is saved by appending the edits after its signed bytes, so that\n"
    "      its signatures stay valid; --incremental appends for any file, --full-rewrite\n"
    "      writes the whole document anew even when signed (its signatures then break).\n"
    "  help, --version\n"
    "      Show this text, or the version.\n"
    "\n"
    "--files-from LIST reads file names from LIST, one a line (- for standard input),\n"
    "after any FILE given. -j N works on N files at a time; the output keeps their order.\n"
    "Without --password or --password-file the password is taken from the environment\n"
    "variable PAGELUME_PASSWORD when it is set. --password-file reads the first line of F.\n"
    "Other users can see a --password in ps: prefer --password-file or PAGELUME_PASSWORD.\n"
    "\n"
    "Exit status: 0 every file read; 1 an object not found; 2 usage error; 3 a file missing\n"
    "or unreadable; 4 encrypted and the password does not open it; 5 not a PDF file or no\n"
    "usable cross-reference data; 6 a file could not be saved; 7 saved, but parts of a damaged\n"
    "file could not be read and are missing from the copy; 8 encrypted in a way no password\n"
    "opens here. With several files, the highest status seen.\n";

}  // namespace

// Checks that a command was given and that every argument is UTF-8, then passes the remaining
// arguments to RunInfo, RunShow or RunSet. Exceptions that leave a command are turned into one
// message on standard error and an exit status.
int main(int argc, char** argv) {
  using namespace pagelume::cli;
  // argv[0], the program's own path, is skipped. With argc 1 the range is empty, which the check
  // below reports.
  std::vector<std::string> args(argv + 1, argv + argc);
  // Added only to usage messages, both here and in the UsageError handler, so the user is pointed
  // to the help text.
  const std::string hint = std::string("; try '") + kProgram + " --help'";
  if (args.empty()) {
    std::cerr << kProgram << ": no command given" << hint << '\n';
    return kExitUsage;
  }
  // File names and values travel as UTF-8 text: other bytes would be stored or looked
  // for as something else.
  for (size_t i = 0; i < args.size(); ++i) {
    // This runs before dispatch, so the command name is checked too. The number counts from the
    // first argument after the program name: in "show a.pdf X", a bad X is argument 3.
    if (!IsValidUtf8(args[i])) {
      std::cerr << kProgram << ": argument " << i + 1 << " ('" << DisplayText(args[i])
                << "') is not valid UTF-8 text; give names and values in UTF-8\n";
      return kExitUsage;
    }
  }
  // The command is copied out before the erase, and each Run function then sees only its options
  // and operands; RunShow, for example, takes operands[0] as FILE.
  const std::string command = args.front();
  args.erase(args.begin());
  try {
    // help and version are checked before the commands and need no further arguments; any extra
    // arguments are ignored.
    if (command == "help" || command == "--help" || command == "-h") {
      std::cout << kHelp;
      return kExitOk;
    }
    if (command == "--version" || command == "version") {
      std::cout << kProgram << ' ' << PAGELUME_VERSION << '\n';
      return kExitOk;
    }
    // Each command's status becomes the process exit status unchanged.
    if (command == "info") return RunInfo(args);
    if (command == "show") return RunShow(args);
    if (command == "set") return RunSet(args);
    // An unknown command is thrown rather than printed here, so it gets the same prefix, hint and
    // status 2 as every other usage error.
    throw UsageError{"unknown command '" + command + "'"};
  } catch (const UsageError& e) {
    // Messages quote what was given, which may hold control characters.
    std::cerr << kProgram << ": " << DisplayText(e.message) << hint << '\n';
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    // This handler must come before std::exception, which std::bad_alloc derives from; in the
    // other order, the generic handler would catch running out of memory.
    std::cerr << kProgram << ": there is not enough memory to go on; close other programs or use a machine with "
                             "more memory\n";
    // Running out of memory shares the status of an unreadable file, 3.
    return kExitUnreadable;
  } catch (const std::exception& e) {
    // Any other failure prints what() without the help hint, since it is not a usage fault, and
    // ends with the unreadable-file status.
    std::cerr << kProgram << ": " << DisplayText(e.what()) << '\n';
    return kExitUnreadable;
  }
}
