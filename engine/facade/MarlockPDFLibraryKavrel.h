// The engine instance: the one object through which the window and the command-line
// tool drive the engine. Every operation is a flat call that returns 1 (or a value)
// for success and 0 for failure, and leaves ErrorCode on the instance; no exception
// ever leaves an operation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/facade/MarlockPDFLibrarySignatureView.h"
#include "engine/objects/MarlockPDFLibraryContainers.h"
#include "engine/objects/MarlockPDFLibraryDiagnostics.h"
#include "engine/objects/MarlockPDFLibraryFileImage.h"
#include "engine/objects/MarlockPDFLibraryTypes.h"
#include "engine/objects/MarlockPDFLibraryVocabulary.h"

namespace pagelume {

class TPDFDictionary;
class TPDFDocument;
class TPDFObject;
class TPDFStream;

inline constexpr int32_t kHandleBase = 0x58000000;
inline constexpr int32_t kHandleIndexMask = 0x7FFFFFF;

// Error codes left in ErrorCode.
inline constexpr int32_t kErrorNone = 0;
inline constexpr int32_t kErrorInfoKey = 202;     // information key outside 0 to 10
inline constexpr int32_t kErrorFile = 401;        // missing, unreadable, or failed to load
inline constexpr int32_t kErrorPassword = 404;    // encrypted and the password does not open it
inline constexpr int32_t kErrorStructure = 409;   // no valid header or no usable cross-reference data
inline constexpr int32_t kErrorDate = 999;        // a date that cannot be completed to full form
inline constexpr int32_t kErrorSave = 410;        // the document could not be saved; ErrorText says why
inline constexpr int32_t kErrorEncryption = 406;  // encrypted in a way no password opens here; ErrorText says which
inline constexpr int32_t kErrorMemory = 507;      // there was not enough memory for the file
inline constexpr int32_t kErrorChanged = 411;     // the file was changed by another program since the load
inline constexpr int32_t kErrorPermission = 412;  // its owner does not allow changing the document
inline constexpr int32_t kErrorReadOnly = 413;    // the file to save over is read-only by its mode

// How SaveDocument writes the file.
enum class TSaveMode {
  FullRewrite,  // the whole document as a new file
  Append,       // the original bytes unchanged, the changed objects appended as an update
};

// Results of ShowObject.
inline constexpr int32_t kShowFailed = 0;       // ErrorCode says why (401, 404, 409)
inline constexpr int32_t kShowFound = 1;
inline constexpr int32_t kShowNoObject = 2;     // the file has no object of that number
inline constexpr int32_t kShowUndecodable = 3;  // a stream whose data its filters cannot decode
inline constexpr int32_t kShowTooLarge = 4;     // the decoded data pass the cap: what was given stops there
inline constexpr int32_t kShowStopped = 5;      // the taker of ShowObjectTo wanted no more

// Information entries of a document's own shown at most: archives use a few dozen, and
// a hostile file's millions would cost their parsing.
inline constexpr size_t kOtherInfoEntriesMax = 1000;

// Number of items of an inspection list.
inline constexpr int kInspectionItemCount = 44;

// Units of SetUnitScale.
inline constexpr double kPointsPerPoint = 1.0;
inline constexpr double kMillimetresPerPoint = 25.4 / 72.0;
inline constexpr double kInchesPerPoint = 1.0 / 72.0;

// What a property display shows beyond the inspection items, read the quick way too.
struct TInspectedView {
  double Width = 0;   // the first page's size in points; 0 without pages
  double Height = 0;
  int32_t Layout = kNoPageLayout;  // as ReadPageLayout, ReadPageMode and ReadViewerFlag give them
  int32_t Mode = kPageModeUseNone;
  bool ModeGiven = false;  // the catalog names a page mode (Mode 0 is also its absence)
  int32_t Viewer[kLastViewerOption + 1] = {};  // by option number, 1 to 16
  TPDFDiagnostics Diagnostics;  // what reading repaired or skipped
  // The information entries other than the eight fields (at most kOtherInfoEntriesMax);
  // OtherInfoCut: the file has more.
  std::vector<std::pair<Text, Text>> OtherInfo;
  bool OtherInfoCut = false;
  // The signature fields, in field order, each checked (no trust chain, no revocation:
  // see TSignatureView); empty when there are none.
  std::vector<TSignatureView> Signatures;
  // Asked for the signatures alone: the first page, the settings and the other entries
  // are not read (a flat page tree of many pages costs more to walk than the rest).
  bool SignaturesOnly = false;
};

class TKavrel {
 public:
  // Creates the instance and its blank one-page document, which is selected.
  TKavrel();
  virtual ~TKavrel();
  TKavrel(const TKavrel&) = delete;
  TKavrel& operator=(const TKavrel&) = delete;

