// The editable document: a whole PDF file held, its objects reachable by
// number through the object table, parsed on first use and decrypted on first use
// when the file is encrypted.
//
// Memory: the file's bytes are held once, in File (read into memory, or a mapped copy
// of a large file); the data of parsed streams borrow from them instead of being copied,
// so File must outlive the arena (member order below) and never change while objects
// exist.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/objects/MarlockPDFLibraryContainers.h"
#include "engine/objects/MarlockPDFLibraryFileImage.h"
#include "engine/objects/MarlockPDFLibraryStructure.h"
#include "engine/objects/MarlockPDFLibraryTypes.h"
#include "engine/objects/MarlockPDFLibraryDiagnostics.h"
#include "engine/objects/MarlockPDFLibraryVocabulary.h"
#include "engine/security/MarlockPDFLibrarySecurity.h"
#include "engine/xref/MarlockPDFLibraryObjectStream.h"
#include "engine/xref/MarlockPDFLibraryRebuild.h"

namespace pagelume {

class TKavrelWideFileStream;
class TPDFDocument;
class TPDFPageTree;
class TMarlockPDFLibraryXMP;

// An information entry's value as text: a text string decoded, a stream's data read as
// text; empty for anything else (or a stream that cannot be decoded).
Text InfoValueText(TPDFObject* value);

// The decoded packet of a catalog's XMP stream (/Type /Metadata, /Subtype /XML; already
// decrypted), decoded no further than the XMP reader takes; empty when there is none.
Bytes MetadataPacketOf(TPDFStream* stream);
// Gives `xmp` the packet (none: nothing), telling `found` when it cannot be read: the
// document loader and the quick road read a file's metadata alike.
void LoadMetadataPacket(const Bytes& packet, TMarlockPDFLibraryXMP& xmp, TPDFDiagnostics& found);

// Object numbers above this (the PDF implementation limit) are not taken into the
// table: the writer's table has one row per number up to the highest.
inline constexpr int32_t kObjectNumberMax = 8388607;
// Objects loaded inside one another's loading (a /Length naming another stream, an
// object stream inside an object stream, ...); deeper references resolve to nothing.
inline constexpr int kLoadDepthMax = 32;
// A /Size or a reference far above the objects a file holds is not believed as a floor
// for new object numbers: the written table has a line for every number up to the highest.
inline constexpr int64_t kNumberFloorSlack = 65536;
// The linearization mark is looked for in this many bytes.
inline constexpr size_t kLinearizationWindow = 1024;
// The loaded file's bytes go to a save's output in pieces of this size, so that the disk
// starts writing them while the rest follows (the save starts writeback between pieces).
inline constexpr size_t kFileBytesPiece = size_t(8) << 20;
// The version of a file whose header gives none.
inline constexpr char kFallbackVersion[] = "1.4";

// One cross-reference entry collected during a load.
struct TPDFXRefEntry {
  int32_t Number = 0;
  int32_t Generation = 0;
  int64_t Offset = 0;
  bool InUse = false;
  bool Compressed = false;
  int32_t StreamNumber = 0;
  int64_t StreamIndex = 0;  // a hint: the member is looked up by its number
  bool Found = false;       // found by scanning the file, not listed in its table
  bool Missing = false;     // listed, but the file holds no such object
};

// One row of the object table. Records live in a vector: a pointer to one stays valid
// until the next AddIndirect.
class TPDFIndObj {
 public:
  TPDFIndObj(TPDFDocument* owner, int32_t number, int32_t generation)
      : Owner(owner), Number(number), Generation(generation) {}

  // Loads the body on first use and decrypts it when the document is encrypted.
  TPDFObject* GetBody();
  // Parses the object from the file bytes or its object stream; never fails (an
  // unreadable object becomes a null object).
  void LoadBody();
  // "N G obj\n" + body + "\n" (unless present) + "endobj\n".
  Bytes IndirectText();

