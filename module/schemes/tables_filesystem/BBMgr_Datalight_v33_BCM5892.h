// "FlashFX Pro 3.3 with BCM5892" (ID 0xD0): the FlashFX Pro 3.3 header
// block (BBMgr_Datalight_v33.h); each header page also gets, in its spare
// area (in 8-bit order, exchanged back on 16-bit devices):
//  - a tag: 2048-byte pages spare 1-5 = 0F 42 64 D9 12 (byte 0 the image's),
//    512-byte pages spare 0-4 = 42 64 D9 12 0F;
//  - from "ECC store from" (default 32, 8 on 512-byte pages; above the tag,
//    and leaving room for all codes) the complemented NANDCalcSwEcc of each
//    512-byte sector, low byte first;
//  - then two bytes: the complement of the code's bits 0-7 and 12-19 over a
//    512-byte block of the first 32 (8) spare bytes padded with 0xFF.
// Other page sizes are refused.
#pragma once

#include "types.h"

// Hamming code of count bytes (up to 2048): bits 0-11 = P_0 .. P_11, bits
// 12-23 = Q_0 .. Q_11, not complemented.
u32 NANDCalcSwEcc(const u8* data, u32 count);
