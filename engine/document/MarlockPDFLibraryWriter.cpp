// The document writer: the whole document as a new file with one classic
// cross-reference table, objects in table order, object streams dropped, an encrypted
// document's objects encrypted again on the way out.
//
// Output goes through one bounded buffer; large stream data go from the bytes they are
// held in straight to the sink. The table itself is kept per written object, not per
// object number, so a sparse numbering costs output lines but no memory.
#include <algorithm>
#include <new>
#include <unordered_set>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/document/MarlockPDFLibraryPageTree.h"
#include "engine/objects/MarlockPDFLibraryFileStream.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

namespace {

// Size of the output buffer; it is handed to the sink whenever it is full.
constexpr size_t kWriteBufferSize = size_t(1) << 20;
// Stream data at least this long bypass the buffer.
constexpr size_t kDirectWriteMin = size_t(64) << 10;
// The table's offset field has ten digits.
constexpr int64_t kXRefOffsetMax = 9999999999;
// Generation of the head of the free list.
constexpr int32_t kFreeHeadGeneration = 65535;

// Raised inside the writer when the sink refuses bytes; WriteDocument turns it into false.
class EWriteFailed : public EPDFError {
 public:
  EWriteFailed() : EPDFError("The output could not be written") {}
};

class TOutput {
 public:
  explicit TOutput(const std::function<bool(ByteView)>& sink) : sink_(sink) { buffer_.reserve(kWriteBufferSize); }

  int64_t Position() const { return sent_ + int64_t(buffer_.size()); }
  // The buffer itself, for serialisers that append to a byte string; call Settle after.
  Bytes& Buffer() { return buffer_; }
  void Settle() {
    if (buffer_.size() >= kWriteBufferSize) Flush();
  }
  void Put(ByteView bytes) {
    // Data sent straight to the sink goes after what is buffered before it.
    if (bytes.size() >= kDirectWriteMin || buffer_.size() + bytes.size() > kWriteBufferSize) Flush();
    if (bytes.size() >= kDirectWriteMin) {
      Send(bytes);
    } else {
      buffer_.append(bytes);
    }
  }
  void Flush() {
    if (buffer_.empty()) return;
    Send(buffer_);
    buffer_.clear();
  }

 private:
  void Send(ByteView bytes) {
    if (!sink_(bytes)) throw EWriteFailed();
    sent_ += int64_t(bytes.size());
  }

  const std::function<bool(ByteView)>& sink_;
  Bytes buffer_;
  int64_t sent_ = 0;
};

// Appends the decimal digits of `value` padded with '0' to `width` (more digits when
// it has more).
void AppendPadded(Bytes& out, int64_t value, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[--n];
}

void AppendEntry(Bytes& out, int64_t offset, int64_t generation, char kind) {
  AppendPadded(out, offset, 10);
  out += ' ';
  AppendPadded(out, generation, 5);
  out += ' ';
  out += kind;
  out += " \n";
}

// The object numbers that written objects refer to ("N G R" in their text, stream data
// aside), so that an object stream something refers to is written too. Text inside a
// string that looks like a reference only keeps such a stream as well.
class TReferenced {
 public:
  explicit TReferenced(int32_t highest) : seen_(size_t(std::max(highest, 0)) + 1, false) {}
  void Note(ByteView t) {
    for (size_t r = t.find('R'); r != ByteView::npos; r = t.find('R', r + 1)) {
      if (r + 1 < t.size() && !IsWhite(t[r + 1]) && !IsDelimiter(t[r + 1])) continue;
      size_t i = r;
      auto white = [&] {
        const size_t at = i;
        while (i > 0 && IsWhite(t[i - 1])) --i;
        return i < at;
      };
      auto digits = [&] {
        const size_t end = i;
        while (i > 0 && end - i < 10 && IsDigit(t[i - 1])) --i;
        return t.substr(i, end - i);
      };
      if (!white() || digits().empty() || !white()) continue;
      const ByteView number = digits();
      if (number.empty() || (i > 0 && !IsWhite(t[i - 1]) && !IsDelimiter(t[i - 1]))) continue;
      const int64_t n = ToInt64(number, -1);
      if (n >= 0 && uint64_t(n) < seen_.size()) seen_[size_t(n)] = true;
    }
  }
  bool Has(int32_t number) const { return number >= 0 && size_t(number) < seen_.size() && seen_[size_t(number)]; }