  TPDFDocument* Owner;
  int32_t Number;
  int32_t Generation;
  bool Loaded = false;
  bool Decrypted = false;
  bool InObjectStream = false;
  bool Loading = false;  // LoadBody is running for this record (cycle guard)
  TPDFObject* Body = nullptr;
  int64_t Offset = 0;  // byte offset of the header in the file; 0 for new objects
  bool Missing = false;  // listed by the table, but nowhere in the file: null
  int32_t StreamNumber = 0;
  int64_t StreamIndex = 0;
};

// A decoded object stream, kept on the stream object (its Attachment) and listed in
// the document's ObjectStreams.
class TPDFObjectStream : public TPDFAttachment {
 public:
  Bytes DecodedData;
  TPDFObjectStreamHead Head;
};

class TPDFDocument {
 public:
  // Load results.
  static constexpr int kLoaded = 0;
  static constexpr int kWrongPassword = 1;
  static constexpr int kNotPdf = 2;
  static constexpr int kOutOfMemory = 3;
  // Encrypted in a way no password can open here (EncryptionProblem says which).
  static constexpr int kUnsupportedEncryption = 4;

  TPDFDocument();
  ~TPDFDocument();
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  // Reads the stream from its start and loads the document: 0 loaded, 1 encrypted and
  // the password opens it neither as user nor as owner, 2 not readable as a PDF, 3 not
  // enough memory to read it, 4 encrypted in a way this engine cannot open. Given the
  // stream's file name, a large file is held as a private copy beside it (TFileImage).
  int LoadFromStream(TKavrelWideFileStream& stream, TextView password, TextView fileName = {});
  // Set before a load: a large file that cannot be cloned is mapped instead of read into
  // memory, for a caller that holds the document briefly (TFileImage::Map).
  bool MapFile = false;
  // The same over bytes already read (they are held in File).
  int LoadFromBytes(Bytes bytes, TextView password);
  // A new one-page US Letter document.
  void CreateBlank();
  // Forgets every object, the file bytes, the trailer, the table, the encryption state
  // and the page tree.
  void Reset();

  // ---- Object table ------------------------------------------------------------
  TPDFIndObj* FindObject(int32_t number);
  TPDFObject* ResolveNumber(int32_t number);
  TPDFIndObj* AddIndirect(TPDFObject* object);
  TPDFIndRef* MakeIndirect(TPDFObject* object);
  // The text of a plain object that "endobj" ends, as the file has it (comments and
  // all), which the writer copies for an object nobody read; empty when it must be read
  // to be written (a stream, a damaged object).
  ByteView VerbatimText(const TPDFIndObj& record) const;
  // Frees a body loaded only to be looked at and marks the record unloaded (reading it
  // again gives the same object); false when something else still holds the body.
  bool UnloadBody(TPDFIndObj& record);
  void RebuildIndex();
  // Highest object number in the table, 0 when empty.
  int32_t HighestNumber() const { return highestNumber_; }
  size_t ObjectCount() const { return ObjectTable.size(); }
  TPDFIndObj& ObjectAt(size_t i) { return ObjectTable[i]; }

  TPDFDictionary* GetCatalog();
  TPDFDictionary* GetInfo();
  TPDFDictionary* GetPagesRoot();
  // The decoded data of the catalog's XMP stream, or empty.
  Bytes ReadMetadataText();

