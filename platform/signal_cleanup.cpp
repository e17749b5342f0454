#include "platform/signal_cleanup.h"

#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>

namespace brelix::platform {

namespace {

// The guarded paths; a signal handler only reads the slots and unlinks, which is safe there.
// More files than slots at once simply go unguarded.
constexpr std::size_t kSlots = 64;
std::array<std::atomic<char*>, kSlots> g_slots{};
static_assert(std::atomic<char*>::is_always_lock_free);

extern "C" void RemoveAndDie(int signal_number) {
  for (std::atomic<char*>& slot : g_slots)
    if (const char* path = slot.load()) ::unlink(path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

RemovedOnSignal::RemovedOnSignal(const std::string& file) : path_(new char[file.size() + 1]) {
  std::memcpy(path_.get(), file.c_str(), file.size() + 1);
  for (std::atomic<char*>& slot : g_slots) {
    char* expected = nullptr;
    if (slot.compare_exchange_strong(expected, path_.get())) {
      slot_ = &slot;
      return;
    }
  }
}

void RemovedOnSignal::Keep() noexcept {
  if (slot_) slot_->store(nullptr);
  slot_ = nullptr;
}

void RemoveGuardedFilesOnSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveAndDie;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal_number, &action, nullptr);
}

}  // namespace brelix::platform
