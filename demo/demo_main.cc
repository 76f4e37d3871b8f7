// A short tour of the runtime's first layer: log lines with their headers.
#include "base/logging.h"

int main() {
  LOG(INFO) << "kora demo: base logging is up";
  LOG(WARNING) << "kora demo: a warning line";
  LOG(ERROR) << "kora demo: an error line";
  return 0;
}
