// pagelume-cli with every property a script needs: dates in ISO 8601, the catalog's
// names, the document's own information keys (seen by info --json, set by set), and
// set --from-json applying what info --json wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/PdfFixture.h"
#include "tests/support/TestJson.h"

namespace pagelume::test {
namespace {

// Every path goes into a shell command line, so each one is quoted through this shorthand.
std::string Q(const std::string& s) { return ShellQuote(s); }

// A one-page file with these information entries (object 4) and catalog entries.
Bytes PdfWith(const std::string& infoEntries, const std::string& catalogEntries = "") {
  // The four objects are referenced as 1 to 4 in the order given: the trailer's /Root 1 0 R names
  // the catalog and /Info 4 0 R names the information dictionary. catalogEntries is spliced into
  // the catalog, and with the default empty text the catalog holds only /Type and /Pages.
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R " + catalogEntries + " >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", "<< " + infoEntries + " >>"},
                  "/Root 1 0 R /Info 4 0 R");
}

// The file with its startxref pointing past the end: read through the repaired road.
Bytes WithLostTable(Bytes pdf) {
  // The search relies on BuildPdf writing "startxref" followed by a newline. The 10 skips exactly
  // those ten characters, and everything after them (the real offset and the end marker) becomes
  // 999999, an offset far past the end of these small files, so the reader must rebuild the table.
  pdf.replace(pdf.rfind("startxref\n") + 10, std::string::npos, "999999\n%%EOF\n");
  return pdf;
}

Json InfoJson(const std::string& file) {
  // EXPECT rather than ASSERT, so a failing run still has its output parsed and the caller's
  // checks report what came back.
  const CliResult r = RunCli("info --json " + Q(file));
  EXPECT_EQ(r.status, 0) << r.err;
  return ParseJson(r.out);
}

// Each case gets a fresh file with the same /ModDate, so modified_iso is checked beside every kind
// of /CreationDate.
TEST(CliProperties, DatesInIso8601WithTheirOffset) {
  struct Case {
    const char* stored;  // nullptr: no /CreationDate
    const char* iso;     // nullptr: null
  } cases[] = {
      {"D:20240229000000Z00'00'", "2024-02-29T00:00:00Z"},
      {"D:20230115143000+01'00'", "2023-01-15T14:30:00+01:00"},
      {"D:202401311200-05'30'", "2024-01-31T12:00:00-05:30"},
      {"20230115143000Z", "2023-01-15T14:30:00Z"},  // no D:
      {"D:2024", "2024-01-01T00:00:00"},            // no zone stored: none invented
      {"D:20240230", nullptr},                      // no 30 February
      {"D:20230229", nullptr},                      // 2023 is no leap year
      {"D:20231301", nullptr},
      {"yesterday", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  // Seconds or minutes that are left out read as zero. For example, "D:202401311200-05'30'" has no
  // seconds and gives 12:00:00, and its zone -05'30' gives -05:30.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(none)");
    // A null stored text leaves out the /CreationDate key entirely, while the "" case writes
    // "/CreationDate ()". Both cases must give a null created_iso.
    const std::string entry = c.stored ? std::string("/CreationDate (") + c.stored + ")" : "";
    TempFile file(PdfWith(entry + " /ModDate (D:20240229235959+01'00')"));
    const Json j = InfoJson(file.Path());
    if (c.iso) {
      EXPECT_EQ(j["created_iso"].string, c.iso);
    } else {
      EXPECT_EQ(j["created_iso"].kind, Json::Null);
    }
    // The raw stored text is reported unchanged even when it does not parse as a date. A missing
    // key and an empty value both compare equal to "".
    EXPECT_EQ(j["created"].string, c.stored ? c.stored : "");  // the stored text stays
    EXPECT_EQ(j["modified_iso"].string, "2024-02-29T23:59:59+01:00");
  }
}

TEST(CliProperties, PageLayoutAndModeByTheirNames) {
  struct Case {
    std::string catalog;
    const char* layout;  // nullptr: null
    const char* mode;
  } cases[] = {
      {"/PageLayout /TwoPageRight /PageMode /UseOutlines", "TwoPageRight", "UseOutlines"},
      {"/PageLayout /SinglePage /PageMode /UseNone", "SinglePage", "UseNone"},
      {"/PageMode /UseAttachments", nullptr, "UseAttachments"},
      {"", nullptr, nullptr},
      // A name the catalog does not define reads as none.
      {"/PageLayout /Sideways /PageMode /UseWhatever", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.catalog);
    TempFile file(PdfWith("/Title (t)", c.catalog));
    const Json j = InfoJson(file.Path());
    // The kind is checked first, so a null is never mistaken for an empty text.
    EXPECT_EQ(j["page_layout_name"].kind, c.layout ? Json::String : Json::Null);
    EXPECT_EQ(j["page_mode_name"].kind, c.mode ? Json::String : Json::Null);
    if (c.layout) {
      EXPECT_EQ(j["page_layout_name"].string, c.layout);
    }
    if (c.mode) {
      EXPECT_EQ(j["page_mode_name"].string, c.mode);
    }
  }
}

TEST(CliProperties, TheDocumentsOwnKeysUnderCustom) {
  const std::string info =
      "/Title (Report) /Department (Finance) /Trapped /True /CaseNo 42 /Note <FEFF00DC006E00EF> "
      "/Empty () /CreationDate (D:20230115143000Z)";
  // The same information is read twice: once through the normal cross-reference table and once
  // through repair after the table is lost.
  TempFile file(PdfWith(info));
  TempFile repaired(WithLostTable(PdfWith(info)));
  for (const std::string& path : {file.Path(), repaired.Path()}) {
    SCOPED_TRACE(path);
    const Json j = InfoJson(path);
    const Json& custom = j["custom"];
    ASSERT_EQ(custom.kind, Json::Object);
    // Five keys are expected: Department, Trapped, CaseNo, Note and Empty. Title and CreationDate
    // are not counted. The name /True and the number 42 are both shown as texts.
    EXPECT_EQ(custom.members.size(), 5u);
    EXPECT_EQ(custom["Department"].string, "Finance");
    EXPECT_EQ(custom["Trapped"].string, "True");
    EXPECT_EQ(custom["CaseNo"].string, "42");
    EXPECT_EQ(custom["Note"].string, "\xC3\x9Cn\xC3\xAF");
    // An empty value is still kept as a text entry, not dropped.
    EXPECT_EQ(custom["Empty"].kind, Json::String);
    EXPECT_EQ(custom["Title"].kind, Json::Null);  // the standard keys have their own
    EXPECT_EQ(custom["CreationDate"].kind, Json::Null);
  }
  // Only the damaged file reports repaired. The custom entries above must still match for both
  // files.
  EXPECT_TRUE(InfoJson(repaired.Path())["repaired"].boolean);
}

// A hostile dictionary of many keys is shown in part, and the JSON says so.
TEST(CliProperties, ManyOwnKeysAreShownInPart) {
  std::string info = "/Title (T)";
  // This builds keys K10000 to K11199, 1200 keys besides /Title. All names have five digits, so
  // file order and sorted order agree.
  for (int i = 0; i < 1200; ++i) info += " /K" + std::to_string(10000 + i) + " (v)";
  TempFile file(PdfWith(info));
  TempFile repaired(WithLostTable(PdfWith(info)));
  for (const std::string& path : {file.Path(), repaired.Path()}) {
    SCOPED_TRACE(path);
    const Json j = InfoJson(path);
    // Of the 1200 keys only 1000 are shown: K10000 to K10999. K11000 is the first key cut, and a
    // warning with code "info-entries-cut" says so.
    EXPECT_EQ(j["custom"].members.size(), 1000u);
    EXPECT_EQ(j["custom"]["K10999"].string, "v");
    EXPECT_EQ(j["custom"]["K11000"].kind, Json::Null);
    ASSERT_FALSE(j["warnings"].items.empty());
    EXPECT_EQ(j["warnings"].items.back()["code"].string, "info-entries-cut");
  }
}

TEST(CliProperties, SetWritesAnyKeyAndDates) {
  struct Case {
    std::string args;
    std::string key;       // what info --json shows afterwards
    std::string expected;  // "(none)": absent from custom
  } cases[] = {
      {"--set Department=Sales", "custom.Department", "Sales"},
      {"--set 'Case No=A/17 (b)'", "custom.Case No", "A/17 (b)"},
      {"--set Batch=\xE2\x82\xAC" "1", "custom.Batch", "\xE2\x82\xAC" "1"},
      {"--set Department=a --set Department=b", "custom.Department", "b"},
      {"--remove Department", "custom.Department", "(none)"},
      {"--remove Absent", "custom.Department", "Finance"},
      {"--set New=1 --remove Department", "custom.New", "1"},
      {"--created 2024-02-29T10:00:00+01:00", "created", "D:20240229100000+01'00'"},
      {"--created 2024-02-29", "created_iso", "2024-02-29T00:00:00"},
      {"--created 2024-02-29T10:00Z", "created_iso", "2024-02-29T10:00:00Z"},
      {"--created D:20230115143000Z", "created", "D:20230115143000Z"},
      {"--created 20230115", "created", "D:20230115"},
      // A date the user gives is kept instead of the save's own.
      {"--modified 2001-02-03T04:05:06-07:00", "modified", "D:20010203040506-07'00'"},
      {"--modified D:19990101", "modified_iso", "1999-01-01T00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Every case starts from a fresh file holding Department=Finance. That is why "--remove
    // Absent" leaves Finance in place and why a repeated --set ends with the last value.
    TempFile file(PdfWith("/Title (T) /Department (Finance)"));
    // The arguments go to the shell as written, so cases such as 'Case No=A/17 (b)' depend on the
    // shell quoting in the case text.
    const CliResult r = RunCli("set " + c.args + " " + Q(file.Path()));
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = InfoJson(file.Path());
    // rfind with start position 0 is a starts-with test. substr(7) drops the seven-character
    // "custom." prefix, so "custom.Case No" looks up "Case No".
    const bool custom = c.key.rfind("custom.", 0) == 0;
    const Json& value = custom ? j["custom"][c.key.substr(7)] : j[c.key];
    if (c.expected == "(none)") {
      EXPECT_EQ(value.kind, Json::Null);
    } else {
      EXPECT_EQ(value.string, c.expected);
    }
    // Setting other keys or dates must leave the title as it was.
    EXPECT_EQ(j["title"].string, "T");  // the rest stays
  }
}

TEST(CliProperties, SetOptionErrorsWriteNothing) {
  struct Case {
    std::string args;
    std::string message;  // part of the message
  } cases[] = {
      {"--set Department=", "--set Department= has no value; to take the key out use --remove Department"},
      {"--set Department", "--set takes KEY=VALUE"},
      {"--set =x", "--set needs a KEY"},
      {"--set Title=x", "use --title instead of --set"},
      {"--set ModDate=x", "use --modified instead of --set"},
      {"--remove Author", "use --author instead of --remove"},
      {"--remove ''", "--remove needs a KEY"},
      {"--created tomorrow", "--created takes a date such as"},
      {"--created 2023-02-29", "not '2023-02-29'"},
      {"--created 2024-13-01", "--created takes a date"},
      {"--modified D:2024x", "--modified takes a date"},
      {"--created 2024-01-01 --created 2024-01-02", "give --created once"},
      {"-j 0", "-j takes how many files"},
      {"-j many", "-j takes how many files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    TempFile file(PdfWith("/Title (T) /Department (Finance)"));
    const Bytes before = ReadWholeFile(file.Path());
    // Each bad option must exit with status 2, print a message containing the case's text, and
    // leave the file byte for byte as before.
    const CliResult r = RunCli("set " + c.args + " " + Q(file.Path()));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadWholeFile(file.Path()), before);
  }
}

// info --json of one file, applied to another with set --from-json, gives the second
// file the first one's properties; what the JSON leaves out stays.
TEST(CliProperties, RoundTripThroughFromJson) {
  TempFile source(PdfWith("/Title (Report) /Author (Ann) /Subject (S) /Keywords (k) /Creator (C) /Producer (P) "
                          "/Department (Finance) /Trapped /True",
                          "/PageLayout /TwoColumnLeft /PageMode /UseThumbs "
                          "/ViewerPreferences << /HideToolbar true /CenterWindow true >>"));
  TempFile target(PdfWith("/Title (Old) /Keep (me)", "/PageLayout /SinglePage"));
  // The exported output goes into a temporary file with a .json suffix, which is then given to
  // --from-json.
  const CliResult exported = RunCli("info --json " + Q(source.Path()));
  ASSERT_EQ(exported.status, 0) << exported.err;
  TempFile json(exported.out, ".json");
  CliResult r = RunCli("set --from-json " + Q(json.Path()) + " " + Q(target.Path()));
  ASSERT_EQ(r.status, 0) << r.err;
  // An empty stderr shows that set found no unknown key in what info --json wrote.
  EXPECT_EQ(r.err, "");  // every key info --json writes is known

  const Json from = ParseJson(exported.out), to = InfoJson(target.Path());
  for (const char* key : {"title", "author", "subject", "keywords", "creator", "producer", "page_layout_name",
                          "page_mode_name"})
    EXPECT_EQ(to[key].string, from[key].string) << key;
  // All six flags are compared, including those the source does not set. Flags that are false on
  // the source must stay false on the target, not keep the target's own value.
  for (const char* flag :
       {"hide_toolbar", "hide_menubar", "hide_window_ui", "fit_window", "center_window", "display_doc_title"})
    EXPECT_EQ(to["viewer"][flag].boolean, from["viewer"][flag].boolean) << flag;
  // The custom keys are merged: the source's Department and Trapped are added, and the target's
  // own Keep stays.
  EXPECT_EQ(to["custom"]["Department"].string, "Finance");
  EXPECT_EQ(to["custom"]["Trapped"].string, "True");
  EXPECT_EQ(to["custom"]["Keep"].string, "me");

  // Written back over its own file, it changes none of its values: /Trapped stays a
  // name, and no empty entry appears for a field the file does not have.
  r = RunCli("set --from-json " + Q(json.Path()) + " " + Q(source.Path()));
  ASSERT_EQ(r.status, 0) << r.err;
  // Object 4 is the information dictionary, so show prints its raw entries.
  const CliResult shown = RunCli("show " + Q(source.Path()) + " 4");
  EXPECT_NE(shown.out.find("/Trapped /True"), std::string::npos) << shown.out;
  TempFile bare(PdfWith("/Title (Only)"));
  const CliResult bareJson = RunCli("info --json " + Q(bare.Path()));
  TempFile bareExport(bareJson.out, ".json");
  ASSERT_EQ(RunCli("set --from-json " + Q(bareExport.Path()) + " " + Q(bare.Path())).status, 0);
  // The bare file has only /Title. After the round trip no /Author entry may appear, so empty
  // fields in the JSON are not written.
  EXPECT_EQ(RunCli("show " + Q(bare.Path()) + " 4").out.find("/Author"), std::string::npos);

  // A list: each object goes to the file it names; a failed file's entry is passed over.
  TempFile second(PdfWith("/Title (Second)"));
  // With three operands, info --json writes a list. The missing file cannot be read, and its entry
  // is expected to be skipped when the list is applied. The status of this run is not checked.
  const CliResult both = RunCli("info --json " + Q(source.Path()) + " " + Q(second.Path()) + " /no/such.pdf");
  std::string edited = both.out;
  // 8 is the length of "Second" with its two quote marks. Only the first occurrence is changed,
  // which is the second file's title.
  edited.replace(edited.find("\"Second\""), 8, "\"Renamed\"");
  TempFile list(edited, ".json");
  // No FILE operand is given: each object in the list carries the file it applies to.
  r = RunCli("set --from-json " + Q(list.Path()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(InfoJson(second.Path())["title"].string, "Renamed");
  // The source's entry is applied unchanged, so its title stays Report.
  EXPECT_EQ(InfoJson(source.Path())["title"].string, "Report");
}

TEST(CliProperties, FromJsonThatCannotBeAppliedWritesNothing) {
  struct Case {
    std::string json;
    bool withFile;   // a FILE operand is given
    int status;
    std::string message;  // part of stderr
  } cases[] = {
      {"this is not json", true, 2, "is not JSON (line 1, column 1: expected a value)"},
      {"{\"title\": \"a\",\n \"author\" \"b\"}", true, 2, "is not JSON (line 2, column 11: expected ':'"},
      {"{\"title\": \"unclosed}", true, 2, "a text is not closed"},
      {"", true, 2, "is not JSON"},
      {"{\"title\": 5}", true, 2, "\"title\" must be a text, not a number; nothing was written"},
      {"{\"custom\": [\"a\"]}", true, 2, "\"custom\" must be an object, not a list"},
      {"{\"custom\": {\"Dept\": 7}}", true, 2, "must be a text, not a number"},
      {"{\"viewer\": {\"fit_window\": \"yes\"}}", true, 2, "must be true or false, not a text"},
      {"{\"page_layout_name\": \"Sideways\"}", true, 2, "takes one of SinglePage, OneColumn"},
      {"{\"page_mode_name\": \"UseOC2\"}", true, 2, "takes one of UseNone"},
      {"\"just text\"", true, 2, "holds a text; give an object or a list"},
      {"{\"title\": \"a\"}", false, 2, "needs a FILE"},
      {"[{\"title\": \"a\"}]", false, 2, "entry 1: an entry of a list needs \"file\""},
      {"[7]", false, 2, "entry 1: an entry must be an object, not a number"},
      {"[{\"file\": \"x.pdf\"}]", true, 2, "give no FILE with it"},
      {std::string(100, '[') + std::string(100, ']'), true, 2, "nested too deeply"},
  };
  for (const Case& c : cases) {
    // Only the first 60 characters go into the trace, which keeps the 200-character nesting case
    // readable.
    SCOPED_TRACE(c.json.substr(0, 60));
    TempFile file(PdfWith("/Title (T)"));
    TempFile json(c.json, ".json");
    const Bytes before = ReadWholeFile(file.Path());
    // The FILE operand is added only for cases that test the message about a FILE being needed or
    // not allowed.
    const CliResult r = RunCli("set --from-json " + Q(json.Path()) + (c.withFile ? " " + Q(file.Path()) : ""));
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Even a JSON file that parses but has a wrong type must leave the PDF byte for byte
    // unchanged.
    EXPECT_EQ(ReadWholeFile(file.Path()), before);
  }

  // A JSON file that cannot be read.
  TempFile pdf(PdfWith("/Title (T)"));
  for (const auto& [json, message] :
       {std::pair<std::string, std::string>{"/no/such.json", "cannot read '/no/such.json' for --from-json"},
        {"/tmp", "'/tmp' is a folder"}}) {
    // The JSON file is either missing or a folder, and both end with status 2.
    const CliResult r = RunCli("set --from-json " + Q(json) + " " + Q(pdf.Path()));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }

  // Unknown keys are warned about and the rest applied.
  TempFile file(PdfWith("/Title (T)"));
  // Three kinds of unknown key are mixed in: colour at the top level, zoom inside viewer, and
  // Title inside custom. Title is a standard key, so custom may not take it.
  TempFile json(std::string("{\"title\": \"New\", \"colour\": \"red\", \"viewer\": {\"fit_window\": true, "
                            "\"zoom\": 2}, \"custom\": {\"Title\": \"x\", \"Dept\": \"D\"}}"),
                ".json");
  const CliResult r = RunCli("set --from-json " + Q(json.Path()) + " " + Q(file.Path()));
  EXPECT_EQ(r.status, 0) << r.err;
  // The warning starts with the JSON file's path.
  EXPECT_NE(r.err.find(json.Path() + ": unknown key \"colour\" ignored"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\"zoom\" ignored"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\"Title\" is no key of the document's own"), std::string::npos) << r.err;
  const Json j = InfoJson(file.Path());
  EXPECT_EQ(j["title"].string, "New");
  EXPECT_TRUE(j["viewer"]["fit_window"].boolean);
  EXPECT_EQ(j["custom"]["Dept"].string, "D");
  // The ignored custom Title must not be written as a key of the document's own.
  EXPECT_EQ(j["custom"]["Title"].kind, Json::Null);

  // Options given beside the JSON win over it; null removes a key of the document's own.
  TempFile withNull(std::string("{\"title\": \"FromJson\", \"custom\": {\"Dept\": null}}"), ".json");
  // This reuses the file edited above, where Dept was set to D. The --title option overrides the
  // JSON title, and the null for Dept removes the key.
  ASSERT_EQ(RunCli("set --from-json " + Q(withNull.Path()) + " --title Option " + Q(file.Path())).status, 0);
  const Json after = InfoJson(file.Path());
  EXPECT_EQ(after["title"].string, "Option");
  EXPECT_EQ(after["custom"]["Dept"].kind, Json::Null);
}

}  // namespace
}  // namespace pagelume::test
