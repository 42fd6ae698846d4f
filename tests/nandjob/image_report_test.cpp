// The host's image in its three forms, and the report's texts and exit status.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.h"
#include "image.h"
#include "report.h"
#include "common/tempdir.h"

namespace nandjob {
namespace {

// A whole page, 2048 data bytes and 64 spare bytes, 2112 in all. Offsets into an image count in
// these units even when its source file has no spare.
constexpr uint32_t kPage = Geometry::kPageBytes;

TEST(ImageTest, ThreeSourcesReadAsWholePagesWithSpare) {
  TempDir dir;
  // Two pages with spare, then the same data without spare.
  std::vector<uint8_t> full(2 * kPage);
  // The pattern repeats every 256 bytes while a page is 2112 long, so page 1 starts with 0xC1
  // where page 0 starts with 0x01. Mixed-up pages therefore show in the comparison.
  for (size_t i = 0; i < full.size(); ++i) full[i] = uint8_t(i * 7 + 1);
  std::ofstream(dir.path() + "/full.bin", std::ios::binary).write(reinterpret_cast<char*>(full.data()), full.size());
  std::string data;
  // Takes only the 2048 data bytes of each page, leaving the spare out, which gives 4096 bytes
  // before the cut below.
  for (int p = 0; p < 2; ++p) data.append(reinterpret_cast<char*>(&full[p * kPage]), 2048);
  data.resize(data.size() - 100);  // a data file need not end on a page
  std::ofstream(dir.path() + "/data.bin", std::ios::binary) << data;

  ImageSpec withSpare;
  withSpare.generated = false;
  withSpare.path = dir.path() + "/full.bin";
  Image a(withSpare);
  EXPECT_EQ(a.pages(), 2u);
  // Blocks are rounded up: two pages of a possible 64 still make one block.
  EXPECT_EQ(a.blocks(), 1u);
  // One page more than the image holds. The vector starts as zeros, so finding 0xFF in the third
  // page proves that the read filled it in.
  std::vector<uint8_t> got(3 * kPage);
  a.read(0, got.data(), got.size());
  EXPECT_TRUE(std::equal(full.begin(), full.end(), got.begin()));
  EXPECT_EQ(got[2 * kPage], 0xFF) << "past the image reads as erased";

  ImageSpec dataOnly = withSpare;
  dataOnly.path = dir.path() + "/data.bin";
  dataOnly.withSpare = false;
  Image b(dataOnly);
  // 3996 bytes are one full page of data and 1948 bytes of the next; the partial page counts as a
  // page.
  EXPECT_EQ(b.pages(), 2u);
  b.read(0, got.data(), 2 * kPage);
  for (uint32_t p = 0; p < 2; ++p) {
    for (uint32_t c = 0; c < kPage; ++c) {
      // Two areas have no byte in the file and must read as 0xFF: the spare of both pages, and
      // columns 1948 to 2047 of page 1, where the file was cut short. Other columns match the full
      // image at the same place.
      uint8_t want = c >= 2048 || (p == 1 && c >= 2048 - 100) ? 0xFF : full[p * kPage + c];
      ASSERT_EQ(got[p * kPage + c], want) << "page " << p << " column " << c;
    }
  }
  // An unaligned read across a page boundary gives the same bytes.
  std::vector<uint8_t> part(300);
  // Starts at column 2012 of page 0: 36 data bytes, the 64 spare bytes that the file lacks, then
  // 200 bytes of page 1. The read has to switch between file and filler twice.
  b.read(kPage - 100, part.data(), part.size());
  EXPECT_TRUE(std::equal(part.begin(), part.end(), got.begin() + kPage - 100));

  ImageSpec gen;
  // The generated flag is left alone here, as a default ImageSpec already describes a generated
  // image; the two specs above had to turn it off.
  gen.generatedBlocks = 2;
  Image c(gen);
  EXPECT_EQ(c.blocks(), 2u);
  std::vector<uint8_t> p0(kPage), p1(kPage);
  c.read(0, p0.data(), kPage);
  c.read(kPage, p1.data(), kPage);
  // Contents must depend on the page number, or a page stored in the wrong place would still
  // compare equal.
  EXPECT_NE(p0, p1);
  EXPECT_EQ(p0[2048], 0xFF) << "bad-block mark position stays 0xFF";
  EXPECT_EQ(p1[2049], 0xFF);
  std::vector<uint8_t> again(kPage);
  // The static function builds a page from its number alone and must agree with what a read at
  // that page's offset returns.
  Image::generatedPage(1, again.data());
  EXPECT_EQ(again, p1);
}

// Overlays replace the bytes they cover, in order, on every form of read;
// the rest of the image reads as its source gives it.
TEST(ImageTest, OverlaysReplaceTheBytesTheyCover) {
  TempDir dir;
  // The first overlay is longer than a page: it fills page 2 of the block and runs 888 bytes into
  // page 3, where the second one starts.
  const std::vector<uint8_t> a(3000, 0xA1), b(10, 0xB2);
  std::ofstream(dir.path() + "/a.bin", std::ios::binary).write(reinterpret_cast<const char*>(a.data()), a.size());
  std::ofstream(dir.path() + "/b.bin", std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  ImageSpec plain;
  plain.generatedBlocks = 2;
  ImageSpec laidOver = plain;
  // Each overlay gives a block, a page in it and a file. The later entry wins where they overlap,
  // so the first 10 bytes of page 3 are 0xB2 and 0xA1 goes on after them.
  laidOver.overlays = {{1, 2, dir.path() + "/a.bin"}, {1, 3, dir.path() + "/b.bin"}};
  const Image base(plain), laid(laidOver);
  const uint64_t size = base.sizeBytes();
  std::vector<uint8_t> want(size), got(size);
  // The expected image starts as the same generated image without overlays, so the comparison also
  // catches a byte changed outside them.
  base.read(0, want.data(), size);
  const uint64_t atA = (64 + 2) * uint64_t(kPage), atB = (64 + 3) * uint64_t(kPage);
  // Copied in the order of the overlay list; swapping the two copies would put 0xA1 over the short
  // overlay. The bytes run on through the spare area, as an overlay holds raw page bytes.
  std::copy(a.begin(), a.end(), want.begin() + long(atA));
  std::copy(b.begin(), b.end(), want.begin() + long(atB));
  laid.read(0, got.data(), size);
  EXPECT_EQ(got, want);
  // Pieces that start or end inside an overlay.
  for (uint64_t from : {atA - 5, atA + 100, atB - 1, atB + 9}) {
    std::vector<uint8_t> part(700);
    // The four starts cover the edges: five bytes before the first overlay, inside it, one byte
    // before the second, and on the last byte of the second. Each piece ends inside the first
    // overlay.
    laid.read(from, part.data(), part.size());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), want.begin() + long(from))) << from;
  }
}

