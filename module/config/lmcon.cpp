/*
 * Builds the load module's configuration block at compile time and places it in the .lmcon
 * section. Three header words give the magic, the text area size and the text length; the title
 * and the NAME=value text are copied to fixed offsets.
 */
#include "LoadModuleBlocks.h"

namespace {

constexpr char kTitle[] = "OSE load module";
constexpr char kText[] =
    "OSE_LM_IDENTITY=6813927D\n"
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
    "OSE_LM_POOL_SIZE=0x8000\n"
    "OSE_LM_SUPERVISOR_MODE=YES\n"
    "OSE_LM_MAIN_NAME=6813927D\n"
    "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
    "OSE_LM_MAIN_PRIORITY=20\n";
constexpr u32 kTextLength = sizeof kText - 1;
static_assert(kTextLength == 270, "the configuration text is 270 bytes");

// Stores v most significant byte first, whatever the target's byte order: 270 (0x10E) becomes 00
// 00 01 0E.
constexpr void putWord(LmConfigurationBlock& b, size_t at, u32 v) {
  for (size_t i = 0; i < 4; ++i) b.bytes[at + i] = static_cast<u8>(v >> (24 - 8 * i));
}

constexpr LmConfigurationBlock build() {
  LmConfigurationBlock b{};
  putWord(b, 0x00, LmConfigurationBlock::kMagic);
  putWord(b, 0x04, LmConfigurationBlock::kTextAreaBytes);
  putWord(b, 0x08, kTextLength);
  // The title's terminating zero is not copied; b{} has already zeroed the bytes after it.
  for (size_t i = 0; kTitle[i]; ++i) b.bytes[LmConfigurationBlock::kTitleOffset + i] = static_cast<u8>(kTitle[i]);
  for (size_t i = 0; i < kTextLength; ++i) b.bytes[LmConfigurationBlock::kTextOffset + i] = static_cast<u8>(kText[i]);
  return b;
}

}  // namespace

__attribute__((section(".lmcon"), used)) extern const LmConfigurationBlock lm_configuration = build();
