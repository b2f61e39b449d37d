// Signatures found by quick inspection: files signed here with a generated key and a
// self-signed certificate (tests/support/PdfSigning), in one and in two revisions, in
// nested fields, encrypted, tampered with, and hostile; poppler's pdfsig checks the
// same files independently when it is installed.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/inspect/MarlockPDFLibrarySmartAccess.h"
#include "engine/inspect/MarlockPDFLibrarySmartInfo.h"
#include "engine/inspect/MarlockPDFLibrarySmartSignatures.h"
#include "engine/objects/MarlockPDFLibraryFileStream.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/InspectFiles.h"
#include "tests/support/PdfFixture.h"
#include "tests/support/PdfSigning.h"

namespace pagelume::test {
namespace {

constexpr char kTime[] = "D:20240229000000Z";
constexpr char kFileId[] = "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";

struct Found {
  int status = -1;  // the reader's status
  std::vector<TSmartPDFSignature> signatures;
};

Found SignaturesIn(const std::string& path, const std::string& password = "") {
  TKavrelWideFileStream stream(Utf8ToText(path), kFileOpenRead);
  TSmartPDFReader reader(stream);
  Found found;
  found.status = reader.Status;
  if (reader.Status != kReaderReady) return found;
  TSmartPDFInfo info(reader, true, Utf8ToText(password));
  TSmartPDFSignatures signatures(reader, info, stream);
  found.signatures = signatures.Find();
  return found;
}

Found SignaturesOf(ByteView pdf, const std::string& password = "") {
  TempFile file(pdf);
  return SignaturesIn(file.Path(), password);
}

std::string U8(const Text& t) { return TextToUtf8(t); }

SignatureDict Dict(const std::string& subFilter, const std::string& name = "", const std::string& time = kTime) {
  SignatureDict d;
  d.subFilter = subFilter;
  d.name = name;
  d.time = time;
  return d;
}

// A dictionary whose /Contents is `contents`; SignPdf fills a /Junk string instead.
SignatureDict JunkContents(const std::string& contents) {
  SignatureDict d = Dict("adbe.pkcs7.detached");
  d.contentsKey = "Junk";
  d.extra = "/Contents " + contents;
  return d;
}

SignOptions Signed(const std::string& commonName, bool withCertificate = true) {
  SignOptions o;
  o.commonName = commonName;
  o.withCertificate = withCertificate;
  return o;
}

SignOptions SignedAs(bool cades, bool sha1Content, bool timeStamp = false) {
  SignOptions o;
  o.cades = cades;
  o.sha1Content = sha1Content;
  o.timeStamp = timeStamp;
  return o;
}

// A one-page document whose field 4 is signed by the dictionary in object 5.
std::string SignedTemplate(const SignatureDict& dict = Dict("adbe.pkcs7.detached", "Named Signer"),
                           const std::string& field = "/FT /Sig /T (Approval) /V 5 0 R") {
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
                   "<< " + field + " /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /F 132 >>", SignatureDictionary(dict)},
                  std::string("/Root 1 0 R ") + kFileId);
}

// ---- what a signature reads as -------------------------------------------------------

struct KindRow {
  const char* name;
  SignatureDict dict;
  SignOptions options;
  std::string signer;
  TSignatureCheck check;
};

