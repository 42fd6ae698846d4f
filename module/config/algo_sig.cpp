/*
 * Builds a text block at compile time and places it in the .algo_sig section. The title starts at
 * offset 0, and NAME=value lines for system, compiler, build date, encryption and signature start
 * at kTitleBytes. Both go through a bounded Writer into one zeroed block.
 */
#include "LoadModuleBlocks.h"

namespace {

constexpr char kTitle[] = "Quorvane Corporation Algorithm";

#if defined(__clang__)
constexpr char kCompiler[] = __VERSION__;
#elif defined(__GNUC__)
constexpr char kCompiler[] = "GNU C++ " __VERSION__;
#else
constexpr char kCompiler[] = "C++ compiler";
#endif

constexpr char kDate[] = __DATE__;  // "Mmm dd yyyy", day space-padded
constexpr char kTime[] = __TIME__;  // "hh:mm:ss"
// Filled in by the release tooling when the module is released.
constexpr char kSignature[] = "00000000000000000000000000000000000000000000";
static_assert(sizeof kSignature - 1 == 44, "the signature is 44 hexadecimal digits");

constexpr const char* kMonths[12][2] = {
    {"Jan", "January"}, {"Feb", "February"}, {"Mar", "March"},     {"Apr", "April"},
    {"May", "May"},     {"Jun", "June"},     {"Jul", "July"},      {"Aug", "August"},
    {"Sep", "September"}, {"Oct", "October"}, {"Nov", "November"}, {"Dec", "December"}};

struct Writer {
  AlgoSignatureBlock& b;
  size_t at;
  constexpr void put(char c) {
    // Stops one byte short of the block's end, so the last byte stays zero and ends the text;
    // characters beyond that are dropped without an error.
    if (at + 1 < AlgoSignatureBlock::kBytes) b.bytes[at++] = static_cast<u8>(c);
  }
  constexpr void put(const char* s) {
    for (; *s; ++s) put(*s);
  }
};

constexpr const char* fullMonth() {
  for (const auto& m : kMonths)
    if (m[0][0] == kDate[0] && m[0][1] == kDate[1] && m[0][2] == kDate[2]) return m[1];
  return "Unknown";
}

// "December 25 2011 17:01:04"
constexpr void putBuildDate(Writer& w) {
  w.put(fullMonth());
  w.put(' ');
  // __DATE__ pads a one-digit day with a space, which is skipped here: day " 5" is written as "5",
  // day "25" in full.
  if (kDate[4] != ' ') w.put(kDate[4]);
  w.put(kDate[5]);
  w.put(' ');
  for (size_t i = 7; i < 11; ++i) w.put(kDate[i]);
  w.put(' ');
  w.put(kTime);
}

constexpr AlgoSignatureBlock build() {
  AlgoSignatureBlock b{};
  Writer title{b, 0};
  title.put(kTitle);
  Writer w{b, AlgoSignatureBlock::kTitleBytes};
  w.put("OS=OSE 4.3.1\n");
  w.put("Compiler=");
  w.put(kCompiler);
  w.put("\nBuilddate=");
  putBuildDate(w);
  w.put("\nEncryption=1\nSignature=");
  w.put(kSignature);
  return b;
}

}  // namespace

// extern gives the const object external linkage; used keeps the compiler from dropping it
// although no code here refers to it.
__attribute__((section(".algo_sig"), used)) extern const AlgoSignatureBlock algo_signature = build();
