// Job files: what a good one turns into, and a clear one-line error for each
// kind of bad one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "error.h"
#include "job.h"
#include "common/tempdir.h"

namespace nandjob {
namespace {

// gtest builds a new fixture object for each TEST_F, so each test works in a TempDir of its own
// and the fixed file names used below (job.toml, bad.toml, img.bin) cannot meet those of another
// test.
struct JobFiles : ::testing::Test {
  TempDir dir;
  // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
  // file, so the text can be read as soon as the path is returned. Opening truncates, so a second
  // write under the same name replaces the first; the table-driven tests rely on that.
  std::string write(const std::string& name, const std::string& text) {
    std::string p = dir.path() + "/" + name;
    std::ofstream(p) << text;
    return p;
  }
  // The job file lies directly in dir, and relative names inside it are expected to resolve
  // against that directory. A test has to create its image or overlay files in dir before it calls
  // this, because a missing file is already an error at parse time.
  Job parse(const std::string& text) { return parseJobFile(write("job.toml", text)); }
};

TEST_F(JobFiles, FullJobFileBecomesTheJob) {
  // 3 * 2048 = 6144 bytes are three pages of main bytes alone, which goes with spare = false in
  // the job below.
  std::ofstream(dir.path() + "/img.bin", std::ios::binary) << std::string(3 * 2048, 'x');
  // The operations key has to stand before the first [table] header, because TOML gives a key that
  // follows a header to that table. The list mixes plain names and inline tables so that one parse
  // covers both ways of writing a step.
  Job j = parse(R"(
operations = ["power up", "ID CHECK", { op = "program" }, { op = "read", first_block = 0, blocks = 8, socket = 2, output = "out.bin" }, "power down"]
[programmer]
fpga = "Standard"
work_space = 135168
[settings]
"Bad block handling type" = 1
"Error bits allowed in one page" = 0x2
"A text" = "abc"
[image]
file = "img.bin"
spare = false
[sockets.2]
factory_bad_blocks = [10, 11]
factory_mark_bytes = [2048, 2101, 512]
factory_mark_pages = [0, 31]
[sockets.3]
bit_flips = [{ block = 8, page = 1, byte = 5, mask = 0x07, stored = true }]
program_fail = [{ block = 5, page = 3 }]
stuck_busy = ["erase", "ALL"]
id = [0xEC, 0xDA, 0x10]
[sockets.4]
present = false
write_protect = true
erase_fail = [30]
grown_bad_blocks = [300]
)");
  // The job writes names in mixed case ("Standard", "ID CHECK", "ALL"), so the checks on them also
  // pin that case does not matter.
  EXPECT_EQ(j.programmer.kind, FpgaKind::Standard);
  // A kind given by name brings its version number along; the file itself does not mention
  // 0x0000000A.
  EXPECT_EQ(j.programmer.version, 0x0000000Au);
  EXPECT_EQ(j.programmer.workSpaceBytes, 135168u);
  ASSERT_EQ(j.settings.size(), 3u);
  // Settings come out ordered by name, not as the file lists them: "A text" is written last but
  // stands at index 0, before "Bad block handling type" and "Error bits allowed in one page". The
  // indexes below depend on that order.
  EXPECT_EQ(j.settings[0].name, "A text");
  EXPECT_TRUE(j.settings[0].isText);
  EXPECT_EQ(j.settings[0].text, "abc");
  EXPECT_EQ(j.settings[1].name, "Bad block handling type");
  EXPECT_EQ(j.settings[2].number, 2u);
  EXPECT_FALSE(j.image.generated);
  EXPECT_FALSE(j.image.withSpare);
  EXPECT_EQ(j.image.path, dir.path() + "/img.bin");
  // Sockets count from 1 in the file and from 0 in this array, so [sockets.2] is sockets[1] and
  // [sockets.4] is sockets[3].
  EXPECT_EQ(j.sockets[1].factoryBad, (std::vector<uint32_t>{10, 11}));
  ASSERT_EQ(j.sockets[2].bitFlips.size(), 1u);
  EXPECT_EQ(j.sockets[2].bitFlips[0].byte, 5u);
  EXPECT_EQ(j.sockets[2].bitFlips[0].mask, 0x07);
  EXPECT_TRUE(j.sockets[2].bitFlips[0].stored);
  ASSERT_EQ(j.sockets[2].programFail.size(), 1u);
  // The file's entry has only block and page; partial is optional and defaults to false.
  EXPECT_FALSE(j.sockets[2].programFail[0].partial);
  EXPECT_EQ(j.sockets[2].stuckBusy, (std::vector<BusyKind>{BusyKind::Erase, BusyKind::All}));
  EXPECT_EQ(j.sockets[2].id, (std::vector<uint8_t>{0xEC, 0xDA, 0x10}));
  EXPECT_FALSE(j.sockets[3].present);
  EXPECT_TRUE(j.sockets[3].writeProtect);
  EXPECT_EQ(j.sockets[3].grownBad, (std::vector<uint32_t>{300}));
  // Socket 1 has no table in the file at all. A socket is present unless its table says otherwise,
  // as that of socket 4 does.
  EXPECT_TRUE(j.sockets[0].present);
  ASSERT_EQ(j.operations.size(), 5u);
  EXPECT_EQ(j.operations[1].kind, OpKind::IdCheck);
  // Unlike the settings, lists keep the order of the file: 512 stays last although it is the
  // smallest position.
  EXPECT_EQ(j.sockets[1].factoryMarkBytes, (std::vector<uint32_t>{2048, 2101, 512}));
  EXPECT_EQ(j.sockets[1].factoryMarkPages, (std::vector<uint32_t>{0, 31}));
  // An empty list means the key was not given. A file cannot ask for it outright, since kBad
  // expects factory_mark_bytes = [] to be refused.
  EXPECT_TRUE(j.sockets[0].factoryMarkBytes.empty());
  // Three data pages make one image block; a program runs over the whole
  // device all the same (the host offers 0xFF past the image).
  EXPECT_EQ(j.operations[2].firstBlock, 0u);
  EXPECT_EQ(j.operations[2].blocks, 4096u);
  EXPECT_EQ(j.operations[3].blocks, 8u);
  // An operation keeps the socket number as the file writes it, from 1; it is not turned into an
  // index of j.sockets.
  EXPECT_EQ(j.operations[3].socket, 2u);
  EXPECT_EQ(j.operations[3].output, dir.path() + "/out.bin");
}

TEST_F(JobFiles, DefaultsWithoutProgrammerImageOrSockets) {
  // These two entries are the least a job can have: kBad expects an error when either the
  // operations or the bad-block setting is missing.
  Job j = parse("operations = [\"power up\", \"verify\"]\n[settings]\n\"Bad block handling type\" = 1\n");
  EXPECT_EQ(j.programmer.kind, FpgaKind::PageEngine);
  EXPECT_EQ(j.programmer.workSpaceBytes, 0u);
  EXPECT_TRUE(j.image.generated);
  EXPECT_EQ(j.image.generatedBlocks, Geometry::kBlocks);
  // With no window keys, a verify covers the whole device, just as the program step of the full
  // job does.
  EXPECT_EQ(j.operations[1].blocks, Geometry::kBlocks);
  for (const auto& s : j.sockets) EXPECT_TRUE(s.present);
}

// The device table names the sockets' device; sizes it leaves out are this
// build's, and a page size with one spare size needs no spare_bytes.
TEST_F(JobFiles, DeviceTableNamesTheSocketsDevice) {
  // The setting is written as a dotted key at top level, so the string opens no table and a test
  // can simply append a [device] header to it.
  const std::string ops = "operations = [\"power up\"]\nsettings.\"Bad block handling type\" = 1\n";
  Job plain = parse(ops);
  EXPECT_TRUE(plain.device.thisBuilds());
  EXPECT_EQ(plain.image.geometry, nand::Geometry());

  // 512-byte pages go with 16 spare bytes only, so spare_bytes may be left out here and is filled
  // in. 4096-byte pages have 128 or 224, so the larger device below has to name its own.
  Job small = parse(ops + "[device]\nmain_bytes = 512\npages_per_block = 32\nblocks = 256\nbus_width = 16\n");
  // A reference into small, valid only while that Job is alive.
  const nand::Geometry& g = small.device.geometry;
  EXPECT_FALSE(small.device.thisBuilds());
  EXPECT_EQ(g.mainBytes, 512u);
  EXPECT_EQ(g.spareBytes, 16u);
  EXPECT_EQ(g.pagesPerBlock, 32u);
  EXPECT_EQ(g.blocks, 256u);
  EXPECT_EQ(g.busWidth, 16u);
  // The image is laid out in the pages and blocks of the job's device, not in those of this build,
  // so its geometry has to follow the [device] table.
  EXPECT_EQ(small.image.geometry, g);
  EXPECT_EQ(small.image.generatedBlocks, 256u) << "the generated image fills the device";

  // 7767 is the largest block count for this page and block size: 7767 * 128 * 4320 = 4294840320
  // bytes still lie below 2^32, and one block more would pass it. kBad holds the refused
  // neighbour, 7768.
  Job big = parse(ops + "[device]\nmain_bytes = 4096\nspare_bytes = 224\nblocks = 7767\npages_per_block = 128\n");
  EXPECT_EQ(big.device.geometry.pageBytes(), 4320u);
  EXPECT_EQ(big.device.geometry.blocks, 7767u);
  // bus_width is not in this job's table, so it stays at the default of 8 bits.
  EXPECT_EQ(big.device.geometry.busWidth, 8u);
}

TEST_F(JobFiles, VersionNumberSelectsAnyFpga) {
  // A number in place of a name gives the kind Version and is kept as it stands; it is not mapped
  // back to one of the named kinds.
  Job j = parse("programmer.fpga = 0x00000007\noperations = [\"power up\"]\nsettings.\"Bad block handling type\" = 1\n");
  EXPECT_EQ(j.programmer.kind, FpgaKind::Version);
  EXPECT_EQ(j.programmer.version, 7u);
}

// One refused job: text is the complete file, so line numbers in message count from its first
// line. Where something is absent altogether there is no line to point at, and the message goes
// straight on after the file name, as in ": operations: missing".
struct BadCase {
  const char* what;
  const char* text;
  const char* message;  // the whole message after the file name
};

// Many of these jobs lack other required entries too, so the table also pins which error comes
// first. The text "[settings]" alone has neither operations nor the bad-block setting, and the
// missing operations must be named. A block of 4096 in erase_fail must be reported although that
// job has no settings. Moving a check in the parser can therefore change the message of an
// unrelated row.
const BadCase kBad[] = {
    {"unknown top-level key", "colour = 1\noperations = [\"erase\"]\n",
     ":1: colour: unknown key (expected one of: device, programmer, settings, image, sockets, operations)"},
    {"unknown socket key", "[sockets.2]\ncolour = 1\n", ":2: sockets.2.colour: unknown key"},
    {"socket 5", "operations = [\"erase\"]\n[sockets.5]\npresent = true\n",
     ":2: sockets.5: socket number outside 1-4"},
    {"socket 0", "operations = [\"erase\"]\nsockets.0.present = true\n", ":2: sockets.0: socket number outside 1-4"},
    {"setting of 33 bits", "[settings]\n\"Verify Level\" = 4294967296\n",
     ":2: settings.\"Verify Level\": 4294967296 does not fit 32 bits (0 to 4294967295)"},
    {"negative setting", "[settings]\n\"Verify Level\" = -1\n", ":2: settings.\"Verify Level\": -1 does not fit"},
    {"fractional setting", "[settings]\n\"Verify Level\" = 1.5\n",
     ":2: settings.\"Verify Level\": wrong type: expected a number or a text, found a fractional number"},
    {"boolean where a number belongs", "operations = [\"erase\"]\n[sockets.1]\nfactory_bad_blocks = [true]\n",
     ":3: sockets.1.factory_bad_blocks[0]: wrong type: expected a number, found true/false"},
    {"socket as a number", "operations = [\"erase\"]\nsockets.1 = 3\n",
     ":2: sockets.1: wrong type: expected a table, found a whole number"},
    {"block past the device", "operations = [\"erase\"]\n[sockets.1]\nerase_fail = [4096]\n",
     ":3: sockets.1.erase_fail[0]: 4096 is out of range (0 to 4095)"},
    {"bit flip without mask", "operations = [\"erase\"]\n[sockets.1]\nbit_flips = [{ block = 1, page = 2, byte = 3 }]\n",
     ":3: sockets.1.bit_flips[0]: needs block, page, byte and mask"},
    {"bit flip past the page", "operations = [\"erase\"]\n[sockets.1]\nbit_flips = [{ block = 1, page = 2, byte = 2112, mask = 1 }]\n",
     ":3: sockets.1.bit_flips[0].byte: 2112 is out of range (0 to 2111)"},
    {"unknown busy kind", "operations = [\"erase\"]\n[sockets.1]\nstuck_busy = [\"slow\"]\n",
     ":3: sockets.1.stuck_busy[0]: unknown kind \"slow\""},
    {"one ID byte", "operations = [\"erase\"]\n[sockets.1]\nid = [0xEC]\n", ":3: sockets.1.id: needs 2 to 12 ID bytes"},
    {"unknown FPGA kind", "programmer.fpga = \"fast\"\n", ":1: programmer.fpga: unknown FPGA kind \"fast\""},
    {"work space past 64 MiB", "programmer.work_space = 67108865\n",
     ":1: programmer.work_space: 67108865 is out of range (0 to 67108864)"},
    {"no operations", "[settings]\n", ": operations: missing: the job needs a list of operations"},
    {"empty operations", "operations = []\n", ":1: operations: empty"},
    {"unknown operation", "operations = [\"power up\", \"format\"]\n", ":1: operations[1]: unknown operation \"format\""},
    {"operation without op", "operations = [{ blocks = 3 }]\n", ":1: operations[0]: needs op"},
    {"window key on erase", "operations = [{ op = \"erase\", blocks = 3 }]\n",
     ":1: operations[0].blocks: unknown key (expected one of: op)"},
    {"socket key on program", "operations = [{ op = \"program\", socket = 1 }]\n",
     ":1: operations[0].socket: unknown key"},
    {"window past the device", "image.blocks = 16\noperations = [{ op = \"verify\", first_block = 4090, blocks = 7 }]\n",
     ":2: operations[0].blocks: window of blocks 4090 to 4096 goes past the device's 4096 blocks"},
    {"window start past the device", "image.blocks = 16\noperations = [{ op = \"program\", first_block = 4096 }]\n",
     ":2: operations[0].first_block: 4096 is out of range (0 to 4095)"},
    {"factory mark past the page", "operations = [\"erase\"]\n[sockets.1]\nfactory_mark_bytes = [2048, 2112]\n",
     ":3: sockets.1.factory_mark_bytes[1]: 2112 is out of range (0 to 2111)"},
    {"factory mark on page 32", "operations = [\"erase\"]\n[sockets.1]\nfactory_mark_pages = [32]\n",
     ":3: sockets.1.factory_mark_pages[0]: 32 is out of range (0 to 31)"},
    {"no factory mark byte", "operations = [\"erase\"]\n[sockets.1]\nfactory_mark_bytes = []\n",
     ":3: sockets.1.factory_mark_bytes: empty: name at least one position"},
    {"read socket 5", "operations = [{ op = \"read\", socket = 5 }]\n", ":1: operations[0].socket: 5 is out of range (1 to 4)"},
    {"generated image larger than the device", "image.blocks = 4097\noperations = [\"erase\"]\n",
     ":1: image.blocks: 4097 is out of range (1 to 4096)"},
    {"missing image file", "image.file = \"nothing.bin\"\noperations = [\"erase\"]\n",
     ":1: image.file: cannot open image "},
    {"spare without file", "image.spare = false\noperations = [\"erase\"]\n", ":1: image.spare: only allowed with image.file"},
    {"syntax error", "operations = [\"erase\"\n[settings]\n", ":2: "},
    {"duplicate key", "[settings]\n\"A\" = 1\n\"A\" = 2\n", ":3: Error while parsing key-value pair: cannot redefine existing integer '\"A\"'"},
    // Keys the parser cannot redefine are named as the file writes them.
    {"duplicate dotted key with a quoted part", "settings.\"x y\" = 1\n  settings . \"x y\" = 2\n",
     ":2: Error while parsing key-value pair: cannot redefine existing integer 'settings . \"x y\"'"},
    {"duplicate key in an inline table", "x = { a = 1, \"a\" = 2 }\n",
     ":1: Error while parsing key-value pair: cannot redefine existing integer '\"a\"'"},
    {"socket table given twice", "[sockets.'1']\n [ sockets . '1' ] # again\n",
     ":2: Error while parsing table header: cannot redefine existing table 'sockets . '1''"},
    {"table over an array of tables", "[[a.\"b\"]]\n[a.\"b\"]\n",
     ":2: Error while parsing table header: cannot redefine existing array 'a.\"b\"' as table"},
    {"dotted key of 17 parts", "a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q = 1\n",
     ":1: a dotted key or table header of more than 16 parts"},
    // The device table: what the NAND stand-in offers, and everything else
    // of the job within the device it names.
    {"unknown device key", "[device]\nplanes = 2\n", ":2: device.planes: unknown key (expected one of: main_bytes,"},
    {"page size the stand-in lacks", "[device]\nmain_bytes = 8192\n",
     ":2: device.main_bytes: 8192 is not a page size of the NAND stand-in (512, 1024 on a 16-bit bus, 2048 or 4096)"},
    {"1024-byte pages on an 8-bit bus", "[device]\nmain_bytes = 1024\nspare_bytes = 32\n",
     ":2: device.main_bytes: 1024-byte pages only on a 16-bit bus (bus_width = 16)"},
    {"spare of another page", "[device]\nmain_bytes = 512\nspare_bytes = 64\n",
     ":3: device.spare_bytes: 64 spare bytes do not go with 512-byte pages (16)"},
    {"4096-byte pages without their spare", "[device]\nmain_bytes = 4096\n",
     ": device.spare_bytes: missing: 4096-byte pages have 128 or 224 spare bytes"},
    {"block of 16 pages", "[device]\npages_per_block = 16\n",
     ":2: device.pages_per_block: 16 is not a block size of the NAND stand-in (32, 64 or 128 pages)"},
    {"bus of 32 bits", "[device]\nbus_width = 32\n", ":2: device.bus_width: 32 is not a bus width of the NAND stand-in (8 or 16)"},
    {"no blocks", "[device]\nblocks = 0\n", ":2: device.blocks: 0 is out of range (1 to 31775)"},
    {"more bytes than the record's size holds", "[device]\nmain_bytes = 4096\nspare_bytes = 224\npages_per_block = 128\nblocks = 7768\n",
     ":5: device.blocks: 7768 is out of range (1 to 7767)"},
    {"more rows than the row address holds", "[device]\nmain_bytes = 512\npages_per_block = 32\nblocks = 524289\n",
     ":4: device.blocks: 524289 is out of range (1 to 254200)"},
    {"page past an early page engine's buffer", "programmer.fpga = 0x0300F111\n[device]\nmain_bytes = 4096\nspare_bytes = 128\n",
     ":1: programmer.fpga: the page engine of 0x300F111 holds pages of at most 4096 bytes (its second buffer starts "
     "4 KiB into the first); the device's pages have 4224"},
    {"OTP step without an OTP area", "operations = [\"OTP program\"]\n",
     ":1: operations[0]: the device has no OTP area (see device.otp)"},
    {"OTP file without an OTP area", "image.otp_file = \"otp.bin\"\noperations = [\"erase\"]\n",
     ":1: image.otp_file: the device has no OTP area (see device.otp)"},
    {"OTP entry byte that is a command", "[device.otp]\nentry = [0x29, 0x70]\nsectors = [{ page = 2, words = 16 }]\n",
     ":2: device.otp.entry[1]: 0x70 is a command of the device, not an OTP entry byte"},
    {"OTP without sectors", "[device.otp]\nentry = [0x29]\n", ": device.otp: needs entry and sectors"},
    {"OTP sector past its page", "[device.otp]\nentry = [0x29]\nsectors = [{ page = 2, column = 2000, words = 113 }]\n",
     ":3: device.otp.sectors[0].words: 113 is out of range (1 to 112)"},
    {"OTP sector on a page past the block", "[device.otp]\nentry = [0x29]\nsectors = [{ page = 64, words = 1 }]\n",
     ":3: device.otp.sectors[0].page: 64 is out of range (0 to 63)"},
    {"OTP sector at half a bus word", "[device]\nbus_width = 16\n[device.otp]\nentry = [0x29]\nsectors = [{ page = 1, column = 3, words = 1 }]\n",
     ":5: device.otp.sectors[0].column: not a whole bus word (2 bytes)"},
    {"window key on an OTP step", "operations = [{ op = \"OTP verify\", blocks = 1 }]\n[device.otp]\nentry = [0x29]\nsectors = [{ page = 1, words = 1 }]\n",
     ":1: operations[0].blocks: unknown key (expected one of: op)"},
    {"device as a number", "device = 1\n", ":1: device: wrong type: expected a table, found a whole number"},
    {"block past a smaller device", "operations = [\"erase\"]\n[device]\nblocks = 64\n[sockets.1]\nfactory_bad_blocks = [64]\n",
     ":5: sockets.1.factory_bad_blocks[0]: 64 is out of range (0 to 63)"},
    {"window past a smaller device", "operations = [{ op = \"program\", blocks = 65 }]\n[device]\nblocks = 64\n",
     ":1: operations[0].blocks: 65 is out of range (1 to 64)"},
    {"generated image past a smaller device", "operations = [\"erase\"]\n[device]\nblocks = 64\n[image]\nblocks = 65\n",
     ":5: image.blocks: 65 is out of range (1 to 64)"},
    {"bit flip past a small page", "operations = [\"erase\"]\n[device]\nmain_bytes = 512\n[sockets.1]\nbit_flips = [{ block = 1, page = 2, byte = 528, mask = 1 }]\n",
     ":5: sockets.1.bit_flips[0].byte: 528 is out of range (0 to 527)"},
    {"page past a short block", "operations = [\"erase\"]\n[device]\npages_per_block = 32\n[sockets.1]\nprogram_fail = [{ block = 1, page = 32 }]\n",
     ":5: sockets.1.program_fail[0].page: 32 is out of range (0 to 31)"},
    {"factory mark past a small page", "operations = [\"erase\"]\n[device]\nmain_bytes = 512\n[sockets.1]\nfactory_mark_bytes = [528]\n",
     ":5: sockets.1.factory_mark_bytes[0]: 528 is out of range (0 to 527)"},
    {"no bad-block scheme setting", "operations = [\"erase\"]\n",
     ": settings.\"Bad block handling type\": missing: the module needs it"},
    {"bad-block scheme setting as a text", "operations = [\"erase\"]\n[settings]\n\"Bad block handling type\" = \"1\"\n",
     ":3: settings.\"Bad block handling type\": wrong type: expected a number, found a text"},
};

TEST_F(JobFiles, BadInputGivesOneLineNamingFileKeyAndProblem) {
  for (const BadCase& c : kBad) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the same bad.toml, so path is the same text throughout; SCOPED_TRACE
    // tells the cases apart in a failure.
    std::string path = write("bad.toml", c.text);
    try {
      // The returned Job is dropped: getting past this call is itself the failure. ADD_FAILURE
      // only records it, so the remaining cases still run.
      parseJobFile(path);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      std::string m = e.what();
      // Whatever is wrong with the file, the exit status has to be the same one; only the text
      // differs.
      EXPECT_EQ(e.status(), kExitUsage);
      // rfind with position 0 can match at the very start only, which makes this a test for a
      // prefix: the result is 0 or npos.
      EXPECT_EQ(m.rfind(path, 0), 0u) << m;
      // A search for a part, not a comparison, so a row may give just the beginning of a long
      // message, as "-1 does not fit" does.
      EXPECT_NE(m.find(c.message), std::string::npos) << m;
      EXPECT_EQ(m.find('\n'), std::string::npos) << m;
    }
  }
}

TEST_F(JobFiles, ImageFileSizesAreChecked) {
  // 4096 * 64 = 262144 pages, the count that the message about a file one page too long has to
  // name.
  const uint64_t devicePages = uint64_t(Geometry::kBlocks) * Geometry::kPagesPerBlock;
  struct {
    const char* what;
    uint64_t bytes;
    // Selects the page size the file is measured in, 2112 bytes with spare and 2048 without. The
    // two differ in strictness: 2113 bytes with spare are refused as a broken page, while 2049
    // bytes without spare are accepted, the second page being only partly filled.
    bool spare;
    const char* message;  // empty: accepted
  } cases[] = {
      {"whole pages", 2 * 2112, true, ""},
      {"part of a page with spare", 2112 + 1, true, "is not a whole number of 2112-byte pages (2113 bytes)"},
      {"part of a data page", 2048 + 1, false, ""},
      {"the whole device", devicePages * 2112, true, ""},
      {"one page more than the device", (devicePages + 1) * 2112, true,
       "is larger than the device (262145 pages, the device has 262144)"},
      {"data one byte more than the device", devicePages * 2048 + 1, false, "is larger than the device"},
      {"empty file", 0, true, "is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string img = dir.path() + "/img.bin";
    { std::ofstream(img, std::ios::binary | std::ios::trunc); }
    // truncate sets the length without writing any data. The whole-device case needs 262144 * 2112
    // = 553648128 bytes, which would be slow to write out. The stream above has emptied the file
    // first, so nothing of the case before remains.
    ASSERT_EQ(::truncate(img.c_str(), off_t(c.bytes)), 0);
    std::string text = std::string("image.file = \"img.bin\"\nimage.spare = ") + (c.spare ? "true" : "false") +
                       "\noperations = [\"program\"]\nsettings.\"Bad block handling type\" = 1\n";
    if (!*c.message) {
      // EXPECT rather than ASSERT, so that one size wrongly refused does not keep the later ones
      // from being tried.
      EXPECT_NO_THROW(parse(text));
      continue;
    }
    try {
      parse(text);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      // Only the problem is compared here; that a message starts with the job file's name is
      // checked by the table of bad input.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST_F(JobFiles, ImageOverlaysAreChecked) {
  // 848 bytes are less than half a page of 2112, and the first case accepts them: an overlay need
  // not be a whole number of pages.
  std::ofstream(dir.path() + "/small.bin", std::ios::binary) << std::string(848, 'd');
  // 64 * 2112 = 135168 bytes are exactly one block, the largest overlay allowed. The file below
  // has one byte more and so is the smallest that must be refused.
  std::ofstream(dir.path() + "/block.bin", std::ios::binary) << std::string(64 * 2112, 'b');
  std::ofstream(dir.path() + "/big.bin", std::ios::binary) << std::string(64 * 2112 + 1, 'b');
  { std::ofstream(dir.path() + "/empty.bin", std::ios::binary); }
  struct {
    const char* what;
    const char* overlay;
    const char* message;  // empty: accepted
  } cases[] = {
      {"one at a page", "{ block = 3, page = 5, file = \"small.bin\" }", ""},
      {"a whole block ending at the image's end", "{ block = 15, page = 0, file = \"block.bin\" }", ""},
      {"past the image's end", "{ block = 15, page = 1, file = \"block.bin\" }",
       "image.overlay[0].file: overlay " },
      {"larger than a block", "{ block = 0, page = 0, file = \"big.bin\" }", "is larger than one block (135169 bytes"},
      {"empty", "{ block = 0, page = 0, file = \"empty.bin\" }", "is empty"},
      {"missing file", "{ block = 0, page = 0, file = \"none.bin\" }", "image.overlay[0].file: cannot open image"},
      {"page out of range", "{ block = 0, page = 64, file = \"small.bin\" }",
       "image.overlay[0].page: 64 is out of range (0 to 63)"},
      {"without a page", "{ block = 0, file = \"small.bin\" }", "image.overlay[0]: needs block, page and file"},
      {"an unknown key", "{ block = 0, page = 0, file = \"small.bin\", size = 3 }",
       "image.overlay[0].size: unknown key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The image has 16 blocks, so block 15 is its last. A block-sized overlay fits there from page
    // 0, ending with the image; from page 1 it would need a page 64 and must be refused.
    const std::string text = std::string("operations = [\"program\"]\n[settings]\n\"Bad block handling type\" = 1\n[image]\nblocks = 16\noverlay = [") + c.overlay +
                             "]\n";
    if (!*c.message) {
      // Declared apart from the parse, because ASSERT_NO_THROW runs its statement in a scope of
      // its own and a Job declared inside would be gone afterwards.
      Job j;
      ASSERT_NO_THROW(j = parse(text));
      ASSERT_EQ(j.image.overlays.size(), 1u);
      // The path must start with the job's directory, so the relative name was resolved just as
      // image.file is.
      EXPECT_EQ(j.image.overlays[0].path.rfind(dir.path() + "/", 0), 0u);
      continue;
    }
    try {
      parse(text);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Two overlays in one list: both must be kept, in the order of the file, with their own block
  // and page.
  const Job j = parse("operations = [\"program\"]\n[settings]\n\"Bad block handling type\" = 1\n[image]\nblocks = 16\noverlay = [{ block = 3, page = 5, file = "
                      "\"small.bin\" }, { block = 4, page = 0, file = \"small.bin\" }]\n");
  ASSERT_EQ(j.image.overlays.size(), 2u);
  EXPECT_EQ(j.image.overlays[0].block, 3u);
  EXPECT_EQ(j.image.overlays[0].page, 5u);
  EXPECT_EQ(j.image.overlays[1].block, 4u);
  EXPECT_EQ(j.image.overlays[1].page, 0u);
}

TEST_F(JobFiles, MissingJobFileIsAnError) {
  try {
    // Nothing was written to dir, so the open itself fails. The status is the same as for a file
    // with bad contents.
    parseJobFile(dir.path() + "/none.toml");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.status(), kExitUsage);
    EXPECT_NE(std::string(e.what()).find("cannot open job file"), std::string::npos);
  }
}

TEST(DefaultJob, FourSocketsWholeDeviceSkipSchemeBadBlocksOnTwoSockets) {
  Job j = defaultJob();
  EXPECT_TRUE(j.image.generated);
  EXPECT_EQ(j.image.generatedBlocks, 4016u) << "the blocks Skip programs: 4096 less blk_bad_max 80";
  ASSERT_EQ(j.settings.size(), 1u);
  EXPECT_EQ(j.settings[0].name, "Bad block handling type");
  EXPECT_EQ(j.settings[0].number, 1u);
  int withBad = 0;
  for (const auto& s : j.sockets) {
    EXPECT_TRUE(s.present);
    // The bool adds 0 or 1, so this counts sockets that have bad blocks, not the blocks
    // themselves.
    withBad += !s.factoryBad.empty();
  }
  EXPECT_EQ(withBad, 2);
  ASSERT_EQ(j.operations.size(), 8u);
  // The steps must be framed by power up and power down; a step added to the default job belongs
  // between them, and the count of 8 above changes with it.
  EXPECT_EQ(j.operations.front().kind, OpKind::PowerUp);
  EXPECT_EQ(j.operations.back().kind, OpKind::PowerDown);
}

}  // namespace
}  // namespace nandjob
