/*
 * Turns stored inspection values into the texts the property display shows. Dates go through the
 * XMP date converters and come out either as slashed display text or as full ISO 8601; fields the
 * date leaves out are filled with the start of their range, and the day is checked against its
 * month. Sizes are scaled by 1024 and shown with two grouped decimals. Page counts, encryption
 * kinds and permission answers become fixed English words.
 */
#include "engine/facade/MarlockPDFLibraryPropertyText.h"

#include <cstdio>
#include <iterator>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/document/MarlockPDFLibraryXMP.h"
#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

namespace {

// Sizes are binary multiples, so 1 KB here is 1024 bytes.
constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = kKiB * 1024;
constexpr int64_t kGiB = kMiB * 1024;
// The date fields yyyymmddhhmmss take 14 digits; a date needs at least the 4 year digits to be
// read.
constexpr size_t kDateDigits = 14;
constexpr size_t kYearDigits = 4;
// Month and day default to 01, the time to 00:00:00.
constexpr char16_t kDateDefaults[] = u"00000101000000";

// Two decimals, ',' between thousands.
Bytes Grouped(double value) {
  char buffer[64];
  // "%.2f" always writes a point, so `point` is found; only the whole part is grouped, e.g. 1536.0
  // gives "1536.00", and at i = 1 (4 - 1) % 3 == 0 puts a comma there, giving "1,536.00".
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  Bytes plain(buffer);
  size_t point = plain.find('.');
  Bytes whole = plain.substr(0, point), out;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
    out += whole[i];
  }
  return out + plain.substr(point);
}

int Number(TextView digits) {
  int n = 0;
  // Expects decimal digits only; nothing here checks them.
  for (char16_t c : digits) n = n * 10 + (c - u'0');
  return n;
}

int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2000 is a leap year, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // `month` must be 1..12, or the table is read out of range.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Where the seconds of a full XMP date end: YYYY-MM-DDThh:mm:ss.
constexpr size_t kMinutesEnd = 16;

}  // namespace

Text DateIsoText(TextView stored) {
  Text iso = TMarlockPDFLibraryXMP::PdfDateToXmp(stored);
  if (iso.empty()) return {};
  // The XMP form stops where the date stops: 2019, 2019-05, 2019-05-01, ...T12:00.
  if (iso.size() == 4) iso += u"-01";
  if (iso.size() == 7) iso += u"-01";
  if (iso.size() == 10) iso += u"T00:00";
  if (iso.size() == kMinutesEnd || iso[kMinutesEnd] != u':') iso.insert(kMinutesEnd, u":00");
  // A day past the month's end, such as 2023-02-29 (29 > 28), makes the date no date.
  if (Number(TextView(iso).substr(8, 2)) > DaysInMonth(Number(TextView(iso).substr(0, 4)),
                                                         Number(TextView(iso).substr(5, 2))))
    return {};
  return iso;
}

Text PdfDateOfText(TextView given) {
  Text pdf = TMarlockPDFLibraryXMP::XmpDateToPdf(given);
  // When the XMP form does not convert but the text reads as a PDF date, that text is kept, with
  // "D:" added if it lacks it.
  if (pdf.empty() && !TMarlockPDFLibraryXMP::PdfDateToXmp(given).empty())
    pdf = given.substr(0, 2) == u"D:" ? Text(given) : u"D:" + Text(given);
  // Checked once more so that a day the month does not have gives empty.
  return DateIsoText(pdf).empty() ? Text() : pdf;
}

const char* PageLayoutName(int32_t layout) {
  // An index out of range gives null.
  return layout >= 0 && layout < kPageLayoutCount ? kPageLayoutWords[layout].PdfName : nullptr;
}

const char* PageModeName(int32_t mode) {
  return mode >= 0 && mode < kPageModeCount ? kPageModeWords[mode].PdfName : nullptr;
}

Text FileSizeText(int64_t bytes) {
  // Below 1024 there are no decimals and no space: 512 gives "512B".
  if (bytes < kKiB) return AsciiToText(IntToText(bytes) + "B");
  // Example: 1536 bytes is 1.5 KiB and gives "1.50 KB".
  if (bytes < kMiB) return AsciiToText(Grouped(double(bytes) / kKiB) + " KB");
  if (bytes < kGiB) return AsciiToText(Grouped(double(bytes) / kMiB) + " MB");
  return AsciiToText(Grouped(double(bytes) / kGiB) + " GB");
}

Text DateDisplayText(TextView stored) {
  TextView s = stored;
  if (s.size() >= 2 && s[0] == u'D' && s[1] == u':') s.remove_prefix(2);
  Text digits;
  // Takes at most 14 leading digits and stops at the first non-digit, so an offset after the
  // seconds is never read.
  while (digits.size() < kDateDigits && digits.size() < s.size() && s[digits.size()] >= u'0' &&
         s[digits.size()] <= u'9')
    digits += s[digits.size()];
  // Fewer than four digits: the stored text, prefix included, is shown as it is.
  if (digits.size() < kYearDigits) return Text(stored);
  // The missing digits come from the defaults: "D:2019" gives "2019" + "0101000000", shown as
  // "2019/01/01 00:00:00".
  digits += TextView(kDateDefaults).substr(digits.size());
  Text out;
  for (size_t i = 0; i < kDateDigits; ++i) {
    if (i == 4 || i == 6) out += u'/';
    if (i == 8) out += u' ';
    if (i == 10 || i == 12) out += u':';
    out += digits[i];
  }
  return out;
}

// Only the exact text "1" is singular.
Text PagesText(TextView pageCount) { return Text(pageCount) + (pageCount == u"1" ? u" page" : u" pages"); }

Text EncryptionText(TextView encrypted, TextView kindCode) {
  // Every answer other than "1" counts as not encrypted; a kind code not listed gives "n/a".
  if (encrypted != u"1") return u"Not encrypted";
  if (kindCode == u"7") return u"40-bit RC4 (Acrobat 3.x, 4.x)";
  if (kindCode == u"8") return u"128-bit RC4 (Acrobat 5.x)";
  if (kindCode == u"12") return u"128-bit AES (Acrobat 7)";
  if (kindCode == u"13") return u"256-bit AES (Acrobat 9)";
  if (kindCode == u"15") return u"256-bit AES (Acrobat X)";
  return u"n/a";
}

// Seven items, shown in this order.
const TPermissionItem kPermissionItems[7] = {
    {"Print", "print", kItemPrint},
    {"Modify", "modify", kItemModify},
    {"Copy", "copy", kItemCopy},
    {"Annotate", "annotate", kItemAnnotate},
    {"Fill Forms", "fill_forms", kItemFillForms},
    {"Accessibility", "accessibility", kItemAccessibility},
    {"Assemble", "assemble", kItemAssemble},
};

bool PermissionAllowed(int item, TextView answer) {
  // Printing also counts as allowed for the low-resolution answer.
  if (item == kItemPrint) return answer == kAnswerPrintAllowed || answer == kAnswerPrintLowResolution;
  return answer == kAnswerAllowed;
}

Text PermissionWords(int item, TextView answer) {
  if (item == kItemPrint && answer == kAnswerPrintLowResolution) return u"allowed (low resolution)";
  return PermissionAllowed(item, answer) ? u"allowed" : u"not allowed";
}

}  // namespace pagelume
