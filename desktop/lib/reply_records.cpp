/*
 * Turns command results into the JSON that the page receives, and reads the one enumeration that
 * the page sends. The reply's type selects the write_reply overload; the snapshot and start
 * replies share one preview serialiser, so a preview has the same shape in both. Failures travel
 * as text, through the error parameter when reading and through the Expected when writing.
 */
#include "desktop/lib/reply_records.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "preview-core/content/utf8.hpp"

namespace lumenkiln::desktop {

namespace {

// Writes the same two names that parse_scope_argument accepts, so a scope taken from a reply reads
// back as the same value.
std::string_view scope_json(preview::Scope scope) { return scope == preview::Scope::Lan ? "lan" : "local"; }

}  // namespace

boost::json::object serialize_preview_info(const preview::PreviewInfo& info) {
  boost::json::object out;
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

std::optional<preview::Scope> parse_scope_argument(const boost::json::value* scope, std::string& error) {
  // An exact, case-sensitive match: "LAN" and "local " both give nothing.
  const auto named = [](std::string_view name) -> std::optional<preview::Scope> {
    if (name == "local") return preview::Scope::Local;
    if (name == "lan") return preview::Scope::Lan;
    return std::nullopt;
  };
  constexpr std::string_view expected = ", expected `local` or `lan`";
  if (scope == nullptr) {
    error = "missing field `scope`";
    error += expected;
    return std::nullopt;
  }
  if (const auto* text = scope->if_string()) {
    // On success `error` is left untouched, so only an empty result says that it holds a message.
    if (auto s = named(*text)) return s;
    error = "unknown variant `" + std::string(*text) + "`";
    error += expected;
    return std::nullopt;
  }
  // The generic form of an enumeration value: {"local": null} or {"lan": null}.
  if (const auto* object = scope->if_object(); object != nullptr && object->size() == 1) {
    const auto& [key, value] = *object->begin();
    if (auto s = named(key); s && value.is_null()) return s;
    // Two failures end here. {"wan": null} keeps this unknown-variant text; {"lan": 1} has a known
    // name but a value other than null, so the next line replaces the text.
    error = "unknown variant `" + std::string(key) + "`";
    if (named(key)) error = "invalid value of variant `" + std::string(key) + "`";
    error += expected;
    return std::nullopt;
  }
  // Objects arrive here too, when they have no key or more than one: {"lan": null, "local": null}
  // gives "invalid type: object, expected `local` or `lan`". Strings have already returned above.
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

using Written = runtime::Expected<boost::json::value, std::string>;

Written write_reply(const PreviewSnapshot& reply) {
  boost::json::array previews;
  previews.reserve(reply.previews.size());
  for (const auto& info : reply.previews) previews.emplace_back(serialize_preview_info(info));
  boost::json::object out;
  out.emplace("previews", std::move(previews));
  out.emplace("version", reply.version);
  out.emplace("folderPickerAvailable", reply.folder_picker_available);
  return boost::json::value(std::move(out));
}

Written write_reply(const OkResponse& reply) {
  boost::json::object out;
  out.emplace("ok", reply.ok);
  return boost::json::value(std::move(out));
}

Written write_reply(const PickFolderResponse& reply) {
  boost::json::object out;
  if (!reply.path) {
    out.emplace("path", nullptr);
  } else if (preview::is_valid_utf8(*reply.path)) {
    out.emplace("path", *reply.path);
  } else {
    // JSON text has to be UTF-8, while a file path on this platform may hold other bytes. The path
    // is refused rather than repaired, since a repaired one could name a different folder.
    return runtime::Unexpected(std::string(INVALID_UTF8_PATH_TEXT));
  }
  return boost::json::value(std::move(out));
}

Written write_reply(const StartPreviewResponse& reply) {
  boost::json::object out;
  out.emplace("preview", serialize_preview_info(reply.preview));
  return boost::json::value(std::move(out));
}

Written write_reply(const UpdateStatus& reply) { return boost::json::value(serialize_update_status(reply)); }

}  // namespace lumenkiln::desktop
