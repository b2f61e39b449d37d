// Quick inspection in process, without the cost of starting a program: the median time
// of OpenInspection on the benchmark files, split into opening the reader (header,
// cross-reference data) and collecting the items; the opening is also timed with every
// entry read at once, as before entries were read on demand.
//
//   inspect_bench [files-folder] [runs]   (default bench/out/files, 15 runs)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/inspect/MarlockPDFLibrarySmartAccess.h"
#include "engine/inspect/MarlockPDFLibrarySmartInfo.h"
#include "engine/objects/MarlockPDFLibraryFileStream.h"
#include "engine/objects/MarlockPDFLibraryText.h"

using namespace pagelume;
using bench::Clock;
using bench::Median;
using bench::Ms;

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : "bench/out/files";
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  std::printf("%-22s %9s %10s %12s %10s %14s\n", "file", "entries", "open", "open, all", "collect",
              "OpenInspection");
  for (const char* variant : {"classic", "objstm", "linearized", "aes256", "rc4-128"}) {
    const bool encrypted = std::string(variant) == "aes256" || std::string(variant) == "rc4-128";
    const Text password = encrypted ? u"user" : u"";
    for (const char* pages : {"100", "2000", "20000"}) {
      const std::string label = std::string("p") + pages + "-" + variant + ".pdf";
      const std::string path = folder + "/" + label;
      Text name = Utf8ToText(path);
      if (!FileExists(name)) {
        std::fprintf(stderr, "inspect_bench: %s is missing; run bench/make_files.sh\n", path.c_str());
        return 2;
      }
      std::vector<double> open, openAll, collect, whole;
      int64_t entries = 0;
      for (int i = 0; i < runs; ++i) {
        TKavrelWideFileStream stream(name, kFileOpenRead | kFileShareDenyWrite);
        Clock::time_point t0 = Clock::now();
        TSmartPDFReader reader(stream);
        Clock::time_point t1 = Clock::now();
        TSmartPDFInfo info(reader, true, password);
        for (const char* key : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer"}) info.GetInfoText(key);
        Clock::time_point t2 = Clock::now();
        open.push_back(Ms(t1 - t0));
        collect.push_back(Ms(t2 - t1));
        entries = reader.TableLength();

        TKavrelWideFileStream again(name, kFileOpenRead | kFileShareDenyWrite);
        Clock::time_point t3 = Clock::now();
        TSmartPDFReader all(again, false);
        openAll.push_back(Ms(Clock::now() - t3));

        TMarlockPDFLibrary1711 engine;
        Clock::time_point t4 = Clock::now();
        int32_t handle = engine.OpenInspection(name, password);
        whole.push_back(Ms(Clock::now() - t4));
        engine.CloseInspection(handle);
      }
      std::printf("%-22s %9lld %7.3f ms %9.3f ms %7.3f ms %11.3f ms\n", label.c_str(), (long long)entries,
                  Median(open), Median(openAll), Median(collect), Median(whole));
    }
  }
  std::printf("median of %d runs each\n", runs);
}
