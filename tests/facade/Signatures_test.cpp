// The signatures the facade hands to the window and the command-line tool: with the
// inspection view, on their own, their dates in ISO 8601, and the error codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/InspectFiles.h"
#include "tests/support/PdfFixture.h"
#include "tests/support/PdfSigning.h"

namespace pagelume::test {
namespace {

Text U(const std::string& s) { return Utf8ToText(s); }
std::string U8(const Text& t) { return TextToUtf8(t); }

// A document signed with the signing time `time`; with `encrypt`, encrypted by qpdf
// (user password "user") before it is signed; with `moved`, a line inserted after the
// header first, which moves every object away from where the table says.
Bytes SignedFile(const std::string& time, const std::string& encrypt = "", bool moved = false) {
  SignatureDict dict;
  dict.name = "Named Signer";
  dict.time = time;
  Bytes unsigned_ =
      BuildPdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
                "<< /FT /Sig /T (Parent) /Kids [6 0 R] >>", SignatureDictionary(dict),
                "<< /T (Child) /Parent 4 0 R /V 5 0 R /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R >>"},
               "/Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]");
  if (moved) unsigned_.insert(unsigned_.find('\n') + 1, "% a line the table does not know of\n");
  if (encrypt.empty()) return SignPdf(unsigned_);
  TempFile plain(unsigned_), encrypted;
  const CommandResult r = RunCommand("qpdf --object-streams=disable " + encrypt + " " + ShellQuote(plain.Path()) +
                                     " " + ShellQuote(encrypted.Path()));
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.output;
  return SignPdf(ReadWholeFile(encrypted.Path()));
}

TEST(Signatures, InspectionViewListsThemWithIsoTimes) {
  struct Row {
    const char* time;
    const char* iso;
  };
  const Row rows[] = {
      {"D:20240229000000Z", "2024-02-29T00:00:00Z"},
      {"D:20240301120000+01'00'", "2024-03-01T12:00:00+01:00"},
      {"D:20231231235959-05'30'", "2023-12-31T23:59:59-05:30"},
      {"D:2019", "2019-01-01T00:00:00"},
      {"D:20230230120000Z", ""},  // no such day
      {"yesterday", ""},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.time);
    TempFile file(SignedFile(row.time));
    std::vector<Text> items;
    TInspectedView view;
    ASSERT_EQ(TKavrel::InspectFile(U(file.Path()), u"", items, &view), kErrorNone);
    ASSERT_EQ(view.Signatures.size(), 1u);
    const TSignatureView& s = view.Signatures[0];
    EXPECT_EQ(U8(s.Field), "Parent.Child");
    EXPECT_EQ(U8(s.Signer), kTestSignerName);
    EXPECT_EQ(U8(s.Time), row.time);
    EXPECT_EQ(U8(s.TimeIso), row.iso);
    EXPECT_EQ(U8(s.SubFilter), "adbe.pkcs7.detached");
    EXPECT_TRUE(s.CoversWholeFile);
    EXPECT_TRUE(s.Intact);
    EXPECT_EQ(s.Check, TSignatureCheck::Intact);
    EXPECT_EQ(U8(SignatureCheckText(s.Check)), "intact");
    EXPECT_EQ(s.SignedEnd, int64_t(ReadWholeFile(file.Path()).size()));

    std::vector<TSignatureView> alone;
    ASSERT_EQ(TKavrel::InspectSignatures(U(file.Path()), u"", alone), kErrorNone);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].TimeIso, s.TimeIso);
    EXPECT_TRUE(alone[0].Intact);
  }
}

TEST(Signatures, UnsignedEncryptedAndMissingFiles) {
  const InspectFile* classic = FindInspectFile("classic");
  if (!classic) return;
  std::vector<TSignatureView> found(1);
  EXPECT_EQ(TKavrel::InspectSignatures(U(classic->path), u"", found), kErrorNone);
  EXPECT_TRUE(found.empty());

  found.resize(1);
  const std::string missing = (std::filesystem::temp_directory_path() / "no-such-file.pdf").string();
  EXPECT_EQ(TKavrel::InspectSignatures(U(missing), u"", found), kErrorFile);
  EXPECT_TRUE(found.empty());
  TempFile text(Bytes("not a PDF\n"), ".txt");
  EXPECT_EQ(TKavrel::InspectSignatures(U(text.Path()), u"", found), kErrorStructure);

  if (!HaveTool("qpdf")) return;
  TempFile encrypted(SignedFile("D:20240229000000Z", "--encrypt user owner 256 --"));
  EXPECT_EQ(TKavrel::InspectSignatures(U(encrypted.Path()), u"wrong", found), kErrorPassword);
  EXPECT_TRUE(found.empty());
  for (const char* password : {"user", "owner"}) {
    SCOPED_TRACE(password);
    ASSERT_EQ(TKavrel::InspectSignatures(U(encrypted.Path()), U(password), found), kErrorNone);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(U8(found[0].Field), "Parent.Child");
    EXPECT_EQ(U8(found[0].TimeIso), "2024-02-29T00:00:00Z");
    EXPECT_TRUE(found[0].Intact);
    // The loaded document decrypts the same strings and keeps /Contents as stored.
    TMarlockPDFLibrary1711 engine;
    ASSERT_EQ(engine.LoadDocument(U(encrypted.Path()), U(password)), 1);
    const std::vector<TSignatureView> loaded = engine.DocumentSignatures();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(U8(loaded[0].Field), "Parent.Child");
    EXPECT_EQ(U8(loaded[0].Time), "D:20240229000000Z");
    EXPECT_TRUE(loaded[0].Intact);
  }
}

// A file whose table is off was signed as it is: the quick path hands it to the document loader, whose repaired table
// gives the same signature, checked against the file.
TEST(Signatures, FileThatNeedsRepairIsReadThroughTheLoadedDocument) {
  const Bytes damaged = SignedFile("D:20240229000000Z", "", true);
  TempFile file(damaged);
  std::vector<Text> items;
  ASSERT_EQ(TKavrel::InspectFile(U(file.Path()), u"", items), kErrorStructure);

  std::vector<TSignatureView> found;
  ASSERT_EQ(TKavrel::InspectSignatures(U(file.Path()), u"", found), kErrorNone);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(U8(found[0].Field), "Parent.Child");
  EXPECT_TRUE(found[0].CoversWholeFile);
  EXPECT_TRUE(found[0].Intact);

  TMarlockPDFLibrary1711 engine;
  EXPECT_TRUE(engine.DocumentSignatures().empty());  // the blank document
  ASSERT_EQ(engine.LoadDocument(U(file.Path()), u""), 1);
  const std::vector<TSignatureView> loaded = engine.DocumentSignatures();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(U8(loaded[0].Signer), kTestSignerName);
  EXPECT_TRUE(loaded[0].Intact);
}

}  // namespace
}  // namespace pagelume::test
