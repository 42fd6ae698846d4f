// Skip with DPS descriptor page (8-bit devices): each 512-byte sector of
// page 0 carries the 24-bit i.MX NFC Hamming code of its bytes at sector
// bytes 518-520, least significant byte first; this unit holds that code.
#include "BBMgr_Skip_DPS.h"

#include "NfcHamming.h"

unsigned long BBMgr_Skip_DPS::make_ecc_256word(unsigned short* words) {
  return nfc_hamming::SectorCode(line_parity::OfWords(words, 256));
}