TEST(SmartSignatures, EachKindOfSignatureReadsAsSigned) {
  const KindRow rows[] = {
      {"pkcs7 detached", Dict("adbe.pkcs7.detached", "Named Signer"), {}, kTestSignerName, TSignatureCheck::Intact},
      {"CAdES", Dict("ETSI.CAdES.detached"), SignedAs(true, false), kTestSignerName, TSignatureCheck::Intact},
      {"pkcs7 sha1", Dict("adbe.pkcs7.sha1"), SignedAs(false, true), kTestSignerName, TSignatureCheck::Intact},
      {"common name in UTF-8", Dict("adbe.pkcs7.detached"), Signed("Zo\xC3\xAB \xE2\x82\xAC"),
       "Zo\xC3\xAB \xE2\x82\xAC",
       TSignatureCheck::Intact},
      {"no common name: /Name", Dict("adbe.pkcs7.detached", "Named Signer"), Signed(""), "Named Signer",
       TSignatureCheck::Intact},
      {"no certificate", Dict("adbe.pkcs7.detached", "Named Signer"), Signed(kTestSignerName, false), "Named Signer",
       TSignatureCheck::NoCertificate},
      {"document time stamp", Dict("ETSI.RFC3161"), SignedAs(false, false, true), kTestSignerName,
       TSignatureCheck::Intact},
      {"time stamp without /M", Dict("ETSI.RFC3161", "", ""), SignedAs(false, false, true), kTestSignerName,
       TSignatureCheck::Intact},
  };
  for (const KindRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes pdf = SignPdf(SignedTemplate(row.dict), row.options);
    const Found found = SignaturesOf(pdf);
    ASSERT_EQ(found.signatures.size(), 1u);
    const TSmartPDFSignature& s = found.signatures[0];
    EXPECT_EQ(U8(s.Field), "Approval");
    EXPECT_EQ(U8(s.Signer), row.signer);
    if (row.dict.time.empty())  // the token's time, now
      EXPECT_TRUE(U8(s.Time).starts_with("D:20") && U8(s.Time).ends_with("Z") && s.Time.size() == 17) << U8(s.Time);
    else
      EXPECT_EQ(U8(s.Time), row.dict.time);
    EXPECT_EQ(s.SubFilter, row.dict.subFilter);
    EXPECT_TRUE(s.CoversWholeFile);
    EXPECT_EQ(s.Check, row.check);
    EXPECT_EQ(s.SignedEnd, int64_t(pdf.size()));

    // Any kind, a byte changed in the signed part.
    Bytes tampered = pdf;
    tampered[tampered.find("612")] = '7';
    const Found changed = SignaturesOf(tampered);
    ASSERT_EQ(changed.signatures.size(), 1u);
    EXPECT_EQ(changed.signatures[0].Check,
              row.check == TSignatureCheck::Intact ? TSignatureCheck::Changed : row.check);
  }
}

// The first signature signed the first revision; the update after it is not covered,
// yet the bytes it signed are unchanged.
TEST(SmartSignatures, TwoSignaturesInTwoRevisions) {
  const Bytes first = SignPdf(SignedTemplate());
  const std::string update =
      "6 0 obj\n<< /FT /Sig /T (Second) /V 7 0 R /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /F 132 >>\nendobj\n"
      "7 0 obj\n" + SignatureDictionary(Dict("adbe.pkcs7.detached", "", "D:20240301120000+01'00'")) + "\nendobj\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 >> >>\nendobj\n"
      "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R /Prev {{prev}} " + std::string(kFileId) +
      " >>\nstartxref\n{{startxref}}\n%%EOF\n";
  const Bytes both = SignPdf(AppendUpdate(first, update), Signed("Second Signer"));
  ASSERT_EQ(both.substr(0, first.size()), first);

  const Found found = SignaturesOf(both);
  ASSERT_EQ(found.signatures.size(), 2u);
  const TSmartPDFSignature& a = found.signatures[0];
  const TSmartPDFSignature& b = found.signatures[1];
  EXPECT_EQ(U8(a.Field), "Approval");
  EXPECT_EQ(U8(a.Signer), kTestSignerName);
  EXPECT_FALSE(a.CoversWholeFile);
  EXPECT_TRUE(a.Intact());
  EXPECT_EQ(a.SignedEnd, int64_t(first.size()));
  EXPECT_EQ(U8(b.Field), "Second");
  EXPECT_EQ(U8(b.Signer), "Second Signer");
  EXPECT_EQ(U8(b.Time), "D:20240301120000+01'00'");
  EXPECT_TRUE(b.CoversWholeFile);
  EXPECT_TRUE(b.Intact());
}

