#include "cli/CliBatch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pagelume::cli {

namespace {

// Files finished ahead of the one the output waits for, per job: enough to keep every
// thread busy behind a slow file, few enough that the waiting outcomes stay small.
constexpr size_t kLeadPerJob = 64;

}  // namespace

void RunInOrder(size_t count, int jobs, const std::function<FileOutcome(size_t)>& work,
                const std::function<void(size_t, FileOutcome&)>& emit) {
  if (jobs <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) {
      FileOutcome outcome = work(i);
      emit(i, outcome);
    }
    return;
  }
  const size_t lead = kLeadPerJob * size_t(jobs);
  // Outcome i waits in slot i % lead: a file is taken only when the one `lead` before it
  // has been written, so a slot is always free when its file is done.
  std::vector<std::optional<FileOutcome>> done(std::min(lead, count));
  std::mutex mutex;
  std::condition_variable finished, emitted;
  size_t next = 0, written = 0;

  auto worker = [&] {
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(mutex);
        emitted.wait(lock, [&] { return next >= count || next < written + lead; });
        if (next >= count) return;
        i = next++;
      }
      FileOutcome outcome = work(i);
      {
        std::lock_guard lock(mutex);
        done[i % done.size()] = std::move(outcome);
      }
      finished.notify_one();
    }
  };
  std::vector<std::thread> threads;
  const size_t threadCount = std::min(size_t(jobs), count);
  for (size_t t = 0; t < threadCount; ++t) threads.emplace_back(worker);
  while (written < count) {
    FileOutcome outcome;
    {
      std::unique_lock lock(mutex);
      std::optional<FileOutcome>& slot = done[written % done.size()];
      finished.wait(lock, [&] { return slot.has_value(); });
      outcome = std::move(*slot);
      slot.reset();
    }
    emit(written, outcome);
    {
      std::lock_guard lock(mutex);
      ++written;
    }
    emitted.notify_all();
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace pagelume::cli
