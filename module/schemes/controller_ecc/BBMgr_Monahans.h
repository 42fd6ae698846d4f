// "Monahans BBM": the 6-byte spare ECC of the NR page's sectors.
#pragma once

// The Monahans controller's code of one 512-byte sector into out[0..5]: two
// 256-byte Hamming codes over the even and the odd bits of the sector's 256
// 16-bit words, 44 parities as a bit stream from bit 0 of out[0]: Q_0(E),
// Q_0(O), Q_1(E), .., Q_10(O), then P_0(E) .. P_10(O), then four 0 bits.
// Nothing is complemented. type 1 (8-bit device): word i = byte 2i + 256 x
// byte 2i+1; type 2 (16-bit device, bus words high byte first): word i =
// 256 x byte 2i + byte 2i+1. Other types are taken as type 1.
void ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* out, unsigned char type);
