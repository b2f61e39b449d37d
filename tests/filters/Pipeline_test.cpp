// The filter pipeline through TPDFStream: chains, decode parameters, references,
// unknown filters, errors, the shared cap, SetContent, and streams written by
// Ghostscript and qpdf compared with what qpdf decodes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/filters/MarlockPDFLibraryFilters.h"
#include "engine/filters/MarlockPDFLibraryFlate.h"
#include "engine/objects/MarlockPDFLibraryStructure.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/PdfFixture.h"

namespace pagelume {
namespace {

using test::HaveTool;
using test::ReadWholeFile;
using test::RunCommand;
using test::ShellQuote;
using test::TempFile;

// ASCII85-encodes `data` for the tests, without the 'z' shorthand. Each 4-byte group becomes 5
// base-85 digits offset from '!', and "~>" is appended at the end; empty input gives just "~>".
Bytes A85(ByteView data) {
  Bytes out;
  // A final group of n < 4 bytes is padded with zero bytes and keeps only its first n + 1 digits.
  // For 5 input bytes that gives 5 + 2 = 7 digits.
  for (size_t i = 0; i < data.size(); i += 4) {
    size_t n = std::min<size_t>(4, data.size() - i);
    uint32_t v = 0;
    // Packs the group big-endian into one 32-bit value, with missing bytes counted as zero.
    for (size_t k = 0; k < 4; ++k) v = v << 8 | (k < n ? uint8_t(data[i + k]) : 0);
    char digits[5];
    // Fills the digits from the last one back, so digits[0] holds the most significant base-85
    // place.
    for (int k = 4; k >= 0; --k, v /= 85) digits[k] = char('!' + v % 85);
    out.append(digits, n + 1);
  }
  return out + "~>";
}

// A structure whose references resolve to objects parsed from `objects` (number -> text).
class PipelineTest : public ::testing::Test {
 protected:
  // References resolve by object number alone, ignoring the generation, and only when looked up. A
  // number not in `indirect` gives nullptr, which the "dangling reference" case relies on.
  void SetUp() override {
    s.ResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) -> TPDFObject* {
      auto it = indirect.find(number);
      return it == indirect.end() ? nullptr : it->second;
    };
  }
  // Parses `text` with the same structure and files it under `number`. Defining a number again
  // replaces the earlier object.
  void Define(int32_t number, const std::string& text) { indirect[number] = s.Parse(text); }
  // Parses the dictionary text, which must be a dictionary, and builds a stream that holds `raw`
  // as its undecoded bytes.
  TPDFStream* Stream(const std::string& dict, Bytes raw) {
    auto* d = As<TPDFDictionary>(s.Parse(dict));
    EXPECT_NE(d, nullptr) << dict;
    return s.NewStreamWith(d, std::move(raw));
  }
  Bytes Decoded(const std::string& dict, Bytes raw) { return Stream(dict, std::move(raw))->Decoded(); }

