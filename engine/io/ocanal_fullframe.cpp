// The whole-frame output: construction, connect (name-value table, type declarations, header
// frames, channel frames) and the end of the file.
#include "engine/io/ocanal_fullframe.h"

#include <new>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_window.h"
#include "engine/graph/connexion.h"
#include "engine/io/bpf_pair_extrema.h"
#include "engine/io/ocanal_data_factories.h"
#include "engine/io/sdif_destination.h"
#include "engine/util/util.h"
#include "sdif/entity.h"
#include "sdif/types.h"

namespace trv_2_99_115 {

namespace {

// Column names of the matrices of a gabarit file, by signature.
struct FullFrameMatrixDecl {
  // The fourth character is tested by prepareChannelFrame: '0' to '2' mark a matrix of one fixed
  // row, while a higher digit or a letter marks one that is resized for the frame being written.
  const char* signature;
  // Split at the commas by fullFrameMatrixType, so a space after a comma would become part of a
  // name. For XG70 to XG72 the order must match the row arrays in fillFullFrame.
  const char* columns;    // comma-separated
  const char* component;  // component name in the channel frame type
  // For XG70, XG71 and XG72 this agrees with the double, float and int row arrays that
  // fillFullFrame passes.
  SdifDataTypeET type;    // data type in the channel frame
};

// The per-frame matrices of gabarit mode 7 after IGBF, in their frame positions 2 to 21.
constexpr FullFrameMatrixDecl kFullFrameMatrices[] = {
    {"XG70",
     "inSegEndTime,transp_ke_factor,frameStep,inframeStep,mF0,mVUFreq,mRd,mRdscore,mGCI,"
     "mVU_SinLimFreq",
     "double_scalars", eFloat8},
    {"XG71",
     "mNormFact,mEnergyNormFact,mEnv__mEnergyNormFact,mExSourceFilAmp__mEnergyNormFact,"
     "mSourceNoiseLevel,mVoiced_Energy_Before_Envelope,mFirstPartialAmpRatio,mFirstPartialAmpPos,"
     "mMixed_Energy_Before_Envelope,mUnvoiced_Energy_Before_Envelope,"
     "mLoudnessWeighted_Energy_Before_Envelope,mSonie",
     "real_scalars", eFloat4},
    {"XG72",
     "mInfo,mSinCplxRefPos,mLastSinBin,mCode,mOriCplxRefPos,mEnv__mCont,mEnvPha__mCont,"
     "mExSourceFilAmp__mCont,mExSourcePha__mCont,bool_flags,mPhaseReMapCtrl",
     "int_scalars", eInt4},
    {"XG73", "origTimes,pc_stretch_factors,transp_factors", "subsegments", eFloat8},
    {"XG74", "mvF0_Sub", "f0sub", eFloat8},
    {"XG75", "mvSinParFre,mvSinParAmp,mvSinParPha,mvSinParSlo", "sinpar", eFloat8},
    {"XG76", "mvUserData", "user_data", eFloat8},
    {"XG77", "mSpecInfo", "specinfo", eFloat4},
    {"XG78", "mSinCplx_real,mSinCplx_imag", "sin_cplx", eFloat4},
    {"XG79", "mSinPha,mSinFre", "sin_pha_fre", eFloat4},
    {"XG7A", "mvOriCplx,mvOriCplx_Sin,mvOriCplx_Res", "ori_cplx", eFloat4},
    {"XG7B", "mEnv__mvPart,mEnvPha__mvPart", "env", eFloat4},
    {"XG7C", "mExSourceFilAmp__mvPart,mExSourcePha__mvPart", "ex_source", eFloat4},
    {"XG7D", "mvBinOffset", "bin_offset", eInt4},
    {"XG7E", "mvMaxPos,mvMinPos,mvMinPosAdj", "peak_pos", eInt4},
    {"XG7F", "mvPhSyncOffset", "ph_sync", eInt1},
    {"XG7G", "mvPhSyncChanOffset", "ph_sync_chan", eInt1},
    {"XG7H", "mvIsSin", "is_sin", eInt1},
    {"XG7I", "mvPhRestart", "ph_restart", eUInt1},
    {"XG7J", "mvIsTransC", "is_trans", eUInt1},
};

// Columns of the spectral matrix 1GBn, by gabarit mode.
constexpr const char* kFullFrameSpectralColumns[8] = {
    "logampl",
    "amplitude",
    "phase",
    "amplitude,phase",
    "frequency,amplitude",
    "real,imaginary",
    "amplitude",
    "frequency,amplitude,phase",
};

// Seventeen names in the column order writeGlobalInfo fills. When the run does not leave its
// transposition to the reader, the matrix has the first 13 columns, so the four resampler names
// must stay last.
constexpr const char* kGlobalInfoColumns =
    "begin_numechant,stdpv,preserveICPSFreq,shapeinv,mlKeepVuf,mlUnlock,mMinOverSamp,"
    "mlPrepTransfo,mlPreserveTransients,mlMixUseResidual,mTransposeMode,windowType,mlTrueEnv,"
    "resampler_min_pitch_mod_freq,resampler_max_pitch_mod_amp,resampler_min_bp_transpose,"
    "resampler_max_bp_transpose";

// Declares a matrix type with one column per comma-separated name: "stream_id,channel" gives two
// columns and "logampl" gives one.
Dorsa::MatrixType fullFrameMatrixType(const char* signature, const std::string& columns) {
  Dorsa::MatrixType type(signature);
  std::size_t start = 0;
  // The bound is inclusive, so a list that ends in a comma still yields a last, empty name; the
  // break leaves the loop once no comma remains.
  while (start <= columns.size()) {
    const std::size_t comma = columns.find(',', start);
    const std::size_t end = comma == std::string::npos ? columns.size() : comma;
    type.AddColumn(columns.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return type;
}

// The sum of two transposition curves as the resampler forms it: in single precision.
double fullFrameCentsSum(double first, double second) {
  // Rounding each term to float before adding can lose digits that a double sum would keep:
  // 16777216 and 1 give 16777216. The recorded range therefore agrees with a sum formed in float.
  return static_cast<double>(static_cast<float>(first) + static_cast<float>(second));
}

// Mode 7 gives "1GB7". A signature has four characters, so the mode must be a single digit. The
// type declarations and the channel frame both take it from here and so agree.
std::string fullFrameGabaritSignature(int mode) {
  return formatString("1GB%d", mode);
}

}  // namespace

// The flag given to the base is true for gabarit modes 0 to 7, and for mode 8 when averageMode is
// above 0 or envmode is set. Mode 8 with neither passes false.
Ocanal_Data_Complex::Ocanal_Data_Complex(P_handle* handle, int channel, const DataOutputSettings& s)
    : Ocanal_Data_Ampphase(handle, channel, s,
                           (s.gabmode >= 0 && s.gabmode <= 7) ||
                               (s.gabmode == 8 && (s.averageMode > 0 || s.envmode))) {
  readsComplex = true;
  // A named text, binary or template file is opened by the last channel's module only: the
  // other channels of the run would lose their frames.
  if (!sdif && file == nullptr) fatalMessage("%s", getMessage("ocanal-data:nofile"));
  if (defaultColumns) {
    // Without a column list the rows are the real and imaginary parts; a run that writes whole
    // analysis frames asks for no row values.
    valueColumns.clear();
    if (!s.fullFrame) appendColumns(valueColumns, {eColReal, eColImag});
  }
  // Scanned after the defaults are filled in, so the flag reflects the final column list. The
  // default real and imaginary columns leave it false.
  for (const ColumnSpec& c : valueColumns) {
    amplitudeColumns =
        amplitudeColumns || c.id == eColAmp || c.id == eColAmpDb || c.id == eColAmp8Db;
  }
}

// The base connects first and its result is returned unchanged. For SDIF the order then matters:
// the bin count and envelope kind are set before the file header and the channel frame, which are
// both built from them. Each channel prepares its own frame, while the header is left to the last
// channel.
DataFrame* Ocanal_Data_Complex::connect(DataFrame* in) {
  DataFrame* result = Ocanal_Data_Ampphase::connect(in);
  if (!sdif) return result;
  guardRun([&] {
    // mLimit is halved because a bin takes two values: 1026 gives 513 bins.
    bins = in->mLimit / 2;
    if (gabmode == 8 && !averaging) {
      // Envelope files: no frame-info matrix; the envelope kind comes with the frames.
      writeInfoMatrix = false;
      if (!in->fhead.hasExt) {
        in->fhead.throwError("Ocanal_Data_Complex::connect", kNoExtendedHeaderInfo);
      }
      // The kind is read once here and fixes the layout of the coefficient frame. fillEnvelope
      // switches on the mInfo of the frame at hand but fills these matrices, so later frames must
      // keep the same kind.
      envelopeKind = in->fhead.extInfo.mInfo;
    }
    // Mode 4 derives frequencies from phase differences when the frame brings none. The first
    // frame is then compared with phase 0 in each bin.
    if (gabmode == 4) sdifPhases.assign(static_cast<std::size_t>(bins), 0.0f);
    if (isLastChannel()) writeFileHeader(*in);
    prepareChannelFrame();
  });
  return result;
}

// Collects the name-value table and the type declarations, then opens the file and writes the
// header frame. SDIF places both ahead of the frames, so they are registered on sdifFile before
// openAndWriteHeader writes the first frame.
void Ocanal_Data_Complex::writeFileHeader(const DataFrame& in) {
  const P_handle& h = *mHandle;
  const SdifUInt4 s = sdifStream();
  const int channels = h.numChannels;
  const double rate = in.fhead.sampleRate;
  if (averaging) {
    nameValues.AddNameValue("avMode", formatString("%d", avmode));
  } else if (!envmode) {
    nameValues.AddNameValue("GabaritMode", formatString("%d", gabmode));
    // The analysis window, which a run that reads the spectra back resynthesises them with.
    nameValues.AddNameValue("Window", h.analysis[0].windowName);
  }
  nameValues.AddNameValue("Command", commandLine);
  nameValues.AddNameValue("NumChannels", formatString("%d", channels));
  nameValues.AddNameValue("Soundfile", soundFile);
  nameValues.AddNameValue("SampleRate", formatString("%f", rate));
  sdifFile->AddNVT(nameValues);

  // Mode 8 has header frames of its own, IAVS or IGEN, and returns before the tables indexed by
  // gabarit mode are reached.
  if (gabmode == 8) {
    if (averaging) {
      writeAverageHeader(rate, channels);
    } else {
      writeEnvelopeHeader(rate, channels);
    }
    return;
  }
  // The column order fixes the indices used for the header row below; finish relies on numframes
  // being column 4.
  sdifFile->AddMatrixType(fullFrameMatrixType("IGBG",
                                              "gabmode,samplerate,nchannels,fftsize,"
                                              "numframes"));
  sdifFile->AddMatrixType(fullFrameMatrixType("XS2C", "stream_id,channel"));
  Dorsa::FrameType header("IGBG");
  header.AddMatrixType(SdifStringToSignature("IGBG"), "gabaritinfo");
  header.AddMatrixType(SdifStringToSignature("XS2C"), "stream2channel_map");
  sdifFile->AddFrameType(header);

  sdifFile->AddMatrixType(fullFrameMatrixType("IGBF", "windowsize,framesize"));
  const std::string spectral = fullFrameGabaritSignature(gabmode);
  Dorsa::FrameType channelType(spectral);
  channelType.AddMatrixType(SdifStringToSignature("IGBF"), "frameinfo");
  // Mode 7 adds one XIG7 frame type for the settings of the whole run and twenty matrices to the
  // channel frame type.
  if (gabmode == 7) {
    sdifFile->AddMatrixType(fullFrameMatrixType("XIG7", kGlobalInfoColumns));
    sdifFile->AddMatrixType(fullFrameMatrixType("XICP", "mvICPSChans"));
    Dorsa::FrameType global("XIG7");
    global.AddMatrixType(SdifStringToSignature("XIG7"), "global_info");
    global.AddMatrixType(SdifStringToSignature("XICP"), "icps_channels");
    sdifFile->AddFrameType(global);
    // This is the order of declaration, not of storage. In the frame that prepareChannelFrame
    // builds, the spectral matrix sits at position 1, ahead of these.
    for (const FullFrameMatrixDecl& m : kFullFrameMatrices) {
      sdifFile->AddMatrixType(fullFrameMatrixType(m.signature, m.columns));
      channelType.AddMatrixType(SdifStringToSignature(m.signature), m.component);
    }
  }
  // The column table has eight entries, so gabmode must be 0 to 7 here; the return for mode 8
  // above keeps the index in range.
  sdifFile->AddMatrixType(
      fullFrameMatrixType(spectral.c_str(), kFullFrameSpectralColumns[gabmode]));
  channelType.AddMatrixType(SdifStringToSignature(spectral), "fftdata");
  sdifFile->AddFrameType(channelType);

  headerFrame.ClearData();
  // Time -1 puts the header ahead of the global information at -0.5 and of the channel frames,
  // which start from time 0. The streams s + 1 and s + 2 keep these two frames apart from the
  // channel's stream s.
  headerFrame.SetHeader("IGBG", s + 1, -1.0);
  Dorsa::SDIFMatrix info("IGBG", 1, 5, eFloat4);
  // A real transform of N points has N / 2 + 1 bins, so N is 2 * bins - 2: 513 bins give 1024.
  const unsigned fftSize = 2u * static_cast<unsigned>(bins) - 2u;
  info.Set(0, 0, static_cast<double>(static_cast<unsigned>(gabmode)));
  info.Set(0, 1, rate);
  info.Set(0, 2, channels);
  info.Set(0, 3, static_cast<double>(fftSize));
  // The number of frames is not known yet; finish overwrites this cell.
  info.Set(0, 4, -1.0);
  // Added before the stream map, so it is matrix 0 of the header frame, where finish looks for it.
  headerFrame.AddMatrix(info);

  openAndWriteHeader(channels, s);
  // Needs the open file and must follow the header frame, whose time is earlier.
  if (gabmode == 7) writeGlobalInfo();
}

// The average spectral density file: an IAVS header frame and one 1AVS frame per channel and
// finished averaging segment.
void Ocanal_Data_Complex::writeAverageHeader(double rate, int channels) {
  // IAVS has no frame-count column, so this header is complete when written, and finish leaves
  // mode 8 files as they are.
  const SdifUInt4 s = sdifStream();
  sdifFile->AddMatrixType(fullFrameMatrixType("IGBF", "windowsize,framesize"));
  sdifFile->AddMatrixType(fullFrameMatrixType("1AVS", "ampl_mean,ampl_std"));
  Dorsa::FrameType spectra("1AVS");
  spectra.AddMatrixType(SdifStringToSignature("IGBF"), "frameinfo");
  spectra.AddMatrixType(SdifStringToSignature("1AVS"), "spectral_data");
  sdifFile->AddFrameType(spectra);
  sdifFile->AddMatrixType(fullFrameMatrixType("IAVS", "samplerate,nchannels,fftsize,exponent"));
  sdifFile->AddMatrixType(fullFrameMatrixType("XS2C", "stream_id,channel"));
  Dorsa::FrameType header("IAVS");
  header.AddMatrixType(SdifStringToSignature("IAVS"), "average_spectral_density_info");
  header.AddMatrixType(SdifStringToSignature("XS2C"), "stream2channel_map");
  sdifFile->AddFrameType(header);
  headerFrame.ClearData();
  headerFrame.SetHeader("IAVS", s + 1, -1.0);
  Dorsa::SDIFMatrix info("IAVS", 1, 4, eFloat4);
  info.Set(0, 0, rate);
  info.Set(0, 1, channels);
  info.Set(0, 2, static_cast<double>(2u * static_cast<unsigned>(bins) - 2u));
  // The averaging mode is stored under the column name exponent; the name-value table repeats it
  // as avMode.
  info.Set(0, 3, avmode);
  headerFrame.AddMatrix(info);
  openAndWriteHeader(channels, s);
}

// The spectral envelope file: an IGEN header frame, then one coefficient frame per channel and
// analysis frame (1ARA, 1CEC or XLSF by the envelope kind).
void Ocanal_Data_Complex::writeEnvelopeHeader(double rate, int channels) {
  // As with IAVS, no frame count is stored. The envelope kind must already be known, because it
  // selects the frame types declared below.
  const SdifUInt4 s = sdifStream();
  sdifFile->AddMatrixType(fullFrameMatrixType("IGEN", "samplerate,nchannels,fftsize"));
  sdifFile->AddMatrixType(fullFrameMatrixType("XS2C", "stream_id,channel"));
  Dorsa::FrameType header("IGEN");
  header.AddMatrixType(SdifStringToSignature("IGEN"), "global_envelope_info");
  header.AddMatrixType(SdifStringToSignature("XS2C"), "stream2channel_map");
  sdifFile->AddFrameType(header);
  sdifFile->AddMatrixType(fullFrameMatrixType("XLSF", "LineSpectralFrequencies"));
  // Kind 4 declares the XLSF frame with its gain, frequencies and window. The other branch
  // declares both 1ARA and 1CEC, of which prepareChannelFrame picks one by the kind.
  if (envelopeKind == 4) {
    Dorsa::FrameType lsf("XLSF");
    lsf.AddMatrixType(SdifStringToSignature("1GAI"), "envelope_gain");
    lsf.AddMatrixType(SdifStringToSignature("XLSF"), "LineSpectralFrequencies");
    lsf.AddMatrixType(SdifStringToSignature("IWIN"), "WindowInfo");
    sdifFile->AddFrameType(lsf);
  } else {
    Dorsa::FrameType ar("1ARA");
    ar.AddMatrixType(SdifStringToSignature("IWIN"), "WindowInfo");
    sdifFile->AddFrameType(ar);
    Dorsa::FrameType cepstrum("1CEC");
    cepstrum.AddMatrixType(SdifStringToSignature("ITFC"), "TransferFunctionCoefficientsInfo");
    cepstrum.AddMatrixType(SdifStringToSignature("IWIN"), "WindowInfo");
    sdifFile->AddFrameType(cepstrum);
  }
  headerFrame.ClearData();
  headerFrame.SetHeader("IGEN", s + 1, -1.0);
  Dorsa::SDIFMatrix info("IGEN", 1, 3, eFloat4);
  info.Set(0, 0, rate);
  info.Set(0, 1, channels);
  info.Set(0, 2, static_cast<double>(2u * static_cast<unsigned>(bins) - 2u));
  headerFrame.AddMatrix(info);
  openAndWriteHeader(channels, s);
}

// Opens the file, completes the header frame with the stream-to-channel map (the selected
// stream only, or one row per channel) and writes it.
void Ocanal_Data_Complex::openAndWriteHeader(int channels, SdifUInt4 stream) {
  std::string reason;
  // A failed open ends in fatalMessage, which does not return, so no frame is written to a file
  // that could not be opened.
  if (!openSdifDestination(*sdifFile, fileName, shared().sdifOutput, reason)) {
    fatalMessage("%s", sdifOpenErrorText(fileName, reason).c_str());
  }
  const bool selected = useStreamId;
  // With a selected stream 3 the map is the single row (3, 3). Otherwise two channels give the
  // rows (0, 0) and (1, 1).
  Dorsa::SDIFMatrix map("XS2C", selected ? 1 : channels, 2, eInt4);
  for (int i = 0; i < map.GetNbRows(); ++i) {
    const int id = selected ? static_cast<int>(stream) : i;
    map.Set(i, 0, id);
    map.Set(i, 1, id);
  }
  headerFrame.AddMatrix(map);
  if (sdifFile->IsOpen()) SetFileAttribute(fileName.c_str(), "SDIF", false);
  sdifFile->WriteFrame(headerFrame);
}

// Stores the run settings that hold for the whole file in one frame at time -0.5, between the
// header and the channel frames. Flags are written as 1 or 0 because the matrix holds doubles.
void Ocanal_Data_Complex::writeGlobalInfo() {
  const P_handle& h = *mHandle;
  const ReaderSettings& r = h.reader;
  const AnalysisSettings& a = h.analysis[0];
  Dorsa::SDIFFrame global;
  global.SetHeader("XIG7", sdifStream() + 2, -0.5);
  // A run that leaves its transposition to the reader of the frames (the resampler of a later
  // run) also records the pitch modulation and the range of the summed transposition curves.
  const bool resampler = r.dataFrameTransposition;
  // The cell indices below follow kGlobalInfoColumns; 13 or 17 must stay equal to the number of
  // cells set in either case.
  Dorsa::SDIFMatrix info("XIG7", 1, resampler ? 17 : 13, eFloat8);
  info.Set(0, 0, r.startTime[0]);
  info.Set(0, 1, r.stdpv ? 1 : 0);
  info.Set(0, 2, r.icps);
  info.Set(0, 3, h.synthesis.shape);
  info.Set(0, 4, r.mlKeepVuf ? 1 : 0);
  info.Set(0, 5, r.mlUnlock ? 1 : 0);
  info.Set(0, 6, h.oversampling);
  info.Set(0, 7, a.synthesisOfTransients ? 1 : 0);
  info.Set(0, 8, r.mlPreserveTransients[0] ? 1 : 0);
  info.Set(0, 9, a.vuResidual ? 1 : 0);
  info.Set(0, 10, static_cast<unsigned>(r.mTransposeMode));
  info.Set(0, 11, windowTypeFromName(a.windowName.c_str()));
  info.Set(0, 12, r.trueEnvelope ? 1 : 0);
  if (resampler) {
    const HandleVector<double>& pitch = h.synthesis.trmdlp;
    // Entries 0 and 3 hold the modulation frequency and amplitude recorded here. A shorter list
    // gives 0 for an entry it lacks.
    info.Set(0, 13, pitch.size() > 0 ? pitch[0] : 0.0);
    info.Set(0, 14, pitch.size() > 3 ? pitch[3] : 0.0);
    info.Set(0, 15, readBPminval(h.bpfSet, eTranspose, eTransposeNc, &fullFrameCentsSum));
    info.Set(0, 16, readBPmaxval(h.bpfSet, eTranspose, eTransposeNc, &fullFrameCentsSum));
  }
  global.AddMatrix(info);
  const auto& icps = h.synthesis.icpsChannels;
  // The list takes one row per channel number. With no channels the matrix is left out, so the
  // frame then has a single matrix.
  if (icps.size() > 0) {
    const int n = static_cast<int>(icps.size());
    Dorsa::SDIFMatrix list("XICP", n, 1, eInt4);
    for (int i = 0; i < n; ++i) list.Set(i, 0, icps[static_cast<std::size_t>(i)]);
    global.AddMatrix(list);
  }
  sdifFile->WriteFrame(global);
}

// Lays out the frame that the run refills for this channel. The fill functions address matrices by
// position: 0 is the frame information, 1 the spectrum or its statistics, and 2 to 21 the mode 7
// tables. Adding or moving a matrix here means changing those indices too.
void Ocanal_Data_Complex::prepareChannelFrame() {
  sdifFrame.ClearData();
  if (gabmode == 8 && averaging) {
    sdifFrame.SetHeader("1AVS", sdifStream(), 0.0);
    sdifFrame.AddMatrix(Dorsa::SDIFMatrix("IGBF", 1, 2, eUInt4));
    sdifFrame.AddMatrix(Dorsa::SDIFMatrix("1AVS", bins, 2, sdifElementType()));
    return;
  }
  if (gabmode == 8) {
    const SdifDataTypeET t = sdifElementType();
    const double rate = mInput != nullptr ? mInput->fhead.sampleRate : sampleRate;
    // This frame is filled but not written for envelopes. It supplies the time for the coefficient
    // frame, and its matrix 1 gives the row count that the run checks the bins against.
    sdifFrame.SetHeader("1ENV", sdifStream(), 0.0);
    Dorsa::SDIFMatrix limits("IENV", 1, 3, t);
    limits.Set(0, 0, rate * 0.5);
    sdifFrame.AddMatrix(limits);
    sdifFrame.AddMatrix(Dorsa::SDIFMatrix("1ENV", bins, 1, t));
    coefficientFrame.ClearData();
    coefficientFrame.SetStreamID(sdifStream());
    // The three known kinds share one layout: gain or transfer information at 0, coefficients at 1
    // and the window at 2. The coefficients start with no rows and are resized per frame. Another
    // kind gets the window alone, and fillEnvelope rejects a frame with fewer than three matrices.
    if (envelopeKind == 2) {
      coefficientFrame.SetSignature("1ARA");
      coefficientFrame.AddMatrix(Dorsa::SDIFMatrix("1GAI", 1, 1, t));
      coefficientFrame.AddMatrix(Dorsa::SDIFMatrix("1ARA", 0, 1, t));
    } else if (envelopeKind == 3) {
      coefficientFrame.SetSignature("1CEC");
      Dorsa::SDIFMatrix tf("ITFC", 1, 2, t);
      // The sample rate stays the same for the run; the second cell, the coefficient count, is set
      // for each frame.
      tf.Set(0, 0, rate);
      coefficientFrame.AddMatrix(tf);
      coefficientFrame.AddMatrix(Dorsa::SDIFMatrix("1CEC", 0, 1, t));
    } else if (envelopeKind == 4) {
      coefficientFrame.SetSignature("XLSF");
      coefficientFrame.AddMatrix(Dorsa::SDIFMatrix("1GAI", 1, 1, t));
      coefficientFrame.AddMatrix(Dorsa::SDIFMatrix("XLSF", 0, 1, t));
    }
    // The analysis window: its code, and its parameter when it has one.
    float parameter = -1.0f;
    // Without an analysis window the code stays -1 and the parameter negative, which selects the
    // two-column form.
    int code = -1;
    const std::vector<SWindow>& windows = mHandle->windows[0];
    if (!windows.empty()) code = windowTypeCode(windows.front(), parameter);
    if (parameter < 0.0f) {
      Dorsa::SDIFMatrix window("IWIN", 1, 2, eInt4);
      // Column 1 is left for the window size, which fillEnvelope sets from the extended header in
      // both forms.
      window.Set(0, 0, code);
      coefficientFrame.AddMatrix(window);
    } else {
      // The parameter may have a fraction, so this form stores doubles and adds a third column.
      Dorsa::SDIFMatrix window("IWIN", 1, 3, eFloat8);
      window.Set(0, 0, code);
      window.Set(0, 2, parameter);
      coefficientFrame.AddMatrix(window);
    }
    return;
  }
  sdifFrame.SetHeader(fullFrameGabaritSignature(gabmode), sdifStream(), 0.0);
  sdifFrame.AddMatrix(Dorsa::SDIFMatrix("IGBF", 1, 2, gabmode == 3 ? eFloat4 : eUInt4));
  const std::string spectral = fullFrameGabaritSignature(gabmode);
  if (gabmode == 7) {
    sdifFrame.AddMatrix(Dorsa::SDIFMatrix(spectral, bins, 3, eFloat4));
    for (const FullFrameMatrixDecl& m : kFullFrameMatrices) {
      // Compares characters: '0', '1' and '2' pass, while '3' to '9' and the letters sort after
      // them.
      const bool fixedRow = m.signature[3] <= '2';
      int columns = 0;
      // 10, 12 and 11 are the lengths of the doubles, reals and ints arrays that fillFullFrame
      // writes as rows. A column added in one place must be added in the other and in the name
      // list.
      if (fixedRow) columns = m.signature[3] == '0' ? 10 : m.signature[3] == '1' ? 12 : 11;
      const bool subsegments = std::string(m.signature) == "XG73";
      sdifFrame.AddMatrix(Dorsa::SDIFMatrix(m.signature,
                                            fixedRow      ? 1
                                            : subsegments ? 2
                                                          : 0,
                                            fixedRow      ? columns
                                            : subsegments ? 3
                                                          : 0,
                                            m.type));
    }
    return;
  }
  // Matches the number of names in kFullFrameSpectralColumns: one for modes 0, 1, 2 and 6, two for
  // 3, 4 and 5. Mode 7, with three, has returned above.
  const int columns = gabmode == 0 || gabmode == 1 || gabmode == 2 || gabmode == 6 ? 1 : 2;
  // Mode 0 stores the one-byte levels of powerToLevelByte, whatever element type was chosen for
  // the output.
  const SdifDataTypeET type = gabmode == 0 ? eUInt1 : sdifElementType();
  sdifFrame.AddMatrix(Dorsa::SDIFMatrix(spectral, bins, columns, type));
}

int Ocanal_Data_Complex::fct_run() {
  if (sdif) return run_oca_data_complex_sdif();
  return run_oca_data_complex();
}

void Ocanal_Data_Complex::finish() {
  // The header is completed by the channel that wrote it, since headerFrame is filled in that
  // instance alone. The test for a matrix skips a run that ended before the header was built.
  if (sdif && gabmode <= 7 && sdifFile != nullptr && isLastChannel() && sdifFile->IsOpen() &&
      headerFrame.GetNbMatrix() > 0) {
    guardRun([&] {
      // The frame count has the size of the -1 written at connect, so the header frame is
      // rewritten in place.
      headerFrame.GetMatrix(0).Set(0, 4, static_cast<double>(sdifCalls));
      // Where the output cannot be rewound, the header keeps its count of -1.
      if (sdifFile->Rewind()) sdifFile->WriteFrame(headerFrame);
    });
  }
  // Comes last because the base closes the file that the rewrite above still needs.
  Ocanal_Data_Ampphase::finish();
}

Module* new_oca_data_complex(P_handle* handle, int channel) {
  try {
    // A failed allocation is reported as a fatal error; other exceptions from the constructor pass
    // on to the caller.
    return new Ocanal_Data_Complex(handle, channel, dataOutputSettings(*handle));
  } catch (const std::bad_alloc&) {
    fatalException("general:bad_alloc", "the data output", nullptr);
  }
}

}  // namespace trv_2_99_115
