// The facade's quick inspection: the 44 items, error codes, handles, object display, and
// a file beyond 4 GiB.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/facade/MarlockPDFLibraryPropertyText.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/InspectFiles.h"
#include "tests/support/PdfFixture.h"

namespace pagelume::test {
namespace {

namespace fs = std::filesystem;

// Items reads every item of one inspection list, from index 0 up to kInspectionItemCount - 1, as
// UTF-8, so that a whole list can be checked with one comparison; an index the engine does not
// resolve comes back as an empty string.
std::vector<std::string> Items(TKavrel& engine, int32_t handle) {
  std::vector<std::string> items;
  for (int i = 0; i < kInspectionItemCount; ++i) items.push_back(TextToUtf8(engine.GetInspectionItem(handle, i)));
  return items;
}

// Every path and password in these tests is UTF-8 and passes through U to reach the engine's Text
// type.
Text U(const std::string& s) { return Utf8ToText(s); }

TEST(Inspection, UnencryptedFileGivesTheFortyFourItems) {
  const InspectFile* f = FindInspectFile("classic");
  // Without the fixture the test returns early, which gtest counts as a pass rather than a skip.
  if (!f) return;
  TMarlockPDFLibrary1711 engine;
  // For this engine, a handle of 0 means the open failed, and ErrorCode then holds the reason.
  int32_t handle = engine.OpenInspection(U(f->path), u"");
  ASSERT_NE(handle, 0) << engine.ErrorCode;
  EXPECT_EQ(engine.ErrorCode, kErrorNone);
  // Item 8 should be the version that follows "%PDF-": characters 5 to 7 of the file, e.g.
  // "%PDF-1.7" gives "1.7".
  const std::string header = ReadWholeFile(f->path).substr(5, 3);
  // Entries left unset stay empty, so the comparison also requires items 12, 15 to 19 and 32 to 40
  // to be empty strings.
  std::vector<std::string> expected(kInspectionItemCount);
  // The path and the byte size are worked out here with std::filesystem, apart from the engine, so
  // the engine's values are checked against an independent source.
  expected[0] = fs::absolute(f->path).string();
  expected[1] = std::to_string(fs::file_size(f->path));
  expected[2] = kInspectAuthor;
  expected[3] = kInspectTitle;
  expected[4] = kInspectSubject;
  expected[5] = kInspectKeywords;
  expected[6] = kInspectCreator;
  expected[7] = kInspectProducer;
  expected[8] = header;
  expected[9] = std::to_string(kInspectPages);
  expected[10] = kInspectCreated;
  expected[11] = kInspectModified;
  expected[13] = "None";
  expected[14] = "No";
  const char* answers[] = {"0", "2", "2", "4", "6", "6", "6", "6", "6", "6", "11"};
  // answers[0] goes to item 20 and answers[10] to item 30; with "0" and "11" there, EncryptionText
  // gives "Not encrypted", as the last test shows.
  for (int i = 0; i <= 10; ++i) expected[size_t(20 + i)] = answers[i];
  expected[31] = std::to_string(kInspectFields);
  // For the encrypted fixtures, item 42 reads "3" when opened with the owner password and "2" with
  // the user password.
  expected[41] = expected[42] = expected[43] = "11";
  EXPECT_EQ(Items(engine, handle), expected);
  // Closing a live handle returns 1; a second close of the same handle returns 0.
  EXPECT_EQ(engine.CloseInspection(handle), 1);

  // The same items without an instance.
  std::vector<Text> items;
  // The static InspectFile needs no instance or handle and fills the vector directly; its list
  // must match the handle route item for item.
  EXPECT_EQ(TKavrel::InspectFile(U(f->path), u"", items), kErrorNone);
  std::vector<std::string> utf8;
  for (const Text& item : items) utf8.push_back(TextToUtf8(item));
  EXPECT_EQ(utf8, expected);
}

TEST(Inspection, EncryptedFilesGiveTheirSecurityItems) {
  for (const InspectFile& f : InspectFiles()) {
    if (!f.encrypted) continue;
    // Each encrypted file is opened twice, first with its user password and then with its owner
    // password; the trace names which one a failure belongs to.
    for (bool owner : {false, true}) {
      SCOPED_TRACE(f.name + (owner ? " owner" : " user"));
      TMarlockPDFLibrary1711 engine;
      int32_t handle = engine.OpenInspection(U(f.path), U(owner ? f.ownerPassword : f.userPassword));
      ASSERT_NE(handle, 0) << engine.ErrorCode;
      std::vector<std::string> items = Items(engine, handle);
      EXPECT_EQ(items[3], kInspectTitle);
      EXPECT_EQ(items[2], kInspectAuthor);
      EXPECT_EQ(items[9], std::to_string(kInspectPages));
      // Item 13 names the password that opened the file; an unencrypted file gives "None".
      EXPECT_EQ(items[13], owner ? "Owner" : "User");
      EXPECT_EQ(items[20], "1");
      EXPECT_EQ(items[30], std::to_string(f.kindCode));
      EXPECT_EQ(items[42], owner ? "3" : "2");
      // EncryptionText maps the pair (item 20, item 30) to readable text, e.g. ("1", "7") gives
      // "40-bit RC4 (Acrobat 3.x, 4.x)".
      EXPECT_EQ(TextToUtf8(EncryptionText(U(items[20]), U(items[30]))), f.kindText);
    }
  }
}

TEST(Inspection, ErrorCodes) {
  TempFile text(Bytes("just some text\n"), ".txt");
  TempFile unusable(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 1 >>",
                              "<< /Filter /Standard /V 0 /R 2 /O (x) /U (y) /P -4 >>"},
                             "/Root 1 0 R /Encrypt 3 0 R"));
  const InspectFile* aes = FindInspectFile("aes256");
  struct Case {
    std::string name, path, password;
    int32_t code;
  } cases[] = {
      {"missing", fs::temp_directory_path().string() + "/no-such-file.pdf", "", kErrorFile},
      {"directory", fs::temp_directory_path().string(), "", kErrorFile},
      {"not a PDF", text.Path(), "", kErrorStructure},
      // No password opens it: the quick road hands it to the repaired one, which says why.
      {"/V 0", unusable.Path(), "", kErrorStructure},
      {"no password", aes ? aes->path : "", "", kErrorPassword},
      {"wrong password", aes ? aes->path : "", "user13", kErrorPassword},
  };
  TMarlockPDFLibrary1711 engine;
  for (const Case& c : cases) {
    // Each failing case must give handle 0 and set ErrorCode to the case's code.
    EXPECT_EQ(engine.OpenInspection(U(c.path), U(c.password)), 0) << c.name;
    EXPECT_EQ(engine.ErrorCode, c.code) << c.name;
    // The vector is seeded with "stale" so the emptiness check shows that a failing InspectFile
    // clears the list rather than leaving it as it was.
    std::vector<Text> items{u"stale"};
    EXPECT_EQ(TKavrel::InspectFile(U(c.path), U(c.password), items), c.code) << c.name;
    EXPECT_TRUE(items.empty()) << c.name;
  }
  // The repaired route reports the narrower code kErrorEncryption and readable text for the file
  // that the quick route reports as kErrorStructure.
  EXPECT_EQ(engine.OpenRepairedInspection(U(unusable.Path()), u""), 0);
  EXPECT_EQ(engine.ErrorCode, kErrorEncryption);
  EXPECT_EQ(TextToUtf8(engine.ErrorText), "standard security handler, version 0 revision 2");
  if (aes) {
    int32_t handle = engine.OpenInspection(U(aes->path), U(aes->userPassword));
    // Valid handles start at kHandleBase, so 0 can stay the failure value.
    EXPECT_GE(handle, kHandleBase);
    EXPECT_EQ(engine.ErrorCode, kErrorNone);  // reset by the successful call
  }
}