  TPDFStructure s;
  std::map<int32_t, TPDFObject*> indirect;
};

TEST_F(PipelineTest, FilterChains) {
  const Bytes hello = FlateCompress("hello");
  // Starts with JPEG marker bytes. DCTDecode is not decoded, so after Flate these bytes must come
  // back unchanged.
  const Bytes jpeg = "\xFF\xD8\xFF\xE0 not really a JPEG";
  struct Case {
    const char* name;
    std::string dict;
    Bytes raw;
    Bytes expected;
  };
  // Filters the pipeline does not know are passed over, and the data go through as they are. An
  // odd ASCIIHex digit count pads the last digit with 0, so "414" gives 0x41 0x40. In the
  // RunLength case, the leading length byte n copies n + 1 literal bytes and 0x80 ends the data.
  const std::vector<Case> cases = {
      {"Flate", "<< /Filter /FlateDecode >>", hello, "hello"},
      {"no filter", "<< /Length 3 >>", "abc", "abc"},
      {"filter of another type", "<< /Filter 5 >>", "abc", "abc"},
      {"ASCII85 then Flate", "<< /Filter [/ASCII85Decode /FlateDecode] >>", A85(hello), "hello"},
      {"image codec left as is", "<< /Filter [/FlateDecode /DCTDecode] >>", FlateCompress(jpeg), jpeg},
      {"AHx is not a known name", "<< /Filter /AHx >>", "48 65>", "48 65>"},
      {"ASCIIHex", "<< /Filter /ASCIIHexDecode >>", "48 65 6C 6C 6F>", "Hello"},
      {"ASCIIHex odd", "<< /Filter /ASCIIHexDecode >>", "414", "\x41\x40"},
      {"abbreviations", "<< /Filter [/A85 /RL /Fl] >>",
       A85(char(FlateCompress("xyz").size() - 1) + FlateCompress("xyz") + "\x80"), "xyz"},
      {"Crypt skipped, later filter applied", "<< /Filter [/Crypt /ASCIIHexDecode] >>", "4142", "AB"},
      {"names are case-sensitive", "<< /Filter /flatedecode >>", hello, hello},
      {"non-names in the array skipped", "<< /Filter [1 /ASCIIHexDecode (x) << >>] >>", "4142", "AB"},
      {"empty array", "<< /Filter [] >>", "abc", "abc"},
      {"LZW", "<< /Filter /LZWDecode >>", "\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", "-----A---B"},
      {"LZW abbreviation not known", "<< /Filter /LZW >>", "\x80\x0B", "\x80\x0B"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decoded(c.dict, c.raw), c.expected) << c.name;

  // Only the first half of the compressed bytes is given. Decoding must not throw and must give
  // some prefix of "hello", which may be empty.
  Bytes cut = Decoded("<< /Filter /FlateDecode >>", hello.substr(0, hello.size() / 2));
  EXPECT_EQ(cut, Bytes("hello").substr(0, cut.size()));
}

TEST_F(PipelineTest, DecodeParameters) {
  // Two PNG rows of 4 columns, both tagged Up (2). The first row sits below a zero row, so it
  // stays 01 02 03 04. The second adds 01 01 01 01 to it and gives 02 03 04 05, which is `up`.
  const Bytes rows = FlateCompress(Bytes("\x02\x01\x02\x03\x04\x02\x01\x01\x01\x01", 10));
  const Bytes up = "\x01\x02\x03\x04\x02\x03\x04\x05";
  struct Case {
    const char* name;
    std::string dict;
    Bytes expected;
  };
  // A lone dictionary next to a filter array goes only to the first filter, here Crypt, so Flate
  // runs without a predictor. Reals are rounded: 12.2 becomes 12 and 3.6 becomes 4. A dangling
  // /Filter reference leaves the stream unfiltered, so the compressed `rows` come back as they
  // are.
  const std::vector<Case> cases = {
      {"DecodeParms", "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >> >>", up},
      {"DP when DecodeParms is absent", "<< /Filter /FlateDecode /DP << /Predictor 12 /Columns 4 >> >>", up},
      {"DecodeParms before DP",
       "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >> /DP << /Predictor 1 >> >>", up},
      {"array, one per filter",
       "<< /Filter [/Crypt /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 4 >>] >>", up},
      {"dictionary belongs to the first filter only",
       "<< /Filter [/Crypt /FlateDecode] /DecodeParms << /Predictor 12 /Columns 4 >> >>",
       Bytes("\x02\x01\x02\x03\x04\x02\x01\x01\x01\x01", 10)},
      {"Predictor 1 inflates only", "<< /Filter /FlateDecode /DecodeParms << /Predictor 1 /Columns 4 >> >>",
       Bytes("\x02\x01\x02\x03\x04\x02\x01\x01\x01\x01", 10)},
      {"non-number takes the default", "<< /Filter /FlateDecode /DecodeParms << /Predictor /Up /Columns 4 >> >>",
       Bytes("\x02\x01\x02\x03\x04\x02\x01\x01\x01\x01", 10)},
      {"reals are rounded", "<< /Filter /FlateDecode /DecodeParms << /Predictor 12.2 /Columns 3.6 >> >>", up},
      {"referenced values", "<< /Filter 7 0 R /DecodeParms 8 0 R >>", up},
      {"referenced array elements", "<< /Filter [7 0 R] /DecodeParms [8 0 R] >>", up},
      {"referenced number", "<< /Filter /FlateDecode /DecodeParms << /Predictor 9 0 R /Columns 4 >> >>", up},
      {"dangling reference", "<< /Filter 99 0 R >>", rows},
  };
  // These objects are looked up only when a stream is decoded, so defining them after `cases` is
  // built still works.
  Define(7, "/FlateDecode");
  Define(8, "<< /Predictor 12 /Columns 4 >>");
  Define(9, "12");
  for (const auto& c : cases) EXPECT_EQ(Decoded(c.dict, rows), c.expected) << c.name;

  // LZW parameters: early change off, the TIFF predictor.
  EXPECT_EQ(Decoded("<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>",
                    "\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01"),
            "-----A---B");
  // TIFF predictor 2 with Columns 5 and one colour adds each byte to the one before it in its row.
  // "-----" gives 2D 5A 87 B4 E1, and "A---B" gives 41 6E 9B C8 0A (the sum 0x10A keeps its low
  // byte).
  EXPECT_EQ(Decoded("<< /Filter /LZWDecode /DecodeParms << /Predictor 2 /Columns 5 >> >>",
                    "\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01"),
            "-Z\x87\xB4\xE1" "An\x9B\xC8\n");
}

// Each dictionary gives a row width that is zero, negative or too large, or sets zero colours, and
// every one of them must raise EPDFError.
TEST_F(PipelineTest, ZeroRowParametersFailWithAnError) {
  const Bytes z = FlateCompress("abcdef");
  for (const char* dict : {"<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 0 >> >>",
                           "<< /Filter /FlateDecode /DecodeParms << /Predictor 4 /Colors 0 >> >>",
                           "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns -1 >> >>",
                           "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 99999999 /Colors 99 >> >>",
                           "<< /Filter /LZWDecode /DecodeParms << /Predictor 2 /Colors 0 >> >>"}) {
    TPDFStream* stream = Stream(dict, z);
    // Both calls are checked, so the error is raised on each decode and not only on the first.
    EXPECT_THROW(stream->Decoded(), EPDFError) << dict;
    EXPECT_THROW(stream->DecodedText(), EPDFError) << dict;
  }
  // With a PNG predictor a zero-byte row is just its tag: no data, no error.
  EXPECT_EQ(Decoded("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 0 >> >>", z), "");
}

// The cap limits the final output of the whole chain. The inner Flate layer alone would produce 8
// MiB.
TEST_F(PipelineTest, OneCapForTheWholeChain) {
  // Two Flate layers: 8 MiB of zeros inside, well above the cap given.
  const Bytes inner = FlateCompress(Bytes(size_t(8) << 20, '\0'));
  TPDFStream* stream = Stream("<< /Filter [/FlateDecode /FlateDecode] >>", FlateCompress(inner));
  Bytes out;
  DecodeStreamData(*stream, out, 100000);
  EXPECT_EQ(out.size(), 100000u);
  // `out` ends up exactly 8 MiB and not 8 MiB plus 100000 bytes. This shows DecodeStreamData
  // replaces what `out` held rather than appending to it.
  DecodeStreamData(*stream, out);
  EXPECT_EQ(out.size(), size_t(8) << 20);
}

// Decoding in pieces keeps each filter's state across them: a piece may end inside a
// LZW code, an ASCII85 group, a run, a predictor row or a hex pair.
TEST_F(PipelineTest, PiecesOfAnySizeDecodeAsTheWhole) {
  const Bytes text = "A run of text, then a run of the same byte: " + Bytes(300, 'x') + " and the end.";
  Bytes rows;  // PNG rows of 5 bytes with their tags, Up and Paeth among them
  // There are 40 rows of a tag byte plus 5 data bytes. The tag r % 5 cycles through all five PNG
  // filter types, which Predictor 15 allows row by row.
  for (int r = 0; r < 40; ++r) rows += char(r % 5) + Bytes{char(r), char(2 * r), char(3), char(r * r), char(7)};
  // The codes are clear (256), 'A', 'B', 258 = "AB", and 260, followed by end (257). Code 260 is
  // the very entry being defined at that moment, so the decoder must build it as "AB" + 'A', which
  // gives "ABABABA" in total.
  const Bytes lzw = [] {
    // "ABABABA" as codes 65 66 258 260 and the end code, 9 bits each.
    Bytes out;
    uint64_t bits = 0;
    int held = 0;
    for (uint32_t code : {256u, 65u, 66u, 258u, 260u, 257u}) {
      // Codes are packed most significant bit first. Only the low `held` bits are still waiting to
      // be written.
      bits = bits << 9 | code;
      held += 9;
      while (held >= 8) out += char((bits >> (held - 8)) & 0xFF), held -= 8;
    }
    // Six codes make 54 bits: six full bytes, then the last 6 bits padded with zeros on the right.
    return out + char((bits << (8 - held)) & 0xFF);
  }();
  // RunLength: 0x02 copies "abc", 0xFB repeats 'x' 257 - 251 = 6 times, 0x00 copies "y", and 0x80
  // ends the data, so "junk" is ignored. The hex case puts a space inside the pair "4 3".
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"<< /Filter /FlateDecode >>", FlateCompress(text)},
      {"<< /Filter [/ASCII85Decode /FlateDecode] >>", A85(FlateCompress(text))},
      {"<< /Filter /ASCIIHexDecode >>", "41 42 4 3 44>"},
      {"<< /Filter /RunLengthDecode >>", Bytes("\x02" "abc\xFB" "x\x00" "y\x80" "junk", 13)},
      {"<< /Filter /LZWDecode >>", lzw},
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 5 >> >>", FlateCompress(rows)},
      {"<< /Filter /LZWDecode /DecodeParms << /Predictor 2 /Columns 2 >> >>", lzw},
      {"<< /Filter /DCTDecode >>", "any bytes"},
  };
  for (const auto& [dict, raw] : cases) {
    SCOPED_TRACE(dict);
    TPDFStream* stream = Stream(dict, raw);
    const Bytes whole = stream->Decoded();
    ASSERT_FALSE(whole.empty());
    // A fresh sink and decoder for each piece size. The 1 MiB cap is larger than any output here,
    // so Finish must report Whole.
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7)}) {
      TCollectSink out;
      TStreamDecoder decoder(*stream, out, 1 << 20);
      // The last piece may be shorter; substr clips it to the bytes that remain.
      for (size_t at = 0; at < raw.size(); at += piece) decoder.Put(ByteView(raw).substr(at, piece));
      EXPECT_EQ(decoder.Finish(), TDecodeEnd::Whole) << piece;
      EXPECT_EQ(out.Take(), whole) << piece;
    }
  }
}

