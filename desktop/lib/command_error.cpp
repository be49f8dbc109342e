/*
 * Turns a refusal into the code and message that the page receives, and writes that pair as JSON.
 * A refusal raised by a command is looked up in a switch, while a failure of the preview core
 * brings its own texts; both end as the same CommandError. That struct holds only views, so the
 * texts behind it must outlive it, as the literals here do.
 */
#include "desktop/lib/command_error.hpp"

namespace lumenkiln::desktop {

// Two failures may share a code: both update cases give UPDATE_BUSY and differ only in their
// message, so code alone does not tell them apart.
CommandError command_error(CommandFailure failure) {
  switch (failure) {
    case CommandFailure::Forbidden:
      return {"FORBIDDEN", "此页面不能管理本机预览。"};
    case CommandFailure::AppExiting:
      return {"SERVER_STOPPED", "应用正在退出，请稍后重新打开。"};
    case CommandFailure::StartUpdateBusy:
      return {"UPDATE_BUSY", "更新正在进行，请稍后再开启预览。"};
    case CommandFailure::PickUpdateBusy:
      return {"UPDATE_BUSY", "更新正在进行，请稍后再选择目录。"};
    case CommandFailure::PickerBusy:
      return {"PICKER_BUSY", "文件夹选择器已经打开。"};
    case CommandFailure::PickerFailed:
      return {"PICKER_FAILED", "无法打开文件夹选择器，请重试或输入目录路径。"};
    case CommandFailure::InvalidStartPath:
      return {"INVALID_FOLDER", "请输入本机目录的完整路径。"};
    case CommandFailure::PreviewGone:
      return {"PREVIEW_NOT_FOUND", "预览已经停止，请刷新列表。"};
    case CommandFailure::PreviewAddressGone:
      return {"PREVIEW_NOT_FOUND", "预览已停止或地址已变化，请刷新后重试。"};
    case CommandFailure::BrowserUnavailable:
      return {"BROWSER_UNAVAILABLE", "无法打开系统浏览器，请复制地址后手动打开。"};
    case CommandFailure::ClipboardUnavailable:
      return {"CLIPBOARD_UNAVAILABLE", "无法复制地址，请选中地址手动复制。"};
  }
  // Reached only by a value outside the enumerators, since the switch returns for each of them.
  return {"FORBIDDEN", "此页面不能管理本机预览。"};
}

CommandError command_error(preview::PreviewError error) {
  return {preview::preview_error_code(error), preview::preview_error_message(error)};
}

boost::json::object serialize_command_error(const CommandError& error) {
  boost::json::object out;
  out.emplace("code", error.code);
  out.emplace("message", error.message);
  return out;
}

}  // namespace lumenkiln::desktop
