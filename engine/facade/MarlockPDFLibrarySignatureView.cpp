/*
 * Turns the signatures found by the scan into the rows the window and the command-line tool show,
 * and gives English words for check results and certification levels. SignatureViews keeps the
 * order in which they were found, adds the ISO form of each time, and takes Intact from the
 * signature's own test.
 */
#include "engine/facade/MarlockPDFLibrarySignatureView.h"

#include "engine/facade/MarlockPDFLibraryPropertyText.h"
#include "engine/inspect/MarlockPDFLibrarySmartSignatures.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

Text SignatureCheckText(TSignatureCheck check) {
  switch (check) {
    case TSignatureCheck::Intact: return u"intact";
    case TSignatureCheck::Changed: return u"the signed bytes were changed";
    case TSignatureCheck::BadSignature: return u"the signature does not verify with its certificate";
    case TSignatureCheck::NoCertificate: return u"the signer's certificate is missing";
    case TSignatureCheck::Unreadable: return u"the signature data cannot be read";
    case TSignatureCheck::BadRange: return u"the signed byte range is not valid for this file";
    case TSignatureCheck::Unsupported: return u"a kind of signature that is not checked here";
    case TSignatureCheck::NotChecked: return u"not checked (too many signatures)";
  }
  // A value outside the listed cases still gets "not checked".
  return u"not checked";
}

Text CertificationText(int certification) {
  switch (certification) {
    case 1: return u"no changes";
    case 2: return u"filling in forms and signing only";
    case 3: return u"filling in forms, signing and annotations only";
    // Approval signatures (0) and unknown levels give empty text.
    default: return {};
  }
}

std::vector<TSignatureView> SignatureViews(const std::vector<TSmartPDFSignature>& found) {
  std::vector<TSignatureView> views;
  views.reserve(found.size());
  for (const TSmartPDFSignature& s : found) {
    TSignatureView v;
    v.Field = s.Field;
    v.Signer = s.Signer;
    v.Time = s.Time;
    // As the document's own dates are given in ISO 8601.
    v.TimeIso = DateIsoText(s.Time);
    v.SubFilter = Utf8ToText(s.SubFilter);
    v.CoversWholeFile = s.CoversWholeFile;
    // Intact is computed by the signature itself, not copied from Check.
    v.Intact = s.Intact();
    v.Check = s.Check;
    v.SignedEnd = s.SignedEnd;
    v.Certification = s.Certification;
    views.push_back(std::move(v));
  }
  return views;
}

}  // namespace pagelume