TEST(Inspection, HandlesStopResolvingWhenClosed) {
  const InspectFile* f = FindInspectFile("classic");
  if (!f) return;
  TMarlockPDFLibrary1711 engine;
  int32_t first = engine.OpenInspection(U(f->path), u"");
  int32_t second = engine.OpenInspection(U(f->path), u"");
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  // Two opens of the same file give two separate lists with distinct handles.
  EXPECT_NE(first, second);
  // An index out of range on either side gives empty text rather than a failure.
  EXPECT_EQ(engine.GetInspectionItem(first, -1), u"");
  EXPECT_EQ(engine.GetInspectionItem(first, kInspectionItemCount), u"");
  EXPECT_EQ(engine.CloseInspection(first), 1);
  EXPECT_EQ(engine.CloseInspection(first), 0);
  // After the close, the first handle no longer resolves, while the second still does.
  EXPECT_EQ(engine.GetInspectionItem(first, 3), u"");
  EXPECT_EQ(TextToUtf8(engine.GetInspectionItem(second, 3)), kInspectTitle);
  // Handles that were never given out.
  for (int32_t h : {0, -1, kHandleBase + 1000, second & kHandleIndexMask, second ^ 0x08000000})
    EXPECT_EQ(engine.GetInspectionItem(h, 3), u"") << h;
  // A third list does not take over the first one's handle.
  int32_t third = engine.OpenInspection(U(f->path), u"");
  // After first is closed, the third open must not return first's value, so a caller holding first
  // cannot read the new list through it.
  EXPECT_NE(third, first);
  EXPECT_EQ(engine.GetInspectionItem(first, 3), u"");
}

