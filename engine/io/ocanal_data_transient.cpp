// The transient output: marker frames of the transients the analysis found (kept in time order
// across channels until no later marker can precede them), or the onsets of a spectral-difference
// function.
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/graph/connexion.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/io/ocanal_data_factories.h"
#include "engine/io/ocanal_data_writers.h"
#include "engine/io/transient_marker_times.h"
#include "engine/util/horloge.h"

namespace trv_2_99_115 {

namespace {

// The mode is a set of bits: 1 and 5 (1 + 4) write markers, 5 with frequency regions as well,
// while 2 has the marker bit clear and takes the spectral difference. Markers of all channels wait
// in one shared queue in time order, which the last channel writes out up to a horizon, so it
// counts on the other channels having added theirs for the frame first.
constexpr int kMarkerModeBit = 1;
constexpr int kRegionsBit = 4;

// The frequency regions of a transient: maximal runs of consecutive transient peaks, as rows of
// (lower edge, upper edge) in Hz.
std::vector<std::pair<float, float>> transientRegions(const DataFrameAna& frame) {
  std::vector<std::pair<float, float>> rows;
  const int peaks = static_cast<int>(frame.mvMaxPos.size());
  const int bins = static_cast<int>(frame.mAmp.size());
  const int minima = static_cast<int>(frame.mvMinPosAdj.size());
  // A half spectrum of N / 2 + 1 bins belongs to an N-point transform, so 2 * bins - 2 gives N
  // back: 513 bins at 44100 Hz make 44100 / 1024, about 43.07 Hz per bin. One bin alone would
  // divide by zero and gets 0.
  const double toHz = bins > 1 ? frame.fhead.sampleRate / (2.0 * bins - 2.0) : 0.0;
  const auto f = [toHz](double x) { return static_cast<float>(x * toHz); };
  const auto isTransient = [&](int i) {
    const int bin = frame.mvMaxPos[i];
    // A peak position outside the flags counts as not transient, so it ends a run instead of
    // reading past the array.
    return bin >= 0 && bin < static_cast<int>(frame.mvIsTransC.size()) &&
           frame.mvIsTransC[bin] != 0;
  };
  const auto boundary = [&](int i) { return static_cast<double>(frame.mvMinPosAdj[i]); };
  bool inside = false;
  for (int i = 0; i < peaks && i < minima; ++i) {
    if (isTransient(i) && !inside) {
      // The row opens with an upper edge of 0, filled in when the run ends. With 43.07 Hz bins, a
      // run opened at boundary 10 starts at 9.5 bins, about 409 Hz, and one closed at boundary 14
      // ends at 14.5 bins, about 624 Hz.
      rows.emplace_back(f(std::max(boundary(i) - 0.5, 0.0)), 0.0f);
      inside = true;
    } else if (!isTransient(i) && inside) {
      rows.back().second = f(std::min(boundary(i) + 0.5, static_cast<double>(bins)));
      inside = false;
    }
  }
  if (inside && minima > 0) {
    rows.back().second = f(std::min(boundary(minima - 1) - 0.5, static_cast<double>(bins)));
  }
  return rows;
}

}  // namespace

Ocanal_Data_Transient::Ocanal_Data_Transient(P_handle* handle, int channel,
                                             const DataOutputSettings& s)
    : Ocanal_Data(handle, channel, sdifOnly(s), true) {
  minAmplitude.mParamString = s.minAmplitude;
  minAmplitude.init(handle->rtParams, channel, 0.0f);
  transientMode = s.transientMode;
  distanceDirection = s.distanceDirection;
  if (transientMode == 2) spectrumHistory.resize(kHistory);
  historyTimes.assign(kHistory, static_cast<float>(kUnsetTime));
  writeInfoMatrix = false;
  appendColumns(valueColumns, {eColReal, eColImag});
  rowBytes = 8;
}

void Ocanal_Data_Transient::printInfo() {
  printMessage("\n%s\n", getMessage("oca-data-transient:moduletype"));
  Module_OCanal::printInfo();
  // The marker bit is tested first, as in fct_run, so the regions bit has no effect on its own.
  const char* key =
      (transientMode & kMarkerModeBit) == 0 ? "oca-data-transient:transient-mode-specdif"
      : (transientMode & kRegionsBit) != 0  ? "oca-data-transient:transient-mode-trans-extended"
                                            : "oca-data-transient:transient-mode-trans";
  printParameter("%s", getMessage(key));
}

DataFrame* Ocanal_Data_Transient::connect(DataFrame* in) {
  DataFrame* result = nullptr;
  guardConnect([&] {
    // The queue belongs to all channels, so one channel alone empties it. A lastWritten of minus
    // infinity lets the first transient keep its own begin time when markers() clamps against it.
    if (mChannel == 0) {
      DataOutputShared& s = shared();
      s.deferredInUse = true;
      s.deferred.clear();
      s.lastWritten = -HUGE_VAL;
      s.recycled.clear();
    }
    result = Ocanal_Data::connect(in);
    sdifFrame.ClearData();
    // Each transient adds the channel count before using the id, so channels never share one: with
    // two channels, channel 0 counts 2, 4, 6 and channel 1 counts 3, 5, 7.
    markerId = mChannel;
    sdifFrame.SetHeader("1MRK", sdifStream(), -1.0);
    const std::size_t bins = static_cast<std::size_t>(in->mAmp.size());
    const bool markers = (transientMode & kMarkerModeBit) != 0;
    if (!markers) {
      sdifFrame.AddMatrix(Dorsa::SDIFMatrix("XASD", 1, 2, sdifElementType()));
      // The direction is the same for the whole run, so it is set once here and
      // spectralDifference() fills in only column 0.
      sdifFrame.GetMatrix(0).Set(0, 1, distanceDirection > 0 ? 1.0 : -1.0);
      for (std::vector<float>& v : spectrumHistory) v.resize(bins, 0.0f);
      afterSum.resize(bins, 0.0f);
    }
    beforeSum.resize(bins, 0.0f);
    // This return leaves the lambda only; connect() still returns the base result. The types below
    // are declared once, by the last channel, and before the file is opened.
    if (!isLastChannel() || sdifFile == nullptr) return;
    nameValues.AddNameValue("transientMode", formatString("%d", transientMode));
    addFileNameValues(in->fhead.sampleRate);
    if (!markers) nameValues.AddNameValue("DistanceDirection", distanceDirection >= 1 ? "1" : "-1");
    Dorsa::FrameType marker("1MRK");
    if (markers) {
      Dorsa::MatrixType descriptor("XTRD");
      descriptor.AddColumn("rel_energy_diff");
      descriptor.AddColumn("rel_maxamp");
      sdifFile->AddMatrixType(descriptor);
      marker.AddMatrixType(descriptor, "transient_descriptor");
      if ((transientMode & kRegionsBit) != 0) {
        Dorsa::MatrixType regions("XFRG");
        regions.AddColumn("start_freq");
        regions.AddColumn("end_freq");
        sdifFile->AddMatrixType(regions);
        marker.AddMatrixType(regions, "transient_freq_regions");
      }
    } else {
      Dorsa::MatrixType distance("XASD");
      distance.AddColumn("spectral_distance");
      distance.AddColumn("transient_direction");
      sdifFile->AddMatrixType(distance);
      marker.AddMatrixType(distance, "spectral_distance");
    }
    sdifFile->AddFrameType(marker);
    openSdifFile();
  });
  return result;
}

// Hands back the frame written longest ago, or null when there is none. It still holds the
// matrices, id and times of its earlier use, so the caller has to set every one of them again.
std::unique_ptr<Dorsa::SDIFFrame> Ocanal_Data_Transient::takeRecycled() {
  DataOutputShared& s = shared();
  if (s.recycled.empty()) return nullptr;
  std::unique_ptr<Dorsa::SDIFFrame> frame = std::move(s.recycled.front());
  s.recycled.pop_front();
  return frame;
}

int Ocanal_Data_Transient::fct_run() {
  DataFrame& in = *mInput;
  if (!in.fhead.hasExt) {
    in.fhead.throwError("Ocanal_Data_Transient::fct_run", kNoExtendedHeaderInfo);
  }
  const float norm = in.fhead.extInfo.mNormFact;
  // The scaling is done in the input frame itself, in both modes, so whatever reads these
  // amplitudes afterwards sees the normalized values.
  for (int j = 0; j < in.mAmp.size(); ++j) in.mAmp[j] *= norm;
  guardRun([&] {
    if ((transientMode & kMarkerModeBit) != 0) {
      markers(in);
    } else {
      spectralDifference(in);
    }
  });
  return 0;
}

void Ocanal_Data_Transient::markers(DataFrame& in) {
  const ExtendedHeaderInfo& ext = in.fhead.extInfo;
  const int channels = mHandle->numChannels;
  const kelvo::KelvoVectorDC<double>& orig = in.fhead.origTimes;
  // The newest original time is preferred; the end of the input segment stands in when the frame
  // carries none.
  const double t0 = orig.size() > 0 ? orig.data()[orig.size() - 1] : in.fhead.inSegEndTime;
  DataOutputShared& s = shared();
  // Inserts by a linear search starting at the given index and returns the position. The
  // comparison is strict, so a frame goes before waiting frames of the same time.
  const auto insertFrom = [&s](std::size_t from, std::unique_ptr<Dorsa::SDIFFrame> frame) {
    const double t = frame->GetTime();
    std::size_t at = from;
    while (at < s.deferred.size() && s.deferred[at]->GetTime() < t) ++at;
    s.deferred.insert(s.deferred.begin() + static_cast<std::ptrdiff_t>(at), std::move(frame));
    return at;
  };
  // A transient starts in this frame: a begin and an end marker (whole records only).
  if (ext.mInfo == 1 && ext.mSpecInfo.size() >= 4) {
    const float* sp = ext.mSpecInfo.data();
    std::copy(sp, sp + 4, lastSpecInfo);
    std::unique_ptr<Dorsa::SDIFFrame> begin = takeRecycled();
    // A recycled begin marker has one matrix and is reused as it is; a recycled end marker has two
    // or three and is emptied first.
    if (begin && begin->GetNbMatrix() != 1) begin->ClearData();
    if (!begin) begin = std::make_unique<Dorsa::SDIFFrame>();
    if (begin->GetNbMatrix() == 0) begin->AddMatrix(Dorsa::SDIFMatrix("1BEG", 1, 1, eInt4));
    begin->GetMatrix(0).SetSignature("1BEG");
    TransientMarkerTimes times = transientMarkerTimes(t0, sp[0], sp[1]);
    // A transient that began before the frames already written (one that rose for longer than
    // the flush waits) is written at the time of the last of them: the file stays in time order.
    times.begin = std::max(times.begin, s.lastWritten);
    // Raising the begin can push it past the end. With the last write at 2.0 s, a transient from
    // 1.90 to 1.95 s becomes 2.0 to 2.0 s.
    times.end = std::max(times.end, times.begin);
    begin->SetHeader("1MRK", sdifStream(), times.begin);
    markerId += channels;
    begin->GetMatrix(0).Set(0, 0, markerId);
    const std::size_t at = insertFrom(0, std::move(begin));

    std::unique_ptr<Dorsa::SDIFFrame> end = takeRecycled();
    // A frame with one matrix was a begin marker, so it is renamed and given its descriptor
    // matrix. Frames with more were end markers already and keep their layout.
    if (end && end->GetNbMatrix() == 1) {
      end->GetMatrix(0).SetSignature("1END");
      end->AddMatrix(Dorsa::SDIFMatrix("XTRD", 1, 2, sdifElementType()));
    }
    if (!end) {
      end = std::make_unique<Dorsa::SDIFFrame>();
      end->AddMatrix(Dorsa::SDIFMatrix("1END", 1, 1, eInt4));
      end->AddMatrix(Dorsa::SDIFMatrix("XTRD", 1, 2, sdifElementType()));
    }
    end->SetHeader("1MRK", sdifStream(), times.end);
    end->GetMatrix(0).Set(0, 0, markerId);
    end->GetMatrix(1).Set(0, 0, sp[2]);
    end->GetMatrix(1).Set(0, 1, sp[3]);
    const bool analysisFrame = in.mFrameTag == eDataFrameAnaTag || in.mFrameTag == eAnaFrameTag;
    if ((transientMode & kRegionsBit) != 0 && !analysisFrame && end->GetNbMatrix() >= 3) {
      end->GetMatrix(2).Resize(0, 2);  // a reused frame keeps no regions of an older transient
    }
    if ((transientMode & kRegionsBit) != 0 && analysisFrame) {
      // The cast relies on the frame tag tested just above.
      const auto rows = transientRegions(static_cast<const DataFrameAna&>(in));
      const int n = static_cast<int>(rows.size());
      if (end->GetNbMatrix() < 3) {
        end->AddMatrix(Dorsa::SDIFMatrix("XFRG", n, 2, sdifElementType()));
      } else {
        end->GetMatrix(2).Resize(n, 2);
      }
      Dorsa::SDIFMatrix& m = end->GetMatrix(2);
      for (int r = 0; r < n; ++r) {
        m.Set(r, 0, rows[static_cast<std::size_t>(r)].first);
        m.Set(r, 1, rows[static_cast<std::size_t>(r)].second);
      }
    }
    // The search starts behind the begin marker. From index 0, an end with the same time would
    // land in front of its own begin.
    insertFrom(at + 1, std::move(end));
  }
  if (!isLastChannel()) return;
  // Frames earlier than the horizon can no longer be preceded by a later marker.
  const double rate = in.fhead.sampleRate;
  // The horizon lies one data block behind the current time: 4096 values at 44100 Hz hold markers
  // back for about 93 ms.
  const double h = rate > 0.0 ? t0 - static_cast<double>(in.mBD.size()) / rate : t0;
  while (!s.deferred.empty() && s.deferred.front()->GetTime() < h) {
    // The time is noted before the frame is moved away, as later transients are clamped to it.
    s.lastWritten = s.deferred.front()->GetTime();
    sdifFile->WriteFrame(*s.deferred.front());
    s.recycled.push_back(std::move(s.deferred.front()));
    s.deferred.pop_front();
  }
}

void Ocanal_Data_Transient::spectralDifference(DataFrame& in) {
  const int code = in.mCode & kRepresentationMask;
  if (code == eCOMPLEX_REP) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("oca-data-transient:badffttype"));
  }
  if (code != eAMPPHASE_REP && code != eAMPFREQ_REP && code != eAMPFREQPHASE_REP) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("ocanal-data:badffttype"));
  }
  const int k = historyPos;
  const int bins = std::min(static_cast<int>(beforeSum.size()), in.mAmp.size());
  std::fill(beforeSum.begin(), beforeSum.end(), 0.0f);
  std::fill(afterSum.begin(), afterSum.end(), 0.0f);
  const float thr = minAmplitude.isValid()
                        ? minAmplitude.getValue(in.fhead.inSegEndTime, mHandle->rtParams)
                        : 0.0f;
  std::vector<float>& current = spectrumHistory[static_cast<std::size_t>(k)];
  // This equals the larger of amplitude and threshold: with 0.1, an amplitude of 0.04 becomes 0.1
  // and 0.3 stays. Changes below the threshold thus add nothing to the difference.
  for (int j = 0; j < bins; ++j) current[j] = std::max(std::fabs(in.mAmp[j]) - thr, 0.0f) + thr;
  historyTimes[static_cast<std::size_t>(k)] = static_cast<float>(in.fhead.inSegEndTime);
  // The ring of ten splits into the five newest and the five oldest spectra. With k = 2, after
  // takes slots 2, 1, 0, 9, 8 and before takes 3, 4, 5, 6, 7.
  for (int i = 0; i < kHistory / 2; ++i) {
    const std::vector<float>& after =
        spectrumHistory[static_cast<std::size_t>((k - i + kHistory) % kHistory)];
    const std::vector<float>& before =
        spectrumHistory[static_cast<std::size_t>((k + 1 + i) % kHistory)];
    for (std::size_t j = 0; j < afterSum.size(); ++j) {
      afterSum[j] += after[j];
      beforeSum[j] += before[j];
    }
  }
  const int d = distanceDirection;
  float total = 0.0f;
  for (float v : d >= 1 ? afterSum : beforeSum) total += v;
  // Silence would divide by zero; grown is 0 there too, so the distance comes out as 0.
  if (total == 0.0f) total = 0.1f;
  float grown = 0.0f;
  for (std::size_t j = 0; j < afterSum.size(); ++j) {
    // Only changes in the chosen direction count. Sums of 1 before and 3 after give 2 / 3 for
    // direction 1 and 0 for direction -1.
    grown += std::max((afterSum[j] - beforeSum[j]) * static_cast<float>(d), 0.0f);
  }
  const float v = grown / total;
  const float p1 = prevDistance;
  const float p2 = prevPrevDistance;
  // The previous distance is tested, since a peak shows only once the next value is known. On a
  // plateau such as 0.2, 0.5, 0.5, 0.3 a positive direction reports the last 0.5 and a negative
  // one the first, so each plateau counts once.
  const bool maximum = d > 0 ? (p1 >= p2 && p1 > v) : d < 0 ? (p1 > p2 && p1 >= v) : false;
  if (maximum) {
    // This slot is five frames old: the earliest of the after half when the previous distance was
    // computed, which is where the change began.
    const double t = historyTimes[static_cast<std::size_t>((k + kHistory / 2) % kHistory)];
    // Slots hold kUnsetTime until a frame fills them, and the one five frames back is filled only
    // from the sixth frame on.
    if (t > 0.9 * kUnsetTime) {
      sdifFrame.SetTime(t);
      sdifFrame.GetMatrix(0).Set(0, 0, v);
      sdifFile->WriteFrame(sdifFrame);
    }
  }
  historyPos = (k + 1) % kHistory;
  prevPrevDistance = p1;
  prevDistance = v;
}

Module* new_oca_data_transient(P_handle* handle, int channel) {
  try {
    return new Ocanal_Data_Transient(handle, channel, dataOutputSettings(*handle));
  } catch (const std::bad_alloc&) {
    // No return follows, so this call must not come back.
    fatalException("general:bad_alloc", "the data output", nullptr);
  }
}

}  // namespace trv_2_99_115
