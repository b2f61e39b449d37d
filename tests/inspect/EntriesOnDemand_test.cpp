// A regular classic table read entry by entry when asked for must answer as the table
// read in full at the opening: every entry, every object's text (which runs to the next
// object's offset, so the offsets it does not read still count) and every object. Each
// file is opened both ways and the answers are compared.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/inspect/MarlockPDFLibrarySmartAccess.h"
#include "engine/objects/MarlockPDFLibraryFileStream.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/InspectFiles.h"
#include "tests/support/PdfFixture.h"

namespace pagelume::test {
namespace {

struct Reader {
  Reader(const std::string& path, bool onDemand)
      : stream(Utf8ToText(path), kFileOpenRead), reader(stream, onDemand) {}
  TKavrelWideFileStream stream;
  TSmartPDFReader reader;
};

std::string Shown(const Bytes& text) {
  return std::to_string(text.size()) + " " + std::to_string(std::hash<std::string>{}(text)) + " " +
         text.substr(0, 40);
}

// Everything the reader tells about the file, a line each: for every number its entry,
// its text and its object, then how the table stands after reading them (damage found
// on demand shows only then).
std::vector<std::string> Answers(TSmartPDFReader& r) {
  constexpr int32_t kNumbers = 320;
  std::vector<std::string> out;
  for (int32_t n = 0; n < kNumbers; ++n) {
    const TSmartPDFEntry* e = r.Entry(n);
    out.push_back(std::to_string(n) + ": " +
                  (e ? std::string(1, e->Kind) + " " + std::to_string(e->Position) + " " + std::to_string(e->Second)
                     : std::string("-")) +
                  (r.IsCompressed(n) ? " compressed" : ""));
    out.push_back("  text " + Shown(r.GetObjectText(n)));
    TPDFStructure structure;
    TPDFObject* obj = r.GetObject(n, structure);
    out.push_back("  object " + (obj ? Shown(obj->ToText()) : std::string("null")));
  }
  out.push_back("status " + std::to_string(r.Status) + " length " + std::to_string(r.TableLength()) + " trailers " +
                std::to_string(r.Trailers().size()) + " repair " + std::to_string(r.NeedsRepair) + " damaged " +
                std::to_string(r.DamagedSections()));
  return out;
}

// An object's body with a long comment after it: texts run 4 KiB past the next object's
// offset, so that a wrong next offset shows in their length.
std::string Padded(const std::string& body) { return body + "\n%" + std::string(5000, 'p'); }

const std::string kCatalog = Padded("<< /Type /Catalog /Pages 2 0 R >>");
const std::string kPages = Padded("<< /Type /Pages /Kids [] /Count 0 >>");
std::string Obj(int number, const std::string& body) {
  return std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
}

struct FileCase {
  const char* name;
  Bytes pdf;
};

std::vector<FileCase> RegularFiles() {
  const std::string head = "%PDF-1.4\n" + Obj(1, kCatalog) + Obj(2, kPages);
  PdfFixtureOptions fromHeader;
  fromHeader.junkBeforeHeader = std::string(300, 'J') + "\n";
  fromHeader.offsetsFromHeader = true;
  PdfFixtureOptions crlf;
  crlf.entryEnd = "\r\n";
  std::vector<FileCase> files = {
      {"one subsection",
       BuildPdf({kCatalog, kPages, Padded("<< /Title (T) >>"), "<< /Length 3 >>\nstream\nabc\nendstream"},
                "/Root 1 0 R /Info 3 0 R")},
      {"CR LF entries", BuildPdf({kCatalog, kPages, Padded("<< /Title (T) >>")}, "/Root 1 0 R", crlf)},
      {"offsets counted from a header after junk", BuildPdf({kCatalog, kPages, Padded("(3)")}, "/Root 1 0 R", fromHeader)},
      {"subsections with gaps and free entries",
       FillTemplate(head + Obj(4, Padded("(4)")) + Obj(7, Padded("(7)")) + Obj(8, Padded("(8)")) +
                    "{{mark:x}}xref\n0 3\n0000000000 65535 f \n{{offset10:1}} 00000 n \n{{offset10:2}} 00000 n \n"
                    "4 1\n{{offset10:4}} 00000 n \n6 3\n0000000000 00001 f \n{{offset10:7}} 00000 n \n"
                    "{{offset10:8}} 00000 n \ntrailer\n<< /Size 9 /Root 1 0 R >>\nstartxref\n{{pos:x}}\n%%EOF\n")},
      // The free entry of the update hides 4; the old 3 stays in the file, and its entry,
      // in the older section, still ends the text of 2.
      {"an update that frees one object and redefines another",
       FillTemplate(head + Obj(3, Padded("<< /Title (Old) >>")) + Obj(4, Padded("<< /Old true >>")) +
                    "{{mark:x1}}{{xref}}trailer\n<< /Size 5 /Root 1 0 R /Info 3 0 R >>\nstartxref\n{{startxref}}\n"
                    "%%EOF\n" + Obj(3, Padded("<< /Title (New) >>")) +
                    "{{mark:x2}}xref\n0 1\n0000000000 65535 f \n3 2\n{{offset10:3}} 00000 n \n0000000000 00001 f \n"
                    "trailer\n<< /Size 5 /Root 1 0 R /Info 3 0 R /Prev {{pos:x1}} >>\nstartxref\n{{pos:x2}}\n%%EOF\n")},
      {"a table one number too high",
       FillTemplate(head + Obj(3, Padded("(3)")) +
                    "{{mark:x}}xref\n0 5\n0000000000 65535 f \n0000000000 65535 f \n{{offset10:1}} 00000 n \n"
                    "{{offset10:2}} 00000 n \n{{offset10:3}} 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R >>\n"
                    "startxref\n{{pos:x}}\n%%EOF\n")},
      // Entries that point at a comment and at blank lines in front of their headers.
      {"entries in front of their headers",
       FillTemplate("%PDF-1.4\n" + Obj(1, kCatalog) + "{{mark:m2}}% two\n" + Obj(2, kPages) + "{{mark:m3}}\n\n\n" +
                    Obj(3, Padded("(3)")) +
                    "{{mark:x}}xref\n0 4\n0000000000 65535 f \n{{offset10:1}} 00000 n \n{{pos10:m2}} 00000 n \n"
                    "{{pos10:m3}} 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n{{pos:x}}\n%%EOF\n")},
      {"objects out of number order",
       FillTemplate("%PDF-1.4\n" + Obj(3, Padded("(3)")) + Obj(1, kCatalog) + Obj(5, Padded("(5)")) + Obj(2, kPages) +
                    "{{mark:x}}{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R >>\nstartxref\n{{pos:x}}\n%%EOF\n")},
      // As a linearized file: the newest table in front of the objects, the older at the end.
      {"a table in front and one at the end",
       FillTemplate("%PDF-1.4\n{{mark:t1}}xref\n3 2\n{{offset10:3}} 00000 n \n{{offset10:4}} 00000 n \n"
                    "trailer\n<< /Size 5 /Root 1 0 R /Prev {{pos:t2}} >>\nstartxref\n0\n%%EOF\n" +
                    Obj(3, Padded("(3)")) + Obj(4, Padded("(4)")) + Obj(1, kCatalog) + Obj(2, kPages) +
                    "{{mark:t2}}xref\n0 3\n0000000000 65535 f \n{{offset10:1}} 00000 n \n{{offset10:2}} 00000 n \n"
                    "trailer\n<< /Size 5 >>\nstartxref\n{{pos:t1}}\n%%EOF\n")},
      // The classic table lists 3 and 4 as free; the stream its trailer names places them
      // in object stream 5.
      {"a hybrid file",
       FillTemplate("%PDF-1.5\n" + Obj(1, kCatalog) +
                    ObjectStreamObject(5, {{3, "<< /Three 3 >>"}, {2, "<< /Type /Pages /Kids [] /Count 7 >>"}}) +
                    Obj(4, Padded("(old 4)")) +
                    XRefStreamObject(6, "/Size 7 /W [1 2 1] /Index [2 2]", XRefRow({{2, 1}, {5, 2}, {1, 1}}) +
                                                                            XRefRow({{2, 1}, {5, 2}, {0, 1}})) +
                    "{{mark:x}}xref\n0 7\n0000000000 65535 f \n{{offset10:1}} 00000 n \n0000000000 00001 f \n"
                    "0000000000 00001 f \n{{offset10:4}} 00000 n \n{{offset10:5}} 00000 n \n{{offset10:6}} 00000 n \n"
                    "trailer\n<< /Size 7 /Root 1 0 R /XRefStm {{offset:6}} >>\nstartxref\n{{pos:x}}\n%%EOF\n")},
      // An in-use entry 0 names no object, but its offset still ends the text in front.
      {"entry 0 in use",
       FillTemplate(head + "{{mark:z}}(zero)\n" + Obj(3, Padded("(3)")) +
                    "{{mark:x}}xref\n0 4\n{{pos10:z}} 00000 n \n{{offset10:1}} 00000 n \n{{offset10:2}} 00000 n \n"
                    "{{offset10:3}} 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n{{pos:x}}\n%%EOF\n")},
  };
  // The stream's rows need the offsets of the objects in front of it.
  std::string original = "%PDF-1.5\n" + Obj(1, kCatalog) + Obj(2, Padded("(old pages)")) + Obj(3, Padded("(3)"));
  std::string rows = XRefRow({{0, 1}, {0, 4}, {65535, 2}});
  for (int n = 1; n <= 3; ++n) rows += XRefRow({{1, 1}, {original.find("\n" + std::to_string(n) + " 0 obj") + 1, 4}, {0, 2}});
  rows += XRefRow({{1, 1}, {original.size(), 4}, {0, 2}});
  files.push_back({"a cross-reference stream updated by a classic table",
                   FillTemplate(original + XRefStreamObject(4, "/Size 5 /W [1 4 2] /Root 1 0 R", rows) +
                                Obj(2, kPages) +
                                "{{mark:x}}xref\n0 1\n0000000000 65535 f \n2 1\n{{offset10:2}} 00000 n \n"
                                "trailer\n<< /Size 5 /Root 1 0 R /Prev {{offset:4}} >>\nstartxref\n{{pos:x}}\n%%EOF\n")});
  return files;
}

void ExpectSameAnswers(const std::string& path, bool onDemandExpected) {
  Reader lazy(path, true);
  Reader full(path, false);
  EXPECT_EQ(lazy.reader.ReadsOnDemand(), onDemandExpected);
  EXPECT_FALSE(full.reader.ReadsOnDemand());
  EXPECT_EQ(Answers(lazy.reader), Answers(full.reader));
}

TEST(EntriesOnDemand, RegularTablesAnswerAsTheFullReading) {
  for (const FileCase& c : RegularFiles()) {
    SCOPED_TRACE(c.name);
    TempFile file(c.pdf);
    ExpectSameAnswers(file.Path(), true);
  }
}

TEST(EntriesOnDemand, QpdfLayoutsAnswerAsTheFullReading) {
  for (const InspectFile& f : InspectFiles()) {
    SCOPED_TRACE(f.name);
    // Object streams have no classic table; the others have one or two.
    ExpectSameAnswers(f.path, f.name.find("objstm") == std::string::npos);
  }
}

// Tables the reading on demand cannot describe are read in full from the opening.
TEST(EntriesOnDemand, IrregularTablesAreReadInFull) {
  std::vector<std::string> objects = {kCatalog, kPages};
  for (int i = 0; i < 30; ++i) objects.push_back(Padded("(" + std::to_string(i) + ")"));
  auto withEntryEnd = [&](const char* end) {
    PdfFixtureOptions options;
    options.entryEnd = end;
    return BuildPdf(objects, "/Root 1 0 R", options);
  };
  // 300 subsections of one entry each.
  std::string manyBody = "%PDF-1.4\n" + Obj(1, kCatalog) + Obj(2, kPages);
  std::string manyTable = "xref\n0 3\n0000000000 65535 f \n{{offset10:1}} 00000 n \n{{offset10:2}} 00000 n \n";
  for (int n = 10; n < 310; ++n) manyTable += std::to_string(n) + " 1\n0000000000 00001 f \n";
  const std::vector<FileCase> files = {
      {"19-byte entries", withEntryEnd("\n")},
      {"21-byte entries", withEntryEnd(" \r\n")},
      {"more subsections than a look-up should walk",
       FillTemplate(manyBody + "{{mark:x}}" + manyTable +
                    "trailer\n<< /Size 310 /Root 1 0 R >>\nstartxref\n{{pos:x}}\n%%EOF\n")},
      // A trailer whose /XRefStm names a classic table instead of a stream.
      {"a classic table named as a hybrid's stream",
       FillTemplate("%PDF-1.4\n" + Obj(1, kCatalog) + Obj(2, kPages) +
                    "{{mark:t1}}xref\n0 3\n0000000000 65535 f \n{{offset10:1}} 00000 n \n{{offset10:2}} 00000 n \n"
                    "trailer\n<< /Size 3 >>\nstartxref\n{{pos:t1}}\n%%EOF\n" + Obj(2, Padded("(new)")) +
                    "{{mark:t2}}xref\n0 1\n0000000000 65535 f \n2 1\n{{offset10:2}} 00000 n \ntrailer\n"
                    "<< /Size 3 /Root 1 0 R /XRefStm {{pos:t1}} /Prev {{pos:t1}} >>\nstartxref\n{{pos:t2}}\n%%EOF\n")},
  };
  for (const FileCase& c : files) {
    SCOPED_TRACE(c.name);
    TempFile file(c.pdf);
    ExpectSameAnswers(file.Path(), false);
  }
}

// 40 objects: a table whose spot checks (the first and last entries and six between) and
// the opening (entries 0 and 1) miss the entries of objects 2 to 4; object 3 is the Info.
Bytes FortyObjects() {
  std::vector<std::string> objects = {kCatalog, kPages, Padded("<< /Title (Three) >>")};
  for (int i = 4; i <= 40; ++i) objects.push_back(Padded("(" + std::to_string(i) + ")"));
  return BuildPdf(objects, "/Root 1 0 R /Info 3 0 R");
}

// `pdf` with the entry of object `number` (20 bytes, one subsection from 0) replaced.
Bytes WithEntry(Bytes pdf, int number, const std::string& entry) {
  const size_t first = pdf.find("xref\n0 41\n") + 10;
  pdf.replace(first + size_t(number) * 20, entry.size(), entry);
  return pdf;
}

// The entry of `number` in FortyObjects.
std::string EntryOf(const Bytes& pdf, int number) {
  return pdf.substr(pdf.find("xref\n0 41\n") + 10 + size_t(number) * 20, 20);
}

// An entry met on demand that is not on the 20-byte grid, or not an entry at all: the
// table is read in full then, and the answers are those of the full reading, damage and
// all.
TEST(EntriesOnDemand, AnEntryOffTheGridIsReadAgainInFull) {
  const Bytes pdf = FortyObjects();
  const std::string entry2 = EntryOf(pdf, 2), entry3 = EntryOf(pdf, 3);
  const struct {
    const char* name;
    Bytes pdf;
    int32_t odd;  // the number whose entry is off the grid
  } files[] = {
      // 19 bytes then 21: the entries after them are back on the grid.
      {"a 19-byte entry made up by a 21-byte one",
       WithEntry(pdf, 2, entry2.substr(0, 18) + "\n" + entry3.substr(0, 18) + " \r\n"), 2},
      {"a letter in an offset", WithEntry(pdf, 3, "00000x" + entry3.substr(6)), 3},
      {"an entry of an unknown kind", WithEntry(pdf, 3, entry3.substr(0, 17) + "x"), 3},
  };
  auto entryLine = [](TSmartPDFReader& r, int32_t n) {
    const TSmartPDFEntry* e = r.Entry(n);
    return e ? std::string(1, e->Kind) + " " + std::to_string(e->Position) : std::string("-");
  };
  for (const auto& c : files) {
    SCOPED_TRACE(c.name);
    TempFile file(c.pdf);
    Reader lazy(file.Path(), true);
    Reader full(file.Path(), false);
    ASSERT_TRUE(lazy.reader.ReadsOnDemand());  // the spot checks passed
    // The very look-up that meets the entry answers as the full reading, damage and all.
    EXPECT_EQ(entryLine(lazy.reader, c.odd), entryLine(full.reader, c.odd));
    EXPECT_EQ(lazy.reader.NeedsRepair, full.reader.NeedsRepair);
    EXPECT_FALSE(lazy.reader.ReadsOnDemand());
    EXPECT_EQ(Answers(lazy.reader), Answers(full.reader));
  }
}

// Damage found on demand sends the facade down the repaired road, as damage found at the
// opening does; the objects are then found by the repair. The Info's entry is read by
// every inspection, object 30's only when it is shown.
TEST(EntriesOnDemand, DamageFoundOnDemandTakesTheRepairedRoad) {
  const Bytes pdf = FortyObjects();
  for (const int32_t damaged : {3, 30}) {
    SCOPED_TRACE(damaged);
    TempFile file(WithEntry(pdf, damaged, "00000x" + EntryOf(pdf, damaged).substr(6)));
    {
      Reader lazy(file.Path(), true);
      ASSERT_TRUE(lazy.reader.ReadsOnDemand());
    }
    if (damaged == 3) {
      std::vector<Text> items;
      EXPECT_EQ(TKavrel::InspectFile(Utf8ToText(file.Path()), u"", items, nullptr), kErrorStructure);
    }
    TMarlockPDFLibrary1711 engine;
    Bytes out;
    ASSERT_EQ(engine.ShowObject(Utf8ToText(file.Path()), u"", damaged, false, out), kShowFound);
    EXPECT_NE(out.find(damaged == 3 ? "/Title (Three)" : "(30)"), Bytes::npos) << out;
  }
}

}  // namespace
}  // namespace pagelume::test
