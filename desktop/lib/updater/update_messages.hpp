#pragma once

#include <string_view>

namespace lumenkiln::desktop {

// The sentences that update_check and update_install write into the status
// record. The page shows them unchanged; the updater's own error texts never
// reach it.

// The updater could not be built from the compiled-in settings.
inline constexpr std::string_view CONFIG_FAILED = "无法读取更新配置，请重新安装正式版本。";
// The check failed: transport, time-out, status, manifest, version or no
// entry for this platform.
inline constexpr std::string_view CHECK_FAILED = "暂时无法连接更新服务，请检查网络后重试。";
// The newer release's download address is not a trusted update address.
inline constexpr std::string_view UNTRUSTED_DOWNLOAD = "更新下载地址不符合安全要求，请稍后重试。";

// A folder dialog is open or a preview is starting (update_gate is held).
inline constexpr std::string_view FOLDER_OPERATION_RUNNING = "目录操作正在进行，请完成后重试更新。";
// The application is shutting down.
inline constexpr std::string_view APP_EXITING = "应用正在退出，请重新打开后再更新。";
// A preview runs, before or after the download.
inline constexpr std::string_view PREVIEWS_RUNNING = "请先停止所有预览，再重试更新。";
// No check has found an update to install.
inline constexpr std::string_view NO_PENDING_UPDATE = "请先检查更新，再安装可用的新版本。";
// The whole file has arrived and its signature is being checked.
inline constexpr std::string_view VERIFYING_DOWNLOAD = "正在验证更新文件…";
// The download, its status, time-out, redirects, signature or signed
// version failed.
inline constexpr std::string_view DOWNLOAD_FAILED = "下载或签名验证失败，更新尚未安装，请重试。";
// The executable cannot be replaced: its path no longer names the running
// program (it was replaced or moved since start-up), or its folder cannot be
// written. Found before anything is stopped, so the previews still run.
inline constexpr std::string_view INSTALL_NOT_POSSIBLE = "无法替换当前的程序文件，更新尚未安装，预览服务未受影响。";
// The file is verified and the installer step is running.
inline constexpr std::string_view INSTALLING = "更新已验证，正在安装…";
// The installer step failed after every preview had been stopped.
inline constexpr std::string_view INSTALL_FAILED = "安装失败。预览服务已停止，请重启应用后重试更新。";

}  // namespace lumenkiln::desktop
