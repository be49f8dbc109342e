#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <memory>
#include <string>

#include "shell/window.hpp"

namespace lumenkiln::shell {

class AppHandle;

// One call of a page command. It is answered exactly once, by reply() or by
// reject(), from any thread; an answer after the first is ignored. An
// invocation dropped unanswered is rejected by the shell as not found.
class Invocation {
 public:
  virtual ~Invocation() = default;

  virtual const std::string& name() const = 0;
  virtual const boost::json::object& args() const = 0;
  virtual std::shared_ptr<Window> window() const = 0;
  virtual std::shared_ptr<AppHandle> app() const = 0;

  virtual void reply(boost::json::value value) = 0;
  virtual void reject(boost::json::value value) = 0;
};

// Decides a call: true when it was taken (and will be answered), false when
// the name is unknown, in which case the shell rejects it as not found.
using InvokeHandler = std::function<bool(std::shared_ptr<Invocation>)>;

}  // namespace lumenkiln::shell
