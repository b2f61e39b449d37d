// The signatures of a document as the window and the command-line tool show them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/objects/MarlockPDFLibraryTypes.h"
#include "engine/security/MarlockPDFLibraryCms.h"

namespace pagelume {

struct TSmartPDFSignature;

// One signature field with a signature. Intact: the bytes its /ByteRange names are the
// ones signed, and the CMS signature verifies with the certificate it carries. That
// certificate is not checked (no trust chain, no revocation): intact says the signed
// part is unchanged, not who signed it; wherever it is shown, say so.
struct TSignatureView {
  Text Field;      // the full field name, parents' /T joined by '.'
  Text Signer;     // the signer certificate's subject common name, else /Name; may be empty
  Text Time;       // /M as stored, e.g. D:20240229000000+01'00' (a time stamp's own time without
                   // one); empty when neither
  Text TimeIso;    // the same as DateIsoText gives it, 2024-02-29T00:00:00+01:00; empty when /M is no date
  Text SubFilter;  // adbe.pkcs7.detached, ETSI.CAdES.detached, adbe.pkcs7.sha1 or ETSI.RFC3161
                   // (a document time stamp) are checked; others are Unsupported
  // The signature covers the whole file; false for one made before a later update.
  bool CoversWholeFile = false;
  bool Intact = false;
  TSignatureCheck Check = TSignatureCheck::Unreadable;  // why it is not intact
  int64_t SignedEnd = 0;  // where the signed revision ends in the file
  // A certification signature's permissions: 1 no changes, 2 filling in forms and signing,
  // 3 those and annotations; 0 for an approval signature.
  int Certification = 0;
};

// A short reason in English: "intact", "the signed bytes were changed", ...
Text SignatureCheckText(TSignatureCheck check);
// What a certification allows, in English: "no changes", ...; empty for 0.
Text CertificationText(int certification);

std::vector<TSignatureView> SignatureViews(const std::vector<TSmartPDFSignature>& found);

}  // namespace pagelume
