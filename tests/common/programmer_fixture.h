// A fresh simulated programmer per test: board, plain FPGA registers and the
// host API, with the kernel and the module's services layer cleared.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>

#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "board.h"
#include "host.h"
#include "loader.h"
#include "ose.h"

namespace testing_support {

// A pool-placed algorithm with the NAND algorithm's type word
// (ALGO_PAGED | ALGO_IN_POOL) whose destructor counts.
class PoolAlgorithm final : public FlashAlg64 {
 public:
  explicit PoolAlgorithm(int* destroyed)
      : FlashAlg64(nullptr, nullptr, nullptr, nullptr, nullptr, AlgorithmTypes::ALGO_PAGED), destroyed_(destroyed) {
    m_algo_type |= AlgorithmTypes::ALGO_IN_POOL;
  }
  ~PoolAlgorithm() override {
    if (destroyed_) ++*destroyed_;
  }
  AlgorithmTypes::ALGO_TYPE_E AlgoTypeGet() override {
    return static_cast<AlgorithmTypes::ALGO_TYPE_E>(m_algo_type & 0xFFFF);
  }

  static PoolAlgorithm* create(int* destroyed) {
    void* place = theLM_Phapi.AlignedBufGet(sizeof(PoolAlgorithm));
    return place ? new (place) PoolAlgorithm(destroyed) : nullptr;
  }

 private:
  int* destroyed_;
};

struct ProgrammerFixture : ::testing::Test {
  explicit ProgrammerFixture(board::Board::Config boardConfig = {}) : board(boardConfig) {
    ose::reset();
    host::Loader::resetModuleServices();
  }
  ~ProgrammerFixture() override {
    host::Loader::resetModuleServices();
    ose::reset();
  }
  // Registers the host with the services layer, as the handshake does.
  void registerHost() { theLM_Phapi.LMRegisterAPI(&api); }

  board::Board board;
  host::Host api;
};

// A board whose memory controller shows no FPGA bank: registering a host
// raises error 37.
struct UnknownBoardFixture : ProgrammerFixture {
  static board::Board::Config config() {
    board::Board::Config c;
    c.bank = board::Board::FpgaBank::None;
    return c;
  }
  UnknownBoardFixture() : ProgrammerFixture(config()) {}
};

}  // namespace testing_support