  int32_t ErrorCode = kErrorNone;
  // Why the last operation failed, where more is known than its code (the operating
  // system's reason for a failed save); empty otherwise.
  Text ErrorText;

  // ---- Quick inspection -----------------------------------------------------
  // Handle of a new list of the 44 inspection items, or 0 (ErrorCode 401, 404, 409).
  int32_t OpenInspection(TextView fileName, TextView password);
  // For a file the quick path cannot read (409): the same 44 items taken from the
  // fully loaded (repaired) document. Handle or 0 (ErrorCode 401, 404, 406 with
  // ErrorText, 409, 507).
  int32_t OpenRepairedInspection(TextView fileName, TextView password);
  // The quick path's list, or for a file it cannot read the repaired one: what the
  // window shows (InspectProperties). Handle or 0 (ErrorCode as OpenRepairedInspection;
  // 409: neither way makes a PDF of it).
  int32_t OpenInspectionOrRepaired(TextView fileName, TextView password);
  int32_t CloseInspection(int32_t handle);
  Text GetInspectionItem(int32_t handle, int32_t index);
  // The 44 items OpenInspection would list, without an instance (and so without the
  // blank document one makes): kErrorNone, or 401, 404 or 409 as OpenInspection.
  // With `view`, also the first page's size, the page layout and mode, the viewer
  // options and what reading repaired, all without loading the document.
  static int32_t InspectFile(TextView fileName, TextView password, std::vector<Text>& items,
                             TInspectedView* view = nullptr);
  // The file's signatures as InspectFile's view lists them; a file the quick path cannot
  // read, as the document loader repairs it. kErrorNone; 401 missing or unreadable, 404
  // wrong password, 409 no PDF either way, 406 and 507 as LoadDocument.
  static int32_t InspectSignatures(TextView fileName, TextView password, std::vector<TSignatureView>& signatures);
  // What a property display shows of a file, the one way for the window, the command-line
  // tool and the signature listing: the quick inspection, else (a file whose structure it
  // cannot read, or that the document loader would repair) the items and the view of the
  // fully loaded, repaired document, `repaired` then set. `view` may be null; its
  // Diagnostics are those of the road that answered. kErrorNone; 401, 404, 406 (with
  // `errorText`), 409 (no PDF either way), 507.
  static int32_t InspectProperties(TextView fileName, TextView password, std::vector<Text>& items,
                                   TInspectedView* view, bool& repaired, Text& errorText);
  // The same always from the fully loaded document (InspectProperties' second way).
  // kErrorNone; 401 (missing, unreadable or no PDF), 404, 406, 507.
  static int32_t InspectLoaded(TextView fileName, TextView password, std::vector<Text>& items, TInspectedView* view,
                               Text& errorText);
  // Object `number` of the file (0: the newest trailer), found the way quick inspection
  // finds objects (object streams included; a file it cannot read as the document loader
  // repairs it) and decrypted, in PDF syntax framed by "N G obj" and "endobj" lines
  // ("trailer" for the trailer). With `decode`, a stream's decoded data alone, up to the
  // engine's cap (kShowTooLarge beyond it, with the data up to the cap).
  // kShowFound, kShowNoObject, kShowUndecodable, kShowTooLarge, or kShowFailed with
  // ErrorCode 401, 404, 406, 409 or 507.
  int32_t ShowObject(TextView fileName, TextView password, int32_t number, bool decode, Bytes& out);
  // ShowObject's answer handed to `out` in pieces as it is read, so that objects and
  // data of any size pass through little memory: a stream decoded, and an object the
  // quick path cannot read (or whose text is longer than it reads), come from the file
  // as the document loader reads it, a large one mapped, not read into memory. At most
  // `maxDecoded` decoded bytes are given (0: the engine's cap for the stream,
  // DefaultOutputCap of its stored size); `cap` tells the limit that applied.
  // ShowObject's results, and kShowTooLarge (what was given stops at the cap),
  // kShowStopped (`out` wanted no more), and ErrorCode 507 for a lack of memory.
  int32_t ShowObjectTo(TextView fileName, TextView password, int32_t number, bool decode, uint64_t maxDecoded,
                       const std::function<bool(ByteView)>& out, uint64_t& cap);

