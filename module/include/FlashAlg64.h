// The flash algorithm interface with image windows and 64-bit records: the
// base of the NAND algorithm. Its bases lie in the order AlgImagePaging,
// FlashAlg (with KSAlgorithm), Alg64. Defaults report error 33 with their own
// source line and the file "include\FlashAlg64"; Program(), Verify(), Read(),
// GetDevSectors() and GetNumSectors() stay FlashAlg's.
#pragma once

#include "AlgImagePaging.h"
#include "Alg64.h"
#include "FlashAlg.h"

class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
 public:
  static constexpr const char* kDefaultsFile = "include\\FlashAlg64";

  FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, DEVSECTORGROUPS* groups,
             DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E algoType)
      : FlashAlg(parms, pins, sectors, algoType, PROG_API_FLASH), Alg64(groups, parms64) {}

  using FlashAlg::Program;
  using FlashAlg::Read;
  using FlashAlg::Verify;

  int PowerUp() override { return NotImplemented(27, kDefaultsFile, 0); }
  int PowerDown() override { return NotImplemented(33, kDefaultsFile, 0); }
  int IDCheck() override { return NotImplemented(39, kDefaultsFile, 0); }
  int BlankCheck() override { return NotImplemented(46, kDefaultsFile, 2); }
  int Erase() override { return NotImplemented(53, kDefaultsFile, 2); }
  int Protect() override { return NotImplemented(67, kDefaultsFile, 2); }
  int Function1(void*, int) override { return NotImplemented(133, kDefaultsFile, 0); }
  int Function2(void*, int) override { return NotImplemented(142, kDefaultsFile, 0); }
  int Function3(void*, int) override { return NotImplemented(151, kDefaultsFile, 0); }
  int Op1(void*, int) override { return NotImplemented(160, kDefaultsFile, 0); }
  int Op2(void*, int) override { return NotImplemented(169, kDefaultsFile, 0); }
  int Op3(void*, int) override { return NotImplemented(178, kDefaultsFile, 0); }
  int EraseBlock(int) override { return NotImplemented(108, kDefaultsFile, 0); }
  int ProgramBlock(int) override { return NotImplemented(116, kDefaultsFile, 0); }
  int ProtectBlock(int) override { return NotImplemented(124, kDefaultsFile, 0); }

  int Program(ImagePageInfo&) override { return NotImplemented(60, kDefaultsFile, 2); }
  int Verify(ImagePageInfo&) override { return NotImplemented(74, kDefaultsFile, 2); }
  int VerifySecProt() override { return NotImplemented(90, kDefaultsFile, 2); }
  int Read(ImagePageInfo&) override { return NotImplemented(81, kDefaultsFile, 2); }
  virtual int ReadSecProt() { return NotImplemented(96, kDefaultsFile, 2); }  // 7 of the image-paging table
};
