/*
 * Drives and photographs the program's main window by running command-line X and image tools
 * through a shell pipe. Each window action first looks up the window id by title and then passes
 * it to xdotool or import, so the window must already be visible. A tool's failure shows in its
 * exit status and is turned into an exception, except when reading QR codes, where finding none is
 * an ordinary answer. The image readers work on a saved PNG and need no window.
 */
#include "window_capture.hpp"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>
#include <sstream>
#include <stdexcept>

namespace lumenkiln::app::page_testing {
namespace {

// `status` is what pclose returns, a wait status and not a plain exit code: a tool that exits with
// 1 gives 256 on Linux. Compare it with 0 only.
struct ToolResult {
  int status = -1;
  std::string out;
};

// Single quotes keep the shell from expanding anything in the argument. A quote inside closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs an X tool on the test's display (DISPLAY is the virtual one) and
// collects what it prints.
ToolResult run_tool(const std::vector<std::string>& argv) {
  std::string command;
  for (const auto& arg : argv) command += quoted(arg) + " ";
  // Error output is dropped, so `out` holds standard output alone and a failure is known by the
  // status.
  command += "2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + argv.front());
  ToolResult result;
  char buf[512];
  // Reads to the end of the output before pclose, which waits for the tool to finish. The byte
  // count is passed to append, so zero bytes in the output are kept.
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) result.out.append(buf, n);
  result.status = pclose(pipe);
  return result;
}

std::string program_window_id() {
  auto found = run_tool({"xdotool", "search", "--onlyvisible", "--name", "^Lumenkiln$"});
  std::istringstream ids(found.out);
  std::string id;
  // When several windows match, the first id printed is taken.
  if (!(ids >> id)) throw std::runtime_error("the main window is not on the display");
  return id;
}

}  // namespace

std::filesystem::path artifact_path(std::string_view name) {
  const std::filesystem::path dir = LUMENKILN_ARTIFACT_DIR;
  std::filesystem::create_directories(dir);
  return dir / name;
}

void resize_program_window(int width, int height) {
  auto resized = run_tool({"xdotool", "windowsize", program_window_id(), std::to_string(width), std::to_string(height)});
  if (resized.status != 0) throw std::runtime_error("xdotool could not resize the main window");
}

void click_in_window(int x, int y) {
  const std::string id = program_window_id();
  auto clicked = run_tool({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"});
  if (clicked.status != 0) throw std::runtime_error("xdotool could not click the main window");
}

void drag_in_window(int x1, int y1, int x2, int y2) {
  const std::string id = program_window_id();
  // One xdotool call runs the whole chain. The pauses of 0.1 seconds keep press, move and release
  // apart, giving the window time to handle each.
  auto dragged = run_tool({"xdotool", "mousemove", "--window", id, std::to_string(x1), std::to_string(y1), "mousedown", "1",
                           "sleep", "0.1", "mousemove", "--window", id, std::to_string(x2), std::to_string(y2), "sleep",
                           "0.1", "mouseup", "1"});
  if (dragged.status != 0) throw std::runtime_error("xdotool could not drag in the main window");
}

// Keys go out in the order given, with a delay of 50 milliseconds, and to whatever has the
// keyboard focus, as no window is named.
void press_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> argv = {"xdotool", "key", "--delay", "50"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  if (run_tool(argv).status != 0) throw std::runtime_error("xdotool could not press the keys");
}

void save_window_screenshot(const std::filesystem::path& png) {
  auto saved = run_tool({"import", "-window", program_window_id(), png.string()});
  if (saved.status != 0 || !std::filesystem::exists(png)) throw std::runtime_error("import could not save " + png.string());
}

std::string pixel_colour(const std::filesystem::path& png, int x, int y) {
  auto read = run_tool({"convert", png.string(), "-format",
                        "%[hex:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"});
  if (read.status != 0) throw std::runtime_error("convert could not read " + png.string());
  // Keeps the red, green and blue digits and drops an alpha pair if there is one: 252525FF gives
  // 252525.
  std::string hex = read.out.substr(0, 6);
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

std::vector<std::string> read_qr_codes(const std::filesystem::path& png) {
  // zbarimg ends with 4 when it finds no code; each code is one line.
  auto read = run_tool({"zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", png.string()});
  std::vector<std::string> codes;
  std::istringstream lines(read.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) codes.push_back(line);
  }
  return codes;
}

}  // namespace lumenkiln::app::page_testing

namespace lumenkiln::app::page_testing {

bool screenshot_shows_qr_code(const std::filesystem::path& png, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    save_window_screenshot(png);
    // The whole list must equal one entry, so a second code in the picture, even with the same
    // text, counts as no match. On success `png` holds the matching screenshot.
    if (read_qr_codes(png) == std::vector<std::string>{text}) return true;
    // Tested after an attempt, so at least one screenshot is taken and the last one may finish
    // later than five seconds.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace lumenkiln::app::page_testing
