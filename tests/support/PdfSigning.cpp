/*
 * Builds signed PDF fixtures with OpenSSL. SignatureDictionary writes a /Sig dictionary whose
 * /ByteRange holds a fixed placeholder and whose /Contents holds zeros. SignPdf later finds that
 * placeholder and writes the real ranges at the same width. It then replaces the zeros with the
 * hex of a CMS signature, or of a time-stamp token, over every byte outside the /Contents string.
 * One RSA key, made once per process, signs everything, and certificates are cached by common name
 * and purpose. AppendUpdate adds an incremental revision that can hold a further placeholder for
 * another SignPdf call.
 */
#include "tests/support/PdfSigning.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

#include "tests/support/PdfFixture.h"

namespace pagelume::test {

namespace {

// SignPdf locates the /ByteRange by this text; its three ten-digit fields plus kRangeRoom spaces
// give the array a fixed width that the real ranges are padded to.
constexpr char kRangePlaceholder[] = "9999999999 9999999999 9999999999";
constexpr size_t kRangeRoom = 64;
constexpr int kKeyBits = 2048;
constexpr long kDay = 24 * 60 * 60;

// Lets Owned<T> free each OpenSSL type with its matching free function.
struct Deleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
  void operator()(TS_REQ* p) const { TS_REQ_free(p); }
  void operator()(TS_RESP* p) const { TS_RESP_free(p); }
  void operator()(TS_RESP_CTX* p) const { TS_RESP_CTX_free(p); }
  void operator()(TS_MSG_IMPRINT* p) const { TS_MSG_IMPRINT_free(p); }
  void operator()(X509_ALGOR* p) const { X509_ALGOR_free(p); }
  void operator()(ASN1_OBJECT* p) const { ASN1_OBJECT_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Deleter>;

// One key for the whole test process: generating one takes a noticeable moment.
EVP_PKEY* TestKey() {
  static const Owned<EVP_PKEY> key(EVP_RSA_gen(kKeyBits));
  if (!key) throw std::runtime_error("no RSA key");
  return key.get();
}

// `timeStamping`: a time-stamp authority's certificate, which OpenSSL's responder wants
// marked for that purpose alone.
X509* TestCertificate(const std::string& commonName, bool timeStamping = false) {
  // One certificate per (name, timeStamping) pair; operator[] inserts the empty slot first, so
  // made.size() below already counts the new certificate and the first one gets serial 1.
  static std::map<std::pair<std::string, bool>, Owned<X509>> made;
  Owned<X509>& slot = made[{commonName, timeStamping}];
  if (slot) return slot.get();
  Owned<X509> cert(X509_new());
  // The version value 2 means an X.509 v3 certificate, which the extension added below needs.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), long(made.size()));
  // Valid from one day before now until a year after.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365 * kDay);
  X509_set_pubkey(cert.get(), TestKey());
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Pagelume Tests"),
                             -1, -1, 0);
  if (!commonName.empty())
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
  // Self-signed: the issuer is the subject, and the signature below uses the same key whose public
  // half the certificate carries.
  X509_set_issuer_name(cert.get(), subject);
  if (timeStamping) {
    X509_EXTENSION* usage = X509V3_EXT_conf_nid(nullptr, nullptr, NID_ext_key_usage, "critical,timeStamping");
    if (usage == nullptr || X509_add_ext(cert.get(), usage, -1) <= 0) throw std::runtime_error("no timeStamping usage");
    X509_EXTENSION_free(usage);
  }
  if (X509_sign(cert.get(), TestKey(), EVP_sha256()) <= 0) throw std::runtime_error("cannot sign the certificate");
  slot = std::move(cert);
  return slot.get();
}

// A time-stamp token (RFC 3161) over the SHA-256 digest of the bytes.
Bytes TimeStampToken(ByteView signedBytes, const SignOptions& options) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(signedBytes.data()), signedBytes.size(), digest);
  Owned<TS_MSG_IMPRINT> imprint(TS_MSG_IMPRINT_new());
  Owned<X509_ALGOR> algorithm(X509_ALGOR_new());
  X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
  TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get());
  TS_MSG_IMPRINT_set_msg(imprint.get(), digest, sizeof digest);
  Owned<TS_REQ> request(TS_REQ_new());
  TS_REQ_set_version(request.get(), 1);
  TS_REQ_set_msg_imprint(request.get(), imprint.get());
  // Asks the authority to put its certificate into the token when the options want a certificate.
  TS_REQ_set_cert_req(request.get(), options.withCertificate ? 1 : 0);
  // The request is serialised into a memory BIO because TS_RESP_create_response reads the request
  // from a BIO.
  Owned<BIO> requestBytes(BIO_new(BIO_s_mem()));
  i2d_TS_REQ_bio(requestBytes.get(), request.get());

  // The responder signs with the time-stamping certificate and the shared key, uses the policy
  // below as its default, and accepts SHA-256 imprints; any setup failure throws.
  Owned<TS_RESP_CTX> responder(TS_RESP_CTX_new());
  Owned<ASN1_OBJECT> policy(OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1));
  if (TS_RESP_CTX_set_signer_cert(responder.get(), TestCertificate(options.commonName, true)) <= 0 ||
      TS_RESP_CTX_set_signer_key(responder.get(), TestKey()) <= 0 ||
      TS_RESP_CTX_set_def_policy(responder.get(), policy.get()) <= 0 ||
      TS_RESP_CTX_add_md(responder.get(), EVP_sha256()) <= 0)
    throw std::runtime_error("cannot set up the time-stamp responder");
  Owned<TS_RESP> response(TS_RESP_create_response(responder.get(), requestBytes.get()));
  PKCS7* token = response ? TS_RESP_get_token(response.get()) : nullptr;
  if (token == nullptr) throw std::runtime_error("no time-stamp token");
  // i2d_PKCS7 allocates der; its bytes are copied into the result and then freed.
  unsigned char* der = nullptr;
  const int length = i2d_PKCS7(token, &der);
  if (length <= 0) throw std::runtime_error("cannot encode the time-stamp token");
  Bytes out(reinterpret_cast<const char*>(der), size_t(length));
  OPENSSL_free(der);
  return out;
}

