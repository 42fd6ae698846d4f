// The flash operations the host calls (slots 9-26 after KSAlgorithm's). Every
// default reports error 33 (not implemented) with its own source line and the
// file "include\FlashAlg"; the report does not return while a host is
// registered, otherwise the declared result is returned.
#pragma once

#include "KSAlgorithm.h"

class FlashAlg : public KSAlgorithm {
 public:
  static constexpr const char* kDefaultsFile = "include\\FlashAlg";

  // Algorithm type ALGO_FLASH, API type PROG_API_FLASH.
  FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors);
  FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, AlgorithmTypes::ALGO_TYPE_E algoType,
           PROG_API_TYPE_E apiType);

  void ProgApiPtrSet(ProgAPI* api) override;
  int PowerUp() override { return NotImplemented(28, kDefaultsFile, 0); }
  int PowerDown() override { return NotImplemented(34, kDefaultsFile, 0); }

  virtual int IDCheck() { return NotImplemented(40, kDefaultsFile, 0); }       // 9
  virtual int BlankCheck() { return NotImplemented(47, kDefaultsFile, 2); }    // 10
  virtual int Erase() { return NotImplemented(54, kDefaultsFile, 2); }         // 11
  virtual int Program() { return NotImplemented(61, kDefaultsFile, 2); }       // 12
  virtual int Protect() { return NotImplemented(68, kDefaultsFile, 2); }       // 13
  virtual int Verify() { return NotImplemented(75, kDefaultsFile, 2); }        // 14
  virtual DEVSECTORS* GetDevSectors() { return m_devsectors_p; }               // 15
  virtual u32 GetNumSectors() { return m_devparms_p ? m_devparms_p->num_sectors : 0; }  // 16
  virtual int Read() { return NotImplemented(82, kDefaultsFile, 2); }          // 17
  virtual int Function1(void*, int) { return NotImplemented(115, kDefaultsFile, 0); }  // 18
  virtual int Function2(void*, int) { return NotImplemented(124, kDefaultsFile, 0); }  // 19
  virtual int Function3(void*, int) { return NotImplemented(133, kDefaultsFile, 0); }  // 20
  virtual int Op1(void*, int) { return NotImplemented(142, kDefaultsFile, 0); }        // 21
  virtual int Op2(void*, int) { return NotImplemented(151, kDefaultsFile, 0); }        // 22
  virtual int Op3(void*, int) { return NotImplemented(160, kDefaultsFile, 0); }        // 23
  virtual int EraseBlock(int) { return NotImplemented(90, kDefaultsFile, 0); }         // 24
  virtual int ProgramBlock(int) { return NotImplemented(98, kDefaultsFile, 0); }       // 25
  virtual int ProtectBlock(int) { return NotImplemented(106, kDefaultsFile, 0); }      // 26

  FlashProgAPI* m_flash_api_p = nullptr;
  DEVSECTORS* m_devsectors_p;

 protected:
  ~FlashAlg() = default;
  // Reports error 33 with line and file; returns result only when no host is
  // registered to take the report.
  int NotImplemented(u16 line, const char* file, int result);
};

// Algorithms of types ALGO_OWNDTOR_3 and ALGO_OWNDTOR_4 destroy themselves
// through the slot after FlashAlg's last (27); AlgorithmDestruct passes 2.
class FlashAlgOwnDtor : public FlashAlg {
 public:
  using FlashAlg::FlashAlg;
  virtual void OwnDestruct(int flags) = 0;  // 27

 protected:
  ~FlashAlgOwnDtor() = default;
};
