#include "SAM_K9F4G08U0A_TSOP48.h"

#include "lm_alg.h"

DEVPARMS _parms = {
    1,           // not read
    733,         // adapter
    25600,       // not read
    0xEC,        // mfr_id
    0xDC,        // dev_id
    8,           // data_width
    0,           // padding
    0x21000000,  // dev_size
    kDeviceSectors,
    kDevicePins,
    330,     // supply1
    800,     // supply2
    300,     // supply3
    0,       // not read
    300000,  // erase_timeout
    750,     // prog_timeout
    3,       // not read
    0x8000,  // bbmark_cfg: mark offset 0
    0x00000001,
    0,
    0,
    {},
};

namespace {

// Pin table of the TSOP48 package, pins numbered from 1; every pin not listed
// is not connected.
struct PinEntry {
  u32 number;
  DEVPINS pin;
};
constexpr PinEntry kConnected[] = {
    {7, {15, 1}},      {8, {167, 4}},     {9, {65696, 1}},   {12, {1, 10}},     {13, {3, 11}},
    {16, {164, 1}},    {17, {165, 1}},    {18, {166, 4}},    {19, {12, 1}},     {29, {32, 4}},
    {30, {33, 4}},     {31, {34, 4}},     {32, {35, 4}},     {36, {3, 11}},     {37, {1, 10}},
    {41, {36, 4}},     {42, {37, 4}},     {43, {38, 4}},     {44, {39, 4}},
};

struct RecordsInit {
  RecordsInit() {
    for (DEVPINS& p : _pins) p = {PIN_NC, 0};
    for (const PinEntry& e : kConnected) _pins[e.number - 1] = e.pin;
    for (u32 i = 0; i < kDeviceSectors; ++i) _sects[i] = {i * kSectorWords, i * kSectorWords + kSectorWords - 1};
  }
};

}  // namespace

DEVPINS _pins[kDevicePins];
DEVSECTORS _sects[kDeviceSectors];

StdNandParamsPins alg_params = {
    4096,     // dev_blocks
    4096,     // img_blocks
    64,       // pages_per_blk
    80,       // blk_bad_max
    2048,     // main_words
    64,       // spare_words
    3,        // ale_style: 5 address cycles
    30,       // read_timeout
    500,      // busy_timeout
    166,      // pin_we (A6)
    167,      // pin_oe (A7)
    165,      // pin_ale (A5)
    164,      // pin_cle (A4)
    PIN_CE,   // pin_ce
    169,      // pin_se (A9)
    nullptr,  // bbm_setting: "Bad block handling type"
    0,        // sector_bias
    0,        // not read
    0,        // sm_wait_states
    {},
};

namespace {
const RecordsInit recordsInit;
}

KSAlgorithm* AlgoCreate() {
  StdNand* alg = StdNand::CreateObj(&_parms, _pins, _sects, &alg_params, 0, 0, 0, 0, 0, false);
  return alg ? static_cast<KSAlgorithm*>(alg) : nullptr;
}
