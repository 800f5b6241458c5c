#pragma once

// The break-point file library: a growable container of (x, y) points kept in order of x,
// lookups with linear interpolation, and the reading and writing of break-point files in four
// forms: text lines, binary float pairs, SDIF fundamental-frequency ("1FQ0") frames and generic
// SDIF frames. Times and values are single-precision floats throughout.
//
// The library reports every failure by its return value and writes its few messages straight to
// the standard error stream; it never throws. A container or file handle is used by one thread
// at a time.

#include <string>
#include <vector>

#include "engine/util/util.h"

namespace Dorsa {
class SDIFEntity;
}

// The points of a break-point function: x (time) and y (value) in two parallel arrays of
// `capacity` floats, of which the first `count` are in use. Lookups and bpf_insert rely on x
// being non-decreasing.
struct bpf_Container {
  int capacity;
  int count;
  float* x;
  float* y;
};

// The form of a break-point file.
enum BPFFormat : int {
  BPF_SDIF_F0 = 0,          // SDIF, frames and matrices "1FQ0"
  BPF_SDIF_GENERIC = 1,     // SDIF, any frame and matrix type; written like BPF_SDIF_F0
  BPF_TEXT = 2,             // text lines "x y"
  BPF_TEXT_DETECTED = 3,    // text, as format detection reports it
  BPF_BINARY = 4,           // pairs of 4-byte floats in host byte order
  BPF_BINARY_DETECTED = 5,  // binary, as format detection reports it
  BPF_UNKNOWN = 6           // detection could not tell; accepted by no file function
};

// ---- Container and lookups ---------------------------------------------------------------------

// An empty container with zero-filled arrays of `capacity` points; null when memory runs out or
// the capacity is negative.
bpf_Container* bpf_new(int capacity);
void bpf_free(bpf_Container* container);
// Reallocates both arrays to `capacity` points (points beyond it are dropped); acts as bpf_new
// for a null container. Null when memory runs out (the container then keeps its arrays).
bpf_Container* bpf_resize(bpf_Container* container, int capacity);
int bpf_getSize(const bpf_Container* container);
float* bpf_getX(bpf_Container* container);
float* bpf_getY(bpf_Container* container);
// 1 and the point at `index`; 0 when there is no such point.
int bpf_getPoint(const bpf_Container* container, int index, float* x, float* y);
// Inserts the point in order of x (in front of equal first times, after equal last times; an
// equal inner time takes the new value). Grows by 256 points when full. 0 when it cannot grow.
int bpf_insert(bpf_Container* container, float x, float y);
// Removes the point nearest to x; nothing for an empty container.
void bpf_removeNearest(bpf_Container* container, float x);
// The value at x, linearly interpolated; the end values are held outside the points. 0 for an
// empty container.
float bpf_getValue(const bpf_Container* container, float x);
// As bpf_getValue, but 0 between two points when either of them has the value 0.
float bpf_getValueZeroGaps(const bpf_Container* container, float x);
// The mean of the function over [a, b] (either order). 0 for an empty container.
float bpf_getMean(const bpf_Container* container, float a, float b);

// ---- Files
// --------------------------------------------------------------------------------------- `stream`
// is an SDIF stream id; -1 means the first stream met.

// Tells the form of a file from its content; false when it cannot be read.
bool bpf_detectFormat(const char* path, BPFFormat* format);
// Opens a break-point file: mode 0 reads, 1 writes, 2 reads and writes. Text and binary: a
// FILE*, standard input (mode 0) or output for "-", the empty name or null. SDIF: a
// Dorsa::SDIFEntity*; `strings` are the name, value pairs of an extra name-value table (may be
// null). Null on failure.
void* bpf_open(const char* path, int mode, BPFFormat format,
               const std::vector<std::string>* strings);
