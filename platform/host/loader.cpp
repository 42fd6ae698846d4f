/*
 * Starts the module as an ose process and talks to it through signals. The constructor clears the
 * module's services, parses lm_configuration and creates the process from the result. Each
 * exchange then allocates a signal, sends it and waits until the module is idle. Since the module
 * has settled by then, handshake and destroy look for the reply with a zero timeout and take its
 * absence as no answer.
 */
#include "loader.h"

#include <cstdlib>
#include <cstring>

#include "LM_Phapi.h"
#include "LoadModuleBlocks.h"
#include "lm_alg.h"

namespace host {
namespace {

// Reads big-endian whatever the machine's byte order: 00 00 01 02 gives 0x102.
u32 wordAt(const uint8_t* p) {
  return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

unsigned long number(const std::string& key, const std::string& text) {
  char* end = nullptr;
  // Base 0 lets the prefix choose: "0x10" is 16 and "010" is 8. Trailing characters, as in "12k",
  // are refused below.
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end) throw LoadError("module configuration: " + key + " is not a number: " + text);
  return v;
}

}  // namespace

ModuleConfig parseModuleConfig(const uint8_t* block, size_t bytes) {
  if (!block || bytes < LmConfigurationBlock::kTextOffset) throw LoadError("module configuration: block too short");
  if (wordAt(block) != LmConfigurationBlock::kMagic) throw LoadError("module configuration: bad magic");
  u32 area = wordAt(block + 4);
  u32 length = wordAt(block + 8);
  // The text may fill only part of its area, and the whole area must lie inside the block.
  if (length > area || LmConfigurationBlock::kTextOffset + area > bytes)
    throw LoadError("module configuration: text length out of range");
  std::string text(reinterpret_cast<const char*>(block + LmConfigurationBlock::kTextOffset), length);

  ModuleConfig c;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // For a last line without a newline this steps past the end of the text and ends the loop.
    at = end + 1;
    // Splits at the first '=', so a value may contain more of them. Lines without one are skipped,
    // and a repeated key keeps its last value.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "OSE_LM_IDENTITY") c.identity = value;
    if (key == "OSE_LM_MAIN_NAME") c.mainName = value;
    if (key == "OSE_LM_MAIN_STACK_SIZE") c.mainStackBytes = static_cast<uint32_t>(number(key, value));
    if (key == "OSE_LM_MAIN_PRIORITY") c.mainPriority = static_cast<int>(number(key, value));
  }
  if (c.mainName.empty()) throw LoadError("module configuration: no main process name");
  return c;
}

// Assigning a fresh object does not touch static members, so those are reset one by one.
void Loader::resetModuleServices() {
  theLM_Phapi = LM_Phapi();
  LM_Phapi::m_initialized = 0;
  LM_Phapi::m_flashapi_p = nullptr;
  for (auto& cb : LM_Phapi::InitializeCallBacks) cb = nullptr;
  LM_Phapi::nNumInitCB = 0;
  LM_Phapi::pPSCurPtrNum = 0;
}

Loader::Loader(Factory factory) {
  // Has to come before the process is created, or the module could start on the state of the
  // previous load.
  resetModuleServices();
  config_ = parseModuleConfig(lm_configuration.bytes, sizeof lm_configuration.bytes);
  std::function<void()> entry;
  if (factory) {
    entry = [f = std::move(factory)] {
      // When serving ends, the process stops itself instead of returning from its entry.
      LmAlgServe(f);
      ose::stop(ose::current_process());
    };
  } else {
    entry = [] { lm_alg_main(); };
  }
  module_ = ose::create_process(config_.mainName.c_str(), std::move(entry), config_.mainPriority,
                                config_.mainStackBytes);
}

Loader::~Loader() { ose::kill_proc(module_); }

KSAlgorithm* Loader::handshake(FlashProgAPI& api) {
  SIGNAL* sig = ose::alloc(sizeof(LmProgApiSignal), LM_SIG_PROGAPI);
  // Only the address travels in the signal, so api must stay alive for as long as the module uses
  // it.
  sig->prog_api.prog_api_p = &api;
  ose::send(&sig, module_);
  if (!ose::wait_idle(module_)) throw LoadError("module did not settle after signal 3");
  // The first element is the number of signal numbers that follow.
  const ose::SIGSELECT sel[] = {1, LM_SIG_PROGAPI};
  SIGNAL* reply = ose::receive_w_tmo(0, sel);
  if (!reply) return nullptr;
  // A reply too short to hold alg_p is not read and counts as no algorithm; the pointer is copied
  // out before the buffer is freed.
  KSAlgorithm* alg = ose::sigsize(&reply) >= sizeof(LmAlgorithmSignal) ? reply->algorithm.alg_p : nullptr;
  ose::free_buf(&reply);
  return alg;
}

bool Loader::destroy() {
  SIGNAL* sig = ose::alloc(sizeof(LmDestroySignal), LM_SIG_DESTROY);
  ose::send(&sig, module_);
  if (!ose::wait_idle(module_)) throw LoadError("module did not settle after signal 4");
  const ose::SIGSELECT sel[] = {1, LM_SIG_DESTROY};
  SIGNAL* reply = ose::receive_w_tmo(0, sel);
  if (!reply) return false;
  ose::free_buf(&reply);
  return true;
}

void Loader::sendRaw(ose::SIGSELECT signo, ose::OSBUFSIZE size, const void* payload, size_t payloadBytes) {
  SIGNAL* sig = ose::alloc(size, signo);
  // The payload is cut to what follows the signal number: with a 4-byte number and size 8, at most
  // 4 bytes are copied. Any answer is left for the caller to receive.
  size_t room = size > sizeof(ose::SIGSELECT) ? size - sizeof(ose::SIGSELECT) : 0;
  if (payload && payloadBytes)
    std::memcpy(reinterpret_cast<unsigned char*>(sig) + sizeof(ose::SIGSELECT), payload,
                payloadBytes < room ? payloadBytes : room);
  ose::send(&sig, module_);
  if (!ose::wait_idle(module_)) throw LoadError("module did not settle");
}

}  // namespace host
