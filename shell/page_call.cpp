/*
 * Parses the text of a posted message into a PageCall and serializes answers into envelopes; the
 * functions share no state.
 */
#include "shell/page_call.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace lumenkiln::shell {
namespace {
constexpr std::string_view not_a_call = "invalid command message: expected {cmd, args}";
}

runtime::Expected<PageCall, std::string> read_page_call(std::string_view json) {
  boost::system::error_code ec;
  // With ec passed, malformed JSON is reported there instead of thrown, so it ends in the same
  // refusal as valid JSON that is no object, such as 42.
  boost::json::value message = boost::json::parse(json, ec);
  if (ec || !message.is_object()) return runtime::Unexpected(std::string(not_a_call));
  const auto& object = message.get_object();
  const auto* cmd = object.if_contains("cmd");
  if (cmd == nullptr || !cmd->is_string()) return runtime::Unexpected(std::string(not_a_call));
  PageCall call;
  call.cmd = std::string(cmd->get_string());
  if (const auto* args = object.if_contains("args"); args != nullptr && !args->is_null()) {
    // Args of another type, such as [1], refuse the whole message.
    if (!args->is_object()) return runtime::Unexpected(std::string(not_a_call));
    call.args = args->get_object();
  }
  return call;
}

std::string ok_envelope(const boost::json::value& reply) {
  boost::json::object envelope;
  // A null reply still writes the key: {"ok":null}.
  envelope["ok"] = reply;
  return boost::json::serialize(envelope);
}

std::string err_envelope(const boost::json::value& value) {
  boost::json::object envelope;
  envelope["err"] = value;
  return boost::json::serialize(envelope);
}

}  // namespace lumenkiln::shell