Bytes CmsSignature(ByteView signedBytes, const SignOptions& options) {
  // A time-stamp takes the place of the CMS signature and covers the SHA-256 digest of the same
  // bytes.
  if (options.timeStamp) return TimeStampToken(signedBytes, options);
  Bytes content(signedBytes);
  // For adbe.pkcs7.sha1 the signed content is the 20-byte SHA-1 digest, and it is embedded in the
  // CMS data rather than detached, since CMS_DETACHED is left off below.
  if (options.sha1Content) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(signedBytes.data()), signedBytes.size(), digest);
    content.assign(reinterpret_cast<const char*>(digest), sizeof digest);
  }
  Owned<BIO> in(BIO_new_mem_buf(content.data(), int(content.size())));
  // CMS_BINARY keeps the bytes from line-ending translation; CMS_NOSMIMECAP leaves out the S/MIME
  // capabilities attribute.
  unsigned flags = CMS_BINARY | CMS_NOSMIMECAP;
  if (!options.sha1Content) flags |= CMS_DETACHED;
  if (options.cades) flags |= CMS_CADES;
  if (!options.withCertificate) flags |= CMS_NOCERTS;
  Owned<CMS_ContentInfo> cms(CMS_sign(TestCertificate(options.commonName), TestKey(), nullptr, in.get(), flags));
  if (!cms) throw std::runtime_error("CMS_sign failed");
  unsigned char* der = nullptr;
  const int length = i2d_CMS_ContentInfo(cms.get(), &der);
  if (length <= 0) throw std::runtime_error("cannot encode the CMS data");
  Bytes out(reinterpret_cast<const char*>(der), size_t(length));
  OPENSSL_free(der);
  return out;
}

}  // namespace

