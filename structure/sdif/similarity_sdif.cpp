/*
 * Writes one similarity matrix to disk in three stages: it declares the name-value table and the
 * matrix and frame types, opens the output and hands the entity a duplicate of its descriptor,
 * then writes a header frame followed by one data frame per time. The order matters at the end:
 * the entity's stream is closed before the output is committed, and a cancel is honoured up to
 * that point. The matrix must have as many rows and columns as there are times.
 */
#include "structure/sdif/similarity_sdif.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <locale>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "common/progress.h"
#include "platform/output_file.h"
#include "sdif/entity.h"
#include "sdif/frame.h"
#include "sdif/matrix.h"
#include "sdif/name_value_table.h"
#include "sdif/types.h"
#include "sdif/warning.h"

namespace oscorstructure {

namespace {

// The writer reports a file it cannot create with its own error text, which names the requested
// path; the layer's opening warning is therefore not printed. Other warnings go to the standard
// error stream as before.
void writerWarning(int errorNumber, int level, const char* message, SdifFileT*, SdifErrorT*,
                   const char*, int) {
  if (errorNumber == eSdifFileOpenWarning) return;
  std::fprintf(stderr, "SDIF warning (level %d, number %d): %s\n", level, errorNumber,
               message != nullptr ? message : "");
}

// The warning function is a setting of the whole library, so concurrent writers share one
// installation.
std::once_flag warningFunctionInstalled;

}  // namespace

void writeSimilaritySdif(const KelvoMatrix<std::uint8_t>& similarity,
                         const KelvoVector<double>& times, const std::string& inputPath,
                         const std::string& commandLine, double sampleRate, int channels,
                         const std::string& outputPath, const std::function<bool()>& canceled) {
  Dorsa::SDIFNameValueTable table;
  std::ostringstream number;
  // A global locale with a decimal comma or digit grouping would otherwise change the numbers in
  // the table.
  number.imbue(std::locale::classic());
  number << sampleRate;
  table.AddNameValue("SampleRate", number.str());
  table.AddNameValue("GabaritMode", "0");
  table.AddNameValue("Command", commandLine);
  table.AddNameValue("Soundfile", inputPath);
  number.str("");
  number.clear();
  number << channels;
  table.AddNameValue("NumChannels", number.str());
  table.AddNameValue("Version", "1.8.2");
  table.AddNameValue("Creator", "oscorsummary");

  Dorsa::SDIFEntity entity;
  entity.AddNVT(table);
  Dorsa::MatrixType header("IGBG");
  // The header matrix is filled further down by index 0 to 4, in the order of these columns.
  for (const char* column : {"gabmode", "samplerate", "nchannels", "fftsize", "numframes"}) {
    header.AddColumn(column);
  }
  Dorsa::MatrixType streamMap("XS2C");
  streamMap.AddColumn("stream_id");
  streamMap.AddColumn("channel");
  Dorsa::FrameType headerFrame("IGBG");
  headerFrame.AddMatrixType(header, "gabaritinfo");
  headerFrame.AddMatrixType(streamMap, "stream2channel_map");
  Dorsa::MatrixType frameInfo("IGBF");
  frameInfo.AddColumn("windowsize");
  frameInfo.AddColumn("framesize");
  Dorsa::MatrixType data("1GB0");
  data.AddColumn("logampl");
  Dorsa::FrameType dataFrame("1GB0");
  dataFrame.AddMatrixType(frameInfo, "frameinfo");
  dataFrame.AddMatrixType(data, "fftdata");
  entity.AddMatrixType(header);
  entity.AddMatrixType(streamMap);
  entity.AddFrameType(headerFrame);
  entity.AddMatrixType(frameInfo);
  entity.AddMatrixType(data);
  entity.AddFrameType(dataFrame);

  std::call_once(warningFunctionInstalled, [] { SdifSetWarningFunc(&writerWarning); });
  // The system's reason follows the words of the failure: what ran out (the files a process may
  // open, the disk) or what stands in the way.
  const auto openingError = [&outputPath](const std::string& reason) {
    return std::runtime_error("error opening file '" + outputPath + "' for writing (" + reason +
                              ")");
  };
  std::unique_ptr<platform::OutputFile> output;
  std::FILE* stream = nullptr;
  try {
    output = std::make_unique<platform::OutputFile>(outputPath, false, canceled);
  } catch (const std::runtime_error& e) {
    // If the open failed after a cancel was requested, the cancel is reported instead of the
    // failure.
    if (canceled()) throw oscorcommon::cancel_exception();
    throw openingError(e.what());
  }
  if (canceled()) throw oscorcommon::cancel_exception();
  // The entity closes its own stream; the output keeps its descriptor for the commit.
  const int descriptor = dup(output->descriptor());
  if (descriptor >= 0) stream = fdopen(descriptor, "wb");
  if (stream == nullptr) {
    // close may overwrite errno, so the reason is saved first. fdopen takes the descriptor over
    // only on success; otherwise it must be closed here.
    const int error = errno;
    if (descriptor >= 0) close(descriptor);
    throw openingError(std::strerror(error));
  }
  entity.OpenWrite(stream, outputPath);

  const int n = times.size();
  // Four times give 6 and one gives 0; the test for n keeps an empty result at 0 instead of -2.
  const int fftSize = n >= 1 ? 2 * n - 2 : 0;
  Dorsa::SDIFFrame frame;
  frame.ClearData();
  // The stream number carries the channel count, and the time of -1 sets this frame ahead of time
  // zero.
  frame.SetHeader("IGBG", static_cast<SdifUInt4>(channels), -1.0);
  frame.Resize(2);
  Dorsa::SDIFMatrix& info = frame.GetMatrix(0);
  info.Init("IGBG", 1, 5, eFloat4);
  info.Set(0, 0, 0);
  info.Set(0, 1, sampleRate);
  info.Set(0, 2, channels);
  info.Set(0, 3, fftSize);
  info.Set(0, 4, n);
  Dorsa::SDIFMatrix& map = frame.GetMatrix(1);
  map.Init("XS2C", channels, 2, eInt4);
  for (int i = 0; i < channels; ++i) {
    map.Set(i, 0, i);
    map.Set(i, 1, i);
  }
  entity.WriteFrame(frame);

  frame.ClearData();
  frame.SetHeader("1GB0", 0, 0.0);
  frame.Resize(2);
  Dorsa::SDIFMatrix& sizes = frame.GetMatrix(0);
  sizes.Init("IGBF", 1, 2, eUInt4);
  sizes.Set(0, 0, fftSize);
  sizes.Set(0, 1, fftSize);
  Dorsa::SDIFMatrix& values = frame.GetMatrix(1);
  values.Init("1GB0", n, 1, eUInt1);
  // Header, sizes and layout stay as set; each round replaces just the time and the column of
  // values.
  for (int i = 0; i < n; ++i) {
    frame.SetTime(times.data()[i]);
    // Columns lie one after another, so column i starts at i * nrows. The product is formed in 64
    // bits because 50000 times would bring it to about 2.5 billion, past the range of a 32-bit
    // int.
    frame.GetMatrix(1).SetCol(similarity.data() + static_cast<long long>(i) * similarity.nrows(),
                              0);
    entity.WriteFrame(frame);
  }
  // Closing flushes the buffered bytes to the file the output still holds, which must happen
  // before the commit.
  entity.Close();
  // Last chance to cancel: leaving here drops the output uncommitted.
  if (canceled()) throw oscorcommon::cancel_exception();
  try {
    output->commit();
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("Error writing file '" + outputPath + "': " + e.what());
  }
}

}  // namespace oscorstructure
