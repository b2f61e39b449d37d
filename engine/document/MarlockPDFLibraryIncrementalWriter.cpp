// The appending writer: an update after the file's own bytes, as PDF means edits to be
// saved when what is already in the file must stay as it is (the byte ranges a signature
// covers). The update holds the objects changed or added since the load (or since the
// last append) and one cross-reference section linked to the previous one by /Prev.
//
// The section is of the kind the file's last one is: a classic table after a table, a
// cross-reference stream after a stream. After a hybrid file's table (a classic section
// whose /XRefStm names a stream) it is a classic table: a reader without streams reads
// the update and the table under it as it read the file before, and one with streams
// still finds the /XRefStm of that older section through /Prev. The update itself has
// no compressed objects, so it needs no stream of its own.
#include <algorithm>
#include <new>
#include <unordered_set>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "engine/security/MarlockPDFLibraryCrypto.h"
#include "engine/xref/MarlockPDFLibraryXRef.h"

namespace pagelume {

namespace {

// Trailer keys that belong to one section, not to the document: the update writes its own.
constexpr const char* kSectionKeys[] = {"Size", "Prev", "XRefStm", "Type", "W", "Index", "Length", "Filter",
                                        "DecodeParms"};
// Width of the generation field of the update's cross-reference stream (generations end
// at 65535).
constexpr int kStreamGenerationWidth = 2;
// A classic table's offset field has ten digits.
constexpr int64_t kClassicOffsetMax = 9999999999;

bool IsSectionKey(ByteView key) {
  return std::any_of(std::begin(kSectionKeys), std::end(kSectionKeys), [&](const char* k) { return key == k; });
}

// Bytes needed for `value` as a big-endian field (at least one).
int FieldWidth(int64_t value) {
  int width = 1;
  while (width < 8 && (value >> (8 * width)) != 0) ++width;
  return width;
}

void AppendField(Bytes& out, int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out += char((value >> (8 * i)) & 0xFF);
}

// Clears the edit marks of an object and everything it holds, once it is on disk.
void ClearModified(TPDFObject* root) {
  std::unordered_set<const TPDFObject*> seen;
  std::vector<std::pair<TPDFObject*, int>> pending{{root, 0}};
  while (!pending.empty()) {
    auto [obj, depth] = pending.back();
    pending.pop_back();
    if (obj == nullptr || depth > kParserMaxDepth || !seen.insert(obj).second) continue;
    obj->SetModified(false);
    if (auto* a = As<TPDFArray>(obj)) {
      for (TPDFObject* item : a->Items) pending.push_back({item, depth + 1});
    } else if (auto* d = As<TPDFDictionary>(obj)) {
      for (const TPDFPair& p : d->Pairs) pending.push_back({p.Value, depth + 1});
    } else if (auto* s = As<TPDFStream>(obj)) {
      pending.push_back({s->StreamDict, depth + 1});
    }
  }
}

bool Changed(const TPDFObject* body) {
  if (body == nullptr) return false;
  if (const auto* s = As<TPDFStream>(body)) return s->IsModified() || (s->StreamDict && s->StreamDict->IsModified());
  return body->IsModified();
}

// Runs of consecutive numbers: (first, count).
std::vector<std::pair<int32_t, int32_t>> Runs(const std::vector<TPDFXRefEntry>& entries) {
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (const TPDFXRefEntry& e : entries) {
    if (!runs.empty() && runs.back().first + runs.back().second == e.Number)
      ++runs.back().second;
    else
      runs.push_back({e.Number, 1});
  }
  return runs;
}

}  // namespace

bool TPDFDocument::CanAppend(Bytes& why) {
  why.clear();
  if (FileBytes().empty()) {
    why = "the document was not loaded from a file";
    return false;
  }
  if (Reconstructed) {
    why = "its cross-reference data were damaged and had to be rebuilt";
    return false;
  }
  if (unreachedRevision_) {
    why = "its last revision is reached by no startxref, and an update would hide it from other readers";
    return false;
  }
  if (source_.data() != FileBytes().data()) {
    why = "it has bytes in front of its PDF header, which the offsets of an update could not count right";
    return false;
  }
  if (EncryptionState() == kEncryptUnusable) {
    why = "its encryption is not one this program can write";
    return false;
  }
  if (appendable_ >= 0) {
    why = appendRefusal_;
    return appendable_ == 1;
  }
  appendable_ = CheckChain(why) ? 1 : 0;
  appendRefusal_ = why;
  return appendable_ == 1;
}

bool TPDFDocument::CheckChain(Bytes& why) {
  // The chain as a reader sees it must be the one the document was loaded from, whole and
  // naming each object where the document found it.
  TPDFXRefReader reader(source_);
  // Anything the reader had to repair (a /Prev given as a reference) would stay in the
  // chain an update extends, for other readers to trip over.
  TPDFDiagnostics repaired;
  reader.Diagnostics = &repaired;
  std::vector<std::pair<int32_t, int64_t>> listed;
  std::unordered_set<int32_t> seen;
  reader.OnEntry = [&](int32_t number, int32_t, char kind, int64_t position) {
    if (kind == 'f') {
      seen.insert(number);
      return;
    }
    if (!seen.insert(number).second) return;
    if (kind == 'n') listed.push_back({number, position});
  };
  const int64_t start = reader.FindStartXRef();
  if (start <= 0 || !reader.ReadSection(start) || reader.Damaged || !repaired.Empty()) {
    why = "its cross-reference data are damaged";
    return false;
  }
  for (const auto& [number, offset] : listed) {
    const TPDFIndObj* r = FindObject(number);
    if (r != nullptr && !r->InObjectStream && r->Offset != offset) {
      why = "its cross-reference table names objects where they are not";
      return false;
    }
  }
  return true;
}

bool TPDFDocument::WriteIncremental(const std::function<bool(ByteView)>& sink) { return WriteUpdate(sink, true); }

bool TPDFDocument::WriteUpdate(const std::function<bool(ByteView)>& sink, bool withFile) {
  SaveError.clear();
  pending_ = {};
  const bool encrypted = EncryptionState() == kEncrypted;
  const auto* encryptRef = As<TPDFIndRef>(Trailer->Get("Encrypt", false));
  const int32_t encryptNumber = encryptRef != nullptr ? encryptRef->RefNumber : -1;
  try {
    Bytes why;
    if (!CanAppend(why)) {
      SaveError = "an update cannot be appended to this file: " + why + "; save it by a full rewrite instead";
      return false;
    }
    // The file on disk: what was loaded, then what earlier appends added.
    const ByteView file = FileBytes();
    const int64_t base = int64_t(file.size() + appended_.size());
    int64_t previous = appendedSection_;
    bool stream = appendedStream_;
    if (previous < 0) {
      TPDFXRefReader reader(source_);
      previous = reader.FindStartXRef();
      size_t at = std::min(size_t(previous), source_.size());
      while (at < source_.size() && IsWhite(source_[at])) ++at;
      stream = source_.compare(at, 4, "xref") != 0;
    }
    const ByteView last = appended_.empty() ? file : ByteView(appended_);
    Bytes& part = pending_.part;
    // The update starts on a line of its own; a missing line end is added after the
    // original bytes, which stay an exact prefix.
    if (last.empty() || (last.back() != '\n' && last.back() != '\r')) part += '\n';

    const size_t firstNew = std::max(sortedCount_, appendedRecords_);
    std::vector<TPDFXRefEntry> entries;
    for (size_t i = 0; i < ObjectCount(); ++i) {
      TPDFIndObj& r = ObjectAt(i);
      if (r.Number <= 0) continue;
      const bool isNew = i >= firstNew;
      if (!isNew && !(r.Loaded && Changed(r.Body))) continue;
      // The linearization dictionary the load emptied: not an edit, and an update ends
      // the linearization anyway.
      if (!isNew) {
        auto* dict = As<TPDFDictionary>(r.Body);
        if (dict != nullptr && dict->Count() == 0 && VerbatimText(r).find("/Linearized") != ByteView::npos) continue;
      }
      TPDFXRefEntry e;
      e.Number = r.Number;
      e.Generation = std::max(r.Generation, 0);
      e.Offset = base + int64_t(part.size());
      e.InUse = true;
      entries.push_back(e);
      pending_.written.push_back(i);
      if (!encrypted || r.Number == encryptNumber) {
        part += r.IndirectText();
        continue;
      }
      r.GetBody();
      EncryptIndirectObject(r);
      struct TDecryptAgain {
        TPDFIndObj& r;
        ~TDecryptAgain() { r.GetBody(); }
      } again{r};
      part += r.IndirectText();
    }

    // The trailer: the document's keys, a new second file identifier (the first names
    // the document and keys its encryption), /Size above every number now used.
    int32_t highest = HighestNumber();
    if (auto* size = As<TPDFNumeric>(Trailer->Get("Size", false))) highest = std::max(highest, size->AsInteger() - 1);
    const int32_t xrefNumber = highest + 1;
    const int32_t newSize = stream ? xrefNumber + 1 : highest + 1;
    if (auto* id = As<TPDFArray>(Trailer->Get("ID", false)); id != nullptr && id->Count() == 2) {
      if (auto* first = As<TPDFString>(id->Item(0))) {
        id->ReplaceItem(1, Structure.NewString(MD5OfBytes(first->GetBytes() + NewFileId()), 1));
      }
    }
    Bytes keys;
    for (const TPDFPair& p : Trailer->Pairs) {
      if (IsSectionKey(p.Key->NameBytes)) continue;
      p.Key->ToText(keys);
      keys += ' ';
      p.Value->ToText(keys);
      keys += '\n';
    }
    Bytes common = "/Size " + IntToText(newSize) + "\n/Prev " + IntToText(previous) + "\n" + keys;

    const int64_t section = base + int64_t(part.size());
    if (!stream && section > kClassicOffsetMax)
      throw EPDFError("the file is too large for an update with a cross-reference table");
    if (!stream) {
      part += "xref\n";
      std::sort(entries.begin(), entries.end(),
                [](const TPDFXRefEntry& a, const TPDFXRefEntry& b) { return a.Number < b.Number; });
      size_t k = 0;
      for (const auto& [first, count] : Runs(entries)) {
        part += IntToText(first) + " " + IntToText(count) + "\n";
        for (int32_t j = 0; j < count; ++j, ++k)
          part += PadNumber(entries[k].Offset, 10) + " " + PadNumber(entries[k].Generation, 5) + " n \n";
      }
      // A section needs a subsection; with nothing changed it is the head of the free list.
      if (entries.empty()) part += "0 1\n0000000000 65535 f \n";
      part += "trailer\n<<\n" + common + ">>\n";
    } else {
      // The stream lists itself too; it is never encrypted.
      TPDFXRefEntry self;
      self.Number = xrefNumber;
      self.Offset = section;
      entries.push_back(self);
      std::sort(entries.begin(), entries.end(),
                [](const TPDFXRefEntry& a, const TPDFXRefEntry& b) { return a.Number < b.Number; });
      const int width = FieldWidth(section);
      Bytes data;
      for (const TPDFXRefEntry& e : entries) {
        AppendField(data, 1, 1);
        AppendField(data, e.Offset, width);
        AppendField(data, e.Generation, kStreamGenerationWidth);
      }
      Bytes index;
      for (const auto& [first, count] : Runs(entries)) index += IntToText(first) + " " + IntToText(count) + " ";
      index.pop_back();
      part += IntToText(xrefNumber) + " 0 obj\n<<\n/Type /XRef\n/W [1 " + IntToText(width) + " " +
              IntToText(kStreamGenerationWidth) + "]\n/Index [" + index + "]\n/Length " +
              IntToText(int64_t(data.size())) + "\n" + common + ">>\nstream\n" + data + "\nendstream\nendobj\n";
      pending_.xrefNumber = xrefNumber;
    }
    part += "startxref\n" + IntToText(section) + "\n%%EOF\n";
    pending_.section = section;
    pending_.stream = stream;

    bool sent = true;
    for (size_t at = 0; withFile && sent && at < file.size(); at += kFileBytesPiece)
      sent = sink(file.substr(at, kFileBytesPiece));
    if (!sent || !sink(appended_) || !sink(part)) {
      if (SaveError.empty()) SaveError = "the output could not be written";
      pending_ = {};
      return false;
    }
    FileSize = base + int64_t(part.size());
    Trailer->Put("Size", Structure.NewNumber(double(newSize)));
    return true;
  } catch (const std::bad_alloc&) {
    SaveError = "there is not enough memory to write the document";
  } catch (const std::exception& e) {
    SaveError = e.what();
  }
  pending_ = {};
  return false;
}

void TPDFDocument::CommitAppend() {
  for (size_t i : pending_.written) ClearModified(ObjectAt(i).Body);
  appended_ += pending_.part;
  appendedSection_ = pending_.section;
  appendedStream_ = pending_.stream;
  appendedRecords_ = ObjectCount();
  // The update's stream took a number: new objects are numbered above it.
  sizeFloor_ = std::max(sizeFloor_, pending_.xrefNumber);
  pending_ = {};
}

bool TPDFDocument::SaveIncrementalToFile(TextView fileName) {
  Bytes why;
  // Its chain would read as damaged: the reason is another.
  if (!File.Unchanged()) {
    SaveError = "'" + TextToUtf8(Text(fileName)) + "' cannot be saved: " + ChangedMeanwhile() + ". Nothing was written";
    return false;
  }
  if (!CanAppend(why)) {
    const Bytes shown = "'" + TextToUtf8(FileName.empty() ? Text(fileName) : FileName) + "'";
    SaveError = shown + " cannot be saved by appending an update: " + why +
                "; save it with a full rewrite instead. Nothing was written";
    return false;
  }
  // The file's bytes go first, from the held copy: shared blocks where the file system can.
  const bool ok = SaveThrough(
      fileName, [this](const std::function<bool(ByteView)>& sink) { return WriteUpdate(sink, false); }, &File);
  if (ok) {
    CommitAppend();
  } else {
    pending_ = {};
  }
  return ok;
}

}  // namespace pagelume
