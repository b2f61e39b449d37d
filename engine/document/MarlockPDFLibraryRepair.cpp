// Repairing a file's object table. When the cross-reference data cannot be trusted as a
// whole (a chain that breaks off, a damaged table, offsets that lead nowhere), what they
// say is checked against the objects found in the file's bytes: entries that lead to
// their object stand, misplaced ones are moved to where the object is, objects the table
// does not list are added, and so are the members of every object stream found. Nothing
// the file holds is dropped for a damaged table, and every repair is written down.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "engine/xref/MarlockPDFLibraryObjectSource.h"
#include "engine/xref/MarlockPDFLibraryRebuild.h"

namespace pagelume {

namespace {

// Bytes after an object's header searched for the /Type of an object stream or of a
// cross-reference stream: their dictionaries are short and come before the data.
constexpr size_t kTypeSearchWindow = 1024;

// Whether the dictionary after the header at `offset` names `type` before its data.
bool MayBeOfType(ByteView source, int64_t offset, ByteView type) {
  if (offset < 0 || offset >= int64_t(source.size())) return false;
  const ByteView window = source.substr(size_t(offset), kTypeSearchWindow);
  const size_t data = std::min(window.find("stream"), window.find("endobj"));
  const size_t at = window.find(type);
  return at != ByteView::npos && at < data;
}

}  // namespace

bool TPDFDocument::RebuildTable(bool trailerSet, const TKVLRawAnalyser* scanned) {
  TKVLRawAnalyser own;
  if (scanned == nullptr) own.Analyse(source_);
  const TKVLRawAnalyser& analyser = scanned != nullptr ? *scanned : own;
  // The last definition of each number in the file, as incremental updates leave it.
  std::unordered_map<int32_t, int32_t> last;
  last.reserve(size_t(analyser.ObjectCount));
  for (int32_t i = 0; i < analyser.ObjectCount; ++i) {
    const int32_t number = analyser.ObjectNumber(i);
    if (number <= 0 || number > kObjectNumberMax || analyser.GenerationNumber(i) < 0) continue;
    last[number] = i;
  }

  std::vector<TPDFXRefEntry> merged;
  merged.reserve(XRefEntries.size() + last.size());
  std::unordered_set<int32_t> taken;
  size_t listed = 0, moved = 0, lost = 0, found = 0;
  auto fromScan = [&](TPDFXRefEntry e, int32_t i) {
    e.Offset = analyser.ObjectOffset(i);
    e.Generation = analyser.GenerationNumber(i);
    e.InUse = true;
    e.Compressed = false;
    e.StreamNumber = 0;
    e.StreamIndex = 0;
    return e;
  };
  size_t body = 0;
  for (const TPDFXRefEntry& e : XRefEntries) {
    if (!e.InUse) continue;
    if (e.Compressed || HeaderAt(source_, e.Offset, e.Number, e.Generation, body)) {
      merged.push_back(e);
      taken.insert(e.Number);
      ++listed;
      continue;
    }
    const auto it = last.find(e.Number);
    if (it == last.end()) {
      // The file does not hold it: null, as for other readers, and nothing is lost.
      ++lost;
      if (e.Offset == 0)
        Diagnostics.Add(TDiagnosticCode::ObjectOffsetZero, TDiagnosticSeverity::Note, e.Number, 0,
                        kObjectOffsetZeroMessage);
      else
        Diagnostics.Add(TDiagnosticCode::ObjectMissing, TDiagnosticSeverity::Note, e.Number, e.Offset,
                        kObjectMissingMessage);
      continue;
    }
    merged.push_back(fromScan(e, it->second));
    taken.insert(e.Number);
    ++moved;
    Diagnostics.Add(TDiagnosticCode::XRefEntryMismatch, TDiagnosticSeverity::Repaired, e.Number, e.Offset,
                    "the object is not where its entry places it; found at offset " +
                        IntToText(analyser.ObjectOffset(it->second)));
  }
  // A compressed entry needs its object stream as a plain object of the table.
  std::unordered_set<int32_t> plain;
  for (const TPDFXRefEntry& e : merged)
    if (!e.Compressed) plain.insert(e.Number);
  for (TPDFXRefEntry& e : merged) {
    if (!e.Compressed || plain.count(e.StreamNumber) != 0) continue;
    const auto it = last.find(e.Number);
    if (it != last.end()) {
      e = fromScan(e, it->second);
      ++moved;
    } else {
      e.InUse = false;  // perhaps in another object stream: RecoverCompressedObjects looks
      taken.erase(e.Number);
    }
  }
  merged.erase(std::remove_if(merged.begin(), merged.end(), [](const TPDFXRefEntry& e) { return !e.InUse; }),
               merged.end());
  std::vector<std::pair<int32_t, int32_t>> extra(last.begin(), last.end());
  std::sort(extra.begin(), extra.end());
  for (const auto& [number, i] : extra) {
    if (taken.count(number) != 0) continue;
    TPDFXRefEntry e;
    e.Number = number;
    e = fromScan(e, i);
    e.Found = true;
    merged.push_back(e);
    ++found;
  }
  XRefEntries = std::move(merged);

  if (!trailerSet && analyser.TrailerOffset >= 0) {
    size_t consumed = 0;
    if (auto* dict = As<TPDFDictionary>(Structure.ParseAt(source_, size_t(analyser.TrailerOffset) + 1, consumed))) {
      Trailer = dict;
      trailerSet = true;
    }
  }
  BuildObjectTable();
  Reconstructed = true;
  Diagnostics.Add(TDiagnosticCode::XRefRebuilt, TDiagnosticSeverity::Repaired, 0, -1,
                  "cross-reference data rebuilt from the objects in the file: " + IntToText(int64_t(listed)) +
                      " as listed, " + IntToText(int64_t(moved)) + " found elsewhere than listed, " +
                      IntToText(int64_t(found)) + " not listed at all" +
                      (lost > 0 ? ", " + IntToText(int64_t(lost)) + " listed but missing" : Bytes()));
  if (!trailerSet) trailerSet = TrailerFromCrossReferenceStream() || SynthesizeTrailer();
  if (trailerSet) ReadSizeFloor();
  return trailerSet;
}

void TPDFDocument::RecoverCompressedObjects() {
  std::unordered_map<int32_t, size_t> entryOf;
  for (size_t i = 0; i < XRefEntries.size(); ++i) entryOf[XRefEntries[i].Number] = i;
  size_t recovered = 0;
  const size_t records = ObjectTable.size();
  for (size_t r = 0; r < records; ++r) {
    const TPDFIndObj& holder = ObjectTable[r];
    if (holder.InObjectStream || !MayBeOfType(source_, holder.Offset, "/ObjStm")) continue;
    const int32_t streamNumber = holder.Number;
    const int64_t streamOffset = holder.Offset;
    TPDFObjectStream* os = ObjectStreamOf(streamNumber);
    if (os == nullptr) continue;
    for (size_t k = 0; k < os->Head.Members.size(); ++k) {
      const int64_t n = os->Head.Members[k].Number;
      if (n <= 0 || n > kObjectNumberMax || n == streamNumber) continue;
      const int32_t number = int32_t(n);
      TPDFXRefEntry e;
      e.Number = number;
      e.InUse = true;
      e.Compressed = true;
      e.StreamNumber = streamNumber;
      e.StreamIndex = int64_t(k);
      e.Found = true;
      const auto it = entryOf.find(number);
      if (it == entryOf.end()) {
        entryOf[number] = XRefEntries.size();
        XRefEntries.push_back(e);
        TPDFIndObj& rec = ObjectTable.emplace_back(this, number, 0);
        rec.InObjectStream = true;
        rec.StreamNumber = streamNumber;
        rec.StreamIndex = e.StreamIndex;
        ++recovered;
        continue;
      }
      // An object found both plain and in an object stream: the later one in the file is
      // the newer (an update that moved it into a stream, or out of one).
      TPDFXRefEntry& old = XRefEntries[it->second];
      if (!old.Found || old.Compressed || old.Offset > streamOffset) continue;
      old = e;
      if (TPDFIndObj* rec = FindObject(number); rec != nullptr && !rec->Loaded) {
        rec->InObjectStream = true;
        rec->StreamNumber = streamNumber;
        rec->StreamIndex = e.StreamIndex;
        rec->Generation = 0;
        ++recovered;
      }
    }
  }
  if (recovered == 0) return;
  RebuildIndex();
  Diagnostics.Add(TDiagnosticCode::ObjStmMembersRecovered, TDiagnosticSeverity::Repaired, 0, -1,
                  IntToText(int64_t(recovered)) + " objects recovered from the object streams in the file");
}

void TPDFDocument::NoteHighestReferences() {
  // Every object read once, for the references it makes; bodies read only for this are
  // let go again.
  for (size_t i = 0; i < ObjectTable.size(); ++i) {
    TPDFIndObj& rec = ObjectTable[i];
    if (rec.Loaded) continue;
    rec.LoadBody();
    UnloadBody(rec);
  }
}

bool TPDFDocument::TrailerFromCrossReferenceStream() {
  // A file whose trailers are all cross-reference streams: the last one in the file.
  TPDFDictionary* best = nullptr;
  int64_t bestOffset = -1;
  for (size_t i = 0; i < ObjectTable.size(); ++i) {
    TPDFIndObj& rec = ObjectTable[i];
    if (rec.InObjectStream || rec.Offset <= bestOffset || !MayBeOfType(source_, rec.Offset, "/XRef")) continue;
    auto* stream = As<TPDFStream>(rec.GetBody());
    if (stream == nullptr || stream->StreamDict->TypeName() != "XRef" || stream->StreamDict->Get("Root", false) == nullptr)
      continue;
    best = stream->StreamDict;
    bestOffset = rec.Offset;
  }
  if (best == nullptr) return false;
  auto* copy = As<TPDFDictionary>(Structure.Parse(best->ToText()));
  if (copy == nullptr) return false;
  for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter", "DecodeParms"}) copy->Remove(key);
  Trailer = copy;
  Diagnostics.Add(TDiagnosticCode::TrailerFromXRefStream, TDiagnosticSeverity::Repaired, 0, bestOffset,
                  "no trailer found; the last cross-reference stream's dictionary stands in for it");
  return true;
}

// A file cut short (an interrupted download) has lost its trailer with its tail: the
// catalog found among the objects stands in for it. Not for an encrypted file, whose
// trailer alone holds /Encrypt and /ID; without them its strings would be read and
// written as they are stored.
bool TPDFDocument::SynthesizeTrailer() {
  int32_t catalog = 0;
  for (size_t i = 0; i < ObjectTable.size(); ++i) {
    auto* d = As<TPDFDictionary>(ObjectTable[i].GetBody());
    if (d == nullptr) continue;
    if (d->TypeName() == "Catalog" && d->Get("Pages", false) != nullptr) catalog = ObjectTable[i].Number;
    if (d->GetName("Filter") != nullptr && d->Get("O", false) != nullptr && d->Get("U", false) != nullptr)
      return false;
  }
  if (catalog == 0) return false;
  Trailer->Put("Size", Structure.NewNumber(double(int64_t(highestNumber_) + 1)));
  Trailer->Put("Root", Structure.NewRef(catalog, 0));
  Diagnostics.Add(TDiagnosticCode::TrailerSynthesized, TDiagnosticSeverity::Repaired, catalog, -1,
                  "no trailer found; this catalog stands in for it (the Info dictionary, if any, is not known)");
  return true;
}

void TPDFDocument::ReadSizeFloor() {
  const auto* size = As<TPDFNumeric>(Trailer->Get("Size", false));
  const int64_t v = size != nullptr ? size->AsInt64(0) : 0;
  const int64_t believable = std::max<int64_t>(2 * int64_t(highestNumber_), highestNumber_ + kNumberFloorSlack);
  sizeFloor_ = v > 1 && v - 1 <= std::min<int64_t>(kObjectNumberMax, believable) ? int32_t(v - 1) : 0;
}

bool TPDFDocument::UnloadBody(TPDFIndObj& r) {
  TPDFObject* body = r.Body;
  if (!r.Loaded || r.Loading || body == nullptr) return false;
  TPDFStructure& arena = *body->Structure;
  body->HasNumber = false;
  if (!arena.Releasable(body)) {
    body->HasNumber = true;
    return false;
  }
  body->Discard();
  r.Body = nullptr;
  r.Loaded = false;
  r.Decrypted = false;
  return true;
}

}  // namespace pagelume
