// Whole jobs on the simulated programmer: the job files of jobs/, each with
// the outcome the module must report per socket, the devices the Skip scheme
// leaves behind, and devices kept between jobs with --state.
//
// Until the module implements an operation a job needs, that job ends with
// error 33 (operation not implemented); such cases are skipped, not passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "devices.h"
#include "image.h"
#include "run_binary.h"
#include "common/tempdir.h"

namespace nandjob {
namespace {

using nlohmann::json;

struct Outcome {
  int status = -1;
  json report;
  std::string err;
};

// Runs the command in this process, as the binary does, with a JSON report.
Outcome run(const std::string& job, const TempDir& dir, std::vector<std::string> extra = {}) {
  Outcome o;
  const std::string jsonFile = dir.path() + "/report.json";
  std::filesystem::remove(jsonFile);
  extra.insert(extra.end(), {"--json", jsonFile, job});
  std::ostringstream out, err;
  o.status = runCommand(extra, out, err, false);
  o.err = err.str();
  if (std::filesystem::exists(jsonFile)) o.report = json::parse(slurp(jsonFile));
  return o;
}

bool notImplemented(const json& report) {
  return report.contains("fatal_error") && report["fatal_error"]["code"] == 33;
}

std::string notImplementedWhere(const json& report) {
  return report["fatal_error"]["file"].get<std::string>() + " line " +
         std::to_string(report["fatal_error"]["line"].get<int>()) + " during " +
         report["fatal_error"]["during"].get<std::string>();
}

// "passed", "<operation>" (any address) or "<operation> <address>".
std::string socketOutcome(const json& s, bool withAddress) {
  if (s["passed"]) return "passed";
  if (!s.contains("failure")) return "no failure reported";
  char addr[16];
  std::snprintf(addr, sizeof addr, " 0x%08X", s["failure"]["address"].get<unsigned>());
  return s["failure"]["operation"].get<std::string>() + (withAddress ? addr : "");
}

struct JobCase {
  const char* job;
  int status;
  std::array<const char*, 4> sockets;  // by socket number
};

const JobCase kJobs[] = {
    {"pass.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"pass_standard.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"factory_bad.toml", 0, {"passed", "passed", "passed", "passed"}},
    // Devices of the [device] table.
    {"device_512_16bit.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"device_4096_224.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"program_fail.toml", 1, {"passed", "passed", "passed", "program 0x00005003"}},
    {"erase_fail.toml", 1, {"passed", "passed", "erase 0x0001E000", "passed"}},
    {"bit_flips.toml", 1, {"passed", "passed", "verify 0x00008001", "passed"}},
    {"stuck_busy.toml", 1, {"passed", "*", "passed", "passed"}},
    {"wrong_id.toml", 1, {"ID check", "passed", "passed", "passed"}},
    {"empty_socket.toml", 1, {"passed", "passed", "passed", "ID check"}},
    {"write_protect.toml", 1, {"passed", "erase", "passed", "passed"}},
    {"grown_bad.toml", 1, {"read 0x00000000", "passed", "passed", "passed"}},
    {"skip_partition.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_partition_omap.toml", 0, {"passed", "passed", "passed", "passed"}},
    // Linux-style bad-block table schemes.
    {"linux_table_uboot.toml", 1, {"passed", "passed", "passed", "bad-block detection 0x00000000"}},
    {"linux_table_nfc_bbt.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"linux_table_mixed_style.toml", 0, {"passed", "passed", "passed", "passed"}},
    // Partition schemes: a socket short of good blocks in a slot, or with a
    // bad block the layout needs, fails at power up.
    {"partition_qualcomm_skip.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"partition_qmp.toml", 1, {"passed", "passed", "passed", "read 0x00000000"}},
    {"partition_generic.toml", 1, {"passed", "passed", "passed", "read 0x00000000"}},
    {"partition_xloader.toml", 1, {"passed", "passed", "passed", "read 0x00000000"}},
    {"partition_pentrel.toml", 1, {"passed", "passed", "passed", "read 0x00000000"}},
    {"partition_qmp_omap.toml", 1, {"passed", "passed", "passed", "read 0x00000000"}},
    {"partition_marvell.toml", 1, {"passed", "passed", "passed", "read 0x00000000"}},
    {"partition_infinion.toml", 1, {"passed", "passed", "passed", "read 0x00000000"}},
    {"partition_nfc.toml", 1, {"passed", "passed", "passed", "read 0x00000000"}},
    {"partition_mlc.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"partition_pentrel_v2.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"partition_data_offset.toml", 1, {"passed", "passed", "passed", "read 0x00000000"}},
    {"partition_zentaro.toml", 1, {"passed", "passed", "read 0x00000000", "passed"}},
    {"partition_efs.toml", 1, {"passed", "passed", "read 0x00000000", "passed"}},
    {"partition_efs_skip.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"partition_hvrs.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"partition_qmp_own_marks.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"partition_qmp_brcm_ecc.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"partition_efs_msm6280.toml", 1, {"passed", "passed", "passed", "read 0x00000000"}},
    {"partition_xor_remap.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"partition_mbbs.toml", 0, {"passed", "passed", "passed", "passed"}},
    // Control-block schemes: a scheme that cannot serve the device or lacks
    // its work space ends the job before anything is written.
    {"control_block_pia.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"control_block_upcb.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"control_block_gbbm2.toml", 3, {"*", "*", "*", "*"}},
    {"control_block_vorn.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"control_block_vlk_no_work_space.toml", 3, {"*", "*", "*", "*"}},
    // Relocation schemes.
    {"monahans.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"boot_rom.toml", 0, {"passed", "passed", "passed", "passed"}},
    // Table-block, remap-table and list-page schemes.
    {"table_mode4.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"table_mode5.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"table_fs.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"table_celmo_one.toml", 1, {"passed", "passed", "passed", "read 0x00000000"}},
    {"qxf_bbt.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"qxf_bbt_mpf.toml", 1, {"passed", "passed", "passed", "read 0x00000000"}},
    {"pocketmory.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"socket_reasons.toml", 1, {"passed", "read 0x00000000", "read 0x00000000", "read 0x00000000"}},
    {"left_out.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"table_qrn_no_map.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"table_qrn_no_map_config.toml", 1, {"passed", "passed", "read 0x00000000", "passed"}},
    {"table_hcc_effs.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"table_samms_8bit.toml", 3, {"*", "*", "*", "*"}},
    {"table_tonavexia2.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"table_tonavexia2_languages.toml", 0, {"passed", "passed", "passed", "passed"}},
    // Descriptor and header schemes: descriptors laid over the image at the
    // blocks the schemes read them from; 0xB1 refuses this build's page.
    {"skip_mx31_descriptor.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_dps_descriptor.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"icera.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"icera_4bit_ecc.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_mx51_this_device.toml", 3, {"*", "*", "*", "*"}},
    // FlashFX block-map schemes.
    {"flashfx_v3.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"flashfx_v41.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"flashfx_v41_omap.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"flashfx_mvecc.toml", 0, {"passed", "passed", "passed", "passed"}},
    // MTK FTL schemes.
    {"mtk_kpz.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"flashfx_ti_xloader.toml", 1, {"passed", "passed", "passed", "read 0x00000000"}},
    {"flashfx_v33.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"flashfx_v33_bcm5892.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"flashfx_monahans_mix.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"mtk_fdm45.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"mtk_file_trans.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"mtk_v310.toml", 0, {"passed", "passed", "passed", "passed"}},
    // Reserve-table schemes.
    {"table_vwd_glofs.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"table_carrowind.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"table_ylr.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"table_orsolan.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"table_fendrick.toml", 0, {"passed", "passed", "passed", "passed"}},
};

// One case per job file, so that the jobs run side by side.
class EachJob : public ::testing::TestWithParam<JobCase> {};

TEST_P(EachJob, FailsItsSocketOnly) {
  const JobCase& c = GetParam();
  TempDir dir;
  Outcome o = run(jobsDir() + "/" + c.job, dir);
  ASSERT_FALSE(o.report.is_null()) << o.err;
  if (notImplemented(o.report)) {
    EXPECT_EQ(o.status, 3);
    GTEST_SKIP() << "the module does not implement every operation yet: " << c.job << " ("
                 << notImplementedWhere(o.report) << ")";
  }
  EXPECT_EQ(o.status, c.status) << o.report.dump(2);
  for (unsigned s = 0; s < 4; ++s) {
    const std::string want = c.sockets[s];
    const json& got = o.report["sockets"][s];
    if (want == "*")
      EXPECT_FALSE(got["passed"]) << "socket " << s + 1;
    else
      EXPECT_EQ(socketOutcome(got, want.find(' ') != std::string::npos && want != "ID check"), want)
          << "socket " << s + 1 << "\n" << o.report.dump(2);
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, EachJob, ::testing::ValuesIn(kJobs), [](const ::testing::TestParamInfo<JobCase>& i) {
  std::string name = i.param.job;
  name = name.substr(0, name.find('.'));
  return name;
});

// Table schemes whose layout does not fit this build's device.
TEST(Jobs, TableSchemeRefusesThisBuildsDevice) {
  struct Case {
    const char* job;
    int code;
    const char* file;
  };
  const Case cases[] = {
      {"skip_partition_table_2k.toml", 553, "BBMgr_Skip_Partition_Table"},  // its page
      {"table_varnholt.toml", 552, "BBMgr_VarnholtTelecom"},               // its block count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    TempDir dir;
    Outcome o = run(jobsDir() + "/" + c.job, dir);
    ASSERT_FALSE(o.report.is_null()) << o.err;
    EXPECT_EQ(o.status, 3);
    ASSERT_TRUE(o.report.contains("fatal_error")) << o.report.dump(2);
    EXPECT_EQ(o.report["fatal_error"]["code"], c.code);
    EXPECT_EQ(o.report["fatal_error"]["file"], c.file);
  }
}

TEST(Jobs, SamsungTableRefusesThisBuilds8BitBus) {
  TempDir dir;
  Outcome o = run(jobsDir() + "/table_samms_8bit.toml", dir);
  ASSERT_FALSE(o.report.is_null()) << o.err;
  ASSERT_TRUE(o.report.contains("fatal_error")) << o.report.dump(2);
  EXPECT_EQ(o.report["fatal_error"]["code"], 552);
  EXPECT_EQ(o.report["fatal_error"]["file"], "BBMgr_SamMS");
}

// Table schemes whose bitmap cannot hold this build's 4096 blocks.
TEST(Jobs, LinuxTableSchemesRefuseThisBuildsDevice) {
  for (const char* job :
       {"linux_table_imx51_2kpage.toml", "linux_table_nfc_mpf.toml", "linux_table_nfc_imx_ecc.toml"}) {
    SCOPED_TRACE(job);
    TempDir dir;
    Outcome o = run(jobsDir() + "/" + job, dir);
    ASSERT_FALSE(o.report.is_null()) << o.err;
    EXPECT_EQ(o.status, 3);
    ASSERT_TRUE(o.report.contains("fatal_error")) << o.report.dump(2);
    EXPECT_EQ(o.report["fatal_error"]["code"], 553);
  }
}

// The host offers program and verify windows over the whole device, 0xFF
// past a small image: the engine takes them up to the scheme's program
// count (Skip: 4016 blocks) and finds nothing to program or compare amiss.
TEST(Jobs, ProgramAndVerifyWindowsRunPastTheImageToTheDevicesEnd) {
  TempDir dir;
  const std::string job = dir.path() + "/job.toml";
  std::ofstream(job) << "operations = [\"power up\", \"erase\", \"program\", \"verify\", \"power down\"]\n"
                        "[settings]\n\"Bad block handling type\" = 1\n"
                        "[image]\nblocks = 2\n"
                        "[sockets.3]\nfactory_bad_blocks = [1]\n";
  Outcome o = run(job, dir, {"--debug"});
  ASSERT_FALSE(o.report.is_null()) << o.err;
  EXPECT_EQ(o.status, 0) << o.report.dump(2);
  const std::vector<std::string> debug = o.report["debug"].get<std::vector<std::string>>();
  auto has = [&](const std::string& line) { return std::find(debug.begin(), debug.end(), line) != debug.end(); };
  EXPECT_TRUE(has("StdNand::Program_SM() blk 0 to 63"));
  EXPECT_TRUE(has("StdNand::Program_SM() blk 4032 to 4095"));
  EXPECT_TRUE(has("StdNand::Verify_SM() blk 3968 to 4015"));
  EXPECT_EQ(o.report["operations"][2]["blocks"], 4096) << o.report["operations"][2].dump();
  EXPECT_EQ(o.report["operations"][3]["blocks"], 4096) << o.report["operations"][3].dump();
}

// Beside each failed socket: the step it failed in and the module's lines
// about that socket from that step (and no other socket's).
TEST(Jobs, FailedSocketsCarryTheirStepAndTheirOwnEventLogLines) {
  const struct {
    const char* job;
    unsigned socket;
    const char* during;
    int operation;
    std::vector<std::string> lines;
  } cases[] = {
      {"socket_reasons.toml", 2, "power up", 1, {"Skt2 bad blocks= < 3> 5, 6, 7,", "To many bad blocks on Skt2, need:4 blocks"}},
      {"socket_reasons.toml", 3, "power up", 1, {"Skt3 bad blocks= < 1> 0,", "Block 0 is bad on Skt3"}},
      {"socket_reasons.toml", 4, "power up", 1, {"Skt4 bad blocks= <disabled> "}},
      {"grown_bad.toml", 1, "power down", 5, {"Inconsistent Bad Block Info: Block 2 was 0x0, now it's 0x8\n"}},
      {"program_fail.toml", 4, "program", 4, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.job) + " socket " + std::to_string(c.socket));
    TempDir dir;
    Outcome o = run(jobsDir() + "/" + c.job, dir);
    ASSERT_FALSE(o.report.is_null()) << o.err;
    const json& f = o.report["sockets"][c.socket - 1]["failure"];
    ASSERT_TRUE(f.is_object()) << o.report.dump(2);
    EXPECT_EQ(f["during"], c.during);
    EXPECT_EQ(f["during_operation"], c.operation);
    EXPECT_EQ(f["event_log"].get<std::vector<std::string>>(), c.lines);
  }
}

TEST(Jobs, BlocksTheSchemeLeftOutAndSettingsNeverReadAreWarnedOf) {
  TempDir dir;
  Outcome o = run(jobsDir() + "/left_out.toml", dir);
  ASSERT_EQ(o.status, 0) << o.err << o.report.dump(2);
  const struct {
    size_t op;
    uint32_t taken, firstOut, lastOut;
  } windows[] = {{2, 10, 10, 15}, {3, 10, 10, 15}, {4, 0, 12, 15}};
  for (const auto& w : windows) {
    SCOPED_TRACE("operation " + std::to_string(w.op + 1));
    const json& op = o.report["operations"][w.op];
    EXPECT_EQ(op["blocks_taken"], w.taken);
    ASSERT_EQ(op["blocks_left_out"].size(), 1u);
    EXPECT_EQ(op["blocks_left_out"][0]["first_block"], w.firstOut);
    EXPECT_EQ(op["blocks_left_out"][0]["last_block"], w.lastOut);
  }
  EXPECT_EQ(o.report["unread_settings"], json::array({"Error bits alowed in one page"}));
  EXPECT_EQ(o.report["warnings"].size(), 4u);
  // The scheme's full range (Skip takes 4016 blocks of the whole-device
  // window; past the 16-block image it is padding): nothing left out, every
  // setting read.
  Outcome pass = run(jobsDir() + "/pass.toml", dir);
  EXPECT_EQ(pass.report["operations"][4]["blocks_taken"], 4016);
  EXPECT_TRUE(pass.report["operations"][4]["blocks_left_out"].empty());
  EXPECT_TRUE(pass.report["warnings"].empty()) << pass.report["warnings"].dump();
}

TEST(Jobs, HyperFlowTakesTheImageFromTheStream) {
  TempDir dir;
  const std::string state = dir.path() + "/state";
  Outcome o = run(jobsDir() + "/pass_hyperflow.toml", dir, {"--state", state});
  ASSERT_FALSE(o.report.is_null()) << o.err;
  if (notImplemented(o.report)) GTEST_SKIP() << notImplementedWhere(o.report);
  EXPECT_EQ(o.status, 0) << o.report.dump(2);
  for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(o.report["sockets"][s]["passed"]) << "socket " << s + 1;
  // A stream read from the wrong place would program and verify the same
  // wrong data: the gang-port path checks what the stream left.
  const std::string verify = dir.path() + "/verify.toml";
  std::ofstream(verify) << "operations = [\"power up\", { op = \"verify\", blocks = 4 }, \"power down\"]\n"
                           "[programmer]\nfpga = \"standard\"\n"
                           "[settings]\n\"Bad block handling type\" = 1\n"
                           "[image]\nblocks = 4\n"
                           "[sockets.4]\nfactory_bad_blocks = [2]\n";
  Outcome v = run(verify, dir, {"--state", state});
  EXPECT_EQ(v.status, 0) << v.report.dump(2);
}

// Logical block l of the image on a socket with these bad blocks (Skip).
uint32_t skipPlaced(uint32_t l, const std::vector<uint32_t>& bad) {
  uint32_t good = 0;
  for (uint32_t b = 0;; ++b) {
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    if (good++ == l) return b;
  }
}

// On this build's device and on others of the [device] table: each
// socket's saved device and raw dump hold every image block on its good
// blocks, pages of the device's main and spare bytes.
TEST(Jobs, SkipSchemePlacesTheImageOnEachSocketsGoodBlocks) {
  for (const char* file : {"factory_bad.toml", "device_512_16bit.toml", "device_4096_224.toml"}) {
    SCOPED_TRACE(file);
    TempDir dir;
    const std::string state = dir.path() + "/state", dump = dir.path() + "/dump";
    Outcome o = run(jobsDir() + "/" + file, dir, {"--state", state, "--dump", dump});
    ASSERT_FALSE(o.report.is_null()) << o.err;
    if (notImplemented(o.report)) GTEST_SKIP() << notImplementedWhere(o.report);
    ASSERT_EQ(o.status, 0) << o.report.dump(2);

    Job job = parseJobFile(jobsDir() + "/" + file);
    const nand::Geometry& g = job.device.geometry;
    EXPECT_EQ(o.report["device"]["blocks"], g.blocks);
    EXPECT_EQ(o.report["device"]["bus_width"], g.busWidth);
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(o.report["sockets"][s]["bad_blocks"], json(job.sockets[s].factoryBad));
    Image image(job.image);
    fpga::Programmer prog(programmerConfig(job));
    loadState(prog, job, state);
    std::vector<uint8_t> want(g.pageBytes()), got(g.pageBytes());
    for (unsigned s = 1; s <= 4; ++s) {
      SCOPED_TRACE("socket " + std::to_string(s));
      const nand::Device& dev = prog.socket(socketIndex(s));
      const std::string rawFile = dump + "/socket" + std::to_string(s) + ".bin";
      EXPECT_EQ(std::filesystem::file_size(rawFile), g.deviceBytes());
      std::ifstream raw(rawFile, std::ios::binary);
      ASSERT_TRUE(raw);
      for (uint32_t l = 0; l < image.blocks(); ++l) {
        const uint32_t b = skipPlaced(l, job.sockets[s - 1].factoryBad);
        for (uint32_t p = 0; p < g.pagesPerBlock; ++p) {
          image.read(uint64_t(g.pageRow(l, p)) * g.pageBytes(), want.data(), want.size());
          dev.readPage(g.pageRow(b, p), got.data());
          ASSERT_EQ(got, want) << "block " << b << " page " << p << " (logical " << l << ")";
          raw.seekg(std::streamoff(g.pageRow(b, p)) * g.pageBytes());
          raw.read(reinterpret_cast<char*>(got.data()), std::streamsize(got.size()));
          ASSERT_EQ(got, want) << "dump of block " << b << " page " << p;
        }
      }
    }
  }
}

// Saved devices are of the job's device: another [device] refuses them and
// writes nothing.
TEST(Jobs, StateOfAnotherDeviceIsRefused) {
  TempDir dir;
  const std::string state = dir.path() + "/state";
  Outcome small = run(jobsDir() + "/device_512_16bit.toml", dir, {"--state", state});
  ASSERT_EQ(small.status, 0) << small.err << small.report.dump(2);
  const std::string saved = slurp(stateFile(state, 1));
  const std::string job = dir.path() + "/wider.toml";
  std::ofstream(job) << "operations = [\"power up\", \"verify\", \"power down\"]\n"
                        "[device]\nmain_bytes = 512\npages_per_block = 64\nblocks = 128\nbus_width = 16\n"
                        "[settings]\n\"Bad block handling type\" = 1\n";
  for (const std::string& other : {job, jobsDir() + "/pass.toml"}) {
    SCOPED_TRACE(other);
    Outcome o = run(other, dir, {"--state", state});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("--state: " + stateFile(state, 1) + " is not a saved device"), std::string::npos) << o.err;
    EXPECT_TRUE(o.report.is_null()) << "no report written";
    EXPECT_EQ(slurp(stateFile(state, 1)), saved);
  }
}

TEST(Jobs, ReadWritesTheSelectedSocketsWindowToItsOutput) {
  TempDir dir;
  const std::string job = dir.path() + "/read.toml";
  std::ofstream(job) << "operations = [\"power up\", \"erase\", { op = \"program\", blocks = 4 },\n"
                        "  { op = \"read\", socket = 3, first_block = 1, blocks = 3, output = \"read.bin\" },\n"
                        "  \"power down\"]\n"
                        "[settings]\n\"Bad block handling type\" = 1\n"
                        "[image]\nblocks = 4\n"
                        "[sockets.3]\nfactory_bad_blocks = [2]\n";
  Outcome o = run(job, dir);
  ASSERT_FALSE(o.report.is_null()) << o.err;
  if (notImplemented(o.report)) GTEST_SKIP() << notImplementedWhere(o.report);
  ASSERT_EQ(o.status, 0) << o.report.dump(2);
  EXPECT_EQ(o.report["operations"][3]["socket"], 3);
  ImageSpec fourBlocks;
  fourBlocks.generatedBlocks = 4;
  Image image(fourBlocks);
  std::vector<uint8_t> want(3 * Geometry::kBlockBytes);
  image.read(Geometry::kBlockBytes, want.data(), want.size());
  const std::string got = slurp(dir.path() + "/read.bin");
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<const uint8_t*>(got.data())))
      << "the window holds logical blocks 1-3, read past the bad block";
}

TEST(Jobs, StateCarriesProgrammedDevicesToALaterVerify) {
  TempDir dir;
  const std::string state = dir.path() + "/state";
  BinaryRun first = runNandjob({"--state", state, jobsDir() + "/state_program.toml"}, dir.path());
  if (first.status == 3 && first.out.find("code 33 (operation not implemented)") != std::string::npos)
    GTEST_SKIP() << "the module does not implement every operation yet";
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("state:      " + state + " (sockets 1, 2, 3 and 4 started blank: no saved device there)"),
            std::string::npos)
      << first.out;
  for (unsigned s = 1; s <= 4; ++s) EXPECT_TRUE(std::filesystem::exists(stateFile(state, s)));

  BinaryRun verify = runNandjob({"--state", state, jobsDir() + "/state_verify.toml"}, dir.path());
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  EXPECT_NE(verify.out.find("result: all sockets passed (exit 0)"), std::string::npos) << verify.out;

  Outcome flipped = run(jobsDir() + "/state_verify_flip.toml", dir, {"--state", state});
  EXPECT_EQ(flipped.status, 1) << flipped.report.dump(2);
  for (unsigned s = 0; s < 4; ++s)
    EXPECT_EQ(socketOutcome(flipped.report["sockets"][s], true), s == 2 ? "verify 0x00006009" : "passed")
        << "socket " << s + 1;

  EXPECT_TRUE(flipped.report["state"]["started_blank"].empty());

  // The flip was a read disturbance: the devices still verify. A socket
  // whose saved device is gone starts blank, and the report says so.
  std::filesystem::remove(stateFile(state, 2));
  Outcome again = run(jobsDir() + "/state_verify.toml", dir, {"--state", state});
  EXPECT_EQ(again.report["state"]["started_blank"], json::array({2}));
  for (unsigned s = 0; s < 4; ++s)
    EXPECT_EQ(socketOutcome(again.report["sockets"][s], false), s == 1 ? "verify" : "passed") << "socket " << s + 1;
}

TEST(Jobs, DefaultJobEndsWithAReadableReport) {
  TempDir dir;
  BinaryRun r = runNandjob({}, dir.path());
  EXPECT_NE(r.out.find("job:        built-in default job"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("programmer: page engine (0x0600F111)"), std::string::npos);
  EXPECT_NE(r.out.find("image:      generated, 4096 blocks"), std::string::npos);
  if (r.status == 3 && r.out.find("code 33 (operation not implemented)") != std::string::npos)
    GTEST_SKIP() << "the module does not implement every operation yet";
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("socket 2  passed\n            bad blocks: 10, 1234"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("socket 3  passed\n            bad blocks: 57, 2048, 4000"), std::string::npos);
}

}  // namespace
}  // namespace nandjob
