// Text encodings and conversions shared by the whole engine.
#include "engine/objects/MarlockPDFLibraryText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

namespace pagelume {

namespace {

// Every converter below substitutes this for input it cannot represent. IsInvalidCodePoint also
// counts it as invalid, so a U+FFFD in the input comes out as U+FFFD either way.
constexpr char16_t kReplacementChar = 0xFFFD;
// Written first by ConvertUtf16 with TUtf16Bom::Add. It is dropped when it leads UTF-8 input, text
// passed to TextToUtf8, or ConvertUtf16 input with TUtf16Bom::Drop.
constexpr char16_t kByteOrderMark = 0xFEFF;
// Passed as maxOutput wherever surrogate pairs may be written.
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// ---- PDFDocEncoding -----------------------------------------------------------

struct TPdfDocTables {
  // Maps each byte to a UTF-16 code unit. It starts as the identity and is then patched from
  // kDiffs, so a byte missing from kDiffs maps to the code unit with the same value.
  std::array<char16_t, 256> toChar{};
  // Code unit -> first byte whose entry holds it, or -1.
  std::array<int16_t, 65536> firstCode{};

  // firstCode is derived from toChar, so the diffs must be applied before firstCode is filled.
  TPdfDocTables() {
    for (int i = 0; i < 256; ++i) toChar[i] = static_cast<char16_t>(i);
    static constexpr struct {
      uint8_t code;
      char16_t ch;
    } kDiffs[] = {
        {0x16, 0x0017}, {0x18, 0x02D8}, {0x19, 0x02C7}, {0x1A, 0x02C6}, {0x1B, 0x02D9}, {0x1C, 0x02DD},
        {0x1D, 0x02DB}, {0x1E, 0x02DA}, {0x1F, 0x02DC}, {0x7F, 0xFFFD}, {0x80, 0x2022}, {0x81, 0x2020},
        {0x82, 0x2021}, {0x83, 0x2026}, {0x84, 0x2014}, {0x85, 0x2013}, {0x86, 0x0192}, {0x87, 0x2044},
        {0x88, 0x2039}, {0x89, 0x203A}, {0x8A, 0x2212}, {0x8B, 0x2030}, {0x8C, 0x201E}, {0x8D, 0x201C},
        {0x8E, 0x201D}, {0x8F, 0x2018}, {0x90, 0x2019}, {0x91, 0x201A}, {0x92, 0x2122}, {0x93, 0xFB01},
        {0x94, 0xFB02}, {0x95, 0x0141}, {0x96, 0x0152}, {0x97, 0x0160}, {0x98, 0x0178}, {0x99, 0x017D},
        {0x9A, 0x0131}, {0x9B, 0x0142}, {0x9C, 0x0153}, {0x9D, 0x0161}, {0x9E, 0x017E}, {0x9F, 0xFFFD},
        {0xA0, 0x20AC}, {0xAD, 0xFFFD},
    };
    // Later rows overwrite the identity entries; bytes 0x7F, 0x9F and 0xAD all end up mapping to
    // U+FFFD.
    for (const auto& d : kDiffs) toChar[d.code] = d.ch;
    // -1 marks each code unit no byte produces, e.g. U+0100, which PdfDocCode then reports as
    // unencodable.
    firstCode.fill(-1);
    // Walk downwards so the lowest byte wins for characters that appear twice.
    for (int i = 255; i >= 0; --i) firstCode[toChar[i]] = static_cast<int16_t>(i);
  }
};

// A function-local static: the tables are built on the first call, and every caller reads the same
// instance.
const TPdfDocTables& PdfDocTables() {
  static const TPdfDocTables tables;
  return tables;
}

// Built at start-up so later lookups only read.
[[maybe_unused]] const TPdfDocTables& kPdfDocWarmUp = PdfDocTables();

// The converters join a high unit only with a low unit directly after it; any other surrogate
// stays single and is later judged invalid.
bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The validity rule shared by all converters: surrogates, noncharacters, code
// points above the output maximum and U+FFFD itself count as invalid.
bool IsInvalidCodePoint(uint32_t cp, uint32_t maxOutput) {
  // Checked first, so with maxOutput 0xFFFF any supplementary code point, e.g. U+1F600, is
  // rejected here.
  if (cp > maxOutput) return true;
  if (cp >= 0xD800 && cp <= 0xDFFF) return true;
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return true;
  // Catches the last two code points of every plane, e.g. U+FFFE, U+1FFFF and U+10FFFE, because
  // their low 16 bits are FFFE or FFFF.
  if ((cp & 0xFFFE) == 0xFFFE) return true;
  return cp == kReplacementChar;
}

// Above 0xFFFF the value is split into a pair: U+1F600 becomes 0xF600 after the subtraction, which
// gives D83D DE00.
void AppendUtf16(Text& out, uint32_t cp) {
  if (cp <= 0xFFFF) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Writes the shortest UTF-8 form; e.g. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(Bytes& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Swaps the two bytes of a unit, so 0xFEFF becomes 0xFFFE; this reads or writes the byte order
// opposite to the native one.
char16_t Swap16(char16_t u) { return static_cast<char16_t>((u >> 8) | (u << 8)); }

// Folds only a-z, so every non-ASCII byte is left unchanged.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
unsigned char AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Treats every control byte and the space as white space. The unsigned cast stops bytes of 0x80
// and up, which are negative as signed char, from matching.
bool IsSpace(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

// ---- PDF text strings ------------------------------------------------------

char16_t PdfDocChar(uint8_t code) { return PdfDocTables().toChar[code]; }

// The low-byte check answers most characters with one read. E.g. 'A' returns 0x41 at once; U+2022
// has low byte 0x22, whose entry is '"', so it falls through to firstCode and yields 0x80.
int PdfDocCode(char16_t ch) {
  const TPdfDocTables& t = PdfDocTables();
  const uint8_t low = static_cast<uint8_t>(ch & 0xFF);
  if (t.toChar[low] == ch) return low;
  return t.firstCode[ch];
}

Bytes EncodeTextString(TextView text, bool forceUnicode) {
  // The length tag is removed before encoding; an empty text gives empty bytes, with no byte order
  // mark.
  const Text plain = StripLengthTag(text);
  if (plain.empty()) return Bytes();
  // Tries single-byte PDFDocEncoding first. One code unit without a byte abandons the attempt, so
  // the output is never a mix of the two encodings.
  if (!forceUnicode) {
    Bytes out;
    out.reserve(plain.size());
    bool all = true;
    for (char16_t ch : plain) {
      const int code = PdfDocCode(ch);
      if (code < 0) {
        all = false;
        break;
      }
      out.push_back(static_cast<char>(code));
    }
    if (all) return out;
  }
  Text units;
  // Add puts FEFF first, and Replace turns unpaired surrogates and noncharacters into U+FFFD. The
  // units stay native so that the loop below can split each one high byte first.
  ConvertUtf16(plain, TUtf16Order::Native, true, TUtf16Errors::Replace, TUtf16Bom::Add,
               TUtf16Order::Native, kMaxCodePoint, units);
  Bytes out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  }
  return out;
}

// The first two bytes choose the decoding: FE FF means UTF-16BE, FF FE means little-endian, and
// anything else is PDFDocEncoding at one unit per byte.
Text DecodeTextString(ByteView bytes) {
  const size_t n = bytes.size();
  const auto b = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  if (n >= 2 && b(0) == 0xFE && b(1) == 0xFF) {
    // A lone last byte becomes the high byte of a final code unit.
    Text units;
    units.reserve((n + 1) / 2);
    for (size_t i = 0; i < n; i += 2) {
      // E.g. FE FF 00 41 42 gives the units FEFF, 0041 and 4200.
      const uint8_t lo = i + 1 < n ? b(i + 1) : 0;
      units.push_back(static_cast<char16_t>((b(i) << 8) | lo));
    }
    Text out;
    // Drop removes the leading FEFF unit; Replace turns surrogates without a partner into U+FFFD.
    ConvertUtf16(units, TUtf16Order::Native, true, TUtf16Errors::Replace, TUtf16Bom::Drop,
                 TUtf16Order::Native, kMaxCodePoint, out);
    return out;
  }
  // Units are built low byte first, starting at offset 2; e.g. FF FE 41 00 gives "A".
  if (n >= 2 && b(0) == 0xFF && b(1) == 0xFE) {
    Text out;
    out.reserve((n - 2) / 2);
    for (size_t i = 2; i + 1 < n; i += 2) out.push_back(static_cast<char16_t>(b(i) | (b(i + 1) << 8)));
    return out;
  }
  const TPdfDocTables& t = PdfDocTables();
  Text out(n, u'\0');
  for (size_t i = 0; i < n; ++i) out[i] = t.toChar[b(i)];
  return out;
}

Text StripLengthTag(TextView text) {
  // Only the high bytes are tested. The low bytes of the two units carry the length, low byte
  // first.
  if (text.size() >= 2 && (text[0] >> 8) == 0xE7 && (text[1] >> 8) == 0xF8) {
    // E.g. the units E705 F800 followed by "hellox" give length 5 and return "hello"; substr clips
    // a length longer than the rest.
    const size_t length = static_cast<size_t>((text[0] & 0xFF) | ((text[1] & 0xFF) << 8));
    return Text(text.substr(2, length));
  }
  return Text(text);
}

// ---- UTF-8 / UTF-16 ----------------------------------------------------------

Text Utf8ToText(ByteView bytes) {
  // The output never needs more units than there are input bytes. A four-byte sequence gives two
  // units, and every other case gives one unit for at least one byte.
  Text out;
  out.reserve(bytes.size());
  const size_t n = bytes.size();
  size_t i = 0;
  bool first = true;
  while (i < n) {
    const uint8_t lead = static_cast<uint8_t>(bytes[i]);
    uint32_t cp;
    size_t need;
    // Narrowed below for E0, ED, F0 and F4, so that overlong forms, encoded surrogates and values
    // above U+10FFFF are rejected at the second byte.
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 reach the invalid branch because they could only start overlong two-byte forms; F5
    // to FF do too because they would exceed U+10FFFF.
    if (lead < 0x80) {
      cp = lead;
      need = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      cp = lead & 0x1F;
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      cp = lead & 0x0F;
      need = 2;
      // E.g. E0 80 80 would be an overlong U+0000. Since 80 is below A0, E0 yields one U+FFFD, and
      // each stray 80 then yields another.
      if (lead == 0xE0) lo = 0xA0;
      // ED A0..BF would encode U+D800..U+DFFF.
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      cp = lead & 0x07;
      need = 3;
      if (lead == 0xF0) lo = 0x90;
      // F4 90 and above would exceed U+10FFFF.
      if (lead == 0xF4) hi = 0x8F;
    } else {
      // A byte that can never start a sequence: one U+FFFD for it.
      out.push_back(kReplacementChar);
      ++i;
      first = false;
      continue;
    }
    ++i;
    // Consume the maximal well-formed prefix; a break leaves the offending byte
    // to start the next sequence, so each ill-formed subpart yields one U+FFFD.
    bool ok = true;
    for (size_t k = 0; k < need; ++k) {
      if (i >= n) {
        ok = false;
        break;
      }
      const uint8_t c = static_cast<uint8_t>(bytes[i]);
      const uint8_t mn = k == 0 ? lo : 0x80, mx = k == 0 ? hi : 0xBF;
      if (c < mn || c > mx) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
      ++i;
    }
    if (!ok) {
      out.push_back(kReplacementChar);
      first = false;
      continue;
    }
    // Only a mark that is the first decoded sequence is dropped. An earlier replacement clears
    // first, so a later FEFF is kept as text.
    if (first && cp == kByteOrderMark) {
      first = false;
      continue;
    }
    first = false;
    // Catches noncharacters such as EF BF BE (U+FFFE); the byte ranges above already exclude
    // surrogates and values out of range.
    if (IsInvalidCodePoint(cp, kMaxCodePoint)) cp = kReplacementChar;
    AppendUtf16(out, cp);
  }
  return out;
}

Bytes TextToUtf8(TextView text) {
  const Text plain = StripLengthTag(text);
  Bytes out;
  out.reserve(plain.size() * 3);
  const size_t n = plain.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = plain[i];
    // Joined before validation, so a pair becomes one code point rather than two invalid
    // surrogates.
    if (IsHighSurrogate(cp) && i + 1 < n && IsLowSurrogate(plain[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (plain[i + 1] - 0xDC00);
      ++i;
    }
    // i is still 0 only for the first unit, so only a leading FEFF is dropped.
    if (i == 0 && cp == kByteOrderMark) continue;
    // Lone surrogates and noncharacters become U+FFFD, written as EF BF BD.
    if (IsInvalidCodePoint(cp, kMaxCodePoint)) cp = kReplacementChar;
    AppendUtf8(out, cp);
  }
  return out;
}

Text AsciiToText(ByteView bytes) {
  Text out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(bytes[i]);
    // Bytes from 0x7F up become U+FFFD; control bytes below 0x20 pass through unchanged.
    out[i] = c <= 0x7E ? c : kReplacementChar;
  }
  return out;
}

Text CodePointToUtf16(uint32_t cp) {
  Text out;
  // Only the range is checked: above U+10FFFF gives U+FFFD, and a surrogate value is written as
  // its single unit.
  AppendUtf16(out, cp > kMaxCodePoint ? kReplacementChar : cp);
  return out;
}

// Each unit is read in inputOrder, pairs are joined if asked, the BOM and error policies are
// applied, and the result is written in outputOrder. out is cleared first.
bool ConvertUtf16(TextView in, TUtf16Order inputOrder, bool pairInput, TUtf16Errors errors,
                  TUtf16Bom bom, TUtf16Order outputOrder, uint32_t maxOutput, Text& out) {
  out.clear();
  out.reserve(in.size() + 1);
  const bool swapIn = inputOrder == TUtf16Order::Swapped;
  const bool swapOut = outputOrder == TUtf16Order::Swapped;
  const auto unit = [&](size_t i) -> uint32_t { return swapIn ? Swap16(in[i]) : in[i]; };
  // Encodes in native order and then swaps only the units just appended, so each unit of a pair is
  // swapped on its own.
  const auto emit = [&](uint32_t cp) {
    const size_t start = out.size();
    AppendUtf16(out, cp);
    if (swapOut)
      for (size_t k = start; k < out.size(); ++k) out[k] = Swap16(out[k]);
  };
  // The mark goes out ahead of all input and through emit, so it is swapped for Swapped output.
  if (bom == TUtf16Bom::Add) emit(kByteOrderMark);
  const size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = unit(i);
    // Without pairInput, each surrogate is judged alone and therefore counts as invalid.
    if (pairInput && IsHighSurrogate(cp) && i + 1 < n && IsLowSurrogate(unit(i + 1))) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    }
    // With Keep or Add, a leading FEFF in the input is not dropped but written like other text.
    if (cp == kByteOrderMark && i == 0 && bom == TUtf16Bom::Drop) continue;
    // E.g. with maxOutput 0xFFFF, a joined U+1F600 stops the conversion, is skipped or becomes
    // U+FFFD, depending on errors.
    if (IsInvalidCodePoint(cp, maxOutput)) {
      if (errors == TUtf16Errors::Stop) return false;
      if (errors == TUtf16Errors::Skip) continue;
      cp = kReplacementChar;
    }
    emit(cp);
  }
  return true;
}

// Units up to 0x7F and from 0xA0 to 0xFF are written as the same byte. The rest are looked up in
// kHigh, where index plus 0x80 is the byte.
Bytes TextToWindows1252(TextView text) {
  // 0x80-0x9F; the five undefined bytes round-trip as their C1 controls, as on Windows.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  Bytes out;
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t ch = text[i];
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
      out.push_back(static_cast<char>(ch));
      continue;
    }
    // E.g. U+20AC is found at index 0 and gives 0x80, and U+0081 gives 0x81; U+0100 is not in the
    // table and keeps '?'.
    char c = '?';
    for (int k = 0; k < 32; ++k) {
      if (kHigh[k] == ch) {
        c = static_cast<char>(0x80 + k);
        break;
      }
    }
    // A surrogate pair is one character and becomes one '?'.
    if (IsHighSurrogate(ch) && i + 1 < n && IsLowSurrogate(text[i + 1])) ++i;
    // One byte per character, so the skipped low surrogate adds nothing.
    out.push_back(c);
  }
  return out;
}

