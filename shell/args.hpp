#pragma once

#include <boost/json/kind.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "runtime/expected.hpp"

namespace lumenkiln::shell {

// The shell's own plain-text refusals of a page call. They reach the page as
// a rejection value that is a JSON string, not a {code, message} object.

// A call whose name no handler takes.
inline std::string command_not_found_text(std::string_view command) {
  std::string text = "command ";
  text += command;
  text += " not found";
  return text;
}

// A call whose argument `key` is missing or cannot be read; `reason` says
// which, e.g. "missing required key path".
inline std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

inline std::string missing_key_reason(std::string_view key) {
  std::string text = "missing required key ";
  text += key;
  return text;
}

inline std::string_view json_kind_name(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return "boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return "number";
    case boost::json::kind::string:
      return "string";
    case boost::json::kind::array:
      return "array";
    case boost::json::kind::object:
      return "object";
  }
  return "value";
}

// Reads the argument `key` of `command` with `parse`, which takes the JSON
// value and a reason to fill, and returns the decoded value or nothing. The
// error is the whole invalid-argument text.
template <class Parse>
auto read_arg(const boost::json::object& args, std::string_view key, std::string_view command, Parse parse)
    -> runtime::Expected<typename std::invoke_result_t<Parse&, const boost::json::value&, std::string&>::value_type,
                         std::string> {
  using Value = typename std::invoke_result_t<Parse&, const boost::json::value&, std::string&>::value_type;
  const boost::json::value* found = args.if_contains(key);
  if (found == nullptr) {
    return runtime::Unexpected(invalid_args_text(command, key, missing_key_reason(key)));
  }
  std::string reason;
  std::optional<Value> decoded = parse(*found, reason);
  if (!decoded) return runtime::Unexpected(invalid_args_text(command, key, reason));
  return std::move(*decoded);
}

// Reads the string argument `key` of `command`. A missing key, null or any
// other kind than a string is refused.
inline runtime::Expected<std::string, std::string> read_string_arg(const boost::json::object& args, std::string_view key,
                                                                   std::string_view command) {
  return read_arg(args, key, command, [](const boost::json::value& value, std::string& reason) {
    if (const auto* s = value.if_string()) return std::optional<std::string>(std::string(s->data(), s->size()));
    reason = "invalid type: ";
    reason += json_kind_name(value);
    reason += ", expected a string";
    return std::optional<std::string>();
  });
}

}  // namespace lumenkiln::shell