 private:
  std::vector<bool> seen_;
};

// "N G obj\n", the body, a line feed unless the body ends in one, "endobj\n": the
// record's IndirectText, with stream data passed on without a copy.
void WriteRecord(TOutput& out, TPDFIndObj& record, TReferenced& referenced) {
  Bytes& b = out.Buffer();
  b += IntToText(record.Number);
  b += ' ';
  b += IntToText(record.Generation);
  b += " obj\n";
  const size_t bodyAt = b.size();
  if (auto* stream = As<TPDFStream>(record.Body)) {
    stream->StreamDict->ToText(b);
    referenced.Note(ByteView(b).substr(bodyAt));
    b += "stream\n";
    out.Put(stream->Raw());
    out.Put("\nendstream\nendobj\n");
  } else {
    if (record.Body != nullptr) {
      record.Body->ToText(b);
    } else {
      b += "null";
    }
    referenced.Note(ByteView(b).substr(bodyAt));
    if (b.back() != '\n') b += '\n';
    b += "endobj\n";
  }
  out.Settle();
}

// "N G obj\n", the object's own text from the file, "\nendobj\n".
void WriteVerbatim(TOutput& out, const TPDFIndObj& record, ByteView text, TReferenced& referenced) {
  referenced.Note(text);
  Bytes& b = out.Buffer();
  b += IntToText(record.Number);
  b += ' ';
  b += IntToText(record.Generation);
  b += " obj\n";
  out.Put(text);
  out.Put("\nendobj\n");
  out.Settle();
}

// The original's cross-reference and object streams: the table written replaces them,
// and the members of object streams are written as plain objects.
bool IsStructureStream(const TPDFObject* body) {
  const auto* stream = As<TPDFStream>(body);
  if (stream == nullptr) return false;
  const Bytes type = stream->StreamDict->TypeName();
  return type == "XRef" || type == "ObjStm";
}

bool IsCrossReferenceStream(const TPDFObject* body) {
  const auto* stream = As<TPDFStream>(body);
  return stream != nullptr && stream->StreamDict->TypeName() == "XRef";
}

// Drops the record's body when asked and notes its index in `dropped`.
struct TDropAfterWrite {
  TPDFDocument& doc;
  TPDFIndObj& r;
  bool drop;
  std::vector<size_t>& dropped;
  size_t index;
  ~TDropAfterWrite() {
    if (drop && doc.UnloadBody(r)) dropped.push_back(index);
  }
};

}  // namespace

bool TPDFDocument::WriteDocument(TKavrelWideFileStream& stream) {
  const std::function<bool(ByteView)> sink = [&stream](ByteView bytes) {
    return stream.Write(bytes.data(), bytes.size()) == int64_t(bytes.size());
  };
  const bool ok = WriteDocument(sink);
  const int64_t size = stream.Size();
  if (size >= 0) FileSize = size;
  return ok;
}

