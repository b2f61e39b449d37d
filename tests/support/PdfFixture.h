// Small PDF fixtures for tests: readable templates in which byte offsets, the
// cross-reference table and startxref are filled in, plus temp files and a way to
// run the command-line oracles (qpdf, pdfinfo).
//
// Two ways to build a file:
//
//   BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"},
//            "/Root 1 0 R")
//     gives "%PDF-1.4", objects 1 and 2 ("1 0 obj\n...\nendobj\n"), a classic table
//     "xref 0 3", "trailer << /Size 3 /Root 1 0 R >>", "startxref", "%%EOF".
//
//   FillTemplate("%PDF-1.4\n1 0 obj\n<< >>\nendobj\n{{xref}}trailer\n<< /Size {{size}} >>\n"
//                "startxref\n{{startxref}}\n%%EOF\n")
//     the same by hand, so that a test can break any part of the layout on purpose.
//
// Placeholders of FillTemplate (every number is decimal; offsets count from the
// last {{base}} before the placeholder, else from the start of the output):
//   {{xref}}          a classic table "xref\n0 M\n" + one entry per number 0..M-1 for the
//                     object headers ("N G obj" at a line start) written before it; the
//                     latest definition of a number wins, numbers without one are free.
//   {{startxref}}     the offset of the last {{xref}} before it.
//   {{size}}          highest object number defined before it, plus one.
//   {{offset:N}}      the offset of object N's header: the latest definition before the
//                     placeholder, else the first one after it.
//   {{offset10:N}}    the same, zero-padded to 10 digits (for hand-written entries).
//   {{mark:NAME}}     writes nothing; remembers the position.
//   {{pos:NAME}}      the offset of {{mark:NAME}}; {{pos10:NAME}} zero-padded to 10 digits.
//   {{dist:A:B}}      pos(B) - pos(A), e.g. a /Length between two marks.
//   {{hexoffset:N:W}} offset(N) as W bytes in hexadecimal, big-endian (a row of a
//                     cross-reference stream written with /Filter /ASCIIHexDecode);
//                     {{hexpos:NAME:W}} the same for a mark.
//   {{base}}          writes nothing; later offsets count from here (junk before a header).
// A mistake in a template (unknown placeholder, unknown mark or object) throws
// std::invalid_argument naming it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/objects/MarlockPDFLibraryTypes.h"

namespace pagelume::test {

struct PdfFixtureOptions {
  std::string version = "1.4";
  // Bytes written before "%PDF-"; with offsetsFromHeader the offsets count from the header.
  std::string junkBeforeHeader;
  bool offsetsFromHeader = false;
  // The end of each cross-reference entry: " \n" and "\r\n" give 20-byte entries,
  // "\n" 19 bytes, " \r\n" 21 bytes.
  std::string entryEnd = " \n";
};

// objects[i] is the body of object i + 1 (the text between "obj" and "endobj").
// trailerExtra is added to the trailer after /Size. Bodies and trailerExtra may use
// the placeholders of FillTemplate.
Bytes BuildPdf(const std::vector<std::string>& objects, const std::string& trailerExtra = "",
               const PdfFixtureOptions& options = {});

// Expands the placeholders listed above. Only entryEnd of the options is used.
Bytes FillTemplate(const std::string& text, const PdfFixtureOptions& options = {});

// The file made from the template tests/damaged/NAME.pdf.in (FillTemplate's
// placeholders; see tests/damaged/README.md).
Bytes DamagedFixture(const std::string& name);
// The names of every template there (without ".pdf.in"), sorted.
std::vector<std::string> DamagedFixtureNames();

// One entry of a cross-reference stream: each (value, width) as a big-endian field.
std::string XRefRow(std::initializer_list<std::pair<uint64_t, int>> fields);
// "N 0 obj" + a /Type /XRef stream with `dictEntries` and `data` (unfiltered) + "endobj".
std::string XRefStreamObject(int number, const std::string& dictEntries, const std::string& data);
// "N 0 obj" + a /Type /ObjStm stream holding `members` (object number, text), unfiltered,
// each member's text followed by `separator` + "endobj".
std::string ObjectStreamObject(int number, const std::vector<std::pair<int, std::string>>& members,
                               const std::string& separator = "\n");

// ---- Files and commands -----------------------------------------------------------

// Writes bytes to a new file with a unique name in the temp folder and returns its path.
std::string WriteTempFile(ByteView bytes, const std::string& suffix = ".pdf");
Bytes ReadWholeFile(const std::string& path);
// The file's bytes, or empty when it cannot be read (it may be meant to be gone).
Bytes ReadFileIfAny(const std::string& path);
// Creates or truncates `path` and writes `bytes` into it.
void WriteWholeFile(const std::string& path, ByteView bytes);
// The names in a folder, sorted.
std::vector<std::string> FileNamesIn(const std::string& dir);

// A folder on a file system that can clone files (PAGELUME_TEST_CLONE_DIR, which
// ./test.sh sets where the machine allows), or empty.
std::string CloneFolder();
// True when the first block of the file is shared with another file (a clone).
bool SharesBlocks(const std::string& path);

// A temp file removed again when the object goes.
class TempFile {
 public:
  explicit TempFile(ByteView bytes, const std::string& suffix = ".pdf");
  // A unique name whose file does not exist yet (for a tool to write).
  TempFile();
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

struct CommandResult {
  int exitCode = -1;   // the command's exit status; -1 when it could not be run
  std::string output;  // stdout and stderr together
};

// Runs a shell command line and captures what it prints.
CommandResult RunCommand(const std::string& commandLine);
// Single-quotes a word for the shell.
std::string ShellQuote(const std::string& word);
// True when `tool` can be found on the PATH.
bool HaveTool(const std::string& tool);

struct CliResult {
  int status = -1;  // the exit status; -1 when the tool could not be run
  std::string out, err;
};
// Runs pagelume-cli (PAGELUME_CLI, else the one of this build) with `args` (already
// quoted), stdout and stderr apart; `env` sets variables for it. The caller's
// PAGELUME_PASSWORD never leaks in.
CliResult RunCli(const std::string& args, const std::string& env = "");

}  // namespace pagelume::test