// A report in which everything passed. Tests change single fields of it, so a failure they see
// comes from their own change.
Report sampleReport() {
  Report r;
  r.job = "j.toml";
  r.programmer = "standard (0x0000000A)";
  r.image = "generated, 16 blocks";
  for (unsigned s = 0; s < 4; ++s) {
    r.sockets[s].socket = s + 1;
    r.sockets[s].scanned = true;
  }
  OpResult up;
  up.kind = OpKind::PowerUp;
  OpResult id;
  id.kind = OpKind::IdCheck;
  // The ID check reads the other way round from the other operations: here 1 is a pass and 0 a
  // failure, so leaving the result at its default would fail the sample.
  id.result = 1;
  OpResult verify;
  verify.kind = OpKind::Verify;
  verify.op.kind = OpKind::Verify;
  // Sixteen blocks counted from the default first block, which the report shows as the inclusive
  // range 0-15.
  verify.op.blocks = 16;
  r.operations = {up, id, verify};
  // The entries end differently on purpose: without a newline, with one, and with a newline in the
  // middle. The text must show four clean lines, yet its heading counts the three entries.
  r.eventLog = {"line one", "two\n", "three\nfour\n"};
  return r;
}

TEST(ReportTest, ExitStatusFollowsSocketsOperationsAndFatalErrors) {
  Report r = sampleReport();
  EXPECT_EQ(r.exitStatus(), kExitPassed);
  r.operations[1].result = 0;  // ID check: 0 = no socket left
  EXPECT_EQ(r.exitStatus(), kExitSocketFailed);
  // Starts afresh so that the failed ID check above cannot be what makes the next status a
  // failure.
  r = sampleReport();
  r.sockets[2].failure = SocketFailure{5, 0x8001, 0x12};
  EXPECT_EQ(r.exitStatus(), kExitSocketFailed);
  // The socket failure is still set, so this also shows that a fatal error takes precedence over a
  // failed socket.
  r.fatal = FatalError{553, 42, "stdnand", "Initialization failed", ""};
  EXPECT_EQ(r.exitStatus(), kExitFatal);
}

