/*
 * Converts preview data between its C++ types and the JSON and text used outside. Scopes and
 * errors become fixed strings, and a PreviewInfo becomes an object whose scope is written by
 * scope_json. parse_scope_argument goes the other way and accepts the same two scope names, so the
 * two must stay in step.
 */
#include "preview-core/lib/preview_info.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace lumenkiln::preview {

std::string_view scope_json(Scope scope) { return scope == Scope::Lan ? "lan" : "local"; }

std::string_view preview_error_code(PreviewError error) {
  // Without a default label, compilers can warn when a new enumerator lacks a case. The return
  // after the switch is reached only by a value outside the enumeration.
  switch (error) {
    case PreviewError::InvalidFolder:
      return "INVALID_FOLDER";
    case PreviewError::PreviewNotFound:
      return "PREVIEW_NOT_FOUND";
    case PreviewError::StartFailed:
      return "START_FAILED";
    case PreviewError::ServerStopped:
      return "SERVER_STOPPED";
    case PreviewError::ScopeConflict:
      return "SCOPE_CONFLICT";
  }
  return "START_FAILED";
}

std::string_view preview_error_message(PreviewError error) {
  switch (error) {
    case PreviewError::InvalidFolder:
      return "目录不存在或无法读取，请重新选择。";
    case PreviewError::PreviewNotFound:
      return "预览已经停止，请刷新列表。";
    case PreviewError::StartFailed:
      return "无法启动预览，请检查目录权限或重试。";
    case PreviewError::ServerStopped:
      return "预览服务已停止，请重启应用后重试。";
    case PreviewError::ScopeConflict:
      return "这个目录已在预览，请先停止后再更改访问范围。";
  }
  return "无法启动预览，请检查目录权限或重试。";
}

boost::json::object serialize_preview_info(const PreviewInfo& info) {
  boost::json::object out;
  // Room for the seven fields added below.
  out.reserve(7);
  out.emplace("id", info.id);
  out.emplace("name", info.name);
  out.emplace("path", info.path);
  out.emplace("port", info.port);
  boost::json::array urls;
  urls.reserve(info.urls.size());
  for (const auto& url : info.urls) urls.emplace_back(url);
  out.emplace("urls", std::move(urls));
  out.emplace("scope", scope_json(info.scope));
  out.emplace("startedAt", info.started_at);
  return out;
}

// A null pointer means that the field is absent, which differs from a JSON null. On failure the
// result is empty and `error` holds the message; on success `error` is left untouched.
std::optional<Scope> parse_scope_argument(const boost::json::value* scope, std::string& error) {
  const auto named = [](std::string_view name) -> std::optional<Scope> {
    if (name == "local") return Scope::Local;
    if (name == "lan") return Scope::Lan;
    return std::nullopt;
  };
  constexpr std::string_view expected = ", expected `local` or `lan`";
  if (scope == nullptr) {
    error = "missing field `scope`";
    error += expected;
    return std::nullopt;
  }
  if (const auto* text = scope->if_string()) {
    if (auto s = named(*text)) return s;
    error = "unknown variant `" + std::string(*text) + "`";
    error += expected;
    return std::nullopt;
  }
  // The generic form of an enumeration value: {"local": null} or {"lan": null}.
  if (const auto* object = scope->if_object(); object != nullptr && object->size() == 1) {
    const auto& [key, value] = *object->begin();
    // The name must be known and its value null. {"lan": 1} has a known name and is reported as an
    // invalid value, while {"x": null} is reported as an unknown variant.
    if (auto s = named(key); s && value.is_null()) return s;
    error = "unknown variant `" + std::string(key) + "`";
    if (named(key)) error = "invalid value of variant `" + std::string(key) + "`";
    error += expected;
    return std::nullopt;
  }
  // Strings have already returned, so the default branch is left with objects that do not have
  // exactly one member, and "object" stands.
  std::string_view kind = "object";
  switch (scope->kind()) {
    case boost::json::kind::null:
      kind = "null";
      break;
    case boost::json::kind::bool_:
      kind = "boolean";
      break;
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      kind = "number";
      break;
    case boost::json::kind::array:
      kind = "array";
      break;
    default:
      break;
  }
  error = "invalid type: ";
  error += kind;
  error += expected;
  return std::nullopt;
}

}  // namespace lumenkiln::preview