// The data stop at the cap only when more would follow, and say so; a taker that wants
// no more stops the decoding.
TEST_F(PipelineTest, TheEndOfDecodingTellsCapFromWhole) {
  const Bytes data(1000, 'z');
  TPDFStream* stream = Stream("<< /Filter [/FlateDecode /FlateDecode] >>", FlateCompress(FlateCompress(data)));
  auto run = [&](size_t cap, TByteSink& out) {
    TStreamDecoder decoder(*stream, out, cap);
    decoder.Put(stream->Raw());
    return decoder.Finish();
  };
  TCollectSink exact, less;
  // A cap equal to the decoded length still counts as Whole. Only a cap of 999, with more data to
  // follow, gives Capped.
  EXPECT_EQ(run(1000, exact), TDecodeEnd::Whole);
  EXPECT_EQ(exact.Size(), 1000u);
  EXPECT_EQ(run(999, less), TDecodeEnd::Capped);
  EXPECT_EQ(less.Size(), 999u);
  // A sink that refuses its very first Put.
  struct TRefusing : TByteSink {
    bool Put(ByteView) override { return ++calls, false; }
    int calls = 0;
  } refusing;
  EXPECT_EQ(run(1000, refusing), TDecodeEnd::Stopped);
  // After the refusal, the decoder makes no further call to the sink.
  EXPECT_EQ(refusing.calls, 1);
}

