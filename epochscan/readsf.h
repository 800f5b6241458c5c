// Reading the input sound as one mono signal of doubles through libaudiofile.
#ifndef EPOCHSCAN_READSF_H
#define EPOCHSCAN_READSF_H

#include <string>

#include "kelvo/kelvo_dense_vector.h"

// The samples of every frame of `path`, the channels mixed into one, and the sampling rate
// through `sr`. A file that cannot be opened, has no supported format or cannot be closed ends
// the process with status 1 after its message.
kelvo::KelvoVector<double> readsf(const std::string& path, double& sr);

#endif  // EPOCHSCAN_READSF_H