// ---- Dates --------------------------------------------------------------------

Text PdfDateNow() {
  // Date and time come from one reading of the clock, so a save at midnight
  // cannot pair today's time with yesterday's date.
  const time_t now = time(nullptr);
  struct tm lt {};
  char buf[40];
  // Local time is tried first. If that fails, UTC is used and marked Z; if both fail, the epoch is
  // returned.
  if (localtime_r(&now, &lt) == nullptr) {
    if (gmtime_r(&now, &lt) == nullptr) return u"D:19700101000000Z";
    // tm_gmtoff is in seconds east of UTC; zero selects the Z suffix below.
    lt.tm_gmtoff = 0;
  }
  // A four-digit year gives 16 characters here, and the offset adds at most 7.
  int len = snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1,
                     lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
  const long off = lt.tm_gmtoff;
  if (off == 0) {
    len += snprintf(buf + len, sizeof buf - len, "Z");
  } else {
    const long a = off < 0 ? -off : off;
    // E.g. an offset of -16200 seconds gives -04'30'; the % 100 keeps the hours to two digits.
    len += snprintf(buf + len, sizeof buf - len, "%c%02ld'%02ld'", off > 0 ? '+' : '-', (a / 3600) % 100,
                    (a / 60) % 60);
  }
  Text out;
  for (int i = 0; i < len; ++i) out.push_back(static_cast<char16_t>(buf[i]));
  return out;
}

