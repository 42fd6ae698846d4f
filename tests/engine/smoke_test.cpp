/*
 * Runs power-up, ID check and power-down on sockets with factory-bad and bad-mark settings, then
 * prints the log, errors, violations and miscompares gathered.
 */
#include "engine_fixture.h"

namespace engine_test {
namespace {

TEST_F(EngineTest, Smoke) {
  auto cfg = StandardFpga();
  cfg.sockets[kSocket2].faults.factoryBad = {5, 100};
  cfg.sockets[kSocket1].badMarkPages = 0x2;
  cfg.sockets[kSocket1].faults.factoryBad = {100};
  Build(cfg);
  Init();
  EXPECT_EQ(alg().PowerUp(), 0);
  EXPECT_EQ(alg().IDCheck(), 1);
  alg().PowerDown();
  // EXPECT failures do not end the test, so these dumps are printed even when a step above fails.
  for (auto& l : api().eventLog()) printf("LOG %s\n", l.c_str());
  for (auto& e : api().errors()) printf("ERR %u %s\n", e.code, e.message.c_str());
  for (int i = 0; i < 4; ++i) for (auto& v : socket(i).violations()) printf("VIOL %d %s\n", i, v.c_str());
  for (auto& v : rig->standIn.fpga().violations()) printf("FVIOL %s\n", v.c_str());
  for (auto& m : api().misCompares()) printf("MC %u %x %x %x\n", m.op, m.mask, m.address, m.data);
}

}  // namespace
}  // namespace engine_test