TEST_F(PipelineTest, SetContent) {
  TPDFStream* stream = Stream("<< /DecodeParms << /Predictor 1 >> /Filter /ASCIIHexDecode >>", "");
  // Clears the flag first, so the next line shows that SetContent itself sets Modified.
  stream->SetModified(false);
  stream->SetContent("abc", true);
  EXPECT_TRUE(stream->Modified);
  // 0x78 is the usual first byte of a zlib stream, so the content was compressed.
  EXPECT_EQ(uint8_t(stream->Raw()[0]), 0x78);
  EXPECT_EQ(stream->StreamDict->GetName("Filter")->GetNameBytes(), "FlateDecode");
  EXPECT_EQ(stream->StreamDict->GetInteger("Length", -1), int32_t(stream->Raw().size()));
  // SetContent replaces /Filter and /Length but keeps /DecodeParms. Predictor 1 leaves the decoded
  // "abc" unchanged.
  EXPECT_NE(stream->StreamDict->Get("DecodeParms", false), nullptr);
  EXPECT_EQ(stream->Decoded(), "abc");

  // Storing without compression removes /Filter, and the raw bytes are exactly the given ones.
  stream->SetContent("plain", false);
  EXPECT_EQ(stream->StreamDict->Get("Filter", false), nullptr);
  EXPECT_EQ(stream->Raw(), "plain");
  EXPECT_EQ(stream->StreamDict->GetInteger("Length", -1), 5);

  // Text with non-Latin characters is stored as EncodeTextString(text, false) and read back as
  // equal. Plain Latin text is stored as its bare bytes.
  for (bool compress : {false, true}) {
    const Text text = u"Gr\u00FC\u00DFe \u4E16\u754C";
    stream->SetContentText(text, compress);
    EXPECT_EQ(stream->DecodedText(), text);
    EXPECT_EQ(stream->Decoded(), EncodeTextString(text, false));
    stream->SetContentText(u"Latin", compress);
    EXPECT_EQ(stream->Decoded(), "Latin");
  }
  TPDFStream* made = s.NewStream("made", true);
  EXPECT_EQ(made->Decoded(), "made");
  EXPECT_EQ(made->StreamDict->GetName("Filter")->GetNameBytes(), "FlateDecode");
}

