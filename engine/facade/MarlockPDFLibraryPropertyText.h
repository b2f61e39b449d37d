// The texts in which the property display shows inspection items: dates, file sizes,
// page counts and the kind of encryption. The window and the command-line tool both
// show them, so they are made here once.
#pragma once

#include <cstdint>

#include "engine/objects/MarlockPDFLibraryTypes.h"

namespace pagelume {

// Below 1024: "512B"; then KB, MB, GB with two decimals and thousands separators
// ("1.50 KB", "1,536.00 GB"), always with a decimal point and ',' as separator.
Text FileSizeText(int64_t bytes);

// A stored PDF date as yyyy/mm/dd hh:mm:ss: the 14 digits after "D:" (the prefix may be
// missing), fields not stored filled with their earliest value. Empty stays empty; a
// text that does not start with a year is shown as stored.
Text DateDisplayText(TextView stored);

// A stored date in full ISO 8601 form, 2024-02-29T00:00:00Z or 2023-01-15T14:30:00+01:00:
// fields the date leaves out are the start of their range, the offset as stored (none
// when it has none). Empty when it is no date (a day its month does not have included).
Text DateIsoText(TextView stored);

// A date a person gives, in ISO 8601 or PDF form, as the PDF date to store; empty when
// it is neither or no real day.
Text PdfDateOfText(TextView given);

// The catalog's name of a page layout or mode index; null for none (layout 6).
const char* PageLayoutName(int32_t layout);
const char* PageModeName(int32_t mode);

// Item 9 followed by " pages" ("1 page").
Text PagesText(TextView pageCount);

// From item 20 (encrypted: "1") and item 30 (the encryption kind code).
Text EncryptionText(TextView encrypted, TextView kindCode);

// The permissions an encrypted file's owner grants, by their inspection items, with
// the words and JSON keys the property display uses.
struct TPermissionItem {
  const char* Label;
  const char* JsonKey;
  int Item;
};
extern const TPermissionItem kPermissionItems[7];
// Whether the answer of a permission item allows it, and in words ("allowed (low
// resolution)" for printing that is).
bool PermissionAllowed(int item, TextView answer);
Text PermissionWords(int item, TextView answer);

}  // namespace pagelume
