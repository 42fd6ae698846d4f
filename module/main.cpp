/*
 * Enters the serving loop and stops the process should it return.
 */
#include "lm_alg.h"

extern "C" void lm_alg_main() {
  LmAlgInit();
  ose::stop(ose::current_process());
}