  // ---- Writing (MarlockPDFLibraryWriter.cpp) ------------------------------------
  // Writes the whole document to `fileName` (MarlockPDFLibraryFileSave.cpp) through a
  // temporary file that replaces the target only once complete, keeping the target's
  // owner, group, mode, extended attributes and ACL; where only the file (not its folder)
  // may be written, the complete temporary file is copied over it. False leaves an
  // existing target byte for byte as it was, but where writing over it in place failed
  // part way: SaveError then names where the complete new document is kept.
  bool SaveToFile(TextView fileName);
  // Why the last WriteDocument or SaveToFile failed, for a person (with the operating
  // system's reason where it gave one); empty after success.
  Bytes SaveError;
  // The last save was refused because the file it would replace is the one the document
  // was loaded from, and another program changed it since (SourceState).
  bool SaveRefusedChangedSource = false;
  // Set by a caller whose user chose to replace the changed file all the same.
  bool OverwriteChangedSource = false;
  // The last save was refused because the file it would replace is read-only by its mode
  // (which a user such as root may write all the same).
  bool SaveRefusedReadOnly = false;
  // Set by a caller whose user chose to write over a read-only file.
  bool OverwriteReadOnly = false;
  // How the file the document was loaded from stands now.
  TSourceState SourceState();
  // Why a file mapped at the load and changed since cannot be saved, for a person.
  Bytes ChangedMeanwhile() const;
  // Copies the file as it was loaded, byte for byte, to `fileName` through the same
  // temporary file as a save (a copy of a document nobody edited).
  bool CopyLoadedFileTo(TextView fileName);
  // Writes the whole document from the stream's current position; false after an
  // error, with what was written so far left in the stream.
  bool WriteDocument(TKavrelWideFileStream& stream);
  // The same into `sink`, which gets the output piece by piece and answers whether it
  // stored the piece; FileSize becomes the number of bytes stored.
  bool WriteDocument(const std::function<bool(ByteView)>& sink);

  // ---- Appending (MarlockPDFLibraryIncrementalWriter.cpp) --------------------------
  // Saves by appending: the file as loaded (and as earlier appends of this document left
  // it), byte for byte, then the objects changed or added since and a new
  // cross-reference section whose /Prev names the previous one. Signatures over the old
  // bytes stay valid. Written through a temporary file as SaveToFile is; false with
  // SaveError, the target untouched, when the file cannot take an update (CanAppend).
  bool SaveIncrementalToFile(TextView fileName);
  // Whether an update can be appended to the file as loaded; false with the reason (for
  // a person) in `why`: cross-reference data that were damaged or rebuilt would get a
  // section stacked on a broken one.
  bool CanAppend(Bytes& why);
  // The whole appended file into `sink`; FileSize becomes its size. Nothing of the
  // document's state changes until CommitAppend.
  bool WriteIncremental(const std::function<bool(ByteView)>& sink);

  // ---- Encryption state (MarlockPDFLibraryDocCrypt.cpp) --------------------------
  // 0 not encrypted, 1 encrypted and recognised, 2 /Encrypt present but unusable.
  int EncryptionState();
  // Sets the user and owner flags for `password`.
  void LogIn(TextView password);
  // Adds the owner's rights when `password` is the owner password; a wrong one changes
  // nothing (the document stays open as it was).
  bool LogInOwner(TextView password);
  // The document may be changed: not encrypted, opened by its owner, or its permissions
  // allow changing it.
  bool ModifyAllowed();
  bool UserLoggedIn() const { return userFlag_; }
  bool OwnerLoggedIn() const { return ownerFlag_; }
  const std::optional<Text>& AcceptedPassword() const { return acceptedPassword_; }
  // Decrypts the record's body in place once (first-use hook of GetBody).
  void DecryptIndirectObject(TPDFIndObj& record);
  // Encrypts the record's body in place for writing and clears its mark; GetBody
  // decrypts it again.
  void EncryptIndirectObject(TPDFIndObj& record);
  const TPDFSecurityHandler& Security() const { return security_; }

  // Editing (MarlockPDFLibraryInfoEdit.cpp) ----------------------------------------
  // Stores `text` under the information key and in the XMP property that mirrors it
  // (kInfoFieldWords), then refreshes the /Metadata stream. The XMP property of an
  // XMP-only field, given as the key, reaches the packet only.
  void SetInfoField(ByteView key, TextView text);
  // The information dictionary's value as text (a stream's decoded data); empty when
  // absent or of another type.
  Text GetInfoField(ByteView key);
  // SetInfoField(key, text) would change what the document holds: the information entry,
  // or the XMP property of a stored packet that mirrors it.
  bool InfoFieldDiffers(ByteView key, TextView text);
  // Removes an entry XMP does not mirror (a key of the document's own).
  void RemoveInfoField(ByteView key);
  void SetPageLayout(int index);
  int GetPageLayout();
  void SetPageMode(int index);
  int GetPageMode();
  // Makes /ViewerPreferences a direct dictionary (a referenced one is copied) and
  // puts `value` (an object of this document's structure) last under `key`.
  void SetViewerPreference(ByteView key, TPDFObject* value);
  // The entry, references followed; null when absent.
  TPDFObject* GetViewerPreference(ByteView key);
  // Replaces /OpenAction by a JavaScript action running `script`.
  void SetOpenScript(TextView script);
  // Serialises the XMP packet and stores it in /Metadata (see StoreMetadata).
  void RefreshMetadata();
  // Writes the packet into the catalog's /Metadata stream, creating it when missing;
  // empty bytes never replace a stored packet. False when it was left as it is.
  bool StoreMetadata(ByteView packet);

