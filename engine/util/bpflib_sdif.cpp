// The SDIF side of the break-point file library: opening with the name-value tables and the
// selection check, reading one point per selected frame, writing one frame per point.

#include <atomic>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <string>

#include "engine/util/bpflib.h"
#include "sdif/c_functions.h"
#include "sdif/entity.h"
#include "sdif/frame.h"
#include "sdif/init.h"
#include "sdif/matrix.h"
#include "sdif/name_value_table.h"
#include "sdif/selection.h"
#include "sdif/signature.h"

namespace {

// Whether the SDIF library started; read and written from any thread.
std::atomic<bool> sdifStarted{false};

// The signature is worked out once, when the program's statics are initialised, and is then shared
// by the selection check on opening and by the frame writer.
const SdifSignature kF0Signature = SdifStringToSignature("1FQ0");

// Gives a copy, so the name stays usable after the entity is closed or deleted; the name is empty
// when the entity has no file.
std::string fileNameOf(Dorsa::SDIFEntity* entity) {
  const SdifFileT* file = entity->GetFile();
  return file != nullptr ? file->Name : std::string();
}

// Format 0 reads "1FQ0" frames and matrices only: an empty selection list gets "1FQ0"; a list
// that names another signature fails.
bool selectOnlyF0(SdifListT& list) {
  if (SdifListIsEmpty(&list)) {
    SdifSelectAddSignature(&list, kF0Signature);
    return true;
  }
  bool onlyF0 = true;
  // The walk runs to the end even after a mismatch. It moves the list's own loop position, which
  // is why the list is rewound before returning: a later walk then starts at the first element
  // again.
  for (SdifListInitLoop(&list); SdifListIsNext(&list);) {
    if (SdifSelectGetNextSignature(&list) != kF0Signature) onlyF0 = false;
  }
  SdifListInitLoop(&list);
  return onlyF0;
}

// Every write in this file ends here. The frame holds one matrix of one row and `count` columns,
// and both SDIF formats get the same "1FQ0" signatures. The point (0.5, 440) becomes a frame at
// time 0.5 with a 1 x 1 matrix holding 440. Exceptions of the SDIF library stop here and turn into
// false, as this library must not throw.
bool writeSdifFrame(Dorsa::SDIFEntity* entity, float time, int count, const float* values,
                    BPFFormat format, int stream) {
  if (format != BPF_SDIF_F0 && format != BPF_SDIF_GENERIC) {
    std::fputs("Hv7SdifWriteOneBreakPoint: error unsupported format requested \n", stderr);
    return false;
  }
  if (entity == nullptr || count < 0 || (count > 0 && values == nullptr)) return false;
  try {
    Dorsa::SDIFFrame frame;
    frame.SetHeader(kF0Signature, static_cast<SdifUInt4>(stream), time);
    Dorsa::SDIFMatrix matrix(eFloat4);
    matrix.Init(kF0Signature, 1, count, eFloat4);
    // With a count of 0 `values` may be null, so no row is set and the matrix has no columns.
    // bpf_SdifReadBreakPoint takes no point from such a frame.
    if (count > 0) matrix.SetRow(values, 0);
    frame.AddMatrix(matrix);
    entity->WriteFrame(frame);
    return true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bpflib: cannot write a frame to the SDIF file <%s>: %s\n",
                 fileNameOf(entity).c_str(), error.what());
    return false;
  }
}

}  // namespace

bool bpf_SdifInit() {
  bool started = false;
  try {
    started = Dorsa::DorsaInit(static_cast<const char*>(nullptr));
  } catch (const std::exception&) {
    started = false;
  }
  // Stores the result of this call even when it failed, as bpf_SdifEnd consults it before it shuts
  // the SDIF library down.
  sdifStarted.store(started);
  return started;
}

void bpf_SdifEnd() {
  if (sdifStarted.load()) Dorsa::DorsaEnd();
}

void bpf_SdifPrintVersion() {
  SdifPrintVersion();
}

bool bpf_SdifCheckFileFormat(const char* path) {
  return path != nullptr && SdifCheckFileFormat(path) != 0;
}

// Works in place: the name is cut by a terminator written over the first character of the
// selection. That character must be saved before it is overwritten; writing *saved back at the
// returned position restores the full name.
char* bpf_SdifSplitSelection(char* filename, char* saved) {
  char* selection = filename != nullptr ? SdifSelectFindSelection(filename) : nullptr;
  if (saved != nullptr) *saved = selection != nullptr ? *selection : '\0';
  if (selection != nullptr) *selection = '\0';
  return selection;
}

