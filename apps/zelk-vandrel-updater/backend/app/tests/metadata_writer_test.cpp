/*
 * Checks the metadata writers: the pretty form against expected files byte for byte, its read-back
 * to the same record, and the compact response, which pairs the record with the data source's
 * name. It also checks that a pretty copy of any document within kMetadataDocumentLimit fits
 * kLocalCopyLimit, and it checks the debug text of the records. Expected files are read from the
 * ZELK_TEST_DATA directory.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "metadata_samples.h"
#include "updater/app/metadata_json.h"

namespace {

using updater::AppDataSource;
using updater::AppMetadata;
using updater::BinaryMetadata;

// Read in binary so that line endings are compared unchanged; a file that cannot be opened yields
// an empty string, which fails the comparison.
std::string expected_file(const char* name) {
  std::ifstream in(std::string(ZELK_TEST_DATA) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(MetadataWriter, PrettyFormMatchesTheExpectedFileByteForByte) {
  EXPECT_EQ(updater::write_metadata_pretty(metadata_samples::sample_metadata()),
            expected_file("metadata.pretty.json"));
  // A default record has an empty version, absent optional members and default firmware fields,
  // the smallest document the writer produces.
  EXPECT_EQ(updater::write_metadata_pretty(AppMetadata{}),
            expected_file("metadata.minimal.pretty.json"));
}

TEST(MetadataWriter, PrettyFormReadsBackToTheSameRecord) {
  const auto text = updater::write_metadata_pretty(metadata_samples::sample_metadata());
  // Writing can fail, so the text is dereferenced only after success.
  ASSERT_TRUE(text);
  EXPECT_EQ(updater::read_app_metadata(*text), metadata_samples::sample_metadata());
}

TEST(MetadataWriter, ResponseIsTheCompactPair) {
  const AppMetadata only{"1.0", std::nullopt, std::nullopt,
                         BinaryMetadata{"https://d.example/fw.bin", "fw.bin", "ab", std::nullopt}};
  // The compact form has no whitespace, writes absent members as null rather than leaving them
  // out, and writes the source as its name.
  EXPECT_EQ(
      updater::serialize_metadata_response(only, AppDataSource::Remote),
      R"([{"version":"1.0","description":null,"setup":null,)"
      R"("firmware":{"url":"https://d.example/fw.bin","name":"fw.bin","hash":"ab","description":null}},"Remote"])");
  EXPECT_EQ(
      updater::serialize_metadata_response(metadata_samples::sample_metadata(),
                                           AppDataSource::Local),
      R"([{"version":"2.1.0","description":{"en":"New runtime","it":null},)"
      R"("setup":{"url":"https://downloads.zelk-vandrel.example/setup-2.1.0.bin","name":"setup-2.1.0.bin","hash":")" +
          std::string(64, 'a') +
          R"(","description":null},"firmware":{"url":"https://downloads.zelk-vandrel.example/vandrel-2.1.0.bin",)"
          R"("name":"vandrel-2.1.0.bin","hash":")" +
          std::string(64, 'b') +
          R"(","description":"Runtime \"stable\" \\ caffè\n\u0001"}},"Local"])");
}

// Documents of exactly the fetch's limit that its writing makes as large as it can: the fewest
// bytes per member (array form, absent members) and texts of the escapes written back longest.
TEST(MetadataWriter, PrettyCopyOfADocumentWithinTheFetchLimitFitsTheOfflineLimit) {
  // Appends whole units while the document stays within the limit, then fills the rest with 'x'.
  // Example with a limit of 10, a 4-byte head, a 3-byte unit and a 2-byte tail: one unit fits (9
  // bytes), a second would make 12, so 10 - 7 - 2 = 1 'x' makes exactly 10.
  const auto pad = [](std::string head, const std::string& unit, const std::string& tail) {
    while (head.size() + unit.size() + tail.size() <= updater::kMetadataDocumentLimit) head += unit;
    head.append(updater::kMetadataDocumentLimit - head.size() - tail.size(), 'x');
    return head + tail;
  };
  // The array rows repeat 'a' in the firmware's last string; the escape rows repeat their escapes
  // inside the hash, text that the writer escapes again when writing it back.
  const struct {
    const char* what;
    std::string document;
  } rows[] = {
      {"array form, every optional member absent",
       pad(R"(["1",null,null,["u","n","h",")", "a", R"("]])")},
      {"array form, every member present and short",
       pad(R"(["1",["e","i"],["u","n","h","d"],["u","n","h",")", "a", R"("]])")},
      {"short escapes",
       pad(R"({"version":"1","firmware":{"url":"u","name":"n","hash":")", R"(\n\"\\\t)", R"("}})")},
      {"control characters and non-ASCII",
       pad(R"({"version":"1","firmware":{"url":"u","name":"n","hash":")", R"(\u0001\u001f\u00e9)",
           R"("}})")},
  };
  for (const auto& row : rows) {
    // Guards pad's result: each document must be exactly at the limit for the size check to mean
    // anything.
    ASSERT_EQ(row.document.size(), updater::kMetadataDocumentLimit) << row.what;
    const auto read = updater::parse_app_metadata(
        std::span(reinterpret_cast<const std::uint8_t*>(row.document.data()), row.document.size()));
    ASSERT_TRUE(read) << row.what << ": " << read.error().debug();
    const auto copy = updater::write_metadata_pretty(*read);
    ASSERT_TRUE(copy) << row.what;
    // Prints the sizes so the margin below the offline limit can be seen in the test log.
    std::printf("%s: %zu bytes written back from %zu\n", row.what, copy->size(),
                row.document.size());
    // The copy must fit the offline limit and must still read back to the same record.
    EXPECT_LE(copy->size(), updater::kLocalCopyLimit) << row.what;
    EXPECT_EQ(updater::read_app_metadata(*copy), *read) << row.what;
  }
}

TEST(MetadataDebug, RecordsPrintInDeclaredOrder) {
  EXPECT_EQ(
      updater::debug(metadata_samples::sample_metadata()),
      R"(AppMetadata { version: "2.1.0", description: Some(LocalizedDescription { en: Some("New runtime"), it: None }), )"
      R"(setup: Some(BinaryMetadata { url: "https://downloads.zelk-vandrel.example/setup-2.1.0.bin", name: "setup-2.1.0.bin", hash: ")" +
          std::string(64, 'a') +
          R"(", description: None }), firmware: BinaryMetadata { url: "https://downloads.zelk-vandrel.example/vandrel-2.1.0.bin", )"
          R"(name: "vandrel-2.1.0.bin", hash: ")" +
          std::string(64, 'b') +
          R"(", description: Some("Runtime \"stable\" \\ caffè\n\u{1}") } })");
  EXPECT_EQ(updater::debug(updater::LocalizedDescription{}),
            "LocalizedDescription { en: None, it: None }");
  EXPECT_EQ(updater::app_data_source_name(updater::AppDataSource::Local), "Local");
}

}  // namespace
