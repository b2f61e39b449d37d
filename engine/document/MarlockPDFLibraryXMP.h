// The document's XMP metadata packet, held as a libxml2 tree and kept in step with
// the information dictionary through the setters below.
#pragma once

#include <cstddef>

#include "engine/objects/MarlockPDFLibraryTypes.h"

// libxml2's types, declared here so that callers need not see its headers.
struct _xmlDoc;
struct _xmlNode;

namespace pagelume {

class TMarlockPDFLibraryXMP {
 public:
  // A larger packet, or one of more elements and attributes or of an element with more
  // attributes, is not parsed: libxml2's time grows with the square of an element's
  // attributes, its tree takes some hundred bytes a node, and it refuses a tag more than
  // 10 MB into its input. At these caps the worst packet is read, edited and written in
  // about a second and under 256 MB. Such a packet is not kept in step with Info: the
  // tree in hand is our own, and an edit replaces the packet by it (OverCaps).
  static constexpr size_t kPacketBytesMax = size_t{8} << 20;
  static constexpr size_t kNodesMax = size_t{1} << 18;
  static constexpr size_t kAttributesPerElementMax = 256;

  // Builds the default packet: the xpacket wrapper around x:xmpmeta/rdf:RDF with a dc
  // description holding dc:format; a property is written once it has a value.
  TMarlockPDFLibraryXMP();
  ~TMarlockPDFLibraryXMP();
  TMarlockPDFLibraryXMP(const TMarlockPDFLibraryXMP&) = delete;
  TMarlockPDFLibraryXMP& operator=(const TMarlockPDFLibraryXMP&) = delete;

  // Replaces the tree by the parsed UTF-8 packet and re-reads the cached values.
  // A packet that does not parse leaves the tree and the values as they were.
  void LoadPacket(ByteView bytes);
  // The packet as UTF-8, indented, without an XML declaration, padded with 1023
  // spaces and a line feed before the end processing instruction; empty when the
  // object is unusable or the tree cannot be written out.
  Bytes SerializePacket() const;

  // Each setter does nothing when the value equals the cached one; otherwise it
  // caches the value and rewrites the property in the tree.
  void SetTitle(TextView value);                  // dc:title
  void SetAuthor(TextView value);                 // dc:creator
  void SetSubject(TextView value);                // dc:description
  void SetKeywords(TextView value);               // pdf:Keywords
  void SetCreator(TextView value);                // xmp:CreatorTool
  void SetProducer(TextView value);               // pdf:Producer
  void SetCreationDate(TextView value);           // xmp:CreateDate, converted from a PDF date
  void SetModDate(TextView value);                // xmp:ModifyDate, converted from a PDF date
  // (A date that does not convert removes its property: an empty date is not valid.)
  void SetDublinCoreSubject(TextView value);      // dc:subject, removed when empty
  void SetMediaManagementSubject(TextView value); // xmpMM:subject, removed when empty

  // The last value written or read for each property (dates in XMP form).
  const Text& Title() const { return cache_[kTitle]; }
  const Text& Author() const { return cache_[kAuthor]; }
  const Text& Subject() const { return cache_[kSubject]; }
  const Text& Keywords() const { return cache_[kKeywords]; }
  const Text& Creator() const { return cache_[kCreator]; }
  const Text& Producer() const { return cache_[kProducer]; }
  const Text& CreationDate() const { return cache_[kCreationDate]; }
  const Text& ModDate() const { return cache_[kModDate]; }
  const Text& DublinCoreSubject() const { return cache_[kDcSubject]; }
  const Text& MediaManagementSubject() const { return cache_[kMmSubject]; }

  // True when libxml2 could not create a document; every operation then does nothing.
  bool Unusable() const { return unusable_; }
  // True when the last LoadPacket was given bytes that did not parse (the tree is
  // then the one from before, and does not reflect the stored packet).
  bool LoadFailed() const { return loadFailed_; }
  // True when the last LoadPacket was given a packet over the caps above: it was not
  // read, and the tree is the default one, which the document fills from Info.
  bool OverCaps() const { return overCaps_; }
  // True once a stored packet was read; false for a packet of our own making, which
  // the document fills from its information dictionary.
  bool FromPacket() const { return fromPacket_; }

  // A PDF date in XMP form: D:YYYYMMDDHHmmSSZ -> YYYY-MM-DDTHH:mm:SSZ,
  // D:YYYYMMDDHHmmSS+HH'mm' -> YYYY-MM-DDTHH:mm:SS+HH:mm, shorter dates as far as
  // they go (D:2019 -> 2019, D:202401311200 -> 2024-01-31T12:00); the D: may be left
  // out. A value already in XMP form is returned as it is; anything else gives empty.
  static Text PdfDateToXmp(TextView value);
  // The other way: an XMP (ISO 8601) date as a PDF date, 2024-02-29T10:00:00+01:00 ->
  // D:20240229100000+01'00', Z kept, fractions of a second dropped, shorter dates as far
  // as they go; empty when the value is no XMP date.
  static Text XmpDateToPdf(TextView value);

 private:
  enum TProperty : int {
    kTitle, kAuthor, kSubject, kKeywords, kCreator, kProducer,
    kCreationDate, kModDate, kDcSubject, kMmSubject, kPropertyCount
  };

  void BuildDefaultPacket();
  void ReadCachedValues();
  void SetProperty(TProperty property, Text value);
  void WriteProperty(TProperty property);
  void WriteSimple(const char* nsHref, const char* prefix, const char* name, ByteView value);
  _xmlNode* FindDescription(const char* nsHref) const;
  _xmlNode* DescriptionFor(const char* nsHref, const char* prefix);

  _xmlDoc* doc_ = nullptr;
  _xmlNode* meta_ = nullptr;  // x:xmpmeta, or none in a loaded packet without it
  _xmlNode* rdf_ = nullptr;   // rdf:RDF under it
  bool unusable_ = false;
  bool loadFailed_ = false;
  bool overCaps_ = false;
  bool fromPacket_ = false;
  Text cache_[kPropertyCount];
};

}  // namespace pagelume
