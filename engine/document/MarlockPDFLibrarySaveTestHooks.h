// Test-only access to the save: included by the save and by tests, never by a program.
#pragma once

#include <functional>

namespace pagelume {

// Saves as where the file system has no unnamed temporary files, and calls after each
// piece written to the temporary file and over the file in place (to stop a save part
// way).
struct TSaveTestHooks {
  bool NamedTempFiles = false;
  std::function<void()> AfterWrite;
  std::function<void()> AfterCopy;
};
TSaveTestHooks& SaveTestHooks();

}  // namespace pagelume