std::string SignatureDictionary(const SignatureDict& dict) {
  std::string text = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /" + dict.subFilter;
  if (!dict.name.empty()) text += " /Name (" + dict.name + ")";
  if (!dict.time.empty()) text += " /M (" + dict.time + ")";
  if (!dict.extra.empty()) text += " " + dict.extra;
  // Room in the array for the hostile ranges the tests write over the real ones.
  text += " /ByteRange [0 " + std::string(kRangePlaceholder) + std::string(kRangeRoom, ' ') + "] /" +
          dict.contentsKey + " <" + std::string(2 * kSignatureRoom, '0') + "> >>";
  return text;
}

Bytes SignPdf(ByteView pdf, const SignOptions& options) {
  Bytes out(pdf);
  // Only the first placeholder is signed; a signed revision no longer contains the placeholder
  // text, so the next call finds the newest one.
  const size_t placeholder = out.find(kRangePlaceholder);
  if (placeholder == Bytes::npos) throw std::invalid_argument("SignPdf: no placeholder signature");
  const size_t open = out.rfind('[', placeholder);
  const size_t close = out.find(']', placeholder);
  // The /Contents of the same object: qpdf may have moved the keys around.
  const size_t objectStart = out.rfind(" obj", placeholder);
  // Bounds the search: a /Contents past this endobj belongs to another object and is rejected.
  const size_t objectEnd = out.find("endobj", placeholder);
  const size_t key = out.find("/Contents", objectStart == Bytes::npos ? 0 : objectStart);
  if (open == Bytes::npos || close == Bytes::npos || key == Bytes::npos || key > objectEnd)
    throw std::invalid_argument("SignPdf: placeholder without /ByteRange or /Contents");
  const size_t lt = out.find('<', key);
  const size_t gt = out.find('>', lt);
  if (lt == Bytes::npos || gt == Bytes::npos || gt > objectEnd)
    throw std::invalid_argument("SignPdf: /Contents is no hex string");

  // Example: with '<' at 1000, '>' at 9193 and a 10000-byte file, after is 9194 and the ranges
  // read [0 1000 9194 806, covering everything except the hex string and its brackets.
  const size_t after = gt + 1;
  std::string ranges = "[0 " + std::to_string(lt) + " " + std::to_string(after) + " " +
                       std::to_string(out.size() - after);
  const size_t width = close + 1 - open;
  // The array is rewritten at its own width and padded with spaces, so no offset in the file
  // moves, lt and gt stay valid, and the final ranges are part of the signed bytes.
  if (ranges.size() + 1 > width) throw std::invalid_argument("SignPdf: /ByteRange does not fit");
  ranges += std::string(width - ranges.size() - 1, ' ') + "]";
  out.replace(open, width, ranges);

  // Signs the bytes before '<' and after '>', with the final /ByteRange already written.
  const Bytes der = CmsSignature(out.substr(0, lt) + out.substr(after), options);
  // room counts the hex digits between the brackets; each DER byte needs two of them.
  const size_t room = gt - lt - 1;
  if (2 * der.size() > room) throw std::invalid_argument("SignPdf: the signature does not fit in /Contents");
  std::string hex;
  for (unsigned char c : der) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  // Trailing zeros pad the string back to its old length, again keeping every offset in place.
  hex.resize(room, '0');
  out.replace(lt + 1, room, hex);
  return out;
}

Bytes AppendUpdate(ByteView pdf, const std::string& update) {
  // The digits after the last startxref are the previous cross-reference offset that {{prev}}
  // stands for.
  const size_t at = pdf.rfind("startxref");
  if (at == ByteView::npos) throw std::invalid_argument("AppendUpdate: no startxref");
  size_t digits = pdf.find_first_of("0123456789", at);
  const size_t end = pdf.find_first_not_of("0123456789", digits);
  const std::string prev(pdf.substr(digits, end - digits));
  std::string text = update;
  // Searching again from p cannot match inside the inserted digits.
  for (size_t p = text.find("{{prev}}"); p != std::string::npos; p = text.find("{{prev}}", p))
    text.replace(p, 8, prev);
  // Expanding over the whole file makes offsets in the update count from the file's start and lets
  // {{xref}} list object headers from the earlier revisions too.
  return FillTemplate(std::string(pdf) + text);
}

}  // namespace pagelume::test