// Gives -1 without an open stream, the same value std::ftell gives when it fails.
long bpf_SdifTell(Dorsa::SDIFEntity* entity) {
  SdifFileT* file = entity != nullptr ? entity->GetFile() : nullptr;
  if (file == nullptr || file->Stream == nullptr) return -1;
  return std::ftell(file->Stream);
}

// The entity is held by a unique_ptr, so each failing return destroys it; on success the caller
// owns it and ends it with bpf_SdifClose. The selection is checked after opening because it
// belongs to the opened file.
Dorsa::SDIFEntity* bpf_SdifOpenRead(const char* path, BPFFormat format) {
  if (path == nullptr) return nullptr;
  auto entity = std::make_unique<Dorsa::SDIFEntity>();
  try {
    if (!entity->OpenRead(path)) return nullptr;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bpflib: cannot read the SDIF file <%s>: %s\n", path, error.what());
    return nullptr;
  }
  if (format == BPF_SDIF_F0) {
    SdifFileT* file = entity->GetFile();
    // Both lists are checked before either result is used: each call may also narrow an empty
    // list, and the message can then name both.
    const bool frameFails = !selectOnlyF0(file->Selection.frame);
    const bool matrixFails = !selectOnlyF0(file->Selection.matrix);
    if (frameFails || matrixFails) {
      const char* which = frameFails && matrixFails ? "frame and matrix"
                          : frameFails              ? "frame"
                                                    : "matrix";
      std::fprintf(stderr,
                   "bpflib error in SDIF selection for %s signature of file %s:\ncan only be ",
                   which, file->Name.c_str());
      std::fprintf(stderr, "%s%s", "1FQ0", "!\n");
      return nullptr;
    }
  }
  return entity.release();
}

Dorsa::SDIFEntity* bpf_SdifOpenWrite(const char* path, BPFFormat format,
                                     const std::vector<std::string>* strings) {
  if (path == nullptr) {
    std::fputs("bpf_SdifOpenWrite: no SDIF file name given\n", stderr);
    return nullptr;
  }
  auto entity = std::make_unique<Dorsa::SDIFEntity>();
  try {
    // SDIF files carry their name-value tables ahead of the frames, so the tables are handed to
    // the entity before it opens the file.
    Dorsa::SDIFNameValueTable header;
    header.AddNameValue(
        "TableName", format == BPF_SDIF_F0 ? "FundamentalFrequency" : "GenericBreakPointFunction");
    header.AddNameValue("WrittenBy", SdifStringToNV(std::string("LibBPF Version : 1.0")));
    const std::time_t now = std::time(nullptr);
    char date[64] = {0};
    // The text of ctime_r needs 26 bytes, which fits the array. On failure the date is made an
    // empty string.
    if (ctime_r(&now, date) == nullptr) date[0] = '\0';
    header.AddNameValue("Date", SdifStringToNV(std::string(date)));
    entity->AddNVT(header);

    if (strings != nullptr && !strings->empty()) {
      Dorsa::SDIFNameValueTable user;
      // The strings are taken two at a time: four strings give two entries, at i = 0 and i = 2. An
      // odd list is not walked at all, since its last i + 1 would lie past the end.
      if (strings->size() % 2 == 0) {
        for (size_t i = 0; i < strings->size(); i += 2) {
          user.AddNameValue((*strings)[i], (*strings)[i + 1]);
        }
      } else {
        std::fprintf(stderr,
                     "bpf_SdifOpenWrite: warning adding user supplied NVTs failed.\nThe list of "
                     "strings contains %u elements.\nIt should have an even number of entries ",
                     static_cast<unsigned>(strings->size()));
      }
      entity->AddNVT(user);
    }

    if (!entity->OpenWrite(path)) {
      std::fprintf(stderr, "bpf_SdifOpenWrite: cannot open the SDIF file <%s> for writing\n", path);
      return nullptr;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bpf_SdifOpenWrite: cannot open the SDIF file <%s> for writing: %s\n",
                 path, error.what());
    return nullptr;
  }
  return entity.release();
}

void bpf_SdifClose(Dorsa::SDIFEntity* entity) {
  bpf_detail::closeSdif(entity);
}

