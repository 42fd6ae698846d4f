// Layout and settings: BBMgr_BootRom.h. Read from bit 0 up, page bytes 0 to
// 2109 of the NR page form one code word.
#include "BBMgr_BootRom.h"

namespace {

constexpr u32 kFieldPoly = 0x8003;

const BinaryGaloisField& Field() {
  static const BinaryGaloisField field(15, kFieldPoly);
  return field;
}

BinaryPoly CodeGenerator() { return BinaryGenerator(Field(), ExponentsUpTo(32)); }

bool FillTables() {
  const BinaryGaloisField& f = Field();
  for (int i = 0; i < BCH::kZero; ++i) BCH::exp2IntConversionTable[i] = static_cast<int>(f.Exp(static_cast<u32>(i)));
  BCH::exp2IntConversionTable[BCH::kZero] = 0;
  const std::vector<u32> roots = CosetExponents(f, ExponentsUpTo(32));
  for (size_t i = 0; i < roots.size() && i < BCH::kParityBits; ++i) BCH::root[i] = static_cast<int>(roots[i]);
  return true;
}

}  // namespace

const int BCH::pp[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
int BCH::exp2IntConversionTable[BCH::kFieldElements];
int BCH::root[BCH::kParityBits];

namespace {
[[maybe_unused]] const bool kTablesFilled = FillTables();
}  // namespace

BCH::BCH() : m_log(kFieldElements), m_generator(kParityBits + 1), m_code(CodeGenerator(), true) {
  for (int i = 0; i < kFieldElements; ++i) m_log[exp2IntConversionTable[i]] = i;
  const BinaryPoly g = CodeGenerator();
  for (int i = 0; i <= kParityBits; ++i) m_generator[i] = g.Coefficient(static_cast<u32>(i));
}

int BCH::multiply(int a, int b) { return a == kZero || b == kZero ? kZero : (a + b) % kZero; }

int BCH::add(int a, int b) const {
  if (a == kZero) return b;
  if (b == kZero) return a;
  return m_log[exp2IntConversionTable[a] ^ exp2IntConversionTable[b]];
}

void BCH::Parity(const unsigned char* data, unsigned char* parity) const {
  BinaryRemainder<4>::Register r;
  m_code.Feed(r, data, kMessageBytes);
  const BinaryPoly rem = m_code.Remainder(r);
  for (int q = 0; q < kParityBits / 8; ++q) {
    unsigned v = 0;
    for (int k = 0; k < 8; ++k) v |= static_cast<unsigned>(rem.Coefficient(static_cast<u32>(8 * q + 7 - k))) << k;
    parity[q] = static_cast<unsigned char>(v);
  }
}

void BCH::encode(int* message, int* parity) const {
  // Byte b bit k is the coefficient of x^(16879 - 8b - k).
  u8 bytes[kMessageBytes];
  for (int b = 0; b < kMessageBytes; ++b) {
    unsigned v = 0;
    for (int k = 0; k < 8; ++k) v |= static_cast<unsigned>(message[kCodeBits - 1 - 8 * b - k] & 1) << k;
    bytes[b] = static_cast<u8>(v);
  }
  for (int i = 0; i < kParityBits; ++i) message[i] = 0;
  BinaryRemainder<4>::Register r;
  m_code.Feed(r, bytes, kMessageBytes);
  const BinaryPoly rem = m_code.Remainder(r);
  for (int i = 0; i < kParityBits; ++i) parity[i] = rem.Coefficient(static_cast<u32>(i));
}

void CalBootRomEcc(const unsigned char* data, unsigned char* parity) {
  static const BCH bch;
  bch.Parity(data, parity);
}

namespace {

using R = RelocationScheme;

void BchParity(R& scheme, u8* page) { scheme.StoreBchParity(page, CalBootRomEcc); }

constexpr R::Layout kLayout = {
    "BBMgr_BootRom", "BBMgr_BootRom", BadBlockMgr::m_spec_func_RBA_size,
    R::Area::kStartBlock, true, true, nullptr, nullptr, BchParity,
    R::kBchSpareFirst, 0, R::kBchParityBytes};

}  // namespace

BBMgr_BootRom::BBMgr_BootRom(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare,
                             FlashProgAPI* api, u8 width, u32 ds, u32 dis, u32 de, u32 die, u32 dmax,
                             u32 mark_offset)
    : RelocationScheme(kLayout, dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die,
                       dmax, mark_offset) {}

BadBlockMgr* BBMgr_BootRom::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_BootRom>(p); }

BB_SCHEME_REGISTRATION("Boot Rom", "BBMgr_BootRom", 0xE1, BBMgr_BootRom::Construct);
