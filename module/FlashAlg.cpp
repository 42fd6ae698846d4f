#include "FlashAlg.h"

#include "LM_Phapi.h"

FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors)
    : FlashAlg(parms, pins, sectors, AlgorithmTypes::ALGO_FLASH, PROG_API_FLASH) {}

FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, AlgorithmTypes::ALGO_TYPE_E algoType,
                   PROG_API_TYPE_E apiType)
    : KSAlgorithm(parms, pins, algoType, apiType), m_devsectors_p(sectors) {}

// Both pointers are kept before registering: registration may raise an error
// report, and later reports go through m_flash_api_p.
void FlashAlg::ProgApiPtrSet(ProgAPI* api) {
  m_flash_api_p = static_cast<FlashProgAPI*>(api);
  KSAlgorithm::ProgApiPtrSet(api);
}

int FlashAlg::NotImplemented(u16 line, const char* file, int result) {
  if (m_flash_api_p) m_flash_api_p->ExceptionThrow(ALG_ERR_NOT_IMPLEMENTED, line, file, nullptr);
  theLM_Phapi.ExceptionThrow(ALG_ERR_NOT_IMPLEMENTED, line, file, nullptr);
  return result;
}