  // ---- Documents (all act on the selected document) --------------------------
  // A large file that cannot be cloned is mapped instead of read into memory, for a
  // caller that loads, saves and lets go at once (TFileImage::Map); such a file changed
  // by another program meanwhile is not saved.
  bool MapLargeFiles = false;
  int32_t LoadDocument(TextView fileName, TextView password);
  // FullRewrite writes the whole document as a new file; Append keeps the file's bytes as
  // they are and appends the edits as an update (signatures stay valid), and fails with
  // kErrorSave and ErrorText saying why for a file whose cross-reference data were
  // damaged or rebuilt.
  // A document nobody edited is not written over its own file (1, nothing written), and
  // is copied byte for byte to another (written anew only where it had to be repaired).
  // Saving over the file the document came from fails with kErrorChanged when another
  // program changed it since the load, unless `overwriteChanged`; with kErrorPermission
  // when the document was edited and its owner does not allow that (LogInOwner); with
  // kErrorReadOnly over a file no one may write by its mode (which a user such as root
  // could), unless `overwriteReadOnly`.
  int32_t SaveDocument(TextView fileName, TSaveMode mode = TSaveMode::FullRewrite, bool overwriteChanged = false,
                       bool overwriteReadOnly = false);
  // What SaveDocument would write to a new file, handed to `out` in pieces (standard
  // output, say); 0 with ErrorCode kErrorSave, kErrorPermission or kErrorMemory and
  // ErrorText when it could not all be written.
  int32_t SaveDocumentTo(const std::function<bool(ByteView)>& out, TSaveMode mode = TSaveMode::FullRewrite);
  // The selected document holds edits a save would write.
  bool DocumentEdited() const;
  // An edit replaced the document's XMP packet, too large or complex to read, by a new
  // one made from the information fields; what else the old one held is gone.
  bool DocumentMetadataReplaced() const;
  // How the file the selected document was loaded from stands now.
  TSourceState DocumentFileState() const;
  // The selected document may be edited and saved (DocumentModifyAllowed), or an owner
  // password is needed first (LogInOwner: 1 when `password` is it).
  bool DocumentModifyAllowed() const;
  int32_t LogInOwner(TextView password);
  int32_t SetUnitScale(int32_t units);
  double SelectedPageWidth();
  double SelectedPageHeight();
  int32_t ReadPageLayout();
  int32_t ReadPageMode();
  // The catalog names a page mode: ReadPageMode's 0 is also the answer for none.
  bool PageModeGiven();
  int32_t WritePageLayout(int32_t layout);
  int32_t WritePageMode(int32_t mode);
  int32_t ReadViewerFlag(int32_t option);
  int32_t WriteViewerFlag(int32_t option, int32_t value);
  int32_t WriteInfoField(int32_t key, TextView text);
  Text ReadInfoField(int32_t key);
  // Entries of the information dictionary other than the eight fields (keys and values
  // as text, at most kOtherInfoEntriesMax; `cut`: there are more). The document's own
  // keys are set and removed by name; the eight fields keep WriteInfoField (0 for them).
  std::vector<std::pair<Text, Text>> ReadOtherInfoEntries(bool& cut);
  int32_t WriteInfoEntry(TextView key, TextView text);
  // The document's own entries edited in the order given, each at a cost that does not
  // grow with the dictionary: a text sets the key, none removes it. With `keepShown`, a
  // value equal to what ReadOtherInfoEntries shows for the key is left as it is (a name
  // stays a name). 0 with kErrorInfoKey, nothing done, when a key is one of the eight.
  int32_t EditInfoEntries(const std::vector<std::pair<Text, std::optional<Text>>>& entries, bool keepShown);
  int32_t RemoveInfoEntry(TextView key);
  static bool IsInfoFieldKey(TextView key);
  int32_t WriteOpenScript(TextView script);
  // ReadViewerFlag's answer for any catalog (null: none).
  static int32_t ViewerFlagIn(const TPDFDictionary* catalog, int32_t option);

