// Turns the page's build folder into a C++ table of brotli-compressed files,
// with the content-security hash of the page's one script computed from the
// same bytes that are stored. Run at build time; the program reads nothing
// from disk at run time.
//
//   embed_page DIST_DIR OUTPUT_CPP

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct PageFile {
  std::string path;  // absolute, "/assets/index-….js"
  std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> brotli_compress(const std::vector<std::uint8_t>& in) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(in.size()) + 16);
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(), in.data(),
                             &out_size, out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

// "'sha256-" + base64 of the SHA-256 digest + "'".
std::string script_hash_source(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_page DIST_DIR OUTPUT_CPP\n";
    return 2;
  }
  try {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    const fs::path dist = argv[1];
    std::vector<PageFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
      if (!entry.is_regular_file()) continue;
      files.push_back({"/" + fs::relative(entry.path(), dist).generic_string(), read_file(entry.path())});
    }
    std::sort(files.begin(), files.end(), [](const PageFile& a, const PageFile& b) { return a.path < b.path; });

    const PageFile* script = nullptr;
    bool has_index = false;
    for (const auto& f : files) {
      has_index = has_index || f.path == "/index.html";
      if (f.path.starts_with("/assets/") && f.path.ends_with(".js")) {
        if (script) throw std::runtime_error("the page build has more than one script");
        script = &f;
      }
    }
    if (!has_index) throw std::runtime_error("the page build has no index.html");
    if (!script) throw std::runtime_error("the page build has no script");

    std::ostringstream out;
    out << "// Generated at build time from the page's build folder. Do not edit.\n"
        << "#include \"page-files/embedded_page_files.hpp\"\n\n"
        << "namespace lumenkiln::page {\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto packed = brotli_compress(files[i].bytes);
      out << "// " << files[i].path << ": " << files[i].bytes.size() << " bytes\n"
          << "constexpr std::uint8_t file_" << i << "[] = {";
      for (std::size_t k = 0; k < packed.size(); ++k) {
        if (k % 24 == 0) out << "\n  ";
        out << static_cast<unsigned>(packed[k]) << ',';
      }
      out << "\n};\n\n";
    }
    out << "constexpr shell::EmbeddedFile files[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      out << "  {" << cpp_string(files[i].path) << ", {file_" << i << ", sizeof file_" << i << "}},\n";
    }
    out << "};\n\n"
        << "constexpr shell::CspHash global_hashes[] = {\n"
        << "  {shell::CspHash::Kind::Script, " << cpp_string(script_hash_source(script->bytes)) << "},\n"
        << "};\n\n"
        << "// The document has no inline script or style of its own.\n"
        << "constexpr shell::PageCspHashes page_hashes[] = {\n"
        << "  {\"/index.html\", {}},\n"
        << "};\n\n"
        << "}  // namespace\n\n"
        << "const shell::EmbeddedPageFiles& embedded_page_files() {\n"
        << "  static const shell::EmbeddedPageFiles table(files, global_hashes, page_hashes);\n"
        << "  return table;\n"
        << "}\n\n"
        << "std::string_view embedded_script_hash() { return global_hashes[0].source; }\n\n"
        << "}  // namespace lumenkiln::page\n";

    const fs::path target = argv[2];
    const fs::path temp = target.string() + ".tmp";
    {
      std::ofstream f(temp, std::ios::binary | std::ios::trunc);
      f << out.str();
      if (!f) throw std::runtime_error("cannot write " + temp.string());
    }
    fs::rename(temp, target);
  } catch (const std::exception& e) {
    std::cerr << "embed_page: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
