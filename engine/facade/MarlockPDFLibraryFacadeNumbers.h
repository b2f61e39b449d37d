// The numbers of the facade that its callers need: positions of the inspection list's
// items, the answers of the security questions, the information keys, the viewer
// options and the page layouts and modes. The window and the command-line tool use these
// names; the numbers are the facade's and are written here once.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/objects/MarlockPDFLibraryTypes.h"

namespace pagelume {

// ---- Items of an inspection list (GetInspectionItem) --------------------------------

inline constexpr int kItemFileName = 0;
inline constexpr int kItemFileSize = 1;
inline constexpr int kItemAuthor = 2;
inline constexpr int kItemTitle = 3;
inline constexpr int kItemSubject = 4;
inline constexpr int kItemKeywords = 5;
inline constexpr int kItemCreator = 6;
inline constexpr int kItemProducer = 7;
inline constexpr int kItemVersion = 8;
inline constexpr int kItemPageCount = 9;
inline constexpr int kItemCreationDate = 10;
inline constexpr int kItemModDate = 11;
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

// ---- Information keys (WriteInfoField, ReadInfoField) -------------------------------

inline constexpr int32_t kInfoVersion = 0;
inline constexpr int32_t kInfoAuthor = 1;
inline constexpr int32_t kInfoTitle = 2;
inline constexpr int32_t kInfoSubject = 3;
inline constexpr int32_t kInfoKeywords = 4;
inline constexpr int32_t kInfoCreator = 5;
inline constexpr int32_t kInfoProducer = 6;
inline constexpr int32_t kInfoCreationDate = 7;
inline constexpr int32_t kInfoModDate = 8;
inline constexpr int32_t kInfoDcSubject = 9;      // the XMP packet only
inline constexpr int32_t kInfoMmSubject = 10;     // the XMP packet only

// ---- Viewer options (ReadViewerFlag, WriteViewerFlag) -------------------------------

inline constexpr int32_t kViewerHideToolbar = 1;
inline constexpr int32_t kViewerHideMenubar = 2;
inline constexpr int32_t kViewerHideWindowUI = 3;
inline constexpr int32_t kViewerFitWindow = 4;
inline constexpr int32_t kViewerCenterWindow = 5;
inline constexpr int32_t kViewerDisplayDocTitle = 6;
inline constexpr int32_t kLastViewerOption = 16;
// The six boolean options the property display shows, in its order.
inline constexpr int32_t kShownViewerOptions[6] = {kViewerHideToolbar,      kViewerHideMenubar,
                                                   kViewerHideWindowUI,     kViewerDisplayDocTitle,
                                                   kViewerFitWindow,        kViewerCenterWindow};

// ---- Page layouts and modes (ReadPageLayout, WritePageLayout, ...) ------------------

// 0 SinglePage, 1 OneColumn, 2 TwoColumnLeft, 3 TwoColumnRight, 4 TwoPageLeft,
// 5 TwoPageRight; 6: no /PageLayout.
inline constexpr int32_t kPageLayoutCount = 7;
inline constexpr int32_t kNoPageLayout = 6;
// 0 UseNone, 1 UseOutlines, 2 UseThumbs, 3 FullScreen, 4 UseOC, 5 UseAttachments.
inline constexpr int32_t kPageModeCount = 6;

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
