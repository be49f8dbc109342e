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

// A real pointer click at (x, y) of the main window, and real key presses
// (xdotool key names) to it, through the X server's test extension.
void click_in_window(int x, int y);
// A press of the main button at (x1, y1), a move and the release at (x2, y2).
void drag_in_window(int x1, int y1, int x2, int y2);
void press_keys(const std::vector<std::string>& keys);

// Saves what the main window shows as a PNG file.
void save_window_screenshot(const std::filesystem::path& png);

// The colour of the pixel at (x, y) of the image, as six lower-case hex
// digits ("252525").
std::string pixel_colour(const std::filesystem::path& png, int x, int y);

// The texts of the QR codes that can be read in the image.
std::vector<std::string> read_qr_codes(const std::filesystem::path& png);

// Saves screenshots of the main window to `png` until exactly one QR code
// reading `text` can be read in one (the engine paints a little after the
// page has changed); false when none has after a few seconds.
bool screenshot_shows_qr_code(const std::filesystem::path& png, const std::string& text);

}  // namespace lumenkiln::app::page_testing
