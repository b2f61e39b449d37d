// pagelume-cli set on signed files: saved by appending, the original bytes kept as they
// were and every signature still valid (our check, and pdfsig where installed);
// --incremental for any file, --full-rewrite only when asked for, with a warning; a
// damaged signed file is not appended to.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/PdfFixture.h"
#include "tests/support/PdfSigning.h"
#include "tests/support/TestJson.h"

namespace pagelume::test {
namespace {

std::string Q(const std::string& s) { return ShellQuote(s); }

Bytes Document(const std::string& catalogExtra, const std::string& fieldObjects, const std::string& sigExtra = "") {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
  if (!fieldObjects.empty()) {
    SignatureDict dict;
    dict.time = "D:20240229103000Z";
    dict.extra = sigExtra;
    objects.push_back("<< /FT /Sig /T (Approval) /V 5 0 R /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R >>");
    objects.push_back(SignatureDictionary(dict));
  }
  objects.push_back("<< /Title (Before) >>");
  const std::string info = std::to_string(objects.size());
  return BuildPdf(objects, "/Root 1 0 R /Info " + info + " 0 R");
}

Bytes SignedDocument() { return SignPdf(Document("/AcroForm << /Fields [4 0 R] /SigFlags 3 >>", "sig")); }

// Certified allowing no changes: the catalog's /Perms names the signature.
Bytes CertifiedDocument() {
  return SignPdf(Document("/AcroForm << /Fields [4 0 R] /SigFlags 3 >> /Perms << /DocMDP 5 0 R >>", "sig",
                          "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type "
                          "/TransformParams /P 1 /V /1.2 >> >>]"));
}

TEST(CliSignedSave, AppendsWhereSignedOrAskedAndRewritesOtherwise) {
  const struct {
    const char* name;
    Bytes file;
    const char* options;
    bool prefixKept;      // the original is an exact prefix of the saved file
    bool intactAfter;     // the signature still verifies (signed files)
    const char* warning;  // on standard error; "" for none
  } cases[] = {
      {"signed", SignedDocument(), "", true, true, ""},
      // Appended all the same, the signature valid; the certification's promise is not kept.
      {"signed, certified", CertifiedDocument(), "", true, true,
       "certified, allowing no changes; viewers that check certifications"},
      {"signed, rewrite asked for", SignedDocument(), "--full-rewrite", false, false,
       "signed; written anew, its signature will no longer verify"},
      {"unsigned, appending asked for", Document("", ""), "--incremental", true, false, ""},
      {"unsigned", Document("", ""), "", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile in(c.file);
    const bool isSigned = std::string(c.name).rfind("signed", 0) == 0;
    CliResult r = RunCli(std::string("set --title After ") + c.options + " " + Q(in.Path()));
    ASSERT_EQ(r.status, 0) << r.err;
    if (*c.warning == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    }
    const Bytes saved = ReadWholeFile(in.Path());
    EXPECT_EQ(saved.compare(0, c.file.size(), c.file) == 0, c.prefixKept);
    const Json j = ParseJson(RunCli("info --json " + Q(in.Path())).out);
    EXPECT_EQ(j["title"].string, "After");
    if (isSigned) {
      ASSERT_EQ(j["signatures"].items.size(), 1u);
      EXPECT_EQ(j["signatures"].items[0]["intact"].boolean, c.intactAfter);
      const Json& certification = j["signatures"].items[0]["certification"];
      if (std::string(c.name).find("certified") != std::string::npos) {
        EXPECT_EQ(certification.number, 1);
      } else {
        EXPECT_EQ(certification.kind, Json::Null);
      }
      // An appended update follows the signed part: the signature covers what it signed.
      EXPECT_EQ(j["signatures"].items[0]["covers_whole_file"].boolean, false);
      if (c.intactAfter && HaveTool("pdfsig")) {
        const CommandResult sig = RunCommand("pdfsig " + Q(in.Path()));
        EXPECT_NE(sig.output.find("Signature is Valid"), std::string::npos) << sig.output;
      }
    }
    if (HaveTool("qpdf")) {
      const CommandResult check = RunCommand("qpdf --check " + Q(in.Path()));
      EXPECT_EQ(check.exitCode, 0) << check.output;
    }
  }
}

// A signed file whose table no longer fits its objects is read by rebuilding the table;
// appending there would stack a section on a broken one: refused, the file untouched,
// and the message names the way out.
TEST(CliSignedSave, DamagedSignedFileIsNotAppendedTo) {
  Bytes damaged = SignedDocument();
  damaged.insert(damaged.find('\n') + 1, "% a line the table does not know of\n");
  TempFile in(damaged);
  CliResult r = RunCli("set --title After " + Q(in.Path()));
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_NE(r.err.find("--full-rewrite"), std::string::npos) << r.err;
  EXPECT_EQ(ReadWholeFile(in.Path()), damaged);

  CliResult both = RunCli("set --title After --incremental --full-rewrite " + Q(in.Path()));
  EXPECT_EQ(both.status, 2) << both.err;
  EXPECT_EQ(ReadWholeFile(in.Path()), damaged);
}

}  // namespace
}  // namespace pagelume::test
