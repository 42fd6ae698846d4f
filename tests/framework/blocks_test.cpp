/*
 * Compares the two fixed data blocks of the load module with their exact layout. The configuration
 * block is rebuilt byte by byte from its header fields and text, and is then given to the host's
 * parser, which must read the main process settings and refuse damaged copies. The signature block
 * is cut into its title and text lines; values that change between builds are checked by form
 * only.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "LoadModuleBlocks.h"
#include "loader.h"

namespace {

// Writes big-endian whatever the byte order of the machine running the test: 270 is 0x10E and is
// stored as 00 00 01 0E. The vector must already reach to at + 4.
void putBE(std::vector<u8>& v, size_t at, u32 w) {
  v[at] = u8(w >> 24);
  v[at + 1] = u8(w >> 16);
  v[at + 2] = u8(w >> 8);
  v[at + 3] = u8(w);
}

// Copies no terminator; the zero-filled vector around the text supplies it.
void putText(std::vector<u8>& v, size_t at, const std::string& s) { std::memcpy(&v[at], s.data(), s.size()); }

TEST(ConfigurationBlock, ExactBytes) {
  const std::string text =
      "OSE_LM_IDENTITY=6813927D\n"
      "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
      "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
      "OSE_LM_POOL_SIZE=0x8000\n"
      "OSE_LM_SUPERVISOR_MODE=YES\n"
      "OSE_LM_MAIN_NAME=6813927D\n"
      "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
      "OSE_LM_MAIN_PRIORITY=20\n";
  // The literal 270 is written to the header at 0x08 below, so a change to the text must change
  // both.
  ASSERT_EQ(text.size(), 270u);
  // 4164 is the 0x44-byte header plus a text area of 0x1000 bytes (68 + 4096). Starting from zeros
  // means the comparison also covers the padding.
  std::vector<u8> expected(4164, 0);
  putBE(expected, 0x00, 0x2BAD4ADA);
  putBE(expected, 0x04, 0x1000);
  putBE(expected, 0x08, 270);
  putText(expected, 0x24, "OSE load module");
  putText(expected, 0x44, text);

  ASSERT_EQ(sizeof lm_configuration.bytes, 4164u);
  std::vector<u8> actual(lm_configuration.bytes, lm_configuration.bytes + sizeof lm_configuration.bytes);
  EXPECT_EQ(actual, expected);
  // Two bytes checked without putBE, so a mistake in that helper cannot hide a wrong byte order.
  // 0x0E is the low byte of the length 270.
  EXPECT_EQ(actual[0], 0x2B);
  EXPECT_EQ(actual[0x0B], 0x0E);
}

TEST(ConfigurationBlock, TheLoaderReadsTheMainProcess) {
  host::ModuleConfig c = host::parseModuleConfig(lm_configuration.bytes, sizeof lm_configuration.bytes);
  EXPECT_EQ(c.identity, "6813927D");
  EXPECT_EQ(c.mainName, "6813927D");
  EXPECT_EQ(c.mainStackBytes, 0x1000u);
  EXPECT_EQ(c.mainPriority, 20);

  // Damages a copy, because lm_configuration is shared with the other tests.
  std::vector<u8> bad(lm_configuration.bytes, lm_configuration.bytes + sizeof lm_configuration.bytes);
  bad[0] = 0;
  EXPECT_THROW(host::parseModuleConfig(bad.data(), bad.size()), host::LoadError);
  // Restores the first byte so that the length is the one thing wrong: 0x1001 is a single byte
  // more than the 0x1000-byte text area.
  bad[0] = 0x2B;
  putBE(bad, 0x08, 0x1001);  // longer than the text area
  EXPECT_THROW(host::parseModuleConfig(bad.data(), bad.size()), host::LoadError);
}

// "Builddate=December 25 2011 17:01:04"
bool isBuildDate(const std::string& line) {
  const std::string key = "Builddate=";
  if (line.rfind(key, 0) != 0) return false;
  const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                          "July",    "August",   "September", "October", "November", "December"};
  std::string rest = line.substr(key.size());
  bool month = false;
  for (const char* m : months) {
    // The space belongs to the match, so a month name must be a whole word and the rest starts at
    // the day.
    std::string name = std::string(m) + " ";
    if (rest.rfind(name, 0) == 0) {
      rest = rest.substr(name.size());
      month = true;
    }
  }
  if (!month) return false;
  unsigned day = 0, year = 0, h = 0, m = 0, sec = 0;
  char tail = 0;
  // Exactly five conversions are wanted. Any character after the seconds would fill tail and make
  // the result 6.
  if (std::sscanf(rest.c_str(), "%u %u %2u:%2u:%2u%c", &day, &year, &h, &m, &sec, &tail) != 5) return false;
  // The length check catches padding that sscanf skips. After the day come " 2011" and "
  // 17:01:04", 5 + 9 = 14 characters, so "25 2011 17:01:04" must have 2 + 14 = 16.
  return rest[0] != '0' && day >= 1 && day <= 31 && year >= 2000 && h < 24 && m < 60 && sec < 60 &&
         rest.size() == std::to_string(day).size() + 14;
}

TEST(SignatureBlock, TitleAndKeysInOrder) {
  ASSERT_EQ(sizeof algo_signature.bytes, 1052u);
  const char* b = reinterpret_cast<const char*>(algo_signature.bytes);
  EXPECT_EQ(std::string(b, 40), std::string("Quorvane Corporation Algorithm") + std::string(10, '\0'));

  // The 1012 bytes after the 40-byte title hold the text. strnlen stops at the end of the block,
  // and the next check proves that a terminator lies within it.
  std::string text(b + 40, strnlen(b + 40, 1012));
  ASSERT_LT(text.size(), 1012u);
  for (size_t i = 40 + text.size(); i < 1052; ++i) ASSERT_EQ(b[i], 0) << i;
  std::vector<std::string> lines;
  // The last line has no line feed after it. A trailing one would add an empty sixth entry and
  // fail the count below.
  for (size_t at = 0;;) {
    size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 5u) << text;
  EXPECT_EQ(lines[0], "OS=OSE 4.3.1");
  EXPECT_EQ(lines[1].rfind("Compiler=", 0), 0u);
  EXPECT_GT(lines[1].size(), 9u);
  EXPECT_TRUE(isBuildDate(lines[2])) << lines[2];
  EXPECT_EQ(lines[3], "Encryption=1");
  // Ten characters for the key and 44 for the value. Being fatal, it also keeps substr(10) within
  // the string.
  ASSERT_EQ(lines[4].size(), 10u + 44u);
  EXPECT_EQ(lines[4].rfind("Signature=", 0), 0u);
  for (char c : lines[4].substr(10)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << c;
}

}  // namespace
