#pragma once
// Files that must not outlive a run that a signal ends: working copies and temporary files made
// while a run is under way. While a guard lives, its file is removed if SIGINT, SIGTERM, SIGHUP
// or SIGQUIT ends the process (once the handlers are installed); a guard that goes away leaves
// its file alone, so a finished run decides for itself what it keeps.

#include <atomic>
#include <memory>
#include <string>

namespace brelix::platform {

class RemovedOnSignal {
 public:
  explicit RemovedOnSignal(const std::string& file);
  ~RemovedOnSignal() { Keep(); }
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

  //! The file is no longer removed by a signal.
  void Keep() noexcept;

 private:
  std::unique_ptr<char[]> path_;
  std::atomic<char*>* slot_ = nullptr;
};

//! Installs the handlers: each removes the guarded files, then ends the process by its signal as
//! it would have ended without the handler. Handlers a program set before are replaced; ones it
//! sets later (a progress display catching SIGINT, say) take precedence while they are set.
void RemoveGuardedFilesOnSignals();

}  // namespace brelix::platform
