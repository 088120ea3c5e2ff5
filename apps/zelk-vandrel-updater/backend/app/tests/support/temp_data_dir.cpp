/*
 * Helpers for tests that need their own files: TempDir makes a uniquely named directory under the
 * system temporary directory and removes it with its contents when destroyed. The file helpers
 * read and write whole files in binary and throw std::runtime_error on failure. sha256_hex
 * computes its digest with OpenSSL, so it does not depend on the code under test, and list_dir
 * gives a directory's entry names in a fixed, sorted order for comparisons.
 */
#include "temp_data_dir.h"

#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "text/hex.h"

namespace testsupport {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern string is the buffer that
  // becomes the path.
  std::string pattern = (std::filesystem::temp_directory_path() / "zelk-app-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Gives the owner all rights on the directory again before removal, so it can be emptied even if
  // a test took them away. Errors are swallowed so the destructor never throws.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& file, std::string_view content) {
  // trunc replaces earlier content; the single check after writing covers both a failed open and a
  // failed write.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string sha256_hex(std::string_view content) {
  std::uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest sets length to the digest's size, 32 bytes for SHA-256, so exactly those bytes are
  // turned into hex.
  EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr);
  return text::lower_hex(std::span(digest, length));
}

std::string list_dir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted because directory iteration order is unspecified; names are joined by single spaces,
  // and an empty directory gives an empty string.
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

}  // namespace testsupport