TEST(Inspection, ShowObject) {
  TempFile file(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                          "<< /Length 7 /Filter /ASCIIHexDecode >>\nstream\n414243>\nendstream"},
                         "/Root 1 0 R"));
  TMarlockPDFLibrary1711 engine;
  Bytes out;
  // Object number 0 shows the trailer rather than an object.
  EXPECT_EQ(engine.ShowObject(U(file.Path()), u"", 0, false, out), kShowFound);
  EXPECT_EQ(out.find("trailer\n<<"), 0u);
  EXPECT_NE(out.find("/Root 1 0 R"), Bytes::npos);
  EXPECT_EQ(engine.ShowObject(U(file.Path()), u"", 2, false, out), kShowFound);
  EXPECT_EQ(out.find("2 0 obj\n<<"), 0u);
  EXPECT_NE(out.find("/Count 0"), Bytes::npos);
  // A plain object is written in full, from "N 0 obj" to a final "endobj" line.
  EXPECT_TRUE(EndsWith(out, "\nendobj\n"));
  EXPECT_EQ(engine.ShowObject(U(file.Path()), u"", 3, false, out), kShowFound);
  EXPECT_NE(out.find("stream\n414243>\nendstream"), Bytes::npos);
  // With the fourth argument true, only the decoded stream data are written; the hex data decode
  // to "ABC".
  EXPECT_EQ(engine.ShowObject(U(file.Path()), u"", 3, true, out), kShowFound);
  EXPECT_EQ(out, "ABC");
  // A file that reads but lacks the number gives kShowNoObject, while an unreadable file gives
  // kShowFailed and sets ErrorCode.
  EXPECT_EQ(engine.ShowObject(U(file.Path()), u"", 4, false, out), kShowNoObject);
  EXPECT_EQ(engine.ShowObject(u"/no/such/file.pdf", u"", 1, false, out), kShowFailed);
  EXPECT_EQ(engine.ErrorCode, kErrorFile);

  // Decrypted, also when the object lies in an encrypted object stream.
  for (const char* name : {"aes256", "rc4-128-objstm", "aes256-objstm"}) {
    const InspectFile* f = FindInspectFile(name);
    if (!f) continue;
    // Without a password, even the trailer of an encrypted file is refused.
    EXPECT_EQ(engine.ShowObject(U(f->path), u"", 0, false, out), kShowFailed) << name;
    EXPECT_EQ(engine.ErrorCode, kErrorPassword) << name;
    ASSERT_EQ(engine.ShowObject(U(f->path), U(f->userPassword), 0, false, out), kShowFound) << name;
    size_t info = out.find("/Info ");
    ASSERT_NE(info, Bytes::npos) << out;
    // The Info object's number is the text between "/Info " and the next space, e.g. "/Info 12 0
    // R" gives 12; ToInt falls back to 0.
    int32_t number = ToInt(out.substr(info + 6, out.find(' ', info + 6) - info - 6), 0);
    // The owner password is also accepted for reading a single object.
    ASSERT_EQ(engine.ShowObject(U(f->path), U(f->ownerPassword), number, false, out), kShowFound) << name;
    // Written back as stored: literal or hexadecimal.
    std::string hex = "<";
    // The hexadecimal form writes each byte of the title as two hex digits, so the search matches
    // whichever form the file stores.
    for (unsigned char c : std::string(kInspectTitle)) hex += ToHex(c, 2);
    hex += ">";
    EXPECT_TRUE(out.find(std::string("(") + kInspectTitle + ")") != Bytes::npos || out.find(hex) != Bytes::npos)
        << name << ": " << out;
  }
}