  // The selected document's signatures, found in its object table (repaired where the
  // file needed it) and checked against its file as that is now; empty for the blank
  // document and when the file cannot be read.
  // Without `check`, listed only (TSignatureCheck::NotChecked): nothing of the file is read
  // beyond the signature dictionaries.
  std::vector<TSignatureView> DocumentSignatures(bool check = true);

  TPDFDocument* SelectedDocument() const { return selected_; }
  // What loading (and saving) the selected document repaired, skipped or could not keep.
  const TPDFDiagnostics& Diagnostics() const;
  // True when another program has changed the selected document's file since the load
  // (DocumentFileState): a mapped file cannot be saved at all, another not over itself.
  bool DocumentFileChanged() const;

 protected:
  // What every save of an edited document does first: refuses (ErrorCode, ErrorText) where
  // the owner allows no changes, and stamps the modification date unless the caller set it.
  bool PrepareEditedSave(TPDFDocument& doc);
  // Handle registry: position i gives handle kHandleBase + i. It refers, never owns;
  // a freed object's slot is cleared so that its old handle stops resolving.
  // Creates, registers and selects the blank document every instance starts with.
  void CreateInitialDocument();
  // The file loaded as a new document, or null. `result`: TPDFDocument's load result, or
  // kFileUnopened when the file is missing or cannot be opened.
  static constexpr int kFileUnopened = -1;
  // `map`: a large file is mapped whatever MapLargeFiles says (the caller lets it go at once).
  std::unique_ptr<TPDFDocument> LoadFile(TextView fileName, TextView password, int& result, bool map = false);
  // The error code of a load result (ErrorText set where there is more to say).
  int32_t LoadErrorCode(int result);
  Bytes encryptionProblem;  // of the last LoadFile
  // ShowObjectTo's work on a loaded document.
  int32_t ShowFromDocument(TPDFDocument& doc, int32_t number, bool decode, uint64_t maxDecoded,
                           const std::function<bool(ByteView)>& out, uint64_t& cap);
  // The stream's decoded data to `out`; its stored bytes are read from `file` where they
  // lie in it.
  int32_t ShowStreamData(const TPDFStream& stream, const TFileImage* file, uint64_t maxDecoded,
                         const std::function<bool(ByteView)>& out, uint64_t& cap);
  // "N G obj", the object in PDF syntax, "endobj", each on its own line.
  static Bytes ObjectText(int32_t number, int32_t generation, const TPDFObject& obj);
  // PDF text as show hands it to a terminal: control characters, C1 controls and bytes
  // that are no UTF-8 as octal escapes. Outside strings none can stand (names escape
  // theirs), and in a literal string the escape reads back as the same byte.
  static Bytes ShownText(Bytes text);
  // Keeps a new inspection list of `items` and returns its handle (0 when it cannot be registered).
  int32_t AddInspectionList(const std::vector<Bytes>& items);
  // WriteInfoEntry with a text, RemoveInfoEntry without.
  int32_t EditInfoEntry(TextView key, const TextView* text);

  enum class THandleKind { None, Document, InspectionList };
  struct THandleSlot {
    void* Object = nullptr;
    THandleKind Kind = THandleKind::None;
  };
  int32_t Register(void* object, THandleKind kind);
  void* Resolve(int32_t handle, THandleKind kind) const;
  void Unregister(void* object);

  std::vector<std::unique_ptr<TPDFDocument>> documents_;
  TPDFDocument* selected_ = nullptr;
  std::vector<std::unique_ptr<TKavrelStringList>> inspectionLists_;
  std::vector<THandleSlot> registry_;
};

// The instance class the window and the command-line tool create.
class TMarlockPDFLibrary1711 : public TKavrel {};

}  // namespace pagelume
