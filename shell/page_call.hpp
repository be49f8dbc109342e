#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <string_view>

#include "runtime/expected.hpp"

namespace lumenkiln::shell {

// A page's call as it arrives on the "ipc" channel: {cmd, args}.
struct PageCall {
  std::string cmd;
  boost::json::object args;  // empty when the page sent none (or null)
};

// Reads the JSON text of a posted message. The error is the refusal text of
// a message that is not a call.
runtime::Expected<PageCall, std::string> read_page_call(std::string_view json);

// The one envelope a call is answered with: {"ok": reply} or {"err": value}.
std::string ok_envelope(const boost::json::value& reply);
std::string err_envelope(const boost::json::value& value);

}  // namespace lumenkiln::shell
