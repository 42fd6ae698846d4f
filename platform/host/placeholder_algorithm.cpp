// The algorithm the module builds while no device definition unit provides
// AlgoCreate: a pool-placed flash algorithm whose operations all report that
// they are not implemented. A strong AlgoCreate in the module replaces it.
#include <new>

#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "lm_alg.h"

namespace {

class PlaceholderAlgorithm final : public FlashAlg64 {
 public:
  PlaceholderAlgorithm()
      : FlashAlg64(nullptr, nullptr, nullptr, nullptr, nullptr, AlgorithmTypes::ALGO_PAGED) {
    m_algo_type |= AlgorithmTypes::ALGO_IN_POOL;
  }
  AlgorithmTypes::ALGO_TYPE_E AlgoTypeGet() override {
    return static_cast<AlgorithmTypes::ALGO_TYPE_E>(m_algo_type & 0xFFFF);
  }
};

}  // namespace

__attribute__((weak)) KSAlgorithm* AlgoCreate() {
  void* place = theLM_Phapi.AlignedBufGet(sizeof(PlaceholderAlgorithm));
  if (!place) return nullptr;
  return new (place) PlaceholderAlgorithm;
}