  // ---- Fields ------------------------------------------------------------------
  // Declared before Structure: stream data of parsed objects borrow from it.
  TFileImage File;
  // The file it was read from, as it was then.
  TFileSource Source;
  // Edits that changed what the document holds (counted by the callers that edit).
  int64_t Edits = 0;
  ByteView FileBytes() const { return File.View(); }
  Bytes Version;
  TPDFStructure Structure;
  TPDFDictionary* Trailer = nullptr;
  std::vector<TPDFXRefEntry> XRefEntries;
  TKVLSortedUniqueIntegerList SeenNumbers;
  std::vector<std::unique_ptr<TPDFObjectStream>> ObjectStreams;
  std::unique_ptr<TPDFPageTree> PageTree;
  std::unique_ptr<TMarlockPDFLibraryXMP> Metadata;
  double UnitScale = 1.0;
  bool ModDateSet = false;
  // An edit replaced a stored XMP packet over the reader's caps by one made from Info.
  bool MetadataReplaced = false;
  Text FileName;
  int64_t FileSize = 0;
  // True when the object table came from reconstruction instead of (or besides) the
  // file's cross-reference data.
  bool Reconstructed = false;
  // What loading (and saving) repaired, skipped or could not keep.
  TPDFDiagnostics Diagnostics;
  // After kUnsupportedEncryption: which encryption it is, for a person.
  Bytes EncryptionProblem;

 private:
  friend class TPDFIndObj;

  // Object table in write order; NumberIndex holds (number, position) sorted by number.
  std::vector<TPDFIndObj> ObjectTable;
  std::vector<std::pair<int32_t, int32_t>> NumberIndex;
  int32_t highestNumber_ = 0;
  // New objects are numbered above every number the file uses or names: the highest
  // the cross-reference data list as free (a stale reference to a deleted object must
  // never reach a new one) and the trailer's /Size less one, next to the table's own
  // highest and every reference parsed.
  int32_t freeNumberFloor_ = 0;
  int32_t sizeFloor_ = 0;
  // Records [0, sortedCount_) are those built at load, ascending by offset.
  size_t sortedCount_ = 0;
  // The file from its "%PDF-" on; offsets count from its start.
  ByteView source_;
  int loadDepth_ = 0;
  // The rebuild after a table that led to no page tree did no better: take the table.
  bool keepTable_ = false;

  void InstallHooks();
  void ClearLoadState();
  // Loads the document from the bytes in File.
  int OpenFile(TextView password);
  // `strictHeader`: a file without a valid header is no PDF; otherwise its version is
  // guessed and a catalog must show that it is one.
  int OpenStructure(TextView password, bool rebuild, bool strictHeader);
  bool ReadHeader();
  Bytes LooseVersion() const;
  bool ReadCrossReference(bool rebuild);
  // Takes in a revision after the last startxref's (see TUnreachedRevision); returns where
  // the chain is read from. `trailerSet`: its trailer was taken.
  int64_t ReadUnreachedRevision(const TUnreachedRevision& last, int64_t startXRef, bool& trailerSet);
  bool unreachedRevision_ = false;
  // Repair (MarlockPDFLibraryRepair.cpp): the table read so far checked against the
  // objects found in the file's bytes; what the table lacks or misplaces is taken from
  // there. `trailerSet`: the chain gave a trailer.
  bool RebuildTable(bool trailerSet, const TKVLRawAnalyser* scanned = nullptr);
  // After log-in: the members of every object stream the repaired table holds that no
  // other entry defines, then every object read once for the references it makes.
  void RecoverCompressedObjects();
  void NoteHighestReferences();
  bool TrailerFromCrossReferenceStream();
  bool SynthesizeTrailer();
  void ReadSizeFloor();
  // Whether the header "number generation obj" stands at `offset` or a few bytes off;
  // `body` gets where the object's text starts.
  bool HeaderAt(ByteView text, int64_t offset, int32_t number, int32_t generation, size_t& body) const;
  // The decoded object stream of that number, or null.
  TPDFObjectStream* ObjectStreamOf(int32_t number);