// ---- Streams written by other tools, decoded as qpdf decodes them ---------------

struct FileStream {
  int number;
  std::string dict;
  Bytes data;
};

// Each "N 0 obj << ... >> stream": its dictionary text and the bytes up to the
// end-of-line before "endstream".
std::vector<FileStream> ScanStreams(const Bytes& file) {
  std::vector<FileStream> found;
  for (size_t at = 0; (at = file.find(" 0 obj", at)) != Bytes::npos; at += 6) {
    size_t lineStart = file.rfind('\n', at);
    lineStart = lineStart == Bytes::npos ? 0 : lineStart + 1;
    size_t end = file.find("endobj", at);
    size_t s = file.find("stream", at);
    if (s == Bytes::npos || end == Bytes::npos || s > end) continue;
    // The data start after "stream" and its end of line, which is either CR LF or one byte.
    size_t dataStart = s + 6 + (file[s + 6] == '\r' ? 2 : 1);
    size_t dataEnd = file.find("endstream", dataStart);
    // Drops one LF and then one CR before "endstream". These are the end-of-line bytes, not part
    // of the data.
    if (dataEnd > dataStart && file[dataEnd - 1] == '\n') --dataEnd;
    if (dataEnd > dataStart && file[dataEnd - 1] == '\r') --dataEnd;
    found.push_back({std::atoi(file.c_str() + lineStart), file.substr(at + 6, s - at - 6),
                     file.substr(dataStart, dataEnd - dataStart)});
  }
  return found;
}

// qpdf prints the object's stream data, decoded, to standard output. The output is redirected into
// a temporary file and read back.
Bytes QpdfFiltered(const std::string& pdf, int number) {
  TempFile out;
  auto r = RunCommand("qpdf --show-object=" + std::to_string(number) + " --filtered-stream-data " +
                      ShellQuote(pdf) + " > " + ShellQuote(out.Path()));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return ReadWholeFile(out.Path());
}

// Decodes every stream whose dictionary contains `mustHave` and compares it with qpdf's output.
// `atLeast` fails the test if the scan found too few such streams.
void ExpectDecodedAsQpdf(TPDFStructure& s, const std::string& pdf, const char* mustHave, size_t atLeast) {
  size_t checked = 0;
  for (const FileStream& f : ScanStreams(ReadWholeFile(pdf))) {
    if (f.dict.find(mustHave) == std::string::npos) continue;
    auto* dict = As<TPDFDictionary>(s.Parse(f.dict));
    ASSERT_NE(dict, nullptr) << f.dict;
    TPDFStream* stream = s.NewStreamWith(dict, f.data);
    Bytes expected = QpdfFiltered(pdf, f.number);
    // Compared under EXPECT_TRUE, so a mismatch reports the object number and dictionary rather
    // than the binary data.
    EXPECT_TRUE(stream->Decoded() == expected) << "object " << f.number << " " << f.dict;
    ++checked;
  }
  EXPECT_GE(checked, atLeast) << mustHave;
}

// PostScript that draws 20 coloured rectangles, a line of text and a line, then shows the page.
// Concatenated twice, it makes two pages.
const char* kPicture =
    "0 1 19 { /i exch def i 20 div 1 i 20 div sub 0.5 setrgbcolor i 10 mul i 7 mul 60 40 rectfill } for\n"
    "/Helvetica findfont 24 scalefont setfont 0 0 1 setrgbcolor 20 100 moveto (Pagelume) show\n"
    "0 0 0 setrgbcolor 5 setlinewidth 10 10 moveto 190 140 lineto stroke showpage\n";

