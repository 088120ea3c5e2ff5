/*
 * Whole-file helpers for tests, built on iostreams and std::filesystem, each throwing
 * std::runtime_error or a filesystem error on failure. sha256_hex computes the digest through
 * OpenSSL's one-shot EVP_Digest.
 */
#include "testkit/files.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "text/hex.h"

namespace testkit {

namespace fs = std::filesystem;

void write_file(const fs::path& file, std::string_view content) {
  // A bare name such as "a.txt" has no parent, and create_directories would fail on the resulting
  // empty path.
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  // Checked after close() because buffered bytes reach the file only at flush, so a full disk or a
  // file size limit shows up there; a failed open also leaves the stream failed and lands here.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void write_file(const fs::path& file, std::span<const std::uint8_t> content) {
  write_file(file, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

void write_executable(const fs::path& file, std::string_view content) {
  write_file(file, content);
  // Adds read, write and execute for the owner on top of the mode the file already has.
  fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A missing file fails here, while an empty one gives "".
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string sha256_hex(std::string_view content) {
  std::uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return text::lower_hex(std::span(digest, length));
}

std::string list_dir(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string out;
  // Names sort byte by byte, so entries "b" and "a" give "a b", and an empty folder gives "".
  for (const auto& name : names) out += (out.empty() ? "" : " ") + name;
  return out;
}

}  // namespace testkit
