/*
 * Maps the preview failures to a fixed ASCII code and to a Chinese sentence, through two separate
 * switches that must grow together with the enum.
 */
#include "preview-core/registry/preview_info.hpp"

namespace lumenkiln::preview {

std::string_view preview_error_code(PreviewError error) {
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
  // Reached only by a value outside the enumerators, for example one cast from 9; it then reads as
  // a failed start.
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

}  // namespace lumenkiln::preview
