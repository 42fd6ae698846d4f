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
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "module/registry_table.h"
#include "devices.h"
#include "image.h"
#include "run_binary.h"
#include "common/tempdir.h"

namespace nandjob {
namespace {

using nlohmann::json;

// What one run leaves for a test to look at. The report stays a JSON null when the command wrote
// none, so tests check is_null() before they index into it, with err as the explanation. A status
// of -1 means the command has not returned.
struct Outcome {
  int status = -1;
  json report;
  std::string err;
};

// Runs the command in this process, as the binary does, with a JSON report.
Outcome run(const std::string& job, const TempDir& dir, std::vector<std::string> extra = {}) {
  Outcome o;
  const std::string jsonFile = dir.path() + "/report.json";
  // A test may run several jobs in one directory. Without this, a job that ends before writing a
  // report would appear to have the report of the run before; the test of refused states relies on
  // seeing none. Removing a file that does not exist is no error.
  std::filesystem::remove(jsonFile);
  // The caller's options go first and the job file last. extra is taken by value, so the caller's
  // list is left alone.
  extra.insert(extra.end(), {"--json", jsonFile, job});
  std::ostringstream out, err;
  // The ordinary output is collected in out and dropped; tests that check the printed text start
  // the binary through runNandjob instead.
  o.status = runCommand(extra, out, err, false);
  o.err = err.str();
  // The report is read whatever the status is, since failed jobs are expected to have one as well.
  if (std::filesystem::exists(jsonFile)) o.report = json::parse(slurp(jsonFile));
  return o;
}

bool notImplemented(const json& report) {
  // contains has to come first: report is const, and operator[] of a const json must not be used
  // with a key that is absent. Passing jobs have no fatal_error.
  return report.contains("fatal_error") && report["fatal_error"]["code"] == 33;
}

std::string notImplementedWhere(const json& report) {
  // Call this only after notImplemented has returned true; it indexes fatal_error without looking
  // whether it is there.
  return report["fatal_error"]["file"].get<std::string>() + " line " +
         std::to_string(report["fatal_error"]["line"].get<int>()) + " during " +
         report["fatal_error"]["during"].get<std::string>();
}

// "passed", "<operation>" (any address) or "<operation> <address>".
std::string socketOutcome(const json& s, bool withAddress) {
  if (s["passed"]) return "passed";
  // A socket that neither passed nor names a failure gets a text that matches no row of kJobs, so
  // the comparison fails with a readable reason instead of stopping on the missing key.
  if (!s.contains("failure")) return "no failure reported";
  // Enough for the longest text: a space, "0x", eight hexadecimal digits and the final zero take
  // 12 of the 16 bytes.
  char addr[16];
  // The space in front belongs to the text, so it can be appended directly to the operation:
  // address 20483 of a failed program gives "program 0x00005003".
  std::snprintf(addr, sizeof addr, " 0x%08X", s["failure"]["address"].get<unsigned>());
  return s["failure"]["operation"].get<std::string>() + (withAddress ? addr : "");
}

// One job file of jobs/ with its expected exit status and one text per socket, in the form
// socketOutcome returns. Entry 0 is socket 1. A "*" only asks that the socket did not pass; an
// operation without an address accepts any address.
struct JobCase {
  const char* job;
  int status;
  std::array<const char*, 4> sockets;  // by socket number
};

// In these rows status 0 goes with four passes, 1 with at least one failed socket while the job
// ran on, and 3 with a job that was stopped as a whole, where all four sockets are "*". A new row
// should keep to that. Rows that expect 0 also stand in for the run in
// EveryRegisteredSchemePassesAWholeJob.
const JobCase kJobs[] = {
    {"pass.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"pass_standard.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"factory_bad.toml", 0, {"passed", "passed", "passed", "passed"}},
    // Devices of the [device] table.
    {"device_512_16bit.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"device_4096_224.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"otp_area.toml", 0, {"passed", "passed", "passed", "passed"}},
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
    {"skip_partition_no_omap.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_partition_v21.toml", 0, {"passed", "passed", "passed", "passed"}},
    // Skip variants: plain copies, own mark tests, required-good and private
    // areas, zones of 1000 blocks, MLC pages left unprogrammed.
    {"none.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_atmel_largepage.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_monahans_ecc.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_marquent_nav.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_vellicor_nav.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_mark_byte.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_jqm.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_required_good.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_private_area.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"zone_skip_1000.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"zone_skip_1000_v2.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_mlc2_pages.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_mlc3_blank_pages.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_mlc4_pages.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_mlc5_pages.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_reed_solomon.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_remark_block.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"block0_only.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_mixed_two_partitions.toml", 0, {"passed", "passed", "passed", "passed"}},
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
    {"xsr_adi.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"control_block_vlk_no_work_space.toml", 3, {"*", "*", "*", "*"}},
    // Relocation schemes.
    {"monahans.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"monahans_atmel_ecc.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"monahans_internal_ecc.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"monahans_internal_ecc_v2.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"monahans_bch_ecc.toml", 0, {"passed", "passed", "passed", "passed"}},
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
    {"partition_all_short.toml", 1, {"read 0x00000000", "read 0x00000000", "read 0x00000000", "read 0x00000000"}},
    {"left_out.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"left_out_partition.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"table_fendrick_reserve.toml", 0, {"passed", "passed", "passed", "passed"}},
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
    {"mtk_kpz_v306.toml", 0, {"passed", "passed", "passed", "passed"}},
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
    // A passing whole job of each scheme the jobs above do not pass (on a
    // device it supports; small devices where the scheme allows).
    {"schemes/00_none.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/09_qualcomm_msm6100_efs_style.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/10_samsung_windows_ce_style.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/15_1000_logical_block_skip.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/17_marquent_navigation_skip.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/1a_qualcomm_multiple_partition_style.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/21_samsung_gbbm2.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/27_skip_celmoone.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/36_1000_logical_block_skip_2_0.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/38_qualcomm_msm6280_efs_style.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/3c_skip_with_mark_byte.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/58_skip_drossel.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/5d_celmo_multipartition.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/5e_skip_with_required_good_blocks.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/5f_gbbm_v2_2_for_vlk_image_format.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/69_marvell_file_system.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/6b_skip_bad_blocks_within_privatearea.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/72_x_loader_skip.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/73_qualcomm_multiple_partition_v2_1.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/74_generic_multiple_partition.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/81_nfc_mpf.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/88_infinion_multiple_partitions_style.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/8a_skip_bad_blocks_mlc2.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/8b_skip_bad_blocks_mlc3.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/8d_ti_x_loader_and_ffx3_0.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/92_jqm_file_system_for_sdkx4c.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/95_skip_with_partition_style.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/96_vellicor_navigation_large_blocks.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/a0_multi_partition_w_nfc_an_bbt.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/a9_qrn_no_map_config_style.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/ac_xsr_with_adi_solution.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/ad_generic_mpf_nfc_imx_ecc_bbt.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/b0_skip_bad_blocks_mlc4.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/b1_skip_mx51.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/b5_skip_with_atmel_bbm_largepage.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/b6_zentaro_q740_0_4.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/b7_skip_in_partitions_with_table.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/b8_multiple_partition_uboot.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/b9_mtk_kpz_rn4_tb7_style_v306.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/ba_skip_bad_blocks_mlc5.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/be_pentrel_multiple_partition_style.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/c0_skip_with_monahans_ecc.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/c5_skip_imx51_2kpage.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/c9_monahans_with_atmelecc.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/cb_mixed_style_multiple_partition.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/d1_block_0_only.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/d7_skip_with_partition_v21_style.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/d9_qualcomm_multiple_partition_style.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/da_varnholt.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/e6_monahans_with_internalecc.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/e9_monahans_with_internalecc_v2.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/ee_mtk_android_nand_writer_6516.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/f2_skip_with_reedsolomonecc.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/f4_skip_qxf_bbt_mpf.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"schemes/f8_monahans_with_bch_ecc.toml", 0, {"passed", "passed", "passed", "passed"}},
};

// Whether an image block with data lies outside the socket's left-out
// ranges (blocks_left_out of the JSON report).
bool placesData(const Image& image, const nand::Geometry& g, const json& leftOut) {
  // One page with its spare bytes, reused for every page read below.
  std::vector<uint8_t> page(g.pageBytes());
  for (uint32_t b = 0; b < image.blocks(); ++b) {
    bool out = false;
    // Both ends of a range belong to it: {10, 15} leaves out six blocks. An empty list leaves out
    // none, so the whole image is then searched.
    for (const json& r : leftOut) out = out || (r["first_block"] <= b && b <= r["last_block"]);
    if (out) continue;
    for (uint32_t p = 0; p < g.pagesPerBlock; ++p) {
      // The image is addressed in whole pages, main and spare bytes together. With 64 pages of
      // 2112 bytes, page 5 of block 2 starts at (2 * 64 + 5) * 2112 = 280896.
      image.read((uint64_t(b) * g.pagesPerBlock + p) * g.pageBytes(), page.data(), page.size());
      // 0xFF is what erased NAND holds, so a page of nothing else says nothing about whether it
      // was programmed. The first other byte settles the answer and ends the search.
      if (std::any_of(page.begin(), page.end(), [](uint8_t x) { return x != 0xFF; })) return true;
    }
  }
  // Also the answer for an image that is blank throughout, so a scheme's example needs an image
  // with real data in it.
  return false;
}

// Whether the job is a registered scheme's passing example (kEveryScheme).
bool isSchemeExample(const std::string& job);

// Examples whose image only describes what the scheme builds: the scheme
// reads it and writes its own pages, so no image block reaches a socket.
bool imageOnlyDescribes(const std::string& job) { return job == "mtk_v310.toml"; }

// One case per job file, so that the jobs run side by side.
class EachJob : public ::testing::TestWithParam<JobCase> {};

// The run gives the status and the report, socketOutcome turns each socket into the text of the
// table, and for the examples of kEveryScheme the image is then compared with the blocks left out.
// A passing status alone is not enough for those.
TEST_P(EachJob, FailsItsSocketOnly) {
  const JobCase& c = GetParam();
  TempDir dir;
  Outcome o = run(jobsDir() + "/" + c.job, dir);
  // ASSERT, because everything below indexes into the report; the command's error text explains
  // why there is none.
  ASSERT_FALSE(o.report.is_null()) << o.err;
  if (notImplemented(o.report)) {
    // Even a skipped job has to end with the status of a fatal error.
    EXPECT_EQ(o.status, 3);
    GTEST_SKIP() << "the module does not implement every operation yet: " << c.job << " ("
                 << notImplementedWhere(o.report) << ")";
  }
  EXPECT_EQ(o.status, c.status) << o.report.dump(2);
  for (unsigned s = 0; s < 4; ++s) {
    // A std::string, so that the comparisons below compare text and not pointers. A space in the
    // text means that it carries an address, with "ID check" as the one exception: "erase" accepts
    // any address, "erase 0x0001E000" only that one. Any other operation of two words has to be
    // listed with its address.
    const std::string want = c.sockets[s];
    const json& got = o.report["sockets"][s];
    if (want == "*")
      EXPECT_FALSE(got["passed"]) << "socket " << s + 1;
    else
      EXPECT_EQ(socketOutcome(got, want.find(' ') != std::string::npos && want != "ID check"), want)
          << "socket " << s + 1 << "\n" << o.report.dump(2);
  }
  // A scheme's example that programs none of the image's data passes
  // without the scheme placing anything: each socket must hold some of it.
  if (isSchemeExample(c.job) && !imageOnlyDescribes(c.job)) {
    // The job file is parsed once more in the test, to get at the same image and geometry the
    // command used.
    const Job job = parseJobFile(jobsDir() + "/" + c.job);
    const Image image(job.image);
    for (unsigned s = 0; s < 4; ++s)
      EXPECT_TRUE(placesData(image, job.image.geometry, o.report["sockets"][s]["blocks_left_out"]))
          << "socket " << s + 1 << ": every image block with data left out\n" << o.report.dump(2);
  }
}

// The names must be unique and may hold only letters, digits and underscores. The function drops
// everything from the first dot and replaces the slash, so "schemes/00_none.toml" becomes
// schemes_00_none and stays apart from none. Two files that differ only after the first dot would
// collide.
INSTANTIATE_TEST_SUITE_P(Jobs, EachJob, ::testing::ValuesIn(kJobs), [](const ::testing::TestParamInfo<JobCase>& i) {
  std::string name = i.param.job;
  name = name.substr(0, name.find('.'));
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
});

// Every registered scheme runs a whole job through nandjob that passes on
// all four sockets (exit 0): the scheme's ID, its example job and the device
// the job names (an ID may have more than one, on different devices). Jobs
// of kJobs run there with exit 0 and four passes; the others here.
struct SchemeJob {
  // The value the job must give to "Bad block handling type". It may occur in several rows, one
  // for each device.
  uint32_t id;
  const char* job;
  const char* device;  // main+spare, bus, pages a block, blocks
};

// The proof that no registered scheme goes without a passing job. A newly registered scheme needs
// a row here, and the expected count of 107 has to grow with it. The device text must be exactly
// what deviceOf builds from the job's geometry, including commas and spaces.
const SchemeJob kEveryScheme[] = {
    {0x00, "schemes/00_none.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x00, "none.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x01, "pass.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x35, "table_mode4.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x48, "table_mode5.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x0B, "table_fs.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x21, "schemes/21_samsung_gbbm2.toml", "2048+64 x16, 64 pages, 64 blocks"},
    {0x1C, "control_block_upcb.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x27, "schemes/27_skip_celmoone.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x33, "table_tonavexia2.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x3C, "schemes/3c_skip_with_mark_byte.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x3C, "skip_mark_byte.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x10, "schemes/10_samsung_windows_ce_style.toml", "512+16 x16, 32 pages, 320 blocks"},
    {0x15, "schemes/15_1000_logical_block_skip.toml", "2048+64 x8, 64 pages, 1024 blocks"},
    {0x15, "zone_skip_1000.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x36, "schemes/36_1000_logical_block_skip_2_0.toml", "2048+64 x8, 64 pages, 1024 blocks"},
    {0x36, "zone_skip_1000_v2.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x41, "table_tonavexia2_languages.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x42, "skip_partition.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x06, "partition_qualcomm_skip.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x1A, "schemes/1a_qualcomm_multiple_partition_style.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x09, "schemes/09_qualcomm_msm6100_efs_style.toml", "2048+64 x8, 64 pages, 1024 blocks"},
    {0x58, "schemes/58_skip_drossel.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x54, "skip_dps_descriptor.toml", "2048+64 x8, 64 pages, 64 blocks"},
    {0x5D, "schemes/5d_celmo_multipartition.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x5E, "schemes/5e_skip_with_required_good_blocks.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x5E, "skip_required_good.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x74, "schemes/74_generic_multiple_partition.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x72, "schemes/72_x_loader_skip.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x73, "schemes/73_qualcomm_multiple_partition_v2_1.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x62, "skip_mlc_pages.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x5F, "schemes/5f_gbbm_v2_2_for_vlk_image_format.toml", "2048+64 x8, 64 pages, 1024 blocks"},
    {0x6B, "schemes/6b_skip_bad_blocks_within_privatearea.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x6B, "skip_private_area.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x6C, "monahans.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x70, "control_block_vorn.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x78, "skip_partition_omap.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x6F, "pocketmory.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x4C, "flashfx_v3.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x69, "schemes/69_marvell_file_system.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x63, "mtk_file_trans.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x7F, "table_qrn_no_map.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x81, "schemes/81_nfc_mpf.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x86, "skip_mx31_descriptor.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x17, "schemes/17_marquent_navigation_skip.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x17, "skip_marquent_nav.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x38, "schemes/38_qualcomm_msm6280_efs_style.toml", "2048+64 x8, 64 pages, 1024 blocks"},
    {0x8A, "schemes/8a_skip_bad_blocks_mlc2.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x8A, "skip_mlc2_pages.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xB0, "schemes/b0_skip_bad_blocks_mlc4.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xB0, "skip_mlc4_pages.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xBA, "schemes/ba_skip_bad_blocks_mlc5.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xBA, "skip_mlc5_pages.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x8C, "skip_readback.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x8D, "schemes/8d_ti_x_loader_and_ffx3_0.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x8E, "flashfx_mvecc.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x95, "schemes/95_skip_with_partition_style.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x95, "skip_partition_no_omap.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x96, "schemes/96_vellicor_navigation_large_blocks.toml", "512+16 x16, 32 pages, 64 blocks"},
    {0x96, "skip_vellicor_nav.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x2B, "partition_efs_skip.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x98, "icera.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x88, "schemes/88_infinion_multiple_partitions_style.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x99, "partition_mlc.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x8B, "schemes/8b_skip_bad_blocks_mlc3.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x8B, "skip_mlc3_blank_pages.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x9C, "linux_table_mixed_style.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x9D, "mtk_fdm45.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xA0, "schemes/a0_multi_partition_w_nfc_an_bbt.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x4D, "control_block_pia.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xA6, "table_hcc_effs.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xAD, "schemes/ad_generic_mpf_nfc_imx_ecc_bbt.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xAE, "table_carrowind.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x92, "schemes/92_jqm_file_system_for_sdkx4c.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0x92, "skip_jqm.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xB5, "schemes/b5_skip_with_atmel_bbm_largepage.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xB5, "skip_atmel_largepage.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x56, "partition_xor_remap.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xB1, "schemes/b1_skip_mx51.toml", "4096+224 x8, 64 pages, 128 blocks"},
    {0xC5, "schemes/c5_skip_imx51_2kpage.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xB8, "schemes/b8_multiple_partition_uboot.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xB7, "schemes/b7_skip_in_partitions_with_table.toml", "4096+128 x8, 64 pages, 4096 blocks"},
    {0xBE, "schemes/be_pentrel_multiple_partition_style.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xC0, "schemes/c0_skip_with_monahans_ecc.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xC0, "skip_monahans_ecc.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xC9, "schemes/c9_monahans_with_atmelecc.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xC9, "monahans_atmel_ecc.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xCE, "flashfx_v33.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xCB, "schemes/cb_mixed_style_multiple_partition.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xCB, "skip_mixed_two_partitions.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xD0, "flashfx_v33_bcm5892.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xD1, "schemes/d1_block_0_only.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xD1, "block0_only.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xAC, "schemes/ac_xsr_with_adi_solution.toml", "2048+64 x8, 64 pages, 1024 blocks"},
    {0xAC, "xsr_adi.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xB2, "mtk_kpz.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x94, "table_ylr.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xD2, "flashfx_v41.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xD4, "flashfx_v41_omap.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xD5, "skip_packed_partitions.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xD6, "table_vwd_glofs.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xD7, "schemes/d7_skip_with_partition_v21_style.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xD7, "skip_partition_v21.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xD9, "schemes/d9_qualcomm_multiple_partition_style.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xA9, "schemes/a9_qrn_no_map_config_style.toml", "2048+64 x8, 64 pages, 1024 blocks"},
    {0xDC, "linux_table_nfc_bbt.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xDB, "partition_qmp_own_marks.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xB6, "schemes/b6_zentaro_q740_0_4.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xDE, "table_fendrick.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xDD, "partition_pentrel_v2.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xE1, "boot_rom.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xE3, "qxf_bbt.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xE6, "schemes/e6_monahans_with_internalecc.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xE6, "monahans_internal_ecc.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xE9, "schemes/e9_monahans_with_internalecc_v2.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xE9, "monahans_internal_ecc_v2.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xB9, "schemes/b9_mtk_kpz_rn4_tb7_style_v306.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xB9, "mtk_kpz_v306.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xE8, "mtk_v310.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xEC, "flashfx_monahans_mix.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xED, "partition_hvrs.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xE7, "partition_qmp_brcm_ecc.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xEE, "schemes/ee_mtk_android_nand_writer_6516.toml", "2048+64 x8, 64 pages, 64 blocks"},
    {0xEE, "skip_remark_block.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xF0, "icera_4bit_ecc.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xF2, "schemes/f2_skip_with_reedsolomonecc.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xF2, "skip_reed_solomon.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xF3, "partition_mbbs.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0x76, "table_orsolan.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xF4, "schemes/f4_skip_qxf_bbt_mpf.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xDA, "schemes/da_varnholt.toml", "2048+64 x8, 64 pages, 1024 blocks"},
    {0xF7, "skip_block_table.toml", "2048+64 x8, 64 pages, 4096 blocks"},
    {0xF8, "schemes/f8_monahans_with_bch_ecc.toml", "2048+64 x8, 64 pages, 256 blocks"},
    {0xF8, "monahans_bch_ecc.toml", "2048+64 x8, 64 pages, 4096 blocks"},
};

bool isSchemeExample(const std::string& job) {
  // job is a std::string, so == compares the text of the names. A job in this table gets the
  // additional check in EachJob that its sockets hold data.
  return std::any_of(std::begin(kEveryScheme), std::end(kEveryScheme),
                     [&](const SchemeJob& s) { return job == s.job; });
}

std::string deviceOf(const nand::Geometry& g) {
  // Main 512, spare 16, bus 16, 32 pages and 320 blocks give "512+16 x16, 32 pages, 320 blocks".
  // The format is shared with the device column of kEveryScheme; changing one means changing the
  // other.
  return std::to_string(g.mainBytes) + "+" + std::to_string(g.spareBytes) + " x" + std::to_string(g.busWidth) + ", " +
         std::to_string(g.pagesPerBlock) + " pages, " + std::to_string(g.blocks) + " blocks";
}

TEST(Jobs, EveryRegisteredSchemePassesAWholeJob) {
  // Sets, because a scheme with examples on two devices has two rows but must count once.
  std::set<uint32_t> registered, covered;
  for (const registry_table::Row& r : registry_table::kRows) registered.insert(r.id);
  for (const SchemeJob& s : kEveryScheme) {
    SCOPED_TRACE(s.job);
    covered.insert(s.id);
    const Job job = parseJobFile(jobsDir() + "/" + s.job);
    const auto scheme = std::find_if(job.settings.begin(), job.settings.end(),
                                     [](const Setting& x) { return x.name == "Bad block handling type"; });
    // ASSERT, since the iterator is dereferenced on the next line.
    ASSERT_NE(scheme, job.settings.end());
    // Guards against a row whose job runs some other scheme than the ID claims; the coverage check
    // at the end would then count a scheme that was not run.
    EXPECT_EQ(scheme->number, s.id);
    EXPECT_EQ(deviceOf(job.device.geometry), s.device);
    // Searches kJobs for the same file, to avoid running a whole job twice.
    const auto listed = std::find_if(std::begin(kJobs), std::end(kJobs),
                                     [&](const JobCase& c) { return std::string(c.job) == s.job; });
    if (listed != std::end(kJobs)) {
      // For a job that EachJob runs, only the expectation is checked here. If its row were changed
      // to expect a failure, the scheme would lose its passing example, and this is where that
      // shows.
      EXPECT_EQ(listed->status, 0);
      for (const char* socket : listed->sockets) EXPECT_STREQ(socket, "passed");
      continue;  // EachJob runs it, and checks that each socket holds data
    }
    // Reached by the few jobs that kJobs does not list, such as skip_readback.toml.
    TempDir dir;
    Outcome o = run(jobsDir() + "/" + s.job, dir);
    EXPECT_EQ(o.status, 0) << o.err << o.report.dump(2);
    // The loop below indexes the sockets, so a report without them has to end the test here.
    ASSERT_TRUE(o.report.contains("sockets")) << o.err;
    // A job that programs none of the image's data passes without the
    // scheme placing anything: each socket must hold some of it.
    const Image image(job.image);
    for (unsigned n = 0; n < 4; ++n) {
      EXPECT_TRUE(o.report["sockets"][n]["passed"]) << "socket " << n + 1;
      EXPECT_TRUE(placesData(image, job.image.geometry, o.report["sockets"][n]["blocks_left_out"]))
          << "socket " << n + 1 << ": every image block with data left out";
    }
  }
  // Equality works both ways: it fails for a registered scheme without a job, and for a row whose
  // ID is not registered.
  EXPECT_EQ(covered, registered);
  // Both sets could shrink together if a scheme were dropped from the registry and from the table.
  // The fixed number notices that.
  EXPECT_EQ(covered.size(), 107u);
}

// Table schemes whose layout does not fit this build's device.
TEST(Jobs, TableSchemeRefusesThisBuildsDevice) {
  struct Case {
    const char* job;
    int code;
    const char* file;
  };
  // The code alone does not tell the reason. Here 553 stands for a page size and 552 for a block
  // count, but further down 552 comes from a bus width and 553 from a block count again. The file
  // name says which scheme refused.
  const Case cases[] = {
      {"skip_partition_table_2k.toml", 553, "BBMgr_Skip_Partition_Table"},  // its page
      {"table_varnholt.toml", 552, "BBMgr_VarnholtTelecom"},               // its block count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    TempDir dir;
    Outcome o = run(jobsDir() + "/" + c.job, dir);
    ASSERT_FALSE(o.report.is_null()) << o.err;
    // A refusal is a fatal error of the whole job, not a failure of one socket, hence 3 and not 1.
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
  // kJobs runs this job too, but can only say that it ends with 3 and no socket passes. The code
  // and the file name show that it ends for the intended reason.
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
    // Only the code is compared; which scheme's file reports it is left open for these three.
    EXPECT_EQ(o.report["fatal_error"]["code"], 553);
  }
}

// The host offers program and verify windows over the whole device, 0xFF
// past a small image: the engine takes them up to the scheme's program
// count (Skip: 4016 blocks) and finds nothing to program or compare amiss.
TEST(Jobs, ProgramAndVerifyWindowsRunPastTheImageToTheDevicesEnd) {
  TempDir dir;
  const std::string job = dir.path() + "/job.toml";
  // Socket 3 has its bad block inside the two-block image, so there the image has to go to blocks
  // 0 and 2 while the other sockets use 0 and 1. The windows must come out the same for the gang
  // all the same.
  std::ofstream(job) << "operations = [\"power up\", \"erase\", \"program\", \"verify\", \"power down\"]\n"
                        "[settings]\n\"Bad block handling type\" = 1\n"
                        "[image]\nblocks = 2\n"
                        "[sockets.3]\nfactory_bad_blocks = [1]\n";
  // The StdNand lines looked for below are read from the report's debug list, which is why this
  // run asks for --debug.
  Outcome o = run(job, dir, {"--debug"});
  ASSERT_FALSE(o.report.is_null()) << o.err;
  EXPECT_EQ(o.status, 0) << o.report.dump(2);
  const std::vector<std::string> debug = o.report["debug"].get<std::vector<std::string>>();
  // Compares whole lines, so the texts below must match to the last character.
  auto has = [&](const std::string& line) { return std::find(debug.begin(), debug.end(), line) != debug.end(); };
  EXPECT_TRUE(has("StdNand::Program_SM() blk 0 to 63"));
  // The window is handed out in pieces of 64 blocks, and 4032 to 4095 is the last of the 64 pieces
  // of a 4096-block device. Programming thus walks to the device's end although the image has two
  // blocks.
  EXPECT_TRUE(has("StdNand::Program_SM() blk 4032 to 4095"));
  // The last verify piece is cut short: it starts at 62 * 64 = 3968 and stops at 4015, the last of
  // the 4016 blocks the scheme takes, 48 blocks instead of 64.
  EXPECT_TRUE(has("StdNand::Verify_SM() blk 3968 to 4015"));
  // The report gives the window the host offered, 4096 blocks, and not the smaller number the
  // scheme made use of.
  EXPECT_EQ(o.report["operations"][2]["blocks"], 4096) << o.report["operations"][2].dump();
  EXPECT_EQ(o.report["operations"][3]["blocks"], 4096) << o.report["operations"][3].dump();
}

// Beside each failed socket: the step it failed in and the module's lines
// about that socket from that step (and no other socket's).
TEST(Jobs, FailedSocketsCarryTheirStepAndTheirOwnEventLogLines) {
  // The expected lines are the module's own text with its spacing, spelling and, for some, a
  // newline at the end; they are data to compare and must not be tidied. An empty list means that
  // the module wrote nothing about that socket in the step.
  const struct {
    const char* job;
    // Counted from 1, as in the job file; 1 is subtracted where the report's array is indexed.
    unsigned socket;
    const char* during;
    int operation;
    std::vector<std::string> lines;
  } cases[] = {
      {"socket_reasons.toml", 2, "power up", 1, {"Skt2 bad blocks= < 3> 5, 6, 7,", "To many bad blocks on Skt2, need:4 blocks"}},
      {"socket_reasons.toml", 3, "power up", 1, {"Skt3 bad blocks= < 1> 0,", "Block 0 is bad on Skt3"}},
      {"socket_reasons.toml", 4, "power up", 1, {"Skt4 bad blocks= <disabled> "}},
      // Every socket fails in one step; the shortage lines number sockets
      // as the host does ("DUT4" is socket 4).
      {"partition_all_short.toml", 1, "power up", 1,
       {"Skt1 bad blocks= < 5> 20, 21, 22, 23, 24,", "Not enough blocks in partition 1 on DUT1 \n"}},
      {"partition_all_short.toml", 4, "power up", 1,
       {"Skt4 bad blocks= < 5> 22, 23, 24, 25, 26,", "Not enough blocks in partition 1 on DUT4 \n"}},
      {"grown_bad.toml", 1, "power down", 5, {"Inconsistent Bad Block Info: Block 2 was 0x0, now it's 0x8\n"}},
      {"program_fail.toml", 4, "program", 4, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.job) + " socket " + std::to_string(c.socket));
    TempDir dir;
    Outcome o = run(jobsDir() + "/" + c.job, dir);
    ASSERT_FALSE(o.report.is_null()) << o.err;
    // The report is not const here, so indexing a missing failure yields a null instead of an
    // invalid access. The is_object check below turns that into a clear failure when the socket
    // has passed.
    const json& f = o.report["sockets"][c.socket - 1]["failure"];
    ASSERT_TRUE(f.is_object()) << o.report.dump(2);
    EXPECT_EQ(f["during"], c.during);
    EXPECT_EQ(f["during_operation"], c.operation);
    // The whole list is compared, in order. A line about another socket, a line from an earlier
    // step or a missing line all fail.
    EXPECT_EQ(f["event_log"].get<std::vector<std::string>>(), c.lines);
  }
}

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

// Turns the report's list into plain pairs that can be compared with ==. Both numbers are blocks
// left out, so a single block appears as a pair of equal numbers such as {204, 204}.
Ranges leftOutOf(const json& socket) {
  Ranges r;
  for (const json& e : socket["blocks_left_out"]) r.emplace_back(e["first_block"], e["last_block"]);
  return r;
}

// Each passing socket's image blocks with data that the job put on no
// block of it, whatever the cause: a program count short of the image, a
// partition's length, a bad block whose data has nowhere to go on that
// socket alone; blocks written with codes or other bytes of the scheme's
// own (ECC in the spare area, a header laid over a page) are placed.
TEST(Jobs, ImageBlocksLeftOutOfEachSocketAreWarnedOf) {
  // Gaps that every socket of a job has in common, named once. A socket that loses a block of its
  // own has its list written out in full: for partition_mbbs.toml, socket 2 has {2, 2} in addition
  // and socket 3 has {10, 11}.
  const Ranges gapsF3 = {{4, 7}, {14, 15}, {32, 39}};
  const Ranges gapsPm = {{4, 5}, {8, 9}, {110, 199}};
  const Ranges gapsBbt = {{90, 99}, {150, 4093}};
  // An empty {} for leftOut gives four empty lists, so no socket of that job may leave out
  // anything. These rows matter as much as the others, since they catch a warning given without
  // cause.
  const struct {
    const char* job;
    std::array<Ranges, 4> leftOut;  // by socket number
  } cases[] = {
      // "BB: max allowed" 4086: Skip programs 10 of the 16 blocks.
      {"left_out.toml", {Ranges{{10, 15}}, Ranges{{10, 15}}, Ranges{{10, 15}}, Ranges{{10, 15}}}},
      // One slot {0, 3, 2} over a 4-block image.
      {"left_out_partition.toml", {Ranges{{2, 3}}, Ranges{{2, 3}}, Ranges{{2, 3}}, Ranges{{2, 3}}}},
      // 0xF3: socket 2 keeps its bad block 2's number empty, socket 3 drops
      // the pair 10-11; the blocks outside the slots' data on every socket.
      {"partition_mbbs.toml", {gapsF3, Ranges{{2, 2}, {4, 7}, {14, 15}, {32, 39}},
                               Ranges{{4, 7}, {10, 11}, {14, 15}, {32, 39}}, gapsF3}},
      // PocketMory: the gaps before areas 3-5, and per socket the logical
      // block whose block a replacement took.
      {"pocketmory.toml", {gapsPm, Ranges{{4, 5}, {8, 9}, {110, 199}, {204, 204}}, gapsPm,
                           Ranges{{4, 5}, {8, 9}, {110, 199}, {201, 201}}}},
      // Whole-device image: the slots' padding and the blocks in no slot;
      // image blocks 4094-4095 reach the two table blocks, the main
      // table's programmed first, from outside the program's window.
      {"linux_table_nfc_bbt.toml", {gapsBbt, gapsBbt, gapsBbt, gapsBbt}},
      // Fendrick: the reserve at the device's top is not programmed.
      {"table_fendrick_reserve.toml",
       {Ranges{{120, 127}}, Ranges{{120, 127}}, Ranges{{120, 127}}, Ranges{{120, 127}}}},
      // Image block 4095 is written at block 0's turn, fetched from the
      // image outside the first window, and block 0 at block 4095's.
      {"linux_table_mixed_style.toml",
       {Ranges{{90, 4091}}, Ranges{{90, 4091}}, Ranges{{90, 4091}}, Ranges{{90, 4091}, {4093, 4093}}}},
      // The image's page describes what the scheme builds: low in bytes
      // like those of the built pages, but itself written nowhere.
      {"mtk_v310.toml", {Ranges{{0, 0}}, Ranges{{0, 0}}, Ranges{{0, 0}}, Ranges{{0, 0}}}},
      // The control slots' page 0: the second half is the image's.
      {"control_block_upcb.toml", {}},
      {"pass.toml", {}},
      {"monahans.toml", {}},
      {"table_fendrick.toml", {}},
      {"flashfx_v41.toml", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    TempDir dir;
    Outcome o = run(jobsDir() + "/" + c.job, dir);
    // Left-out blocks must not fail a job, so each of these has to pass; the warning is the only
    // sign.
    ASSERT_EQ(o.status, 0) << o.err << o.report.dump(2);
    size_t warned = 0;
    for (unsigned s = 0; s < 4; ++s) {
      EXPECT_EQ(leftOutOf(o.report["sockets"][s]), c.leftOut[s]) << "socket " << s + 1;
      // Counts ranges, not blocks, because a range gives one warning whatever its length.
      warned += c.leftOut[s].size();
    }
    // No warning may come from anywhere else. For left_out.toml that is one range on each of four
    // sockets and one setting that was not read, 4 + 1 = 5 warnings.
    EXPECT_EQ(o.report["warnings"].size(), warned + o.report["unread_settings"].size()) << o.report["warnings"].dump();
  }
}

// Each socket's bad blocks are those the module's power-up scan found:
// "Skip_QXF_BBT" reads the marks at spare byte 48 (socket 2's block 4095),
// and its table blocks, whose spare byte 0 holds a code, are not bad.
TEST(Jobs, BadBlocksAreThoseTheScanFound) {
  TempDir dir;
  Outcome o = run(jobsDir() + "/qxf_bbt.toml", dir);
  ASSERT_EQ(o.status, 0) << o.err << o.report.dump(2);
  // By socket: only socket 2 has a bad block, 4095. The table blocks of the other sockets would
  // appear here if the scan looked at the wrong spare byte.
  const std::vector<std::vector<uint32_t>> bad = {{}, {4095}, {}, {}};
  for (unsigned s = 0; s < 4; ++s) {
    // This flag tells "scanned and none found" from "not scanned"; an empty bad_blocks list by
    // itself could mean either.
    EXPECT_TRUE(o.report["sockets"][s]["bad_blocks_scanned"]);
    EXPECT_EQ(o.report["sockets"][s]["bad_blocks"].get<std::vector<uint32_t>>(), bad[s]) << "socket " << s + 1;
  }
  // Without a power up nothing was scanned.
  const std::string job = dir.path() + "/erase.toml";
  // The list has no "power up", the step in which the module scans. The job lies beside the report
  // in dir and is run like any file of jobs/.
  std::ofstream(job) << "operations = [\"erase\"]\n[settings]\n\"Bad block handling type\" = 1\n";
  Outcome none = run(job, dir);
  ASSERT_FALSE(none.report.is_null()) << none.err;
  for (unsigned s = 0; s < 4; ++s) EXPECT_FALSE(none.report["sockets"][s]["bad_blocks_scanned"]);
}

TEST(Jobs, SettingsNeverReadAreWarnedOf) {
  TempDir dir;
  Outcome o = run(jobsDir() + "/left_out.toml", dir);
  ASSERT_EQ(o.status, 0) << o.err << o.report.dump(2);
  // With "BB: max allowed" at 4086 the scheme takes 4096 - 4086 = 10 blocks, so less than the
  // 16-block image.
  EXPECT_EQ(o.report["operations"][2]["blocks_taken"], 10);
  // The name has to match the job file letter for letter, "alowed" with one l. The spelling is
  // what makes the setting go unread, so it must not be corrected here or there.
  EXPECT_EQ(o.report["unread_settings"], json::array({"Error bits alowed in one page"}));
  // back() relies on the order of the warnings: those about settings follow those about blocks
  // left out.
  EXPECT_EQ(o.report["warnings"].back(),
            "setting \"Error bits alowed in one page\" was never read by the module (a misspelt name, or one this "
            "job's path does not use)");
  // The scheme's full range (Skip takes 4016 blocks of the whole-device
  // window; past the 16-block image it is padding): every setting read.
  Outcome pass = run(jobsDir() + "/pass.toml", dir);
  // 4096 less 80 are 4016 blocks. Taking fewer blocks than the window offers is no reason for a
  // warning as long as the image fits, which the next line checks.
  EXPECT_EQ(pass.report["operations"][4]["blocks_taken"], 4016);
  EXPECT_TRUE(pass.report["warnings"].empty()) << pass.report["warnings"].dump();
}

TEST(Jobs, HyperFlowTakesTheImageFromTheStream) {
  TempDir dir;
  const std::string state = dir.path() + "/state";
  // --state keeps the programmed devices, so that a second job can look at them by another route.
  Outcome o = run(jobsDir() + "/pass_hyperflow.toml", dir, {"--state", state});
  ASSERT_FALSE(o.report.is_null()) << o.err;
  if (notImplemented(o.report)) GTEST_SKIP() << notImplementedWhere(o.report);
  EXPECT_EQ(o.status, 0) << o.report.dump(2);
  for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(o.report["sockets"][s]["passed"]) << "socket " << s + 1;
  // A stream read from the wrong place would program and verify the same
  // wrong data: the gang-port path checks what the stream left.
  const std::string verify = dir.path() + "/verify.toml";
  // The second job uses another kind of programmer and has no program step: it can pass only if
  // the devices already hold the right data. Its image and its bad block 2 on socket 4 have to
  // agree with what the first job wrote; there the four image blocks lie in blocks 0, 1, 3 and 4.
  std::ofstream(verify) << "operations = [\"power up\", { op = \"verify\", blocks = 4 }, \"power down\"]\n"
                           "[programmer]\nfpga = \"standard\"\n"
                           "[settings]\n\"Bad block handling type\" = 1\n"
                           "[image]\nblocks = 4\n"
                           "[sockets.4]\nfactory_bad_blocks = [2]\n";
  // run removes the first report from dir, which does no harm, as o already holds its parsed copy.
  Outcome v = run(verify, dir, {"--state", state});
  EXPECT_EQ(v.status, 0) << v.report.dump(2);
}

// Logical block l of the image on a socket with these bad blocks (Skip).
uint32_t skipPlaced(uint32_t l, const std::vector<uint32_t>& bad) {
  // Walks the blocks upward and counts the good ones. With block 2 bad and l = 2, blocks 0 and 1
  // bring the count to 2, block 2 is passed over, and block 3 is returned.
  uint32_t good = 0;
  // No upper bound: the bad list is finite, so the walk ends, but the result is not held against
  // the device's size. The caller has to ask only for logical blocks that fit on the socket.
  for (uint32_t b = 0;; ++b) {
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    // Compares before it counts, so good is the logical number of the block b under test.
    if (good++ == l) return b;
  }
}

// On this build's device and on others of the [device] table: each
// socket's saved device and raw dump hold every image block on its good
// blocks, pages of the device's main and spare bytes.
TEST(Jobs, SkipSchemePlacesTheImageOnEachSocketsGoodBlocks) {
  // The small-page 16-bit device once more with the image from the
  // Hyper-Flow stream, whose page-RAM column counts bus words there.
  TempDir jobs;
  const std::string hyperFlow = jobs.path() + "/hyper_flow_16bit.toml";
  {
    std::string text = slurp(jobsDir() + "/device_512_16bit.toml");
    // Replacing zero characters inserts the text. It goes in front of the [settings] header
    // because a new table can start only where another one begins or at the end; inserted after
    // it, the table would take over the settings.
    text.replace(text.find("[settings]"), 0, "[programmer]\nfpga = \"hyper-flow\"\n\n");
    // The copy lies in another directory than the original, and relative names resolve against the
    // job file's own. This works as long as the original names no file beside itself.
    std::ofstream(hyperFlow) << text;
  }
  // jobs is declared outside this loop and has to outlive it, since the last path is read from
  // there; dir is new for each job, so that no state is carried from one to the next.
  for (const std::string& path : {jobsDir() + "/factory_bad.toml", jobsDir() + "/device_512_16bit.toml",
                                  jobsDir() + "/device_4096_224.toml", hyperFlow}) {
    SCOPED_TRACE(path);
    TempDir dir;
    const std::string state = dir.path() + "/state", dump = dir.path() + "/dump";
    // The result is written in two forms, as saved devices and as raw dumps, and both are compared
    // with the image below.
    Outcome o = run(path, dir, {"--state", state, "--dump", dump});
    ASSERT_FALSE(o.report.is_null()) << o.err;
    if (notImplemented(o.report)) GTEST_SKIP() << notImplementedWhere(o.report);
    ASSERT_EQ(o.status, 0) << o.report.dump(2);

    Job job = parseJobFile(path);
    const nand::Geometry& g = job.device.geometry;
    EXPECT_EQ(o.report["device"]["blocks"], g.blocks);
    EXPECT_EQ(o.report["device"]["bus_width"], g.busWidth);
    // The reported bad blocks have to be just those the job gave the socket as factory bad blocks.
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(o.report["sockets"][s]["bad_blocks"], json(job.sockets[s].factoryBad));
    Image image(job.image);
    // A second programmer, built from the same job so that its devices have the geometry of the
    // saved ones. loadState then fills them, and the pages are read directly from the devices,
    // without the module under test taking part.
    fpga::Programmer prog(programmerConfig(job));
    loadState(prog, job, state);
    std::vector<uint8_t> want(g.pageBytes()), got(g.pageBytes());
    for (unsigned s = 1; s <= 4; ++s) {
      SCOPED_TRACE("socket " + std::to_string(s));
      const nand::Device& dev = prog.socket(socketIndex(s));
      const std::string rawFile = dump + "/socket" + std::to_string(s) + ".bin";
      // The dump holds the whole device, spare bytes included, not just the programmed part. For
      // the 512-byte device that is 8192 pages of 528 bytes, 4325376 in all.
      EXPECT_EQ(std::filesystem::file_size(rawFile), g.deviceBytes());
      std::ifstream raw(rawFile, std::ios::binary);
      ASSERT_TRUE(raw);
      for (uint32_t l = 0; l < image.blocks(); ++l) {
        // l counts blocks of the image, b is where that block has to lie on this socket; they part
        // at the first bad block.
        const uint32_t b = skipPlaced(l, job.sockets[s - 1].factoryBad);
        for (uint32_t p = 0; p < g.pagesPerBlock; ++p) {
          // The image is read at the row of the logical block and the device at the row of the
          // physical one. Using the same row for both would hold only up to the socket's first bad
          // block.
          image.read(uint64_t(g.pageRow(l, p)) * g.pageBytes(), want.data(), want.size());
          dev.readPage(g.pageRow(b, p), got.data());
          // ASSERT stops at the first wrong page; a misplaced block would otherwise report every
          // page after it.
          ASSERT_EQ(got, want) << "block " << b << " page " << p << " (logical " << l << ")";
          // Seeks anew for each page, because bad blocks leave holes between the blocks compared.
          // The row is widened before it is multiplied, as a byte offset can need more than 32
          // bits of signed range.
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
  // The bytes as they were before the refused jobs, to show afterwards that the file was not
  // touched.
  const std::string saved = slurp(stateFile(state, 1));
  const std::string job = dir.path() + "/wider.toml";
  // Chosen to differ as little as possible: 128 blocks of 64 pages are 8192 pages, just like the
  // saved 256 blocks of 32, with the same page and bus. The amount of data is equal, so only a
  // check of the geometry itself can refuse it.
  std::ofstream(job) << "operations = [\"power up\", \"verify\", \"power down\"]\n"
                        "[device]\nmain_bytes = 512\npages_per_block = 64\nblocks = 128\nbus_width = 16\n"
                        "[settings]\n\"Bad block handling type\" = 1\n";
  for (const std::string& other : {job, jobsDir() + "/pass.toml"}) {
    SCOPED_TRACE(other);
    Outcome o = run(other, dir, {"--state", state});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("--state: " + stateFile(state, 1) + " is a saved device of 8192 pages of 528 bytes, 32 a "
                         "block, 16-bit bus; this job's device has "),
              std::string::npos)
        << o.err;
    // This works because run removes the report of the run before; otherwise that of the first job
    // would be found here.
    EXPECT_TRUE(o.report.is_null()) << "no report written";
    EXPECT_EQ(slurp(stateFile(state, 1)), saved);
  }
}

// The OTP steps reach the OTP sectors alone: program and verify the host's
// OTP bytes (a file, 0xFF past its end), read them back from the socket
// chosen, leave the array erased; a blank check after the program finds
// them written on every socket.
TEST(Jobs, OtpStepsReachTheOtpSectorsAlone) {
  TempDir dir;
  // The two sectors hold 2048 + 512 = 2560 words, and as many bytes on the 8-bit bus. The string
  // opens with a table header, so each job has to put its operations in front of it and its
  // further tables behind.
  const std::string otp = "[device]\nblocks = 16\n[device.otp]\nentry = [0x29, 0x17]\n"
                          "sectors = [{ page = 2, words = 2048 }, { block = 1, page = 4, column = 256, words = 512 }]\n"
                          "[settings]\n\"Bad block handling type\" = 1\n";
  std::string bytes(2000, '\0');
  // 13 has no factor in common with 256, so the values repeat only after 256 bytes. Bytes shifted
  // or swapped within that distance therefore show up in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 13 + 5);
  std::ofstream(dir.path() + "/otp.bin", std::ios::binary) << bytes;
  const std::string job = dir.path() + "/otp.toml";
  std::ofstream(job) << "operations = [\"power up\", \"OTP program\", \"OTP verify\",\n"
                        "  { op = \"OTP read\", socket = 2, output = \"back.bin\" }, \"power down\"]\n" + otp +
                            "[image]\nblocks = 2\notp_file = \"otp.bin\"\n";
  Outcome o = run(job, dir, {"--dump", dir.path() + "/dump"});
  ASSERT_EQ(o.status, 0) << o.err << o.report.dump(2);
  EXPECT_EQ(o.report["operations"][3]["socket"], 2);
  // The 2000 bytes of the file are followed by 560 of 0xFF up to the 2560 of the area. The sectors
  // come back joined in the order of the job's list, without the gap that column 256 leaves on the
  // page.
  EXPECT_EQ(slurp(dir.path() + "/back.bin"), bytes + std::string(2048 + 512 - 2000, char(0xFF)));
  const std::string raw = slurp(dir.path() + "/dump/socket2.bin");
  // 16 blocks of 64 pages of 2112 bytes. The size leaves no room for the OTP area, so the dump
  // shows the array alone.
  EXPECT_EQ(raw.size(), 16u * 64 * 2112);
  EXPECT_EQ(raw.find_first_not_of(char(0xFF)), std::string::npos) << "the array stays erased";

  // An OTP file longer than the area is refused, nothing written.
  std::ofstream(dir.path() + "/otp.bin", std::ios::binary | std::ios::trunc) << std::string(2048 + 512 + 1, 'x');
  // Removes the output of the first run, so that its absence at the end says something about the
  // refused run.
  std::filesystem::remove(dir.path() + "/back.bin");
  Outcome longer = run(job, dir);
  EXPECT_EQ(longer.status, 2);
  // 2560 bytes are the most the two sectors hold, and the file written above has one more. The
  // message names the job's key, the file and both sizes.
  EXPECT_NE(longer.err.find("image.otp_file: OTP file " + dir.path() + "/otp.bin is larger than the OTP area (2561 "
                            "bytes, at most 2560)"),
            std::string::npos)
      << longer.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/back.bin"));

  const std::string blank = dir.path() + "/blank.toml";
  // No otp_file is given, so the OTP bytes come from the host. They must contain something other
  // than 0xFF, or the second blank check could not fail.
  std::ofstream(blank) << "operations = [\"power up\", \"OTP blank check\", \"OTP program\", \"OTP blank check\", "
                          "\"power down\"]\n" + otp;
  // Without --state the devices start anew, so nothing of the OTP area programmed before remains
  // and the first blank check has to succeed.
  Outcome b = run(blank, dir);
  EXPECT_EQ(b.status, 1) << b.report.dump(2);
  EXPECT_EQ(b.report["operations"][1]["result"], 0);
  // Operation 1 is the blank check before the program and operation 3 the one after it, so the
  // same step must give both answers in one job.
  EXPECT_EQ(b.report["operations"][3]["result_name"], "OP_BLANK_FAIL");
  for (unsigned s = 0; s < 4; ++s) {
    const json& f = b.report["sockets"][s]["failure"];
    EXPECT_EQ(f["operation"], "blank check") << "socket " << s + 1;
    EXPECT_EQ(f["during"], "OTP blank check");
    // An OTP sector is not one of the array's blocks, so the failure must not say how its blocks
    // are numbered.
    EXPECT_FALSE(f.contains("block_numbering"));
  }
}

// The DPS example does what its comment says: the descriptor blocks on
// each socket's four highest good blocks, with the socket's bad-block count
// in field 68.
TEST(Jobs, DpsDescriptorLandsOnEachSocketsHighestGoodBlocks) {
  TempDir dir;
  Outcome o = run(jobsDir() + "/skip_dps_descriptor.toml", dir, {"--dump", dir.path() + "/dump"});
  ASSERT_EQ(o.status, 0) << o.err << o.report.dump(2);
  // By socket, in rising order, as the search below finds them. Socket 2 has a bad block at 62, so
  // its set moves down to 59. Socket 3 has two bad blocks, but below 60, and keeps the top four.
  const std::array<std::vector<uint32_t>, 4> where = {{{60, 61, 62, 63}, {59, 60, 61, 63}, {60, 61, 62, 63}, {60, 61, 62, 63}}};
  const std::array<uint8_t, 4> badCount = {0, 1, 2, 0};
  // The ull makes the product 64 bits wide, and with it the offsets computed from it.
  const uint64_t blockBytes = 64ull * 2112;
  for (unsigned s = 1; s <= 4; ++s) {
    const std::string raw = slurp(dumpFile(dir.path() + "/dump", s));
    // ASSERT, because the pointers below run through all 64 blocks without looking at the size
    // again.
    ASSERT_EQ(raw.size(), 64 * blockBytes);
    std::vector<uint32_t> found;
    for (uint32_t b = 0; b < 64; ++b) {
      const char* page = raw.data() + b * blockBytes;
      // A descriptor is recognised by the first four bytes of a block's first page. The casts are
      // needed because char may be signed: 0xB1 would then be -79 and equal to nothing here.
      if (uint8_t(page[0]) == 0xB1 && uint8_t(page[1]) == 0xB1 && uint8_t(page[2]) == 0x0D && uint8_t(page[3]) == 0x40) {
        found.push_back(b);
        // One byte is enough, as no socket has more than two bad blocks.
        EXPECT_EQ(uint8_t(page[68]), badCount[s - 1]) << "socket " << s << " block " << b;
      }
    }
    // Compares the full list, so a descriptor too many fails as well as one too few.
    EXPECT_EQ(found, where[s - 1]) << "socket " << s;
  }
}

TEST(Jobs, ReadWritesTheSelectedSocketsWindowToItsOutput) {
  TempDir dir;
  const std::string job = dir.path() + "/read.toml";
  // The read starts at block 1 and spans the bad block 2 of socket 3. Its three logical blocks
  // therefore lie in blocks 1, 3 and 4; a read by physical number would return the wrong data and
  // miss the last block.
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
  // The generated image is built a second time in the test. Its size has to match blocks = 4 in
  // the job, so that both describe the same image.
  fourBlocks.generatedBlocks = 4;
  Image image(fourBlocks);
  std::vector<uint8_t> want(3 * Geometry::kBlockBytes);
  // The offset of one block leaves out logical block 0, because the window begins at first_block =
  // 1.
  image.read(Geometry::kBlockBytes, want.data(), want.size());
  const std::string got = slurp(dir.path() + "/read.bin");
  // Has to come before the comparison: std::equal takes its length from want and would read past
  // the end of a shorter got.
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<const uint8_t*>(got.data())))
      << "the window holds logical blocks 1-3, read past the bad block";
}

TEST(Jobs, StateCarriesProgrammedDevicesToALaterVerify) {
  TempDir dir;
  const std::string state = dir.path() + "/state";
  // The binary runs as a process of its own here, so the devices can reach the later jobs only
  // through the files in state.
  BinaryRun first = runNandjob({"--state", state, jobsDir() + "/state_program.toml"}, dir.path());
  if (first.status == 3 && first.out.find("code 33 (operation not implemented)") != std::string::npos)
    GTEST_SKIP() << "the module does not implement every operation yet";
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  // The directory is new, so all four sockets start blank, and the output has to say so rather
  // than start blank in silence.
  EXPECT_NE(first.out.find("state:      " + state + " (sockets 1, 2, 3 and 4 started blank: no saved device there)"),
            std::string::npos)
      << first.out;
  // One file for each socket, numbered from 1.
  for (unsigned s = 1; s <= 4; ++s) EXPECT_TRUE(std::filesystem::exists(stateFile(state, s)));

  // A separate job that verifies what the first one wrote; it fails if any of the four devices was
  // not saved or not loaded.
  BinaryRun verify = runNandjob({"--state", state, jobsDir() + "/state_verify.toml"}, dir.path());
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  EXPECT_NE(verify.out.find("result: all sockets passed (exit 0)"), std::string::npos) << verify.out;

  // In-process again, because the addresses are taken from the JSON report. Index 2 is socket 3,
  // the only one that may fail.
  Outcome flipped = run(jobsDir() + "/state_verify_flip.toml", dir, {"--state", state});
  EXPECT_EQ(flipped.status, 1) << flipped.report.dump(2);
  for (unsigned s = 0; s < 4; ++s)
    EXPECT_EQ(socketOutcome(flipped.report["sockets"][s], true), s == 2 ? "verify 0x00006009" : "passed")
        << "socket " << s + 1;

  // All four files were found this time, so the list must be there and be empty.
  EXPECT_TRUE(flipped.report["state"]["started_blank"].empty());

  // The flip was a read disturbance: the devices still verify. A socket
  // whose saved device is gone starts blank, and the report says so.
  std::filesystem::remove(stateFile(state, 2));
  // Index 1 is socket 2: blank now, it fails to verify, at an address left open. Socket 3 has to
  // pass again, which shows that the flipped bit of the run before was not saved into its device.
  Outcome again = run(jobsDir() + "/state_verify.toml", dir, {"--state", state});
  EXPECT_EQ(again.report["state"]["started_blank"], json::array({2}));
  for (unsigned s = 0; s < 4; ++s)
    EXPECT_EQ(socketOutcome(again.report["sockets"][s], false), s == 1 ? "verify" : "passed") << "socket " << s + 1;
}

TEST(Jobs, DefaultJobEndsWithAReadableReport) {
  TempDir dir;
  // With no arguments at all the binary runs its built-in job, the one a new user sees first. The
  // texts below are therefore compared as printed, line breaks and column spacing included.
  BinaryRun r = runNandjob({}, dir.path());
  EXPECT_NE(r.out.find("job:        built-in default job"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("programmer: page engine (0x0600F111)"), std::string::npos);
  // The blocks "Skip Bad Blocks" programs on this device: 4096 less 80.
  EXPECT_NE(r.out.find("image:      generated, 4016 blocks"), std::string::npos);
  // The printed text is searched because this run asks for no JSON report. The checks above it
  // hold even for a job that ends early.
  if (r.status == 3 && r.out.find("code 33 (operation not implemented)") != std::string::npos)
    GTEST_SKIP() << "the module does not implement every operation yet";
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The two sockets with bad blocks are those the test of defaultJob counts; a change to the
  // built-in lists has to be made here as well.
  EXPECT_NE(r.out.find("socket 2  passed\n            bad blocks: 10, 1234"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("socket 3  passed\n            bad blocks: 57, 2048, 4000"), std::string::npos);
  // A newcomer's first run ends clean: nothing left out, no warning.
  EXPECT_EQ(r.out.find("warnings"), std::string::npos) << r.out;
  // The program step offers all 4096 blocks and the scheme takes 4016 of them. The read below
  // covers just those, 0 to 4015, and on one socket only.
  EXPECT_NE(r.out.find("program     result 0 (OP_OK)  [blocks 0-4095; the scheme took 4016]"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("read        result 0 (OP_OK)  [blocks 0-4015, socket 1]"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace nandjob
