// The numbers of the facade that its callers need: positions of the inspection list's
// items and the answers of the security questions. The information keys, viewer options,
// page layouts and modes, with the items of the information fields, are numbered with
// their words in MarlockPDFLibraryVocabulary.h, which callers reach through this header.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/objects/MarlockPDFLibraryTypes.h"
#include "engine/objects/MarlockPDFLibraryVocabulary.h"

namespace pagelume {

// ---- Items of an inspection list (GetInspectionItem) --------------------------------

inline constexpr int kItemFileName = 0;
inline constexpr int kItemFileSize = 1;
inline constexpr int kItemVersion = 8;
inline constexpr int kItemPageCount = 9;
// Items 2 to 7, 10 and 11: the information fields (kInfoFieldWords).
inline constexpr int kItemSecurity = 13;          // "None", "User" or "Owner"
inline constexpr int kItemUsageRights = 14;       // "Yes" or "No"
inline constexpr int kItemUsageRightsName = 15;
inline constexpr int kItemFirstQuestion = 20;     // questions 0 to 10 go to items 20 to 30
inline constexpr int kItemEncrypted = 20;         // question 0: "1" when encrypted
inline constexpr int kItemPrint = 23;             // questions 3 to 9: the permissions
inline constexpr int kItemModify = 24;
inline constexpr int kItemCopy = 25;
inline constexpr int kItemAnnotate = 26;
inline constexpr int kItemFillForms = 27;
inline constexpr int kItemAccessibility = 28;
inline constexpr int kItemAssemble = 29;
inline constexpr int kItemEncryptionKind = 30;    // question 10: the encryption kind code
inline constexpr int kItemFormFields = 31;
inline constexpr int kItemSecondQuestion = 41;    // questions 11 to 13 go to items 41 to 43
inline constexpr int kLastQuestionOfFirstRun = 10;
inline constexpr int kLastQuestion = 13;

// Answers of the permission questions (items 23 to 29), as their items hold them.
inline constexpr char16_t kAnswerPrintAllowed[] = u"4";
inline constexpr char16_t kAnswerPrintLowResolution[] = u"10";
inline constexpr char16_t kAnswerAllowed[] = u"6";
inline constexpr char16_t kAnswerEncrypted[] = u"1";

// Fills items 20 to 30 and 41 to 43 with `answer(question)` and item 13 with the security
// word; `openedWithOwner` is asked only for an encrypted file.
template <class Answer, class OwnerCheck>
void FillSecurityItems(std::vector<Bytes>& items, Answer answer, OwnerCheck openedWithOwner) {
  for (int q = 0; q <= kLastQuestion; ++q) {
    const int item = q <= kLastQuestionOfFirstRun ? kItemFirstQuestion + q
                                                  : kItemSecondQuestion + q - kLastQuestionOfFirstRun - 1;
    items[size_t(item)] = answer(q);
  }
  if (items[kItemFirstQuestion] == "0")
    items[kItemSecurity] = "None";
  else
    items[kItemSecurity] = openedWithOwner() ? "Owner" : "User";
}

}  // namespace pagelume