// A certification signature names its permissions in a /DocMDP entry of /Reference (the
// catalog's /Perms points at it); an approval signature, or a field lock, certifies nothing.
TEST(SmartSignatures, CertificationsGiveTheirPermissions) {
  const auto reference = [](const std::string& method, const std::string& params) {
    return "/Reference [<< /Type /SigRef /TransformMethod /" + method + " /TransformParams << /Type /TransformParams " +
           params + " /V /1.2 >> >>]";
  };
  const struct {
    const char* name;
    std::string extra;
    int certification;
  } rows[] = {
      {"approval", "", 0},
      {"no changes", reference("DocMDP", "/P 1"), 1},
      {"forms and signing", reference("DocMDP", "/P 2"), 2},
      {"annotations too", reference("DocMDP", "/P 3"), 3},
      {"no /P: the default", reference("DocMDP", ""), 2},
      {"a /P out of range: the default", reference("DocMDP", "/P 9"), 2},
      {"a field lock", reference("FieldMDP", "/Action /All"), 0},
      {"not an array", "/Reference << /TransformMethod /DocMDP >>", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SignatureDict dict = Dict("adbe.pkcs7.detached");
    dict.extra = row.extra;
    const Found found = SignaturesOf(SignPdf(SignedTemplate(dict)));
    ASSERT_EQ(found.signatures.size(), 1u);
    EXPECT_EQ(found.signatures[0].Certification, row.certification);
    EXPECT_TRUE(found.signatures[0].Intact());
  }
}

// /T of the parents joined by '.', /FT inherited from the top; a widget without /T takes
// its field's name; fields without a signature are not listed.
TEST(SmartSignatures, NestedFieldsGiveTheFullName) {
  const Bytes pdf = SignPdf(BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 8 0 R] >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
       "<< /FT /Sig /T (form) /Kids [5 0 R] >>", "<< /T (section) /Parent 4 0 R /Kids [6 0 R 9 0 R] >>",
       "<< /T <FEFF00E9> /Parent 5 0 R /Kids [<< /Subtype /Widget /Rect [0 0 0 0] /V 7 0 R >>] >>",
       SignatureDictionary(Dict("adbe.pkcs7.detached")), "<< /FT /Tx /T (text) /V (not a signature) >>",
       "<< /T (unsigned) /Parent 5 0 R >>"},
      std::string("/Root 1 0 R ") + kFileId));
  const Found found = SignaturesOf(pdf);
  ASSERT_EQ(found.signatures.size(), 1u);
  EXPECT_EQ(U8(found.signatures[0].Field), "form.section.\xC3\xA9");
  EXPECT_TRUE(found.signatures[0].Intact());
}

TEST(SmartSignatures, FilesWithoutSignaturesListNone) {
  const std::string page = "<< /Type /Pages /Kids [] /Count 0 >>";
  const std::vector<Bytes> files = {
      InspectBasePdf(),  // text fields only
      BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", page}, "/Root 1 0 R"),
      // An empty signature field: nobody signed it yet.
      BuildPdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] >> >>", page, "<< /FT /Sig /T (s) >>"},
               "/Root 1 0 R"),
      BuildPdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>", page, "<< /Fields 7 >>"}, "/Root 1 0 R"),
  };
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const Found found = SignaturesOf(files[i]);
    EXPECT_EQ(found.status, kReaderReady);
    EXPECT_TRUE(found.signatures.empty());
  }
}

// A byte changed after signing: in either range it breaks the digest; in the signature
// value it breaks the signature.
TEST(SmartSignatures, TamperedFilesAreNotIntact) {
  const Bytes pdf = SignPdf(SignedTemplate());
  const size_t contents = pdf.find("/Contents <") + 11;
  const size_t end = pdf.find('>', contents);
  const size_t lastDigit = pdf.find_last_not_of('0', end - 1);
  struct Row {
    const char* name;
    size_t at;
    char replacement;
    TSignatureCheck check;
  };
  const Row rows[] = {
      {"first range", pdf.find("612"), '7', TSignatureCheck::Changed},
      {"second range", pdf.find("/ID [<") + 6, '1', TSignatureCheck::Changed},
      {"signature value", lastDigit - 40, '~', TSignatureCheck::BadSignature},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes tampered = pdf;
    // A hex digit is replaced by another one.
    tampered[row.at] = row.replacement == '~' ? (tampered[row.at] == 'a' ? 'b' : 'a') : row.replacement;
    ASSERT_NE(tampered, pdf);
    const Found found = SignaturesOf(tampered);
    ASSERT_EQ(found.signatures.size(), 1u);
    EXPECT_EQ(found.signatures[0].Check, row.check);
    EXPECT_FALSE(found.signatures[0].Intact());
  }
}

