// The host's loader: reads the module's configuration block, starts the
// module's process with its name, stack size and priority, and performs the
// signal 3 / signal 4 handshake from the calling thread's process.
//
// Each Loader is a fresh load: it first clears the module's host services
// layer (registered host, initialisation, object pool, callbacks), as loading
// the module image does on the programmer. One Loader at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "FlashProgAPI.h"
#include "KSAlgorithm.h"
#include "ose.h"

namespace host {

struct LoadError : std::runtime_error {
  explicit LoadError(const std::string& what) : std::runtime_error(what) {}
};

// What the loader takes from the configuration block.
struct ModuleConfig {
  std::string identity;
  std::string mainName;
  uint32_t mainStackBytes = 0;
  int mainPriority = 0;
};

// Parses the block; throws LoadError on a bad magic, length or value.
ModuleConfig parseModuleConfig(const uint8_t* block, size_t bytes);

class Loader {
 public:
  using Factory = std::function<KSAlgorithm*()>;

  // Starts the module's process. Without a factory the process runs the
  // module's own entry (lm_alg_main and AlgoCreate); with one, the handshake
  // runs over the algorithm the factory builds.
  explicit Loader(Factory factory = {});
  ~Loader();  // ends the module's process
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  const ModuleConfig& config() const { return config_; }
  ose::PROCESS module() const { return module_; }

  // Sends signal 3 with api and waits until the module has nothing left to
  // do; the algorithm of the answer, or NULL when there was none.
  KSAlgorithm* handshake(FlashProgAPI& api);
  // Sends signal 4; true when it was answered.
  bool destroy();

  // Sends a signal of this number and size (first word = number) and waits
  // until the module is idle; for tests of the handshake's edges.
  void sendRaw(ose::SIGSELECT signo, ose::OSBUFSIZE size, const void* payloadAfterNumber = nullptr,
               size_t payloadBytes = 0);

  // Clears the module's host services layer as a fresh load would.
  static void resetModuleServices();

 private:
  ModuleConfig config_;
  ose::PROCESS module_ = 0;
};

}  // namespace host
