// Signed fixtures: a signature dictionary written with placeholders, then signed in
// place the way a signing tool does it. SignPdf fills /ByteRange with the two ranges
// around the placeholder's /Contents and writes there a detached CMS signature over
// those bytes, made with a key and a self-signed certificate generated in the test
// process. A file is signed in revisions by appending an update that holds another
// placeholder and signing again.
//
//   Bytes pdf = FillTemplate(... "5 0 obj\n" + SignatureDictionary({}) + "\nendobj\n" ...);
//   Bytes signedPdf = SignPdf(pdf);
//
// The placeholder survives qpdf (numbers and a /Contents it leaves unencrypted), so an
// encrypted file is made by encrypting the placeholder file with qpdf, then signing.
#pragma once

#include <string>

#include "engine/objects/MarlockPDFLibraryTypes.h"

namespace pagelume::test {

inline constexpr char kTestSignerName[] = "Pagelume Test Signer";
// Bytes of CMS data /Contents has room for.
inline constexpr size_t kSignatureRoom = 4096;

struct SignatureDict {
  std::string subFilter = "adbe.pkcs7.detached";
  std::string name;  // /Name, left out when empty; written as a literal string
  std::string time;  // /M, left out when empty
  // The key of the hex string SignPdf fills; `extra` goes before /ByteRange (a hostile
  // file's own /Contents, say).
  std::string contentsKey = "Contents";
  std::string extra;
};
// "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter ... /ByteRange [placeholder]
// /Contents <zeros> >>". SignPdf fills the first hex string after the first "/Contents".
std::string SignatureDictionary(const SignatureDict& dict);

struct SignOptions {
  std::string commonName = kTestSignerName;  // the certificate's subject CN; empty: none
  bool withCertificate = true;               // false: the CMS data carries no certificate
  bool cades = false;                        // signed attributes as CAdES wants them
  bool sha1Content = false;                  // adbe.pkcs7.sha1: the CMS data carries the digest
  bool timeStamp = false;                    // ETSI.RFC3161: a time-stamp token over the SHA-256 digest
};

// Signs the first placeholder of `pdf`. Throws std::invalid_argument when there is none
// or the signature does not fit.
Bytes SignPdf(ByteView pdf, const SignOptions& options = {});

// `pdf` followed by the update template expanded by FillTemplate over the whole file,
// where {{prev}} stands for the offset of the file's last cross-reference section.
Bytes AppendUpdate(ByteView pdf, const std::string& update);

}  // namespace pagelume::test
