#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "engine/api/clean/clean_signal.h"
#include "engine/api/stream/trv_handle_s.h"
#include "engine/graph/frame_header.h"
#include "engine/public/trv_setup.h"

namespace trv_2_99_115 {

class FftFrame;

// The header of an analysed target frame waiting for its cleaned frame.
struct SavedHeader {
  SavedHeader() : header(true) {}
  FrameHeaderExt header;
  float energyNormFactor = -1.0f;
};

// What a cleaning handle holds besides its engines: the canceller, the spectra of the frame in
// hand, the headers of the frames stored in the canceller (oldest first, with recycled entries),
// the synthesis engine's input frames and the interleaving buffer of the streaming call. The
// handle's main engine analyses the target channels followed by the noise channels; the first
// (only) engine of its list resynthesises the target channels.
class CleanHandleState : public CleaningState {
 public:
  explicit CleanHandleState(std::unique_ptr<CleanSignal> clean);
  ~CleanHandleState() override;

  // Moves every complete set of analysis frames through the canceller and the frames that may
  // leave into the synthesis engine; returns the synthesis output level.
  int processCleanFrames(TRV_handleS& h) override;
  // The input has ended: lets every stored frame leave (until the level reaches n when n > 0)
  // and runs the synthesis engine to its end.
  int finishClean(TRV_handleS& h, int n) override;
  // Empties the canceller and the header queue and makes the synthesis frames anew, as the
  // set-up left them; the synthesis engines forget the frames they had not read yet.
  void reset(TRV_handleS& h) override;
  // Puts the cleaned frame in targetSpectra, with the oldest queued headers, into the synthesis
  // engine and runs it.
  void sendCleanedFrames(TRV_handleS& h);
  // Sizes synthFrames and synthFramePtrs to count frames.
  void sizeSynthFrames(int count);
  // Interleaves the blocks and feeds them to the analysis engine, then runs the cleaning step.
  int feedCleanBlock(TRV_handleS& h, const short* target, const short* noise, int frames);

  std::unique_ptr<CleanSignal> cleanSignal;
  CleanMatrix targetSpectra;
  CleanMatrix noiseSpectra;
  std::deque<std::unique_ptr<SavedHeader>> cleanHeaderQueue;
  std::vector<std::unique_ptr<SavedHeader>> freeHeaders;
  std::vector<std::unique_ptr<FftFrame>> synthFrames;
  std::vector<const DataFrame*> synthFramePtrs;
  std::vector<short> cleanInputBuffer;  // frame after frame: target samples, then noise samples
  int cleanInputRows = 0;
  int cleanInputColumns = 0;

 private:
  SavedHeader& appendHeader();
};

// Stores `clean` in the handle (owned from now on) and sizes its synthesis frames to count.
void attachCleanSignal(TRV_handleS* h, std::unique_ptr<CleanSignal> clean, int count);

}  // namespace trv_2_99_115
