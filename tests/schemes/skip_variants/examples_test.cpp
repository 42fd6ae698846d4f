// The skip variants' example job files run through nandjob: each socket's
// outcome as the file's comment says.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "nandjob/run_binary.h"
#include "common/tempdir.h"

namespace {

struct Example {
  const char* job;
  int status;
  std::array<const char*, 4> sockets;  // "passed" or the failing operation and address
};

const Example kExamples[] = {
    {"skip_mlc_pages.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_protected_area.toml", 1, {"passed", "read 38912", "passed", "passed"}},
    {"skip_celmo_partitions.toml", 1, {"passed", "passed", "passed", "read 0"}},
    {"skip_packed_partitions.toml", 0, {"passed", "passed", "passed", "passed"}},
    {"skip_readback.toml", 0, {"passed", "passed", "passed", "passed"}},
    // The whole program range, so that the table block is reached.
    {"skip_block_table.toml", 0, {"passed", "passed", "passed", "passed"}},
};

TEST(SkipVariantExamples, EachSocketEndsAsTheJobFileSays) {
  for (const Example& e : kExamples) {
    SCOPED_TRACE(e.job);
    TempDir dir;
    const std::string json_file = dir.path() + "/report.json";
    std::ostringstream out, err;
    const int status =
        nandjob::runCommand({"--json", json_file, jobsDir() + "/" + e.job}, out, err, false);
    ASSERT_TRUE(std::filesystem::exists(json_file)) << err.str();
    const auto report = nlohmann::json::parse(slurp(json_file));
    EXPECT_EQ(status, e.status) << report.dump(2);
    ASSERT_FALSE(report.contains("fatal_error")) << report.dump(2);
    for (unsigned s = 0; s < 4; ++s) {
      const auto& got = report["sockets"][s];
      const std::string outcome =
          got["passed"] ? "passed"
                        : got["failure"]["operation"].get<std::string>() + " " +
                              std::to_string(got["failure"]["address"].get<unsigned>());
      EXPECT_EQ(outcome, e.sockets[s]) << "socket " << s + 1;
    }
  }
}

}  // namespace