// ---- Numbers ------------------------------------------------------------------

namespace {

// 10^18 is the largest power of ten an int64 holds.
constexpr int kFormatDecimalsMax = 18;

// Digits of `v` written backwards ending at `end`; returns the new start.
char* WriteDigitsBackwards(char* end, uint64_t v) {
  // A do-while, so zero still writes the single digit '0'.
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return end;
}

}  // namespace

// Clamps decimals to 0..18 and takes a fast path for whole numbers. Otherwise it rounds value x
// 10^decimals to an integer and splits that integer at the point.
Bytes FormatNumber(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > kFormatDecimalsMax) decimals = kFormatDecimalsMax;
  static constexpr uint64_t kPow10[kFormatDecimalsMax + 1] = {1ULL,
                                                               10ULL,
                                                               100ULL,
                                                               1000ULL,
                                                               10000ULL,
                                                               100000ULL,
                                                               1000000ULL,
                                                               10000000ULL,
                                                               100000000ULL,
                                                               1000000000ULL,
                                                               10000000000ULL,
                                                               100000000000ULL,
                                                               1000000000000ULL,
                                                               10000000000000ULL,
                                                               100000000000000ULL,
                                                               1000000000000000ULL,
                                                               10000000000000000ULL,
                                                               100000000000000000ULL,
                                                               1000000000000000000ULL};
  // Whole numbers (nearly every number in a file) need no rounding: their digits as they
  // are, as long as value x 10^decimals stays in range, which the general path checks.
  if (std::fabs(value) < 1e15 && value == std::trunc(value) &&
      std::fabs(value) < 9.2e18 / static_cast<double>(kPow10[decimals])) {
    // Exact, because the checks above keep the value whole and below 1e15.
    const auto n = static_cast<int64_t>(value);
    // -0.0 also lands here, so it gives "0", not "-0".
    if (n == 0) return "0";
    char buf[24];
    char* const end = buf + sizeof buf;
    // Negating through uint64 gives the right magnitude for any negative int64.
    char* p = WriteDigitsBackwards(end, n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n));
    if (n < 0) *--p = '-';
    return Bytes(p, end);
  }
  const long double scaled = static_cast<long double>(value) * static_cast<long double>(kPow10[decimals]);
  // Ties to even by hand, independent of the current rounding mode; x - floor(x) is exact.
  long double r = floorl(scaled);
  const long double frac = scaled - r;
  // E.g. 2.5 with 0 decimals: floor 2, frac 0.5, 2 is even, so the result is 2; 3.5 gives 4.
  // -0.004 with 2 decimals scales to -0.4, floor -1, frac 0.6, so r becomes 0.
  if (frac > 0.5L || (frac == 0.5L && fmodl(r, 2.0L) != 0.0L)) r += 1.0L;
  // NaN and infinities fail the whole-number test, so they are rejected here; the rounding result
  // above is not used for them.
  if (!std::isfinite(value)) throw EPDFError("Number that PDF cannot write: " + std::to_string(value));
  // The bounds are -2^63 and 2^63, so r fits int64 without overflow.
  if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L)) {
    // Too large for the scaled form: every digit of the value, without an exponent,
    // which PDF has no syntax for. At this size a double has no decimals to round.
    char big[400];
    // The fixed format writes the shortest round-trip digits with no exponent. 400 bytes cover the
    // 309 integer digits of the largest finite double.
    const auto done = std::to_chars(big, big + sizeof big, value, std::chars_format::fixed);
    if (done.ec != std::errc()) throw EPDFError("Number too large to write: " + std::to_string(value));
    return Bytes(big, done.ptr);
  }
  const int64_t n = static_cast<int64_t>(r);
  // E.g. 0.004 with 2 decimals rounds to 0 and gives "0", with no sign.
  if (n == 0) return "0";
  const uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  char buf[48];
  char* const end = buf + sizeof buf;
  char* p = end;
  if (decimals > 0) {
    // E.g. 1.5 with 3 decimals gives mag 1500, ip 1 and fp 500.
    uint64_t ip = mag / kPow10[decimals];
    uint64_t fp = mag % kPow10[decimals];
    if (fp != 0) {
      int d = decimals;
      // Strips trailing zeros, so 500 becomes 5 with d = 1; fp is non-zero, so the loop ends.
      while (fp % 10 == 0) {
        fp /= 10;
        --d;
      }
      // Writes d digits, keeping leading zeros: 1.05 with 2 decimals gives fp 5 and d 2, which
      // writes "05".
      for (int k = 0; k < d; ++k) {
        *--p = static_cast<char>('0' + fp % 10);
        fp /= 10;
      }
      *--p = '.';
    }
    // An ip of 0 still writes '0', giving "0.5" rather than ".5".
    p = WriteDigitsBackwards(p, ip);
  } else {
    p = WriteDigitsBackwards(p, mag);
  }
  if (n < 0) *--p = '-';
  return Bytes(p, end);
}