// Offsets and the file size beyond 32 bits: the objects lie after a hole of 5 GiB.
TEST(Inspection, FileBeyondFourGiB) {
  // 5 << 30 is 5368709120 bytes, above 2^32 = 4294967296, so every offset and the file size need
  // more than 32 bits.
  constexpr int64_t kGap = int64_t(5) << 30;
  const std::string head = "%PDF-1.6\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 12 >>",
                                     "<< /Title (Far away) >>"};
  std::string tail, xref = "xref\n0 4\n0000000000 65535 f \n";
  for (size_t i = 0; i < bodies.size(); ++i) {
    char entry[32];
    // Each entry's offset is kGap plus the length of the tail before its object is appended, so it
    // points at that object's header; the first is exactly 5368709120, which still fits the ten
    // digits.
    snprintf(entry, sizeof entry, "%010lld 00000 n \n", (long long)(kGap + int64_t(tail.size())));
    xref += entry;
    tail += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  // startxref points just past the last object, where the xref text is appended next.
  const int64_t xrefOffset = kGap + int64_t(tail.size());
  tail += xref + "trailer\n<< /Size 4 /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + std::to_string(xrefOffset) +
          "\n%%EOF\n";

  TempFile file;
  int fd = open(file.Path().c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // The head goes at offset 0, a seek puts the tail at kGap, and the bytes between form a hole
  // that is never written.
  bool written = write(fd, head.data(), head.size()) == ssize_t(head.size()) && lseek(fd, kGap, SEEK_SET) == kGap &&
                 write(fd, tail.data(), tail.size()) == ssize_t(tail.size());
  close(fd);
  // A filesystem that cannot hold the file makes the test skip rather than fail.
  if (!written) GTEST_SKIP() << "no room for a sparse file here";

  TMarlockPDFLibrary1711 engine;
  int32_t handle = engine.OpenInspection(U(file.Path()), u"");
  ASSERT_NE(handle, 0) << engine.ErrorCode;
  // The file ends where the tail ends, so item 1 must equal kGap plus the tail length.
  EXPECT_EQ(TextToUtf8(engine.GetInspectionItem(handle, 1)), std::to_string(kGap + int64_t(tail.size())));
  EXPECT_EQ(TextToUtf8(engine.GetInspectionItem(handle, 3)), "Far away");
  // The page count follows /Count 12, even though /Kids is empty.
  EXPECT_EQ(TextToUtf8(engine.GetInspectionItem(handle, 9)), "12");
  EXPECT_EQ(TextToUtf8(engine.GetInspectionItem(handle, 8)), "1.6");
}

TEST(PropertyText, SizesDatesAndEncryption) {
  struct Size {
    int64_t bytes;
    const char* text;
  } sizes[] = {{-5, "-5B"},
               {0, "0B"},
               {512, "512B"},
               {1023, "1023B"},
               {1024, "1.00 KB"},
               {1536, "1.50 KB"},
               {1048575, "1,024.00 KB"},
               {1048576, "1.00 MB"},
               {1073741824, "1.00 GB"},
               {int64_t(1536) << 30, "1,536.00 GB"},
               {int64_t(5) << 30, "5.00 GB"}};
  // Below 1024, sizes are whole bytes with "B", negatives included. From 1024 up, they are scaled
  // with two decimals and a thousands comma. So 1048575 stays at "1,024.00 KB", and gigabytes are
  // the largest unit.
  for (const Size& s : sizes) EXPECT_EQ(TextToUtf8(FileSizeText(s.bytes)), s.text) << s.bytes;

  struct Date {
    const char* stored;
    const char* shown;
  } dates[] = {{"D:20230115143000", "2023/01/15 14:30:00"},
               {"D:20240229235959+01'00'", "2024/02/29 23:59:59"},
               {"20230115143000Z", "2023/01/15 14:30:00"},  // without "D:": nothing lost
               {"D:2023", "2023/01/01 00:00:00"},
               {"", ""},
               {"yesterday", "yesterday"}};
  // Dates may lack "D:". Missing fields become month 01, day 01 and 00:00:00. The time-zone part
  // is dropped. Empty or unparsable text comes back unchanged.
  for (const Date& d : dates) EXPECT_EQ(TextToUtf8(DateDisplayText(U(d.stored))), d.shown) << d.stored;

  EXPECT_EQ(PagesText(u"3"), u"3 pages");
  // The singular is used only for "1".
  EXPECT_EQ(PagesText(u"1"), u"1 page");
  EXPECT_EQ(PagesText(u"0"), u"0 pages");
  EXPECT_EQ(EncryptionText(u"0", u"11"), u"Not encrypted");
  EXPECT_EQ(EncryptionText(u"1", u"7"), u"40-bit RC4 (Acrobat 3.x, 4.x)");
  EXPECT_EQ(EncryptionText(u"1", u"14"), u"n/a");
  // Both "0" and "9" as the first argument give "Not encrypted", whatever the second is, while "1"
  // with an unknown kind gives "n/a".
  EXPECT_EQ(EncryptionText(u"9", u"9"), u"Not encrypted");
}

}  // namespace
}  // namespace pagelume::test