// Closes a handle of bpf_open. Standard streams are flushed, not closed.
void bpf_close(void* handle, BPFFormat format);
// Replaces the container's points with those read from an open handle; the point count, or -1
// for a bad format or when the arrays cannot grow.
int bpf_readStream(void* handle, bpf_Container* container, BPFFormat format, int stream);
// Detects the form of a file and reads it into a new container; null when it cannot be read.
bpf_Container* bpf_readFile(const char* path, int stream);
// After a read that gave no points: true when a text file's line stopped it (a word that is no
// finite number, a line short of its two numbers or holding more, a zero byte, a line too long),
// with that line's number, text and fault (told once per such read).
bool bpf_takeTextRefusal(trv_2_99_115::ParamLineRefusal* refusal);
bpf_Container* bpf_readFileFormat(const char* path, BPFFormat* format, int stream);
// A text that is one decimal number as a whole gives the single point (0, number); anything else
// is read as a file.
bpf_Container* bpf_readFileOrValue(const char* pathOrNumber, int stream);
void bpf_writePoint(void* handle, float x, float y, BPFFormat format, int stream);
void bpf_writeFrame(void* handle, float time, int count, const float* values, BPFFormat format,
                    int stream);
void bpf_writeStream(void* handle, const bpf_Container* container, BPFFormat format);
// Writes every point to a new file; 1 on success, 0 when the file cannot be opened or written
// (with a message naming the file on the standard error stream).
int bpf_writeFile(const char* path, const bpf_Container* container, BPFFormat format);
// "bpf library version 1.0  Compiled <date> <time> by <builder>.\n"
const char* bpf_version();

// ---- SDIF
// ----------------------------------------------------------------------------------------

bool bpf_SdifInit();
void bpf_SdifEnd();
void bpf_SdifPrintVersion();
bool bpf_SdifCheckFileFormat(const char* path);
// Cuts an SDIF selection off a file name: returns where it began (null when there is none) and
// saves its first character in *saved (0 when there is none).
char* bpf_SdifSplitSelection(char* filename, char* saved);
long bpf_SdifTell(Dorsa::SDIFEntity* entity);
Dorsa::SDIFEntity* bpf_SdifOpenRead(const char* path, BPFFormat format);
Dorsa::SDIFEntity* bpf_SdifOpenWrite(const char* path, BPFFormat format,
                                     const std::vector<std::string>* strings);
void bpf_SdifClose(Dorsa::SDIFEntity* entity);
int bpf_SdifReadBreakPoint(Dorsa::SDIFEntity* entity, bpf_Container* container, BPFFormat format,
                           int stream);
void Hv7SdifWriteOneBreakPoint(Dorsa::SDIFEntity* entity, float x, float y, BPFFormat format,
                               int stream);
void bpf_SdifWriteFrame(Dorsa::SDIFEntity* entity, float time, int count, const float* values,
                        BPFFormat format, int stream);
void bpf_SdifWriteStream(Dorsa::SDIFEntity* entity, const bpf_Container* container,
                         BPFFormat format, int stream);

namespace bpf_detail {

// The SDIF part of bpf_detectFormat: BPF_SDIF_F0 when the file holds a "1FQ0" frame, else
// BPF_SDIF_GENERIC; false when the file cannot be read.
bool detectSdifForm(const char* path, BPFFormat* format);

// Closes an SDIF entity; false (after a message naming the file) when written data could not be
// saved. The entity is destroyed in any case.
bool closeSdif(Dorsa::SDIFEntity* entity);
// Writes one frame per point; false (after a message) when a frame could not be written.
bool writeSdifStream(Dorsa::SDIFEntity* entity, const bpf_Container* container, BPFFormat format,
                     int stream);
// The most points a reader stores from one file or stream.
constexpr int kMaxReadPoints = 1 << 22;
// Grows a full container for the readers: doubles its capacity (a capacity of 0 becomes 10), up
// to kMaxReadPoints. False when it cannot grow.
bool growForReading(bpf_Container* container);

}  // namespace bpf_detail
