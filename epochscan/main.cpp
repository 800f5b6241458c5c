// epochscan: the PSOLA analysis of one sound file.
#include "epochscan/run.h"

int main(int argc, char** argv) {
  return epochscan::epochscan_main(argc, argv);
}