// qpdf encrypts the unsigned file (leaving /Contents alone), then it is signed: the
// field name, /Name and /M are read decrypted, /Contents as stored.
TEST(SmartSignatures, EncryptedSignedFiles) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  struct Row {
    const char* name;
    const char* arguments;
  };
  const Row rows[] = {
      {"rc4-128", "--allow-weak-crypto --encrypt user owner 128 --use-aes=n --"},
      {"aes128", "--encrypt user owner 128 --use-aes=y --"},
      {"aes256", "--encrypt user owner 256 --"},
  };
  TempFile plain(SignedTemplate());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFile encrypted;
    const CommandResult r = RunCommand("qpdf --object-streams=disable " + std::string(row.arguments) + " " +
                                       ShellQuote(plain.Path()) + " " + ShellQuote(encrypted.Path()));
    ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.output;
    const Bytes pdf = SignPdf(ReadWholeFile(encrypted.Path()));
    ASSERT_EQ(pdf.find("(Approval)"), Bytes::npos);  // the name is stored encrypted
    const Found found = SignaturesOf(pdf, "user");
    ASSERT_EQ(found.signatures.size(), 1u);
    const TSmartPDFSignature& s = found.signatures[0];
    EXPECT_EQ(U8(s.Field), "Approval");
    EXPECT_EQ(U8(s.Time), kTime);
    EXPECT_EQ(U8(s.Signer), kTestSignerName);
    EXPECT_TRUE(s.CoversWholeFile);
    EXPECT_EQ(s.Check, TSignatureCheck::Intact);
  }
}

// ---- hostile files ------------------------------------------------------------------------

// Each row makes one part of a signed file's signature or field hostile: in the file
// before it is signed, or (keeping every offset) in the signed file. The signature is
// listed with a clear verdict, or not listed, and nothing else happens.
TEST(SmartSignatures, HostileSignaturesGiveAClearResult) {
  struct Row {
    const char* name;
    std::string field = "/FT /Sig /T (Approval) /V 5 0 R";
    SignatureDict dict = Dict("adbe.pkcs7.detached", "Named Signer");
    std::string byteRange;  // replaces the signed /ByteRange array, padded to its width
    std::string from, to;   // then this, of the same size, in the signed file
    size_t listed = 1;
    TSignatureCheck check = TSignatureCheck::Intact;
  };
  auto range = [](const char* name, const std::string& byteRange, TSignatureCheck check) {
    Row r;
    r.name = name;
    r.byteRange = byteRange;
    r.check = check;
    return r;
  };
  auto swap = [](const char* name, const std::string& from, const std::string& to, TSignatureCheck check) {
    Row r;
    r.name = name;
    r.from = from;
    r.to = to;
    r.check = check;
    return r;
  };
  auto dict = [](const char* name, const SignatureDict& d, TSignatureCheck check) {
    Row r;
    r.name = name;
    r.dict = d;
    r.check = check;
    return r;
  };
  auto field = [](const char* name, const std::string& f, size_t listed) {
    Row r;
    r.name = name;
    r.field = f;
    r.listed = listed;
    return r;
  };
  const TSignatureCheck bad = TSignatureCheck::BadRange;
  const Row rows[] = {
      range("range beyond the file", "[0 99999999999999999999 1 2]", bad),
      range("start beyond the file", "[99999999 1]", bad),
      range("negative length", "[0 -5 10 20]", bad),
      range("negative start", "[-1 5 10 20]", bad),
      range("overlapping ranges", "[0 100 50 20]", bad),
      range("odd count", "[0 100 200]", bad),
      range("empty", "[]", bad),
      range("nothing signed", "[0 0 0 0]", bad),
      range("fraction", "[0 10.5 20 30]", bad),
      range("not numbers", "[/A (b) 1 2]", bad),
      range("too many pairs", "[0 1 2 1 4 1 6 1 8 1 10 1 12 1 14 1 16 1 18 1 20 1 22 1 24 1 26 1 28 1 30 1 32 1]", bad),
      range("own contents signed", "[0 1000]", TSignatureCheck::Changed),
      range("range not an array", "42", bad),
      swap("range missing", "/ByteRange [", "/ByteRangX [", bad),
      swap("contents not CMS", "/Contents <30", "/Contents <31", TSignatureCheck::Unreadable),
      dict("contents not a string", JunkContents("12"), TSignatureCheck::Unreadable),
      dict("contents a reference", JunkContents("4 0 R"), TSignatureCheck::Unreadable),
      dict("unknown kind", Dict("ETSI.Unknown"), TSignatureCheck::Unsupported),
      dict("time stamp without a token", Dict("ETSI.RFC3161"), TSignatureCheck::Unreadable),
      field("value not a dictionary", "/FT /Sig /T (Approval) /V 3", 0),
      field("field kind not a name", "/FT (Sig) /T (Approval) /V 5 0 R", 0),
      field("field is its own kid", "/FT /Sig /T (Approval) /V 5 0 R /Kids [4 0 R 1 0 R 2 0 R]", 1),
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes pdf = SignPdf(SignedTemplate(row.dict, row.field));
    if (!row.byteRange.empty()) {
      const size_t open = pdf.find("/ByteRange [") + 11;
      const size_t width = pdf.find(']', open) + 1 - open;
      ASSERT_LE(row.byteRange.size(), width);
      pdf.replace(open, width, row.byteRange + std::string(width - row.byteRange.size(), ' '));
    }
    if (!row.from.empty()) {
      ASSERT_EQ(row.from.size(), row.to.size());
      const size_t at = pdf.find(row.from);
      ASSERT_NE(at, Bytes::npos);
      pdf.replace(at, row.from.size(), row.to);
    }
    const Found found = SignaturesOf(pdf);
    ASSERT_EQ(found.signatures.size(), row.listed);
    if (row.listed == 0) continue;
    EXPECT_EQ(found.signatures[0].Check, row.check);
    EXPECT_EQ(U8(found.signatures[0].Field), "Approval");
  }
}