TEST(ReportTest, TextAndJsonGiveTheSameFacts) {
  Report r = sampleReport();
  // The fields are operation, address and data. The address holds the page in its low 12 bits and
  // the block above them: 0x8001 is block 8, page 1.
  r.sockets[2].failure = SocketFailure{5, 0x8001, 0x12};
  r.sockets[1].badBlocks = {10, 1234};
  r.sockets[3].present = false;
  // An empty socket was never scanned, which has to read differently from a scan that found no bad
  // blocks. It still counts among the four sockets in the result line.
  r.sockets[3].scanned = false;
  r.operations[2].result = 11;
  std::ostringstream text;
  printText(r, text);
  const std::string t = text.str();
  // Verify names its block as the image numbers it; an erase as it stands.
  EXPECT_NE(t.find("socket 3  FAILED verify at image block 8 page 1 (address 0x00008001, in the image's block "
                   "numbering: the scheme may hold the block on another device block), data 0x0012"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("device:     2048 + 64 bytes a page, 64 pages a block, 4096 blocks, 8-bit bus\n"),
            std::string::npos);
  EXPECT_NE(t.find("bad blocks: 10, 1234"), std::string::npos);
  EXPECT_NE(t.find("socket 4  (empty) passed\n            bad blocks: not scanned (no power up)\n"), std::string::npos)
      << t;
  EXPECT_NE(t.find("ID check    result 1 (passed)"), std::string::npos) << t;
  EXPECT_NE(t.find("verify      result 11 (OP_VERIFY_FAIL)  [blocks 0-15]"), std::string::npos) << t;
  EXPECT_NE(t.find("event log (3 lines)\n  line one\n  two\n  three\n  four\n\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("debug channel"), std::string::npos) << "only with --debug";
  EXPECT_NE(t.find("result: 1 of 4 sockets failed (exit 1)"), std::string::npos);

  // Parsing the output, not searching it as text, checks that it is valid JSON and that numbers
  // are stored as numbers.
  auto j = nlohmann::json::parse(toJson(r));
  EXPECT_EQ(j["exit_status"], 1);
  EXPECT_EQ(j["sockets"][2]["passed"], false);
  EXPECT_EQ(j["sockets"][2]["failure"]["operation"], "verify");
  EXPECT_EQ(j["sockets"][2]["failure"]["block"], 8);
  EXPECT_EQ(j["sockets"][2]["failure"]["page"], 1);
  EXPECT_EQ(j["sockets"][2]["failure"]["data"], 0x12);
  EXPECT_EQ(j["sockets"][2]["failure"]["block_numbering"], "image");
  EXPECT_EQ(j["device"]["blocks"], 4096);
  EXPECT_EQ(j["device"]["bus_width"], 8);
  EXPECT_EQ(j["sockets"][1]["bad_blocks"], nlohmann::json::array({10, 1234}));
  EXPECT_EQ(j["operations"][2]["result_name"], "OP_VERIFY_FAIL");
  EXPECT_EQ(j["operations"][2]["first_block"], 0);
  EXPECT_EQ(j["operations"][2]["blocks"], 16);
  EXPECT_EQ(j["event_log"][0], "line one");
  // Optional parts are left out altogether, not written as null or empty, so a reader can test for
  // the key.
  EXPECT_FALSE(j.contains("debug"));
  EXPECT_FALSE(j.contains("fatal_error"));

  // Operation 2 is an erase, and 0x1E000 is 30 shifted up by 12 bits: block 30, page 0. Its block
  // number carries no remark about image numbering, in the text or in the JSON.
  r.sockets[2].failure = SocketFailure{2, 0x1E000, 0x00C0};
  std::ostringstream erase;
  printText(r, erase);
  EXPECT_NE(erase.str().find("socket 3  FAILED erase at block 30 page 0 (address 0x0001E000), data 0x00C0"),
            std::string::npos)
      << erase.str();
  EXPECT_FALSE(nlohmann::json::parse(toJson(r))["sockets"][2]["failure"].contains("block_numbering"));

  r.fatal = FatalError{553, 42, "stdnand", "Initialization failed", "initialize"};
  // The debug lines appear only when this flag is set; the earlier reports left it off and had no
  // debug section.
  r.withDebug = true;
  r.debug = {"dbg"};
  std::ostringstream t2;
  printText(r, t2);
  EXPECT_NE(t2.str().find("fatal error during initialize: code 553 (algorithm or bad-block error), stdnand line 42: "
                            "Initialization failed"), std::string::npos);
  EXPECT_NE(t2.str().find("debug channel (1 lines)\n  dbg\n"), std::string::npos);
  j = nlohmann::json::parse(toJson(r));
  EXPECT_EQ(j["fatal_error"]["code"], 553);
  EXPECT_EQ(j["fatal_error"]["during"], "initialize");
  EXPECT_EQ(j["debug"][0], "dbg");
  // Socket 3 still has its failure here, but the exit status follows the fatal error.
  EXPECT_EQ(j["exit_status"], 3);
}

// Three ways of naming a socket are recognised, and they count differently. Skt gives the socket
// number itself; Dut# gives an index, where socket = 4 - index; DUT gives index + 1, so DUT3 is
// index 2 and socket 2.
TEST(ReportTest, EventLogLinesAreTakenForTheSocketsTheyName) {
  const struct {
    const char* line;
    // Sockets that must not match matter as much as those that must: Skt12 is not socket 1, and a
    // bare Skt names none.
    std::array<bool, 4> names;  // sockets 1-4
  } cases[] = {
      {"Block 0 is bad on Skt3", {false, false, true, false}},
      {"To many bad blocks on Skt2, need:82 blocks", {false, true, false, false}},
      {"Skt12 bad blocks= < 0>", {false, false, false, false}},
      {"Skt4 bad blocks= <disabled> ", {false, false, false, true}},
      // Socket indexes: Dut#0 is socket 4, DUT1 (index + 1) is socket 4.
      {"Dut#0 found ErrorBits#3 till byte#5 (in one page), block=#8, page=#1", {false, false, false, true}},
      {"Reserved block array too small, need:90 blocks on DUT3 ", {false, true, false, false}},
      // A mask of socket indexes that changed: 0x8 is socket 1, 0x5 sockets 2 and 4.
      {"Inconsistent Bad Block Info: Block 2 was 0x0, now it's 0x8", {true, false, false, false}},
      {"Inconsistent Bad Block Info: Block 9 was 0x7, now it's 0x2", {false, true, false, true}},
      {"Verify blk 5 page 3 - fail Skt1 (4 bit-errors)", {true, false, false, false}},
      {"FPGA version (0xF111; revision 6)", {false, false, false, false}},
      {"Skt", {false, false, false, false}},
  };
  // Every line is tried against all four sockets. For the mask lines the changed bits decide: 0x7
  // and 0x2 differ in bits 0 and 2, which are sockets 4 and 2.
  for (const auto& c : cases)
    for (unsigned s = 1; s <= 4; ++s) EXPECT_EQ(lineNamesSocket(c.line, s), c.names[s - 1]) << c.line << ", socket " << s;
}

TEST(ReportTest, FailedSocketsSayWhenAndWhyAndAnAddressPastTheBlockStaysWhole) {
  Report r = sampleReport();
  // The low 12 bits are 0x800, or 2048, far beyond the 64 pages of a block. The text must then
  // lead with the whole address, not name a page that does not exist.
  r.sockets[1].failure = SocketFailure{6, 0x00000800, 0};
  r.sockets[1].failedDuring = "power up";
  r.sockets[1].failedOperation = 1;
  // The second entry continues the first, and its leading space is kept in the text. The JSON
  // holds the three entries separately.
  r.sockets[1].reasons = {"Skt2 bad blocks= <81> 1, 2,", " 3, 4,", "To many bad blocks on Skt2, need:82 blocks"};
  std::ostringstream text;
  printText(r, text);
  EXPECT_NE(text.str().find("  socket 2  FAILED read at address 0x00000800 (block 0, page field 2048 beyond the 64 "
                            "pages of a block), data 0x0000\n"
                            "            during power up (operation 1)\n"
                            "            event log: Skt2 bad blocks= <81> 1, 2,\n"
                            "                        3, 4,\n"
                            "                       To many bad blocks on Skt2, need:82 blocks\n"
                            "            bad blocks: none\n"),
            std::string::npos)
      << text.str();
  auto j = nlohmann::json::parse(toJson(r));
  EXPECT_EQ(j["sockets"][1]["failure"]["during"], "power up");
  EXPECT_EQ(j["sockets"][1]["failure"]["during_operation"], 1);
  EXPECT_EQ(j["sockets"][1]["failure"]["event_log"].size(), 3u);
  EXPECT_EQ(j["sockets"][1]["failure"]["address"], 0x800);
}

TEST(ReportTest, LeftOutBlocksAndUnreadSettingsAreWarnings) {
  Report r = sampleReport();
  // Without this flag the number of blocks taken is not reported at all, which is why the power up
  // has no such key in the JSON below.
  r.operations[2].counted = true;
  r.operations[2].blocksTaken = 10;
  r.sockets[0].leftOut = {{10, 15}};
  // Ranges include both ends, so {2, 2} is one block and gets the singular wording. Each range is
  // a warning of its own: three ranges and one unread setting make four.
  r.sockets[2].leftOut = {{2, 2}, {7, 8}};
  r.unreadSettings = {"Error bits alowed in one page"};
  r.stateDir = "st";
  // These are socket numbers, not array positions. Socket 2 is missing from the list, so it is the
  // one not reported as started blank.
  r.startedBlank = {1, 3, 4};
  std::ostringstream text;
  printText(r, text);
  const std::string t = text.str();
  EXPECT_NE(t.find("state:      st (sockets 1, 3 and 4 started blank: no saved device there)\n"), std::string::npos) << t;
  EXPECT_NE(t.find("verify      result 0 (OP_OK)  [blocks 0-15; the scheme took 10]\n"), std::string::npos) << t;
  EXPECT_NE(t.find("\nwarnings (4)\n"
                   "  socket 1: image blocks 10-15 left out: they hold data the job put on no block of the socket\n"
                   "  socket 3: image block 2 left out: it holds data the job put on no block of the socket\n"
                   "  socket 3: image blocks 7-8 left out: they hold data the job put on no block of the socket\n"
                   "  setting \"Error bits alowed in one page\" was never read by the module"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("result: all sockets passed (exit 0)"), std::string::npos) << "warnings do not fail the job";
  auto j = nlohmann::json::parse(toJson(r));
  EXPECT_EQ(j["operations"][2]["blocks_taken"], 10);
  EXPECT_EQ(j["sockets"][0]["blocks_left_out"][0]["first_block"], 10);
  EXPECT_EQ(j["sockets"][0]["blocks_left_out"][0]["last_block"], 15);
  EXPECT_EQ(j["sockets"][2]["blocks_left_out"].size(), 2u);
  EXPECT_TRUE(j["sockets"][1]["blocks_left_out"].empty());
  EXPECT_EQ(j["unread_settings"][0], "Error bits alowed in one page");
  EXPECT_EQ(j["warnings"].size(), 4u);
  EXPECT_EQ(j["state"]["started_blank"], nlohmann::json::array({1, 3, 4}));
  EXPECT_FALSE(j["operations"][0].contains("blocks_taken"));
}

TEST(ReportTest, JsonSurvivesBytesThatAreNotText) {
  Report r = sampleReport();
  // The byte 0xFF never occurs in valid UTF-8, and the JSON library by default throws when asked
  // to write such a string. A stray byte in the event log must not cost the whole report.
  r.eventLog = {std::string("bad \xFF byte")};
  EXPECT_NO_THROW(nlohmann::json::parse(toJson(r)));
}

}  // namespace
}  // namespace nandjob