bool TPDFDocument::WriteDocument(const std::function<bool(ByteView)>& sink) {
  const int32_t page = PageTree ? PageTree->SelectedPageNumber() : 0;
  XRefEntries.clear();
  SaveError.clear();
  TOutput out(sink);
  bool ok = false;
  // Records dropped after writing; a failed write loads them again, so that the document
  // is left as the write found it and fully readable (decrypted) when it failed.
  std::vector<size_t> dropped;
  try {
    // Numbers above the limit never come from a file; refuse them before writing a
    // table with a line per number.
    const int32_t highest = HighestNumber();
    if (highest < 0 || highest > kObjectNumberMax)
      throw EPDFError("The document has an object number too large to be written");

    out.Put("%PDF-");
    out.Put(Version);
    out.Put("\n%\xE2\xE3\xCF\xD3\n");

    std::unordered_set<int32_t> objectStreams;
    for (size_t i = 0; i < ObjectCount(); ++i) {
      const TPDFIndObj& r = ObjectAt(i);
      if (r.InObjectStream && r.StreamNumber > 0) objectStreams.insert(r.StreamNumber);
    }
    const bool encrypted = EncryptionState() == kEncrypted;

    // One in-use entry per written record; a number written twice names its last copy.
    std::vector<TPDFXRefEntry> used;
    used.reserve(ObjectCount());
    // The record's entry, at the offset its text starts.
    auto noteEntry = [&](const TPDFIndObj& r) {
      TPDFXRefEntry e;
      e.Number = r.Number;
      e.Generation = std::max(r.Generation, 0);
      e.Offset = out.Position();
      e.InUse = true;
      if (e.Offset > kXRefOffsetMax) throw EPDFError("The document is too large for a cross-reference table");
      used.push_back(e);
    };
    TReferenced referenced(highest);
    // Object streams, left out unless a written object refers to one (a structure
    // element's /Obj, say): written after the others, once every reference is known.
    std::vector<size_t> heldBack;
    auto writeOne = [&](size_t i, bool structure) {
      TPDFIndObj& r = ObjectAt(i);
      // A record loaded only to be written is dropped again once written: the saved
      // document then holds what it held before, not a parsed copy of the whole file
      // (and of every decrypted stream), and the arena's freed memory serves the next
      // record. Loading it again later reads the same bytes.
      const bool wasLoaded = r.Loaded;
      // An object nobody has read is copied from the file as it stands, without being
      // built: nothing in it can have changed, its strings are encrypted (if at all)
      // under the key of its own number, and a large one costs no memory.
      if (!wasLoaded && !r.InObjectStream) {
        const ByteView text = VerbatimText(r);
        if (!text.empty()) {
          noteEntry(r);
          WriteVerbatim(out, r, text, referenced);
          return;
        }
      }
      if (wasLoaded)
        r.GetBody();
      else
        r.LoadBody();
      if (!structure && IsStructureStream(r.Body)) {
        if (!IsCrossReferenceStream(r.Body)) heldBack.push_back(i);
        if (!wasLoaded) UnloadBody(r);
        return;
      }
      noteEntry(r);
      if (!encrypted) {
        TDropAfterWrite drop{*this, r, !wasLoaded, dropped, i};
        WriteRecord(out, r, referenced);
        return;
      }
      // Loaded only to be written: unless it comes out of an object stream, its strings
      // and stream data are still encrypted as read, under the key of this number and
      // generation, which the output uses too. They go out as read; decrypting and
      // encrypting every stream again would cost two passes over the file's data to
      // give the same bytes (RC4) or the same bytes under a new IV (AES).
      if (wasLoaded || r.Decrypted) EncryptIndirectObject(r);
      // Decrypted again (or dropped) also when writing fails, so the document stays usable.
      struct TDecryptAgain {
        TPDFDocument& doc;
        TPDFIndObj& r;
        bool drop;
        std::vector<size_t>& dropped;
        size_t index;
        ~TDecryptAgain() {
          if (drop && doc.UnloadBody(r))
            dropped.push_back(index);
          else
            r.GetBody();
        }
      } again{*this, r, !wasLoaded, dropped, i};
      WriteRecord(out, r, referenced);
    };
    for (size_t i = 0; i < ObjectCount(); ++i) {
      const TPDFIndObj& r = ObjectAt(i);
      // Number 0 heads the free list and cannot name an object.
      if (r.Number <= 0) continue;
      // Their members are written as plain objects.
      if (objectStreams.count(r.Number) != 0) {
        heldBack.push_back(i);
        continue;
      }
      writeOne(i, false);
    }
    // A referenced object stream stays (test ReadingFaults.ReferencedObjectStreamIsKept).
    for (const size_t i : heldBack)
      if (referenced.Has(ObjectAt(i).Number)) writeOne(i, true);

    std::stable_sort(used.begin(), used.end(),
                     [](const TPDFXRefEntry& a, const TPDFXRefEntry& b) { return a.Number < b.Number; });
    // Last copy of each number: after the stable sort it is the last of its run.
    size_t kept = 0;
    for (size_t i = 0; i < used.size(); ++i) {
      if (i + 1 < used.size() && used[i + 1].Number == used[i].Number) continue;
      used[kept++] = used[i];
    }
    used.resize(kept);

    const int64_t startxref = out.Position();
    if (startxref > kXRefOffsetMax) throw EPDFError("The document is too large for a cross-reference table");
    const int64_t count = int64_t(highest) + 1;
    out.Put("xref\n0 ");
    out.Put(IntToText(count));
    out.Put("\n");
    // Numbers without an in-use entry form the free list: 0 first, each naming the
    // next free number, the last naming 0.
    size_t u = 0;         // next in-use entry
    int64_t scan = 1;     // where the search for the next free number goes on
    size_t scanUse = 0;   // first in-use entry at or after `scan`
    auto nextFree = [&](int64_t after) -> int64_t {
      if (scan <= after) scan = after + 1;
      while (scanUse < used.size() && used[scanUse].Number < scan) ++scanUse;
      while (scan <= highest && scanUse < used.size() && used[scanUse].Number == scan) {
        ++scan;
        ++scanUse;
      }
      return scan <= highest ? scan : 0;
    };
    for (int64_t n = 0; n < count; ++n) {
      Bytes& b = out.Buffer();
      if (u < used.size() && used[u].Number == n) {
        AppendEntry(b, used[u].Offset, used[u].Generation, 'n');
        ++u;
      } else {
        AppendEntry(b, nextFree(n), n == 0 ? kFreeHeadGeneration : 0, 'f');
      }
      out.Settle();
    }

    Trailer->Remove("XRefStm");
    Trailer->Remove("Prev");
    // The table just written covers every number up to the highest.
    Trailer->Put("Size", Structure.NewNumber(double(count)));
    out.Put("trailer\n");
    Trailer->ToText(out.Buffer());
    if (out.Buffer().back() != '\n') out.Buffer() += '\n';
    out.Put("startxref\n");
    out.Put(IntToText(startxref));
    out.Put("\n%%EOF\n");
    out.Flush();
    XRefEntries = std::move(used);
    ok = true;
  } catch (const EWriteFailed&) {
    ok = false;
    if (SaveError.empty()) SaveError = "the output could not be written";
  } catch (const std::bad_alloc&) {
    ok = false;
    SaveError = "there is not enough memory to write the document";
  } catch (const std::exception& e) {
    ok = false;
    SaveError = e.what();
  }
  if (!ok) {
    try {
      for (size_t i : dropped) ObjectAt(i).GetBody();
    } catch (const std::exception&) {
    }
  }
  FileSize = out.Position();
  try {
    if (page > 0 && PageTree) PageTree->SelectPage(page);
  } catch (const std::exception&) {
    ok = false;
  }
  return ok;
}

ByteView TPDFDocument::VerbatimText(const TPDFIndObj& record) const {
  const ByteView text = source_.substr(0, size_t(ObjectBound(record.Offset)));
  size_t body = 0;
  if (!HeaderAt(text, record.Offset, record.Number, record.Generation, body)) return {};
  const size_t end = SkimObject(text, body);
  if (end == ByteView::npos) return {};
  // Only an object that "endobj" ends: a stream's data (and its length to mend), or
  // anything the skim could have read otherwise than the parser, go the long way.
  size_t after = end;
  while (after < text.size() && IsWhite(text[after])) ++after;
  if (text.compare(after, 6, "endobj") != 0) return {};
  while (body < end && IsWhite(text[body])) ++body;
  return text.substr(body, end - body);
}

}  // namespace pagelume