// Fields that share one signature dictionary are each listed with its verdict; of many
// distinct signatures only kSignaturesCheckedMax have their bytes read, the rest say so.
TEST(SmartSignatures, SharedAndManySignaturesStayBounded) {
  const Bytes first = SignPdf(SignedTemplate());
  const size_t from = first.find("5 0 obj\n") + 8;
  const std::string dict = first.substr(from, first.find("\nendobj", from) - from);
  constexpr int kShared = 30;
  constexpr int kCopies = kSignaturesCheckedMax + 6;
  std::string update, fields = "4 0 R";
  int number = 6;
  for (int i = 0; i < kShared; ++i, ++number) {
    update += std::to_string(number) + " 0 obj\n<< /FT /Sig /T (shared" + std::to_string(i) + ") /V 5 0 R >>\nendobj\n";
    fields += " " + std::to_string(number) + " 0 R";
  }
  // Copies of the first signature: each signs the first revision, as that one does.
  for (int i = 0; i < kCopies; ++i, number += 2) {
    update += std::to_string(number) + " 0 obj\n<< /FT /Sig /T (copy" + std::to_string(i) + ") /V " +
              std::to_string(number + 1) + " 0 R >>\nendobj\n" + std::to_string(number + 1) + " 0 obj\n" + dict +
              "\nendobj\n";
    fields += " " + std::to_string(number) + " 0 R";
  }
  update += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields +
            "] >> >>\nendobj\n{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R /Prev {{prev}} >>\nstartxref\n"
            "{{startxref}}\n%%EOF\n";
  const Found found = SignaturesOf(AppendUpdate(first, update));
  ASSERT_EQ(found.signatures.size(), size_t(1 + kShared + kCopies));
  int intact = 0, notChecked = 0;
  for (const TSmartPDFSignature& sig : found.signatures) {
    intact += sig.Check == TSignatureCheck::Intact ? 1 : 0;
    notChecked += sig.Check == TSignatureCheck::NotChecked ? 1 : 0;
  }
  EXPECT_EQ(intact, 1 + kShared + kSignaturesCheckedMax - 1);
  EXPECT_EQ(notChecked, kCopies - (kSignaturesCheckedMax - 1));
  EXPECT_EQ(U8(found.signatures[1].Field), "shared0");
  EXPECT_EQ(found.signatures[kShared].Check, TSignatureCheck::Intact);
  EXPECT_FALSE(found.signatures[0].CoversWholeFile);
}

