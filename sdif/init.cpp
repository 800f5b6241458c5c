#include "sdif/init.h"

#include <atomic>

namespace Dorsa {

namespace {

std::atomic<bool> gInitialised{false};

}  // namespace

bool DorsaInit(const std::string&) {
  gInitialised.store(true);
  return true;
}

bool DorsaInit(const char*) {
  gInitialised.store(true);
  return true;
}

void DorsaEnd() {
  gInitialised.store(false);
}

bool DorsaIsInitialised() {
  return gInitialised.load();
}

}  // namespace Dorsa
