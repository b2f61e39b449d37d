#include "engine/security/MarlockPDFLibraryCms.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <climits>
#include <vector>

namespace pagelume {

namespace {

// The signer's common name is shown, not trusted: a longer one is cut.
constexpr int kSignerNameMax = 1024;

Bytes CommonName(X509* cert) {
  if (cert == nullptr) return {};
  X509_NAME* subject = X509_get_subject_name(cert);
  const int index = subject != nullptr ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
  if (index < 0) return {};
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  unsigned char* utf8 = nullptr;
  const int length = data != nullptr ? ASN1_STRING_to_UTF8(&utf8, data) : -1;
  Bytes name;
  if (length > 0)
    name.assign(reinterpret_cast<const char*>(utf8), size_t(length < kSignerNameMax ? length : kSignerNameMax));
  OPENSSL_free(utf8);
  return name;
}

}  // namespace

struct TCmsSignature::TState {
  CMS_ContentInfo* Cms = nullptr;
  // Per signer: a digest BIO over a sink, so that CMS_SignerInfo_verify_content finds
  // the digest of the fed bytes in it.
  std::vector<BIO*> Digests;
  std::vector<CMS_SignerInfo*> Signers;
  // Content carried by the CMS data: the digest of the fed bytes it must equal
  // (Sha1Digest, TimeStamp), and that digest's running state.
  EVP_MD_CTX* Carried = nullptr;
  Bytes Expected;
  bool Failed = false;  // feeding a digest failed

  ~TState() {
    for (BIO* bio : Digests) BIO_free_all(bio);
    EVP_MD_CTX_free(Carried);
    CMS_ContentInfo_free(Cms);
  }
};

namespace {

// The digest a time-stamp token's TSTInfo holds, its algorithm, and its time; false when
// the content is no TSTInfo.
bool ReadTimeStampInfo(ASN1_OCTET_STRING* content, const EVP_MD*& md, Bytes& imprint, Bytes& time) {
  const unsigned char* p = ASN1_STRING_get0_data(content);
  TS_TST_INFO* info = d2i_TS_TST_INFO(nullptr, &p, ASN1_STRING_length(content));
  if (info == nullptr) return false;
  TS_MSG_IMPRINT* mi = TS_TST_INFO_get_msg_imprint(info);
  X509_ALGOR* algorithm = mi != nullptr ? TS_MSG_IMPRINT_get_algo(mi) : nullptr;
  ASN1_OCTET_STRING* message = mi != nullptr ? TS_MSG_IMPRINT_get_msg(mi) : nullptr;
  const ASN1_OBJECT* object = nullptr;
  if (algorithm != nullptr) X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  md = object != nullptr ? EVP_get_digestbyobj(object) : nullptr;
  if (message != nullptr)
    imprint.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(message)), size_t(ASN1_STRING_length(message)));
  // GeneralizedTime, in UTC: YYYYMMDDHHmmSS[.fff]Z.
  const ASN1_GENERALIZEDTIME* when = TS_TST_INFO_get_time(info);
  constexpr int kDateDigits = 14;
  if (when != nullptr && ASN1_STRING_length(when) >= kDateDigits)
    time = "D:" + Bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(when)), size_t(kDateDigits)) + "Z";
  TS_TST_INFO_free(info);
  return message != nullptr;
}

}  // namespace

