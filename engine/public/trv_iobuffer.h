// A multi-channel sample buffer of the phase-vocoder engine that a host creates and uses on its
// own: frames stored per channel or interleaved, read back interleaved as short, int, float or
// double. The buffer takes no lock: a host that shares one between threads locks around each
// call. Errors leave as TRVError (trv_errors.h).
#ifndef TRV_IOBUFFER_H
#define TRV_IOBUFFER_H

#include "trv_export.h"
#include "trv_namespace.h"

namespace trv_2_99_115 {

class TRVIOBuffer;

// The operations a host uses on a buffer of its own (exported by the library). A null buffer
// raises TRVError naming the call, except for deleteIOBuffer, which then does nothing; a buffer
// deleted already (or not made by createIOBuffer) raises TRVError in every call, deleteIOBuffer
// included, and is not read. A block length or channel count below 1, a buffer of more than
// 67108864 samples a block (blockFrames x channels), a null array with frames to store or to
// read, a negative frame count, a channel outside the buffer and a block the system cannot
// allocate raise TRVError too, the buffer left as it was; their texts begin with the call's name
// ("storeData: the sample array is null"), the refusal of a null buffer with the call's
// signature ("getData(TRVIOBuffer* iob,OTYPE *out, int numFrames)called with uninitialized iob
// pointer"). Positions and counts are returned as int and stop at 2147483647 (INT_MAX) once the
// buffer's own 64-bit count passes it; the buffer goes on storing and reading.
TRV_EXPORT TRVIOBuffer* createIOBuffer(int blockFrames, int channels, void* unused);
TRV_EXPORT void deleteIOBuffer(TRVIOBuffer* iob);
TRV_EXPORT void resetIOBuffer(TRVIOBuffer* iob, int minFrames);
TRV_EXPORT int getBufferFrames(TRVIOBuffer* iob);
TRV_EXPORT int writePos(TRVIOBuffer* iob, int chan);
TRV_EXPORT int readPos(TRVIOBuffer* iob);
TRV_EXPORT int getNumChannels(TRVIOBuffer* iob);
TRV_EXPORT int getNumAvailableFrames(TRVIOBuffer* iob);
TRV_EXPORT int skipData(TRVIOBuffer* iob, int numFrames);
// T: short, int, float or double.
template <class T>
TRV_EXPORT int getData(TRVIOBuffer* iob, T* out, int numFrames);
// T: float or double; interleaved frames to all channels, or a run of one channel.
template <class T>
TRV_EXPORT void storeData(TRVIOBuffer* iob, const T* in, int numFrames);
template <class T>
TRV_EXPORT void storeData(TRVIOBuffer* iob, const T* in, int numFrames, int channel);

}  // namespace trv_2_99_115

#endif  // TRV_IOBUFFER_H