  void BuildObjectTable();
  void EmptyLinearization();
  Bytes NewFileId() const;
  // The end of the bytes that may belong to the object at `offset`.
  int64_t ObjectBound(int64_t offset) const;
  // The offset of the next object of the table after `offset`, or the file's size.
  int64_t NextObjectOffset(int64_t offset) const;

  void LoadFromFile(TPDFIndObj& record);
  void LoadFromObjectStream(TPDFIndObj& record);
  // The object at 0-based `pos` of the file's text, with a stream's data borrowed from it.
  TPDFObject* ParseBody(TPDFIndObj& record, ByteView text, size_t pos);
  // Parses one object of `text` with repairs reported for object `number`; `base` is the
  // file offset of the text's first byte (-1: not file text). Reports a parse that read
  // nothing at all.
  TPDFObject* ParseReporting(int32_t number, ByteView text, size_t pos, int64_t base, size_t& consumed);

  // Saving (MarlockPDFLibraryFileSave.cpp): `write` makes the complete new file into
  // the sink it is given.
  using TFileWriter = std::function<bool(const std::function<bool(ByteView)>&)>;
  // `start`: bytes put at the start of the file before `write` runs.
  bool SaveThrough(TextView fileName, const TFileWriter& write, const TFileImage* start = nullptr);
  // Reads the stream into File and opens the document from it.
  int ReadAndOpen(TKavrelWideFileStream& stream, TextView password, TextView fileName);
  // WriteIncremental; `withFile` false leaves out the loaded file's bytes (SaveThrough
  // put them in already).
  bool WriteUpdate(const std::function<bool(ByteView)>& sink, bool withFile);
  // Appending: what earlier appends of this document added after FileBytes, the
  // offset of the section they wrote last and whether it was a stream, and the records
  // they wrote (records from appendedRecords_ on are new since).
  Bytes appended_;
  int64_t appendedSection_ = -1;
  bool appendedStream_ = false;
  size_t appendedRecords_ = 0;
  // The update WriteIncremental made, taken over by CommitAppend once it is on disk.
  struct TPendingAppend {
    Bytes part;
    int64_t section = -1;
    bool stream = false;
    int32_t xrefNumber = 0;
    std::vector<size_t> written;
  };
  TPendingAppend pending_;
  void CommitAppend();
  // CanAppend's answer for the file as loaded (-1: not asked yet), which cannot change.
  int appendable_ = -1;
  Bytes appendRefusal_;
  // The file's cross-reference chain read again as a reader sees it: whole, undamaged,
  // and naming each object where the load found it.
  bool CheckChain(Bytes& why);

  // Encryption state.
  TPDFSecurityHandler security_{TSecurityPath::Document};
  bool cryptParsed_ = false;
  bool userFlag_ = false;
  bool ownerFlag_ = false;
  std::optional<Text> acceptedPassword_;
};

// A catalog's settings as the document reads them, for any catalog (the quick
// inspection's too): the /PageLayout index (kNoPageLayout when absent or unknown), the
// /PageMode index (0 when absent or unknown), and a /ViewerPreferences entry with
// references followed (null when absent).
int PageLayoutIn(const TPDFDictionary* catalog);
int PageModeIn(const TPDFDictionary* catalog);
// The catalog names one of the six page modes (PageModeIn's 0 is also its answer for none).
bool PageModeNamedIn(const TPDFDictionary* catalog);
TPDFObject* ViewerPreferenceIn(const TPDFDictionary* catalog, ByteView key);

}  // namespace pagelume
