// 64-bit device records of an algorithm, handed back to the host.
#pragma once

#include "DeviceRecords.h"

class Alg64 {
 public:
  explicit Alg64(DEVSECTORGROUPS* groups = nullptr, DEVPARMS_64* parms64 = nullptr)
      : m_devsectorgroups_p(groups), m_devparms64_p(parms64) {}

  virtual DEVSECTORGROUPS* GetDevSectorGroups() { return m_devsectorgroups_p; }  // 1
  virtual DEVPARMS_64* GetDevParms64() { return m_devparms64_p; }                // 2
  virtual ~Alg64() = default;                                                    // 3

  DEVSECTORGROUPS* m_devsectorgroups_p;
  DEVPARMS_64* m_devparms64_p;
};
