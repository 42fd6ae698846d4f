/*
 * Formats each protocol slip into at most 159 characters and drops it once 1000 entries are held.
 */
#include "violation_log.h"

#include <cstdarg>
#include <cstdio>

namespace nand {

void ViolationLog::add(const char* fmt, ...) {
  if (entries_.size() >= kMaxEntries) return;
  char text[160];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  entries_.emplace_back(text);
}

}  // namespace nand
