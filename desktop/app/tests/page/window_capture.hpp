#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenkiln::app::page_testing {

// The program's main window on the virtual display, seen from outside the
// program with the X tools a user's desktop would use.

// A PNG file named `name` in the build tree's artefact folder, which is
// never committed.
std::filesystem::path artifact_path(std::string_view name);

// Resizes the main window (the window title "Lumenkiln") to
// width × height as a window manager would.
void resize_program_window(int width, int height);

// Saves what the main window shows as a PNG file.
void save_window_screenshot(const std::filesystem::path& png);

// The texts of the QR codes that can be read in the image.
std::vector<std::string> read_qr_codes(const std::filesystem::path& png);

}  // namespace lumenkiln::app::page_testing
