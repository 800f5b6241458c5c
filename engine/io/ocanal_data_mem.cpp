/*
 * Turns analysis frames into tagged items on the handle's output queue. At connection the module
 * notes the frame limit and fills the pools that the input kind calls for; each run then picks the
 * kind of item from the handle's settings, the extended header and the representation code.
 * takeItem and append work as a pair: the first may lock the shared queue on a recycled item, and
 * the second completes that step. The modules of all channels share the handle, so handle-wide
 * marks such as the item flag are left to the last channel.
 */
#include "engine/io/ocanal_data_mem.h"

#include <cmath>
#include <functional>
#include <memory>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/io/output_items.h"
#include "engine/io/transient_marker_times.h"
#include "engine/util/module_kind_codes.h"

namespace trv_2_99_115 {

namespace {

constexpr int kFftPreprocessorKind = 2560;
constexpr int kF0AnalysisKind = 258;
// Has all five representation bits set, 0x100 to 0x1000; in this module it marks a frame to be
// delivered whole as an FFT frame.
constexpr int kAllRepresentations = 0x1f00;
constexpr int kRegionsBit = 4;  // transient mode bit asking for frequency regions
constexpr int kPoolTag[8] = {eDataFrameItem, eFftFrameItem, eF0Item,         eTransientItem,
                             eFormantItem,   eVufItem,      eAmPhFrSpecItem, eComplexSpecItem};

// Frequency regions of a transient: maximal runs of consecutive transient peaks, each from the
// lower boundary of its first peak to the boundary of the first peak after it.
void transientRegions(const DataFrameAna& frame, std::vector<float>& regions) {
  const int peaks = static_cast<int>(frame.mvMaxPos.size());
  const int bins = static_cast<int>(frame.mAmp.size());
  const int minima = static_cast<int>(frame.mvMinPosAdj.size());
  // Hertz per bin, for bins that include both 0 Hz and the Nyquist frequency: 513 bins at 44100 Hz
  // give 44100 / 1024, about 43.07. A single bin would divide by zero, so the factor is then 0.
  const double toHz = bins > 1 ? frame.fhead.sampleRate / (2.0 * bins - 2.0) : 0.0;
  const auto isTransient = [&](int i) {
    const int bin = frame.mvMaxPos[i];
    return bin >= 0 && bin < static_cast<int>(frame.mvIsTransC.size()) &&
           frame.mvIsTransC[bin] != 0;
  };
  // Indexes past the last minimum use the last one. At least one minimum must exist, which the
  // break below ensures before a region can open.
  const auto boundary = [&](int i) {
    return static_cast<double>(i < minima ? frame.mvMinPosAdj[i] : frame.mvMinPosAdj[minima - 1]);
  };
  regions.clear();
  bool inside = false;
  for (int i = 0; i < peaks; ++i) {
    if (isTransient(i) && !inside) {
      if (minima == 0) break;
      // With boundaries at bins 10, 20 and 30 and peaks that are transient, transient and not, the
      // region runs from bin 9.5 to bin 30.5. The begin and end in hertz follow each other in the
      // flat list.
      regions.push_back(static_cast<float>(std::max(boundary(i) - 0.5, 0.0) * toHz));
      inside = true;
    } else if (!isTransient(i) && inside) {
      regions.push_back(static_cast<float>(std::min(boundary(i) + 0.5, double(bins)) * toHz));
      inside = false;
    }
  }
  // A run that lasts to the final peak is closed here, so the list always holds an even number of
  // values.
  if (inside) {
    regions.push_back(
        static_cast<float>(std::min(boundary(minima - 1) - 0.5, double(bins)) * toHz));
  }
}

}  // namespace

Ocanal_Data_Mem::Ocanal_Data_Mem(P_handle* handle, int channel)
    : Module(handle, kKind, channel, 0) {
  mSex = eFemale;
}

bool Ocanal_Data_Mem::isLastChannel() const {
  return mChannel == mHandle->numChannels - 1;
}

// Pools 0 and 1 size their frames by mFrameLimit, so connect must set it before the first call.
// The caller owns the returned item.
IODataTag* Ocanal_Data_Mem::newItem(int pool) const {
  switch (pool) {
    case 0:
      return new DataFrameTagged(mFrameLimit);
    case 1:
      return new FftFrameTagged(mFrameLimit);
    case 2:
      return new F0InfoTagged;
    case 3:
      return new TransientInfoTagged;
    case 4:
      return new FormantInfoTagged;
    case 5:
      return new VufInfoTagged;
    case 6:
      return new AmPhFrSpecInfoTagged;
    default:
      return new ComplexSpecInfoTagged;
  }
}

DataFrame* Ocanal_Data_Mem::connect(DataFrame* in) {
  DataFrame* result = Module::connect(in);
  P_handle& h = *mHandle;
  h.soundOutput.outputSampleRate = in->fhead.sampleRate;
  if (isLastChannel()) h.itemOutput = true;
  mFrameLimit = in->mLimit;
  const int half = in->mLimit / 2;
  // The unique_ptr holds the item while it is prepared and queued, so an exception in either step
  // frees it. Ownership passes to the pool once push_back has returned.
  const auto fill = [this](int pool, const std::function<void(IODataTag*)>& prepare) {
    std::unique_ptr<IODataTag> item(newItem(pool));
    prepare(item.get());
    pools[pool].push_back(item.get());
    item.release();
  };
  const auto none = [](IODataTag*) {};
  // FFT frames must carry all representations, since run recognises them by that code alone; any
  // other code is refused at connection.
  if (in->mWriterKind == kFftPreprocessorKind) {
    if ((in->mCode & kRepresentationMask) != kAllRepresentations) {
      throw LogicError(
          "internal error: the memory data output of FFT frames is fed frames of another kind",
          eLogic, -1);
    }
    for (int i = 0; i < kPrefill; ++i) fill(1, none);
  } else if (h.reader.dataFrame) {
    for (int i = 0; i < kPrefill; ++i) fill(0, none);
  } else if (in->mWriterKind == kF0AnalysisKind) {
    for (int i = 0; i < kPrefill; ++i) fill(2, none);
  } else {
    // This input kind does not settle which items will come out, as run decides that frame by
    // frame, so five pools are filled.
    const bool regions = (h.reader.transientOutputFormat & kRegionsBit) != 0;
    for (int i = 0; i < kPrefill; ++i) {
      fill(6, [half](IODataTag* item) {
        AmPhFrSpecInfo& r = static_cast<AmPhFrSpecInfoTagged*>(item)->info;
        r.amplitudes.reserve(static_cast<std::size_t>(half));
        r.frequencies.reserve(static_cast<std::size_t>(half));
        r.phases.reserve(static_cast<std::size_t>(half));
      });
      fill(7, [half](IODataTag* item) {
        static_cast<ComplexSpecInfoTagged*>(item)->info.spectrum.reserve(
            static_cast<std::size_t>(half));
      });
      fill(3, [half, regions](IODataTag* item) {
        if (regions) static_cast<TransientInfoTagged*>(item)->regions.reserve(2 * half);
      });
      fill(4, none);
      fill(5, none);
    }
  }
  return result;
}

// Hands out an item whose contents may be left over from an earlier use, so run must set every
// field. Each call must be followed by one append, which also ends the lock taken for a recycled
// item.
IODataTag* Ocanal_Data_Mem::takeItem(int tag, int pool) {
  TRVQueue<IODataTag*>& queue = mHandle->outItems;
  // A consumed item of another kind is not reused here: the append gives its node to the new
  // item and deletes it.
  IODataTag* const* recycled = queue.peekFree();
  if (recycled != nullptr && *recycled != nullptr && (*recycled)->tag == tag) return queue.lock();
  TRVQueue<IODataTag*>& source = pools[pool];
  if (!source.empty()) {
    IODataTag* item = source.front();
    // The pool's node is cleared before it is popped so that it keeps no pointer to an item that
    // now belongs to the caller.
    source.front() = nullptr;
    source.pop_front();
    return item;
  }
  return newItem(pool);
}

void Ocanal_Data_Mem::append(IODataTag* item) {
  TRVQueue<IODataTag*>& queue = mHandle->outItems;
  // In the locked case the item already belongs to the queue's recycled node, so it is not deleted
  // here. Otherwise a failed push_back would leak it, hence the delete before the exception goes
  // on.
  if (queue.isLocked()) {
    queue.push_back(item);
    return;
  }
  try {
    queue.push_back(item);
  } catch (...) {
    delete item;
    throw;
  }
}

int Ocanal_Data_Mem::run(bool) {
  const DataFrame& in = *mInput;
  const FrameHeaderExt& head = in.fhead;
  if (head.eof) return -1;
  P_handle& h = *mHandle;
  const double t = head.inSegEndTime;
  const int c = mChannel;
  // The input position the output has reached: the time of the latest frame out, in the
  // engine's input frames, so that the delay of a handle of records is how far they lag behind
  // the samples fed, as it is for sound.
  const double reached = t * h.inputSampleRate;
  // At 44100 Hz, a frame ending at 0.5 s stores 22050. Times that are not finite are skipped,
  // because llrint has no defined result for them.
  if (isLastChannel() && std::isfinite(reached)) h.outputPosition.store(std::llrint(reached));
  // Whole-frame output uses no extended header, so it comes before the check for one.
  if (h.reader.dataFrame) {
    auto* item = static_cast<DataFrameTagged*>(takeItem(eDataFrameItem, 0));
    item->frame.assignTo(in);
    append(item);
    return 0;
  }
  if (!head.hasExt) head.throwError("Ocanal_Data_Mem::run", kNoExtendedHeaderInfo);
  const ExtendedHeaderInfo& ext = head.extInfo;
  const int floats = static_cast<int>(ext.mSpecInfo.size());
  switch (ext.mInfo) {
    case 5:  // formants: whole records of three floats
      // Seven floats give two items and the seventh is ignored; fewer than three give none.
      for (int i = 0; i + 3 <= floats; i += 3) {
        auto* item = static_cast<FormantInfoTagged*>(takeItem(eFormantItem, 4));
        item->info =
            FormantInfo{c, t, ext.mSpecInfo[i], ext.mSpecInfo[i + 1], ext.mSpecInfo[i + 2]};
        append(item);
      }
      return 0;
    case 6:  // f0: whole records of four floats
      // Ten floats give two items, starting at indexes 0 and 4, and the last two are ignored.
      for (int i = 0; i + 4 <= floats; i += 4) {
        auto* item = static_cast<F0InfoTagged*>(takeItem(eF0Item, 2));
        item->info = F0Info{c,
                            t,
                            ext.mSpecInfo[i],
                            ext.mSpecInfo[i + 1],
                            ext.mSpecInfo[i + 2],
                            ext.mSpecInfo[i + 3]};
        append(item);
      }
      return 0;
    case 1: {  // transient: the first record only
      if (floats < 4) return 0;
      auto* item = static_cast<TransientInfoTagged*>(takeItem(eTransientItem, 3));
      // Transients are timed by vSegEndTime, unlike the other items, which carry inSegEndTime.
      const double T = head.vSegEndTime;
      const TransientMarkerTimes times =
          transientMarkerTimes(T, ext.mSpecInfo[0], ext.mSpecInfo[1]);
      item->info = TransientInfo{c, T, times.begin, times.end, ext.mSpecInfo[2], ext.mSpecInfo[3]};
      // A reused item may still hold the regions of an earlier transient. They go even when no new
      // ones are computed.
      item->regions.clear();
      // The tag check comes first because transientRegions reads members of DataFrameAna, and the
      // static_cast is valid just for frames of these kinds.
      if ((h.reader.transientOutputFormat & kRegionsBit) != 0 &&
          (in.mFrameTag == eDataFrameAnaTag || in.mFrameTag == eAnaFrameTag)) {
        transientRegions(static_cast<const DataFrameAna&>(in), item->regions);
      }
      append(item);
      return 0;
    }
    default:
      break;
  }
  if (h.dataOutputKind == 8) {
    auto* item = static_cast<VufInfoTagged*>(takeItem(eVufItem, 5));
    // Negative and NaN frequencies are delivered as 0, so the host gets an item for every frame;
    // -1 becomes 0.
    const double v = ext.mVUFreq;
    item->info = VufInfo{c, t, static_cast<float>(v >= 0.0 ? v : 0.0)};
    append(item);
    return 0;
  }
  // The code selects one item layout; a value that matches none of the branches yields no item and
  // still returns 0.
  const int code = in.mCode & kRepresentationMask;
  if (code == 0x200 || code == 0x400 || code == 0x800) {
    auto* item = static_cast<AmPhFrSpecInfoTagged*>(takeItem(eAmPhFrSpecItem, 6));
    AmPhFrSpecInfo& r = item->info;
    r.channel = c;
    r.time = t;
    r.ampFreqPhase = code == 0x800 ? 1 : 0;
    // Each array takes its own length from the frame, and an empty one empties the item's vector.
    // Resizing a reused vector keeps its capacity, so a steady frame size costs no allocation.
    r.amplitudes.resize(static_cast<std::size_t>(in.mAmp.size()));
    for (std::size_t i = 0; i < r.amplitudes.size(); ++i) r.amplitudes[i] = in.mAmp[i];
    r.frequencies.resize(static_cast<std::size_t>(in.mFre.size()));
    for (std::size_t i = 0; i < r.frequencies.size(); ++i) r.frequencies[i] = in.mFre[i];
    r.phases.resize(static_cast<std::size_t>(in.mPha.size()));
    for (std::size_t i = 0; i < r.phases.size(); ++i) r.phases[i] = in.mPha[i];
    append(item);
  } else if (code == 0x100) {
    auto* item = static_cast<ComplexSpecInfoTagged*>(takeItem(eComplexSpecItem, 7));
    ComplexSpecInfo& r = item->info;
    r.channel = c;
    r.time = t;
    const std::size_t n = static_cast<std::size_t>(in.mCplx.size());
    r.spectrum.resize(n);
    const float* data = in.mBD.data();
    // The buffer interleaves real and imaginary parts: element 3 of the spectrum comes from floats
    // 6 and 7.
    for (std::size_t i = 0; i < n; ++i) r.spectrum[i] = {data[2 * i], data[2 * i + 1]};
    append(item);
  } else if (code == kAllRepresentations) {
    auto* item = static_cast<FftFrameTagged*>(takeItem(eFftFrameItem, 1));
    item->frame.assignTo(in);
    append(item);
  }
  return 0;
}

// Drops the items still queued and returns the position to 0, as it counts input frames from the
// start of a run.
void Ocanal_Data_Mem::reset() {
  TRVQueue<IODataTag*>& queue = mHandle->outItems;
  while (!queue.empty()) queue.pop_front();
  mHandle->outputPosition.store(0);
}

void Ocanal_Data_Mem::printInfo() {
  // Shown in kilohertz: 44100 prints as 44.1.
  printParameter(getMessage("ocanal-data:srate"), mHandle->soundOutput.outputSampleRate * 0.001);
}

Module* new_ocanal_data_mem(P_handle* handle, int channel) {
  auto* module = new Ocanal_Data_Mem(handle, channel);
  module->mName = "ocanal-mem module";
  handle->memOutput = true;
  return module;
}

}  // namespace trv_2_99_115
