// Load and save: loads a file as an editable document and writes it whole to another
// file (TPDFDocument::SaveToFile), printing the time of each step and the peak
// resident size. bench/save_bench.sh runs it next to qpdf and mutool. With --append it
// sets the title and saves by appending an update instead (bench/append_bench.sh).
//
//   save_bench IN OUT [--password PW] [--append]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/objects/MarlockPDFLibraryFileStream.h"
#include "engine/objects/MarlockPDFLibraryText.h"

using namespace pagelume;

// The resident memory of this process now: its own ("anon", what it allocated) and the
// file pages it has mapped (shared with the page cache, given back under pressure).
std::string ResidentParts() {
  std::ifstream status("/proc/self/status");
  std::string line, parts;
  while (std::getline(status, line)) {
    for (const char* key : {"RssAnon:", "RssFile:"}) {
      if (line.rfind(key, 0) != 0) continue;
      const double kib = std::strtod(line.c_str() + std::strlen(key), nullptr);
      char text[64];
      std::snprintf(text, sizeof text, "%s%s %.1f MiB", parts.empty() ? "" : ", ", key[3] == 'A' ? "anon" : "file",
                    kib / 1024.0);
      parts += text;
    }
  }
  return parts;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: save_bench IN OUT [--password PW] [--append]\n");
    return 2;
  }
  std::string password;
  bool append = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc) {
      password = argv[++i];
    } else if (std::strcmp(argv[i], "--append") == 0) {
      append = true;
    }
  }
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  TPDFDocument doc;
  {
    auto stream = OpenFileStream(Utf8ToText(argv[1]), kFileOpenRead | kFileShareDenyWrite);
    const int result = doc.LoadFromStream(*stream, Utf8ToText(password), Utf8ToText(argv[1]));
    if (result != 0) {
      std::fprintf(stderr, "load failed: %d\n", result);
      return 1;
    }
  }
  const auto t1 = Clock::now();
  if (append) doc.SetInfoField("Title", u"X");
  if (!(append ? doc.SaveIncrementalToFile(Utf8ToText(argv[2])) : doc.SaveToFile(Utf8ToText(argv[2])))) {
    std::fprintf(stderr, "save failed: %s\n", doc.SaveError.c_str());
    return 1;
  }
  const auto t2 = Clock::now();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("load %.3f s, save %.3f s, objects %zu, written %lld bytes, peak %.1f MiB, now %s\n",
              std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(),
              doc.ObjectCount(), static_cast<long long>(doc.FileSize), double(usage.ru_maxrss) / 1024.0,
              ResidentParts().c_str());
  return 0;
}