TCmsSignature::TCmsSignature(ByteView der, TCmsContent content)
    : state_(std::make_unique<TState>()), content_(content) {
  if (der.empty() || der.size() > size_t(LONG_MAX)) return;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  state_->Cms = d2i_CMS_ContentInfo(nullptr, &p, long(der.size()));
  // OpenSSL's reasons stay in its queue otherwise, and would be blamed on a later call.
  ERR_clear_error();
  CMS_ContentInfo* cms = state_->Cms;
  if (cms == nullptr || OBJ_obj2nid(CMS_get0_type(cms)) != NID_pkcs7_signed) return;
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
  const int count = infos != nullptr ? sk_CMS_SignerInfo_num(infos) : 0;
  if (count <= 0) return;
  if (count > kCmsSignersMax) {
    status_ = TSignatureCheck::Unsupported;
    return;
  }
  // The signers' certificates are taken from the CMS data itself.
  CMS_set1_signers_certs(cms, nullptr, 0);
  ERR_clear_error();
  for (int i = 0; i < count; ++i) {
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(infos, i);
    X509* signer = nullptr;
    X509_ALGOR* digestAlgorithm = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, &signer, &digestAlgorithm, nullptr);
    if (i == 0) signerName_ = CommonName(signer);
    if (signer == nullptr) {
      status_ = TSignatureCheck::NoCertificate;
      return;
    }
    const ASN1_OBJECT* digestObject = nullptr;
    if (digestAlgorithm != nullptr) X509_ALGOR_get0(&digestObject, nullptr, nullptr, digestAlgorithm);
    const EVP_MD* md = digestObject != nullptr ? EVP_get_digestbyobj(digestObject) : nullptr;
    if (md == nullptr) {
      status_ = TSignatureCheck::Unsupported;
      return;
    }
    BIO* digest = BIO_new(BIO_f_md());
    BIO* sink = BIO_new(BIO_s_null());
    if (digest == nullptr || sink == nullptr || BIO_set_md(digest, md) <= 0) {
      BIO_free(digest);
      BIO_free(sink);
      status_ = TSignatureCheck::Unsupported;
      return;
    }
    state_->Digests.push_back(BIO_push(digest, sink));
    state_->Signers.push_back(si);
  }
  if (content_ != TCmsContent::Detached) {
    ASN1_OCTET_STRING** carried = CMS_get0_content(cms);
    if (carried == nullptr || *carried == nullptr) return;  // Unreadable
    const EVP_MD* md = EVP_sha1();
    if (content_ == TCmsContent::Sha1Digest) {
      state_->Expected.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(*carried)),
                              size_t(ASN1_STRING_length(*carried)));
    } else if (OBJ_obj2nid(CMS_get0_eContentType(cms)) != NID_id_smime_ct_TSTInfo ||
               !ReadTimeStampInfo(*carried, md, state_->Expected, tokenTime_)) {
      ERR_clear_error();
      return;  // Unreadable
    }
    if (md == nullptr) {
      status_ = TSignatureCheck::Unsupported;
      return;
    }
    state_->Carried = EVP_MD_CTX_new();
    if (state_->Carried == nullptr || EVP_DigestInit_ex(state_->Carried, md, nullptr) <= 0) {
      status_ = TSignatureCheck::Unsupported;
      return;
    }
  }
  ERR_clear_error();
  status_ = TSignatureCheck::Intact;
}

TCmsSignature::~TCmsSignature() = default;

void TCmsSignature::Update(const void* data, size_t length) {
  if (status_ != TSignatureCheck::Intact || length == 0) return;
  if (content_ != TCmsContent::Detached) {
    if (EVP_DigestUpdate(state_->Carried, data, length) <= 0) state_->Failed = true;
    return;
  }
  const char* bytes = static_cast<const char*>(data);
  for (BIO* digest : state_->Digests) {
    for (size_t done = 0; done < length;) {
      const int piece = int(length - done < size_t(INT_MAX) ? length - done : size_t(INT_MAX));
      if (BIO_write(digest, bytes + done, piece) != piece) {
        state_->Failed = true;
        break;
      }
      done += size_t(piece);
    }
  }
}

TSignatureCheck TCmsSignature::Finish() {
  if (status_ != TSignatureCheck::Intact) return status_;
  TSignatureCheck verdict = TSignatureCheck::Intact;
  if (state_->Failed) {
    verdict = TSignatureCheck::Unsupported;
  } else if (content_ != TCmsContent::Detached) {
    // The CMS data signs what it carries; the digest in it must be the bytes' own.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(state_->Carried, digest, &size) <= 0) {
      verdict = TSignatureCheck::Unsupported;
    } else if (CMS_verify(state_->Cms, nullptr, nullptr, nullptr, nullptr,
                          CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) <= 0) {
      verdict = TSignatureCheck::BadSignature;
    } else if (state_->Expected != ByteView(reinterpret_cast<const char*>(digest), size)) {
      verdict = TSignatureCheck::Changed;
    }
  } else {
    for (size_t i = 0; i < state_->Signers.size() && verdict == TSignatureCheck::Intact; ++i) {
      CMS_SignerInfo* si = state_->Signers[i];
      // With signed attributes the signature covers them and they hold the bytes' digest;
      // without, the signature covers the digest itself.
      const bool attributes = CMS_signed_get_attr_count(si) >= 0;
      if (attributes && CMS_SignerInfo_verify(si) <= 0)
        verdict = TSignatureCheck::BadSignature;
      else if (CMS_SignerInfo_verify_content(si, state_->Digests[i]) <= 0)
        verdict = attributes ? TSignatureCheck::Changed : TSignatureCheck::BadSignature;
    }
  }
  ERR_clear_error();
  status_ = verdict;
  return verdict;
}

}  // namespace pagelume