// E.g. (42, 5) gives "00042". A value longer than width is written in full: (12345, 3) gives
// "12345".
Bytes PadNumber(int64_t value, int width) {
  if (value < 0) return Bytes(width > 0 ? static_cast<size_t>(width) : 0, '0');
  char buf[24];
  char* const end = buf + sizeof buf;
  char* p = WriteDigitsBackwards(end, static_cast<uint64_t>(value));
  const size_t len = static_cast<size_t>(end - p);
  Bytes out;
  if (width > 0 && static_cast<size_t>(width) > len) out.assign(width - len, '0');
  out.append(p, end);
  return out;
}

// After trimming, accepts digits with at most one point and an optional leading '-'. E.g. "-1.5"
// passes, while "1-" and "1.2.3" fail; an empty string has no rejected byte and returns true.
bool IsDecimalText(ByteView s) {
  const Bytes t = Trim(s);
  bool point = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '.') {
      if (point) return false;
      point = true;
    } else if (c == '-') {
      // A sign only in front, and only one.
      if (i != 0) return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

namespace {

// Parses [+|-][$]digits into a value within [minValue, maxValue]; false otherwise.
bool ParseInteger(ByteView s, int64_t minValue, int64_t maxValue, int64_t& result) {
  // Only spaces and tabs are skipped, and only before the sign. Any byte after the digits,
  // trailing white space included, makes the parse fail.
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  unsigned base = 10;
  // '$' marks hexadecimal and comes after the sign, e.g. "-$1F" gives -31.
  if (i < n && s[i] == '$') {
    base = 16;
    ++i;
  }
  // A string that ends after the sign or '$', e.g. "-", has no digits and fails.
  if (i >= n) return false;
  // Magnitude limit: |min| for negatives, max for positives.
  const uint64_t limit = negative ? 0 - static_cast<uint64_t>(minValue) : static_cast<uint64_t>(maxValue);
  // mag * base + d > limit, decided without a division per digit.
  const uint64_t cutoff = limit / base;
  // E.g. int32 with a minus sign gives limit 2147483648, cutoff 214748364 and cutDigit 8. So
  // "-2147483648" is accepted and "-2147483649" is rejected.
  const unsigned cutDigit = static_cast<unsigned>(limit % base);
  uint64_t mag = 0;
  for (; i < n; ++i) {
    const char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    // Tested before multiplying, so mag never exceeds limit and never wraps.
    if (mag > cutoff || (mag == cutoff && d > cutDigit)) return false;
    mag = mag * base + d;
  }
  // Negating in unsigned arithmetic reaches the minimum, e.g. INT64_MIN, whose magnitude no
  // positive int64 holds.
  result = negative ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
  return true;
}

}  // namespace

// Any failure, including a value outside the int32 range, returns def.
int32_t ToInt(ByteView s, int32_t def) {
  int64_t v;
  return ParseInteger(s, INT32_MIN, INT32_MAX, v) ? static_cast<int32_t>(v) : def;
}

int64_t ToInt64(ByteView s, int64_t def) {
  int64_t v;
  return ParseInteger(s, INT64_MIN, INT64_MAX, v) ? v : def;
}

// Upper-case digits, with at least one digit even for 0. digits pads with '0' but never truncates:
// (255, 4) gives "00FF" and (255, 1) gives "FF".
Bytes ToHex(uint64_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char buf[16];
  int len = 0;
  do {
    buf[len++] = kHex[value & 0xF];
    value >>= 4;
  } while (value != 0);
  Bytes out;
  if (digits > len) out.assign(digits - len, '0');
  while (len > 0) out.push_back(buf[--len]);
  return out;
}

Bytes IntToText(int64_t value) {
  char buf[24];
  char* const end = buf + sizeof buf;
  // The magnitude comes from unsigned negation, so INT64_MIN prints as -9223372036854775808.
  const uint64_t mag = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char* p = WriteDigitsBackwards(end, mag);
  if (value < 0) *--p = '-';
  return Bytes(p, end);
}

// ---- Byte-string utilities ----------------------------------------------------

size_t Pos(ByteView sub, ByteView s, size_t from) {
  if (sub.empty()) return 0;
  // A from of 0 is read as 1. E.g. Pos("b", "abc") finds index 1 and returns 2.
  if (from == 0) from = 1;
  if (from > s.size()) return 0;
  const size_t p = s.find(sub, from - 1);
  return p == ByteView::npos ? 0 : p + 1;
}

// Trims from each end only up to the first byte above 0x20, so inner white space stays; an
// all-space string gives an empty result.
Bytes Trim(ByteView s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return Bytes(s.substr(b, e - b));
}

// E.g. Copy("hello", 2, 3) gives "ell", and Copy("hello", 0, 2) is read from start 1 and gives
// "he".
Bytes Copy(ByteView s, int64_t start, int64_t count) {
  if (start < 1) start = 1;
  if (count <= 0 || static_cast<uint64_t>(start) > s.size()) return Bytes();
  const size_t from = static_cast<size_t>(start - 1);
  const size_t avail = s.size() - from;
  const size_t take = static_cast<uint64_t>(count) < avail ? static_cast<size_t>(count) : avail;
  return Bytes(s.substr(from, take));
}

// substr clips to the string, so a prefix longer than s compares unequal.
bool StartsWith(ByteView s, ByteView prefix) { return s.substr(0, prefix.size()) == prefix; }

bool EndsWith(ByteView s, ByteView suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

Bytes UpperCase(ByteView s) {
  Bytes out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

// Replaces non-overlapping matches from left to right; without rfReplaceAll, only the first match
// is replaced.
Bytes Replace(ByteView s, ByteView oldPattern, ByteView newPattern, unsigned flags) {
  // An empty pattern would match at every position, so the input is returned unchanged.
  if (oldPattern.empty()) return Bytes(s);
  const bool all = (flags & rfReplaceAll) != 0;
  const bool ignoreCase = (flags & rfIgnoreCase) != 0;
  Bytes hay, needle;
  ByteView h = s, nd = oldPattern;
  // Upper-casing keeps every byte at its position, so a match found in the folded copies indexes
  // s, and the bytes copied come from s.
  if (ignoreCase) {
    hay = UpperCase(s);
    needle = UpperCase(oldPattern);
    h = hay;
    nd = needle;
  }
  Bytes out;
  out.reserve(s.size());
  size_t i = 0;
  while (i <= s.size()) {
    const size_t p = h.find(nd, i);
    if (p == ByteView::npos) break;
    out.append(s.substr(i, p - i));
    out.append(newPattern);
    // The search resumes after the match, so inserted text is never searched again; e.g. replacing
    // "a" with "aa" in "aa" gives "aaaa".
    i = p + oldPattern.size();
    if (!all) break;
  }
  out.append(s.substr(i));
  return out;
}

// Linux has no system-wide collation for arbitrary bytes that matches the
// Windows one; both orders are plain byte order, the case-free one after
// folding ASCII letters. That is consistent, which is all sorting needs.
int CompareCase(ByteView a, ByteView b) {
  // Reduces compare's result to -1, 0 or 1.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Folds to lower case, so bytes between 'Z' and 'a', such as '_', sort before letters: "_" against
// "a" gives -1.
int CompareNoCase(ByteView a, ByteView b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = AsciiLower(static_cast<unsigned char>(a[i]));
    const unsigned char y = AsciiLower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // When all shared bytes are equal, the shorter string sorts first.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace pagelume
