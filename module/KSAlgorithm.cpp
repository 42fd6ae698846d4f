/*
 * Holds the state common to the device algorithms, switches the three device supplies and ends an
 * algorithm object according to its type tag. ProgApiPtrSet has to come first: without an API
 * pointer, Initialize and PowerUp return early and leave the hardware as it was. AlgorithmDestruct
 * is static and works from the tag, so the tag given to the constructor must match the real class.
 */
#include "KSAlgorithm.h"

#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "ose.h"

KSAlgorithm::KSAlgorithm(DEVPARMS* parms, DEVPINS* pins)
    : KSAlgorithm(parms, pins, AlgorithmTypes::ALGO_PLAIN, PROG_API_BASIC) {}

KSAlgorithm::KSAlgorithm(DEVPARMS* parms, DEVPINS* pins, AlgorithmTypes::ALGO_TYPE_E algoType,
                         PROG_API_TYPE_E apiType)
    : m_devparms_p(parms), m_devpins_p(pins), m_algo_type(algoType), m_api_type(apiType) {
  ose::dbgwrite("KSAlgorithm Constructed\n");
}

void KSAlgorithm::ProgApiPtrSet(ProgAPI* api) {
  m_progapi_p = api;
  // Registering can run the whole LM_Phapi set-up at once. The type tag guards the downcast,
  // because only a flash API may be handed on as a FlashProgAPI.
  if (APITypeGet() == PROG_API_FLASH) theLM_Phapi.LMRegisterAPI(static_cast<FlashProgAPI*>(api));
}

void KSAlgorithm::Initialize() {
  if (!m_progapi_p) return;
  auto* api = static_cast<FlashProgAPI*>(m_progapi_p);
  uintptr_t base = api->BaseAddrGet();
  uintptr_t gang = api->GangSktBaseAddrGet();
  m_base_addr1 = m_base_addr2 = m_base_addr3 = base;
  m_gang_addr1 = m_gang_addr2 = m_gang_addr3 = gang;
  m_cmp_data_reg = api->CompareDataAddrGet();
  m_cmp_mask_reg = api->CompareMaskAddrGet();
  ose::dbgwrite("KSAlgorithm Initialized\n");
}

int KSAlgorithm::PowerUp() {
  if (!m_progapi_p || !m_devparms_p) return OP_OK;
  auto* api = static_cast<FlashProgAPI*>(m_progapi_p);
  api->Supply1Set(m_devparms_p->supply1, true);
  api->Supply2Set(m_devparms_p->supply2, true);
  api->Supply3Set(m_devparms_p->supply3, true);
  return OP_OK;
}

int KSAlgorithm::PowerDown() {
  if (!m_progapi_p) return OP_OK;
  auto* api = static_cast<FlashProgAPI*>(m_progapi_p);
  api->Supply1Set(0, true);
  api->Supply2Set(0, true);
  api->Supply3Set(0, true);
  return OP_OK;
}

// Types not listed in the switch are left alone, and null is accepted.
void KSAlgorithm::AlgorithmDestruct(KSAlgorithm* p) {
  if (!p) return;
  switch (p->AlgoTypeGet()) {
    case AlgorithmTypes::ALGO_OWNDTOR_3:
    case AlgorithmTypes::ALGO_OWNDTOR_4:
      static_cast<FlashAlgOwnDtor*>(p)->OwnDestruct(2);
      return;
    case AlgorithmTypes::ALGO_PAGED:
    case AlgorithmTypes::ALGO_PAGED_8:
    case AlgorithmTypes::ALGO_PAGED_9: {
      FlashAlg64* whole = static_cast<FlashAlg64*>(p);
      // The pool flag is tested on the raw m_algo_type. A pool object needs its destructor run by
      // hand, then its element released; plain delete would pass pool memory to the heap.
      if (p->m_algo_type & AlgorithmTypes::ALGO_IN_POOL) {
        ose::dbgwrite("KSAlg Destruct: manual delete from LM_Phapi buffer\n");
        whole->~FlashAlg64();
        theLM_Phapi.AlignedBufFree(whole);
      } else {
        delete whole;
      }
      return;
    }
    case AlgorithmTypes::ALGO_PAGED_HEAP:
      delete static_cast<FlashAlg64*>(p);
      return;
    default:
      return;
  }
}
