// Batches: many files worked on by threads of one process, their output written in the
// order the files were given.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace pagelume::cli {

// What working on one file gave: its standard output and standard error text and its
// exit status.
struct FileOutcome {
  std::string out;
  std::string err;
  int status = 0;
};

// Runs work(i) for every i below `count`, `jobs` at a time, and hands each outcome to
// `emit` in the order of i as soon as it and all before it are done (on the calling
// thread). `work` must touch nothing shared: each call has its own engine instance.
void RunInOrder(size_t count, int jobs, const std::function<FileOutcome(size_t)>& work,
                const std::function<void(size_t, FileOutcome&)>& emit);

}  // namespace pagelume::cli
