// The signatures of a file opened for quick inspection: the signature fields of the
// catalog's /AcroForm (/FT /Sig, also inherited, with a /V dictionary), each with its
// signer, time and kind, whether its byte ranges cover the whole file, and whether it is
// intact. Intact means the bytes the ranges name are the ones signed and the CMS
// signature verifies with the certificate it carries; that certificate is not checked
// (no trust chain, no revocation), so intact does not say who signed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/objects/MarlockPDFLibraryStructure.h"
#include "engine/objects/MarlockPDFLibraryTypes.h"
#include "engine/security/MarlockPDFLibraryCms.h"

namespace pagelume {

class TKavrelWideFileStream;
class TSmartPDFInfo;
class TSmartPDFReader;

// Levels of /Kids followed below /AcroForm /Fields; real forms nest a few.
inline constexpr int kSignatureFieldDepthMax = 32;
// Entries of a signature's /Reference array looked at for a certification.
inline constexpr int kSignatureReferencesMax = 16;
// Signatures whose bytes are read and checked in one file; each may cover the whole
// file, so a file naming thousands would be read thousands of times. Later ones are
// reported as NotChecked.
inline constexpr int kSignaturesCheckedMax = 64;
// Signatures listed at most, and code units kept of each text (field name, signer, time):
// a hostile form of many fields under a long /T, or sharing one long /Name, would
// otherwise repeat those bytes for every field.
inline constexpr size_t kSignaturesListedMax = 4096;
inline constexpr size_t kSignatureTextMax = 1024;
// Pairs of a /ByteRange; a signature has two, around its own /Contents.
inline constexpr int kByteRangePairsMax = 16;
// The signed bytes are read in pieces of this size, never as a whole.
inline constexpr int64_t kSignatureReadChunk = int64_t(64) << 10;

struct TSmartPDFSignature {
  Text Field;      // the full field name: the /T of the field and its parents, joined by '.'
  Text Signer;     // the signer certificate's subject common name, else /Name
  Text Time;       // /M as stored (a PDF date); a document time stamp's token time without one
  Bytes SubFilter; // e.g. adbe.pkcs7.detached
  // Two ranges from the start to the end of the file around exactly this /Contents: the
  // signature covers the file as it is, not an earlier revision of it.
  bool CoversWholeFile = false;
  TSignatureCheck Check = TSignatureCheck::Unreadable;
  // Where the signed bytes end (the revision the signature signed); 0 without ranges.
  int64_t SignedEnd = 0;
  // A certification signature's permissions (/DocMDP /P): 1 no changes, 2 filling in
  // forms and signing, 3 those and annotations; 0 for an approval signature.
  int Certification = 0;
  bool Intact() const { return Check == TSignatureCheck::Intact; }
};

class TSmartPDFSignatures {
 public:
  // Indirect object `number`, decrypted; null when there is none.
  using TLoader = std::function<TPDFObject*(int32_t number, int32_t generation)>;

  // Through quick inspection: `info` has logged in with the password (its handler
  // decrypts the strings); `file` is the reader's file. Both must outlive this object.
  TSmartPDFSignatures(TSmartPDFReader& reader, TSmartPDFInfo& info, TKavrelWideFileStream& file);
  // Through any other source of the file's objects (a repaired document's table);
  // `file` is the file whose bytes the signatures name.
  TSmartPDFSignatures(TLoader load, TKavrelWideFileStream& file);
  ~TSmartPDFSignatures();
  TSmartPDFSignatures(const TSmartPDFSignatures&) = delete;
  TSmartPDFSignatures& operator=(const TSmartPDFSignatures&) = delete;

  // The signature fields of the catalog's /AcroForm in field order, each checked; empty
  // when there are none. Without a catalog, the inspection's.
  std::vector<TSmartPDFSignature> Find(TPDFDictionary* catalog = nullptr);
  // False: the signatures are listed without reading the bytes they sign (NotChecked),
  // for a caller that only needs to know there are some.
  bool CheckBytes = true;

 private:
  using TRanges = std::vector<std::pair<int64_t, int64_t>>;  // start, length

  // The value, a reference followed through the loader (each object loaded once).
  TPDFObject* Resolved(TPDFObject* value);
  TPDFObject* Load(int32_t number, int32_t generation);
  TSmartPDFSignature Describe(Text field, TPDFDictionary* value);
  // The /P of a /DocMDP entry of the signature's /Reference; 0 when there is none.
  int Certification(TPDFDictionary* value);
  // The /ByteRange as checked pairs; false when it is not a valid one for this file.
  bool ReadRanges(TPDFObject* value, TRanges& ranges) const;
  bool GapHoldsContents(int64_t from, int64_t to, const Bytes& contents);
  // Feeds the ranges' bytes to `cms`; false when the file ends early.
  bool Feed(const TRanges& ranges, TCmsSignature& cms);
  bool ReadExactly(int64_t position, char* buffer, int64_t count);

  TSmartPDFReader* reader_ = nullptr;
  TSmartPDFInfo* info_ = nullptr;
  TLoader load_;
  TKavrelWideFileStream& file_;
  int64_t fileSize_ = 0;
  TPDFStructure structure_;
  std::unordered_map<int32_t, TPDFObject*> loaded_;
  int checked_ = 0;
  Bytes buffer_;
};

}  // namespace pagelume