// Old points are dropped at once, and points read before a failure stay in the container although
// -1 is returned. The format is not needed here, as bpf_SdifOpenRead has already narrowed the
// selection for BPF_SDIF_F0.
int bpf_SdifReadBreakPoint(Dorsa::SDIFEntity* entity, bpf_Container* container, BPFFormat,
                           int stream) {
  if (entity == nullptr || container == nullptr) return -1;
  container->count = 0;
  try {
    Dorsa::SelectionSet<unsigned int> streams;
    Dorsa::SelectionSet<unsigned int> frames;
    Dorsa::SelectionSet<unsigned int> matrices;
    // A given stream is selected before the first read. For -1 the set stays empty, and the first
    // frame read fills it in the loop.
    if (stream != -1) {
      streams.insert(static_cast<unsigned int>(stream));
      entity->RestrictStreamSelection(streams);
    }
    Dorsa::SDIFFrame frame;
    while (!entity->eof() && entity->ReadNextSelectedFrame(frame) != 0) {
      // The first stream, frame type and matrix type met are the ones read.
      if (streams.empty()) {
        streams.insert(frame.GetStreamID());
        entity->RestrictStreamSelection(streams);
      }
      if (frames.empty()) {
        frames.insert(frame.GetSignature());
        entity->RestrictFrameSelection(frames);
      }
      // A frame without matrices gives no point, yet by now it has already fixed the stream and
      // the frame type.
      if (frame.GetNbMatrix() == 0) continue;
      const Dorsa::SDIFMatrix& matrix = frame.GetMatrix(0);
      if (frame.GetNbMatrix() > 1) {
        std::fprintf(stderr,
                     "warning: the selection names more than one matrix of the SDIF frames; the "
                     "matrix %s is read\n",
                     SdifSignatureToString(matrix.GetSignature()).c_str());
      }
      if (matrices.empty()) {
        matrices.insert(matrix.GetSignature());
        entity->RestrictMatrixSelection(matrices);
      }
      // Room is made before the point is stored, so the index `count` stays below the capacity. A
      // full container of 10 points grows to 20; at kMaxReadPoints the whole read fails.
      if (container->count >= container->capacity && !bpf_detail::growForReading(container)) {
        return -1;
      }
      // Only the first column of the first row is used, and an empty matrix is skipped. Points are
      // appended in file order without sorting, so the order of x that lookups rely on comes from
      // the frame times.
      if (matrix.GetNbRows() >= 1 && matrix.GetNbCols() >= 1) {
        container->x[container->count] = static_cast<float>(frame.GetTime());
        container->y[container->count] = static_cast<float>(matrix.GetDouble(0, 0));
        ++container->count;
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bpflib: cannot read the SDIF file <%s>: %s\n", fileNameOf(entity).c_str(),
                 error.what());
    return -1;
  }
  return container->count;
}

// The address of the parameter `y` serves as an array of one value, valid for the length of the
// call. The result is dropped, so the caller is not told of a failure.
void Hv7SdifWriteOneBreakPoint(Dorsa::SDIFEntity* entity, float x, float y, BPFFormat format,
                               int stream) {
  writeSdifFrame(entity, x, 1, &y, format, stream);
}

void bpf_SdifWriteFrame(Dorsa::SDIFEntity* entity, float time, int count, const float* values,
                        BPFFormat format, int stream) {
  writeSdifFrame(entity, time, count, values, format, stream);
}

void bpf_SdifWriteStream(Dorsa::SDIFEntity* entity, const bpf_Container* container,
                         BPFFormat format, int stream) {
  bpf_detail::writeSdifStream(entity, container, format, stream);
}

namespace bpf_detail {

// Stops at the first frame that fails; the frames before it have already been passed to the
// entity. A null or empty container writes nothing and counts as success.
bool writeSdifStream(Dorsa::SDIFEntity* entity, const bpf_Container* container, BPFFormat format,
                     int stream) {
  if (container == nullptr) return true;
  for (int i = 0; i < container->count; ++i) {
    if (!writeSdifFrame(entity, container->x[i], 1, &container->y[i], format, stream)) {
      return false;
    }
  }
  return true;
}

bool closeSdif(Dorsa::SDIFEntity* entity) {
  if (entity == nullptr) return true;
  // Copied before closing, so that the message does not depend on what the entity still holds
  // after a failed Close.
  const std::string name = fileNameOf(entity);
  bool saved = true;
  try {
    entity->Close();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bpflib: could not save the SDIF file <%s>: %s\n", name.c_str(),
                 error.what());
    saved = false;
  }
  delete entity;
  return saved;
}

// One "1FQ0" frame is enough to settle the form, wherever it stands among other frames. *format is
// set only after the file has closed without an exception, so a false result leaves it unchanged.
// Unlike the other functions here, this one reports an exception without a message.
bool detectSdifForm(const char* path, BPFFormat* format) {
  try {
    Dorsa::SDIFEntity entity;
    if (!entity.OpenRead(path)) return false;
    entity.ChangeSelection(":1FQ0");
    Dorsa::SDIFFrame frame;
    const bool hasF0Frame = entity.ReadNextSelectedFrame(frame) != 0;
    entity.Close();
    *format = hasF0Frame ? BPF_SDIF_F0 : BPF_SDIF_GENERIC;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace bpf_detail
