// Root of every device algorithm. The host holds a KSAlgorithm pointer and
// calls the virtual operations below directly, in this slot order (1-8).
#pragma once

#include <cstdint>

#include "AlgorithmTypes.h"
#include "DeviceRecords.h"
#include "FlashProgAPI.h"
#include "types.h"

class KSAlgorithm {
 public:
  // Algorithm type ALGO_PLAIN, API type PROG_API_BASIC.
  KSAlgorithm(DEVPARMS* parms, DEVPINS* pins);
  KSAlgorithm(DEVPARMS* parms, DEVPINS* pins, AlgorithmTypes::ALGO_TYPE_E algoType, PROG_API_TYPE_E apiType);

  // Keeps the host API; for API type PROG_API_FLASH also registers it with the
  // host services layer, which initialises itself then.
  virtual void ProgApiPtrSet(ProgAPI* api);                                // 1
  // Without a host API: nothing.
  virtual void Initialize();                                               // 2
  virtual DEVPARMS* GetDevParms() { return m_devparms_p; }                 // 3
  virtual DEVPINS* GetDevPins() { return m_devpins_p; }                    // 4
  // The stored type word.
  virtual AlgorithmTypes::ALGO_TYPE_E AlgoTypeGet() {                      // 5
    return static_cast<AlgorithmTypes::ALGO_TYPE_E>(m_algo_type);
  }
  virtual PROG_API_TYPE_E APITypeGet() { return static_cast<PROG_API_TYPE_E>(m_api_type); }  // 6
  virtual int PowerUp();                                                   // 7
  virtual int PowerDown();                                                 // 8

  // Destroys p according to its AlgoTypeGet(): 3, 4 through their own slot;
  // 5, 8, 9 from the pool (ALGO_IN_POOL set in the stored word) or the heap;
  // 6 from the heap; any other type is left alone. NULL does nothing.
  static void AlgorithmDestruct(KSAlgorithm* p);

  ProgAPI* m_progapi_p = nullptr;
  DEVPARMS* m_devparms_p;
  DEVPINS* m_devpins_p;
  u32 m_algo_type;  // ALGO_TYPE_E, bit 31 ALGO_IN_POOL
  u32 m_api_type;   // PROG_API_TYPE_E
  uintptr_t m_base_addr1 = 0;
  uintptr_t m_gang_addr1 = 0;
  uintptr_t m_base_addr2 = 0;
  uintptr_t m_gang_addr2 = 0;
  uintptr_t m_base_addr3 = 0;
  uintptr_t m_gang_addr3 = 0;
  uintptr_t m_cmp_data_reg = 0;  // the FPGA's 16-bit expected-value register
  uintptr_t m_cmp_mask_reg = 0;  // the FPGA's 16-bit compare-mask register

 protected:
  ~KSAlgorithm() = default;
};
