#pragma once

#include <atomic>
#include <cstdint>

namespace lumenkiln::desktop {

// Whether the program runs normally, shuts down or hands over to an update
// installer: one atomic byte, no lock. Every way out of Running is a
// compare-and-swap, so of two racing requests exactly one wins and the loser
// does nothing further. ExitApproved is final.
class AppLifecycle {
 public:
  enum class State : std::uint8_t {
    Running = 0,           // normal operation
    Exiting = 1,           // the orderly shutdown has begun; commands are refused
    InstallingUpdate = 2,  // an update install stops the previews and runs the installer
    ExitApproved = 3,      // the previews are down; the only state that lets an exit through
  };

  AppLifecycle() = default;
  AppLifecycle(const AppLifecycle&) = delete;
  AppLifecycle& operator=(const AppLifecycle&) = delete;

  State load() const { return static_cast<State>(value_.load()); }

  // Exiting or ExitApproved: the states in which commands are refused.
  bool is_exiting() const {
    const State s = load();
    return s == State::Exiting || s == State::ExitApproved;
  }

  // Running -> Exiting, for a close or exit request. True for the one caller
  // that made the change and must start the shutdown.
  bool try_begin_exit() { return exchange(State::Running, State::Exiting); }

  // Running -> InstallingUpdate, for an update install that passed its checks.
  bool try_begin_install() { return exchange(State::Running, State::InstallingUpdate); }

  // InstallingUpdate -> Running, when the installer failed. Only the install
  // that entered InstallingUpdate calls it.
  bool try_end_failed_install() { return exchange(State::InstallingUpdate, State::Running); }

  // A plain store, made by the only party that can write the byte at that
  // moment: the shutdown task after stopping every preview (from Exiting),
  // or the install after its installer returned success (from
  // InstallingUpdate).
  void approve_exit() { value_.store(static_cast<std::uint8_t>(State::ExitApproved)); }

 private:
  bool exchange(State from, State to) {
    auto expected = static_cast<std::uint8_t>(from);
    return value_.compare_exchange_strong(expected, static_cast<std::uint8_t>(to));
  }

  std::atomic<std::uint8_t> value_{static_cast<std::uint8_t>(State::Running)};
};

}  // namespace lumenkiln::desktop
