// The check of a PDF signature's CMS data: the signed bytes are fed in pieces (they may
// be gigabytes), then the digest the signer signed and the signature itself are verified
// with the certificate the CMS data carries (for a document time stamp, the time-stamp
// authority's). That certificate is not checked: no trust
// chain, no revocation, no validity period. OpenSSL's libcrypto reads the CMS data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/objects/MarlockPDFLibraryTypes.h"

namespace pagelume {

// What a signature check found, the first fault that applies.
enum class TSignatureCheck : uint8_t {
  Intact,          // the signed bytes and the signature verify
  Changed,         // the signed bytes are not the ones that were signed
  BadSignature,    // the signature does not verify with its certificate
  NoCertificate,   // the signer's certificate is not in the CMS data
  Unreadable,      // no CMS signed data where the signature should be
  BadRange,        // /ByteRange is missing, malformed or outside the file
  Unsupported,     // a kind of signature or an algorithm this check does not know
  NotChecked,      // beyond the number of signatures checked in one file
};

// How the signed bytes enter the CMS data.
enum class TCmsContent : uint8_t {
  Detached,     // the CMS data signs the bytes themselves (adbe.pkcs7.detached, ETSI.CAdES.detached)
  Sha1Digest,   // it carries and signs their SHA-1 digest (adbe.pkcs7.sha1)
  TimeStamp,    // a time-stamp token whose message imprint is their digest (ETSI.RFC3161)
};

// Signer infos of one CMS object that are checked; real signatures have one.
inline constexpr int kCmsSignersMax = 8;

class TCmsSignature {
 public:
  // Reads the DER (or BER) data; trailing bytes (the zeros that pad /Contents) are ignored.
  TCmsSignature(ByteView der, TCmsContent content);
  ~TCmsSignature();
  TCmsSignature(const TCmsSignature&) = delete;
  TCmsSignature& operator=(const TCmsSignature&) = delete;

  // Unreadable, Unsupported or NoCertificate when the data cannot be checked at all;
  // Intact otherwise (the bytes are still to come).
  TSignatureCheck Status() const { return status_; }
  // The subject common name of the first signer's certificate, UTF-8; empty without one.
  const Bytes& SignerName() const { return signerName_; }
  // A time-stamp token's time as a PDF date, D:YYYYMMDDHHmmSSZ; empty otherwise.
  const Bytes& TokenTime() const { return tokenTime_; }

  // The signed bytes, in order, in pieces of any size.
  void Update(const void* data, size_t length);
  // The verdict over all bytes fed.
  TSignatureCheck Finish();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
  TSignatureCheck status_ = TSignatureCheck::Unreadable;
  Bytes signerName_;
  Bytes tokenTime_;
  TCmsContent content_;
};

}  // namespace pagelume
