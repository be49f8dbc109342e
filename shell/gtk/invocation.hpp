#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "shell/invocation.hpp"

namespace lumenkiln::shell::gtk {

class AppCore;
class ShellWindow;

// One page call on its way to the command handler. The first answer wins;
// it is carried to the main thread, which hands the envelope to the page.
class PageInvocation final : public Invocation {
 public:
  PageInvocation(std::shared_ptr<AppCore> app, std::uint64_t id, std::string name, boost::json::object args,
                 std::shared_ptr<ShellWindow> window);
  // Dropped unanswered: the page is told the command was not found.
  ~PageInvocation() override;

  const std::string& name() const override { return name_; }
  const boost::json::object& args() const override { return args_; }
  std::shared_ptr<Window> window() const override;
  std::shared_ptr<AppHandle> app() const override;

  void reply(boost::json::value value) override;
  void reject(boost::json::value value) override;

 private:
  void answer(std::string envelope);

  const std::shared_ptr<AppCore> app_;
  const std::uint64_t id_;
  const std::string name_;
  const boost::json::object args_;
  const std::shared_ptr<ShellWindow> window_;
  std::atomic<bool> answered_{false};
};

}  // namespace lumenkiln::shell::gtk