// Many signed kids under a parent whose /T is long: names are cut at kSignatureTextMax
// and the list at kSignaturesListedMax, so the long name is not copied for every kid.
TEST(SmartSignatures, LongNamesAndManyFieldsAreListedWithinBounds) {
  const size_t kids = kSignaturesListedMax + 100;
  std::string kidRefs;
  for (size_t i = 0; i < kids; ++i) kidRefs += std::to_string(5 + i) + " 0 R ";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
                                      "<< /Type /Pages /Kids [] /Count 0 >>",
                                      SignatureDictionary(Dict("adbe.pkcs7.detached", std::string(50000, 'n'))),
                                      "<< /FT /Sig /T (" + std::string(100000, 'p') + ") /Kids [" + kidRefs + "] >>"};
  for (size_t i = 0; i < kids; ++i) objects.push_back("<< /T (k" + std::to_string(i) + ") /V 3 0 R >>");
  const Found found = SignaturesOf(SignPdf(BuildPdf(objects, "/Root 1 0 R"), Signed("")));
  ASSERT_EQ(found.signatures.size(), kSignaturesListedMax);
  for (const TSmartPDFSignature& sig : found.signatures) {
    EXPECT_EQ(sig.Field.size(), kSignatureTextMax);
    EXPECT_EQ(sig.Signer.size(), kSignatureTextMax);
  }
  EXPECT_TRUE(found.signatures.back().Intact());
}

// /Kids that lead back up, and a chain of fields far deeper than any form: the walk ends.
TEST(SmartSignatures, CyclicAndDeepFieldTreesEnd) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] >> >>",
                                      "<< /Type /Pages /Kids [] /Count 0 >>",
                                      "<< /FT /Sig /T (a) /Kids [4 0 R] >>", "<< /T (b) /Kids [3 0 R 4 0 R 5 0 R] >>"};
  // Object 5 starts a chain of 200 nested fields, each the kid of the one before.
  for (int n = 5; n < 205; ++n)
    objects.push_back("<< /T (n" + std::to_string(n) + ") /Kids [" + std::to_string(n + 1) + " 0 R] >>");
  objects.push_back(
      "<< /T (deepest) /V << /Type /Sig /SubFilter /adbe.pkcs7.detached /ByteRange [0 1 2 3] /Contents <00> >> >>");
  const Found found = SignaturesOf(BuildPdf(objects, "/Root 1 0 R"));
  EXPECT_EQ(found.status, kReaderReady);
  EXPECT_TRUE(found.signatures.empty());
}

// The signed bytes are read in pieces: checking a signature over a large file takes
// memory for a piece, not for the file. Measured in a child, whose peak starts at what
// the test process holds when it forks.
TEST(SmartSignatures, LargeSignedFileIsReadInPieces) {
  // Above glibc's largest mmap threshold, so that the fixture's memory goes back to the
  // system before the fork, and a copy of the file would show in the child's peak.
  constexpr size_t kData = size_t(40) << 20;
  constexpr long kGrowthMaxKiB = 16 << 10;
  TempFile file([&] {
    return SignPdf(BuildPdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] >> >>",
                             "<< /Type /Pages /Kids [] /Count 0 >>", "<< /FT /Sig /T (Big) /V 4 0 R >>",
                             SignatureDictionary(Dict("adbe.pkcs7.detached")),
                             "<< /Length " + std::to_string(kData) + " >>\nstream\n" + std::string(kData, 'x') +
                                 "\nendstream"},
                            "/Root 1 0 R"));
  }());
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const Found found = SignaturesIn(file.Path());
    getrusage(RUSAGE_SELF, &after);
    if (found.signatures.size() != 1 || !found.signatures[0].Intact()) _exit(1);
    _exit(after.ru_maxrss - before.ru_maxrss < kGrowthMaxKiB ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "the large signature does not read as intact";
  EXPECT_NE(WEXITSTATUS(status), 2) << "checking it took memory for the whole file";
}

// ---- an independent check ---------------------------------------------------------------

int PdfsigValid(const std::string& path, const std::string& password = "") {
  const std::string pw = password.empty() ? "" : "-upw " + ShellQuote(password) + " ";
  const CommandResult r = RunCommand("pdfsig -nocert -no-ocsp " + pw + ShellQuote(path));
  int valid = 0;
  for (size_t at = r.output.find("Signature is Valid"); at != std::string::npos;
       at = r.output.find("Signature is Valid", at + 1))
    ++valid;
  return valid;
}