TEST_F(PipelineTest, GhostscriptAscii85AndFlateStreams) {
  if (!HaveTool("gs") || !HaveTool("qpdf")) GTEST_SKIP() << "needs gs and qpdf";
  TempFile ps(std::string(kPicture) + kPicture, ".ps");  // two pages
  for (bool ascii85 : {false, true}) {
    TempFile pdf;
    // With ASCII85EncodePages, page content gets an ASCII85 layer over Flate, so each page stream
    // has a two-filter chain.
    auto r = RunCommand(std::string("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite ") +
                        (ascii85 ? "-dASCII85EncodePages=true " : "") + "-sOutputFile=" + ShellQuote(pdf.Path()) +
                        " " + ShellQuote(ps.Path()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ExpectDecodedAsQpdf(s, pdf.Path(), ascii85 ? "/ASCII85Decode" : "/FlateDecode", 2);
  }
}

TEST_F(PipelineTest, QpdfObjectAndCrossReferenceStreams) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "needs qpdf";
  std::string extra;
  // The catalog is a placeholder here; it is replaced once all 200 references are collected in
  // `extra`.
  std::vector<std::string> objects = {"", "<< /Type /Pages /Kids [] /Count 0 >>"};
  for (int i = 0; i < 200; ++i) {
    extra += std::to_string(3 + i) + " 0 R ";
    objects.push_back("(item " + std::to_string(i) + ")");
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R /Extra [" + extra + "] >>";
  TempFile in(test::BuildPdf(objects, "/Root 1 0 R")), out;
  // Packing 200 small objects makes qpdf write object streams and a cross-reference stream, which
  // the next two checks require.
  auto r = RunCommand("qpdf --object-streams=generate " + ShellQuote(in.Path()) + " " + ShellQuote(out.Path()));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ExpectDecodedAsQpdf(s, out.Path(), "/XRef", 1);
  ExpectDecodedAsQpdf(s, out.Path(), "/ObjStm", 1);
}

TEST_F(PipelineTest, GhostscriptLzwDataAsQpdfDecodesIt) {
  if (!HaveTool("gs") || !HaveTool("qpdf")) GTEST_SKIP() << "needs gs and qpdf";
  // RGB rows of 50 pixels, encoded by Ghostscript's LZWEncode and declared with the
  // TIFF predictor, with and without early change; qpdf undoes both independently.
  Bytes pixels;
  // 120 rows of 50 RGB pixels give 18000 bytes.
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 50; ++x) pixels += {char(x * 5), char(y * 2), char((x + y) % 7)};
  TempFile raw(pixels, ".bin");
  for (int early : {1, 0}) {
    TempFile lzw("");
    // Ghostscript's `file` operator needs -dNOSAFER to open these paths. The script copies the raw
    // pixels through LZWEncode with the given EarlyChange.
    TempFile script("/in (" + raw.Path() + ") (r) file def /out (" + lzw.Path() + ") (w) file << /EarlyChange " +
                        std::to_string(early) + " >> /LZWEncode filter def /buf 4096 string def\n"
                        "{ in buf readstring exch out exch writestring not { exit } if } loop out closefile\n",
                    ".ps");
    auto r = RunCommand("gs -q -dNOSAFER -dBATCH -dNODISPLAY " + ShellQuote(script.Path()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const Bytes encoded = ReadWholeFile(lzw.Path());
    // The pixels were encoded without prediction, but the dictionary declares the TIFF predictor.
    // Both qpdf and the pipeline therefore undo a prediction that was never applied, and their
    // results must still agree.
    const std::string params = "/DecodeParms << /Predictor 2 /Colors 3 /Columns 50 /EarlyChange " +
                               std::to_string(early) + " >>";
    TempFile pdf(test::FillTemplate(
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
        "3 0 obj\n<< /Length {{dist:a:b}} /Filter /LZWDecode " + params + " >>\nstream\n{{mark:a}}" + encoded +
        "{{mark:b}}\nendstream\nendobj\n{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R >>\n"
        "startxref\n{{startxref}}\n%%EOF\n"));
    ExpectDecodedAsQpdf(s, pdf.Path(), "/LZWDecode", 1);
  }
}

}  // namespace
}  // namespace pagelume