// poppler's pdfsig calls the signatures made here valid (it may still not trust the
// self-signed certificate, which is not asked), and the tampered one not. Not asked about
// adbe.pkcs7.sha1: pdfsig 22.12 (and mutool 1.21) digest the ranges as if detached and
// report a mismatch for every such signature.
TEST(SmartSignatures, PdfsigAgreesWithTheFixtures) {
  if (!HaveTool("pdfsig")) GTEST_SKIP() << "pdfsig (poppler-utils) is not installed";
  const Bytes one = SignPdf(SignedTemplate());
  const Bytes cades = SignPdf(SignedTemplate(Dict("ETSI.CAdES.detached")), SignedAs(true, false));
  const std::string update =
      "6 0 obj\n<< /FT /Sig /T (Second) /V 7 0 R /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /F 132 >>\nendobj\n"
      "7 0 obj\n" + SignatureDictionary(Dict("adbe.pkcs7.detached")) + "\nendobj\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 >> >>\nendobj\n"
      "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R /Prev {{prev}} " + std::string(kFileId) +
      " >>\nstartxref\n{{startxref}}\n%%EOF\n";
  const Bytes two = SignPdf(AppendUpdate(one, update));
  Bytes tampered = one;
  tampered[tampered.find("612")] = '7';
  struct Row {
    const char* name;
    const Bytes& pdf;
    int valid;
  };
  const Row rows[] = {{"one", one, 1}, {"CAdES", cades, 1}, {"two revisions", two, 2}, {"tampered", tampered, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFile file(row.pdf);
    EXPECT_EQ(PdfsigValid(file.Path()), row.valid);
    const Found found = SignaturesOf(row.pdf);
    int intact = 0;
    for (const TSmartPDFSignature& s : found.signatures) intact += s.Intact() ? 1 : 0;
    EXPECT_EQ(intact, row.valid);
  }
  if (HaveTool("qpdf")) {
    TempFile plain(SignedTemplate()), encrypted;
    RunCommand("qpdf --object-streams=disable --encrypt user owner 256 -- " + ShellQuote(plain.Path()) + " " +
               ShellQuote(encrypted.Path()));
    TempFile file(SignPdf(ReadWholeFile(encrypted.Path())));
    EXPECT_EQ(PdfsigValid(file.Path(), "user"), 1) << "encrypted";
  }
}

// pdfsig 22.12 does not check document time stamps; OpenSSL's own time-stamp verifier
// does, given the signed bytes and the token that SignPdf wrote.
TEST(SmartSignatures, OpensslTsAgreesWithTheTimeStampFixture) {
  if (!HaveTool("openssl")) GTEST_SKIP() << "the openssl command is not installed";
  const Bytes pdf = SignPdf(SignedTemplate(Dict("ETSI.RFC3161")), SignedAs(false, false, true));
  const size_t lt = pdf.find("/Contents <") + 10, gt = pdf.find('>', lt);
  Bytes hex = pdf.substr(lt + 1, gt - lt - 1);
  Bytes token;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) token += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  TempFile tokenFile(token, ".der"), certificate(Bytes(), ".pem");
  RunCommand("openssl pkcs7 -inform DER -in " + ShellQuote(tokenFile.Path()) + " -print_certs -out " +
             ShellQuote(certificate.Path()));
  for (bool tampered : {false, true}) {
    SCOPED_TRACE(tampered ? "tampered" : "as signed");
    Bytes signedBytes = pdf.substr(0, lt) + pdf.substr(gt + 1);
    if (tampered) signedBytes[signedBytes.find("612")] = '7';
    TempFile data(signedBytes, ".bin");
    const CommandResult r = RunCommand("openssl ts -verify -data " + ShellQuote(data.Path()) + " -in " +
                                       ShellQuote(tokenFile.Path()) + " -token_in -CAfile " +
                                       ShellQuote(certificate.Path()));
    EXPECT_EQ(r.output.find("Verification: OK") != std::string::npos, !tampered) << r.output;
  }
}

}  // namespace
}  // namespace pagelume::test
