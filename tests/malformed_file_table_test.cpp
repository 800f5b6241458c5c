// Every program run on one generated file per kind of damage: sizes beyond the file, absurd
// channel counts and rates, odd bit depths, unknown format tags, odd chunks, truncation, an empty
// file, a directory, a PNG, samples that are not numbers, and one and eight channels. Each row
// copies its file into a folder of its own and runs one program on it with a time and a memory
// limit; the program must either refuse the file, printing its name or its fault and leaving
// nothing behind, or give a sound result (a sound of the right length, f0 near the tone's, beats,
// descriptors, a similarity matrix, all finite), and the file must come out as it went in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/fifo_writer.h"
#include "tests/support/option_table.h"
#include "tests/support/program_run.h"
#include "tests/support/sdif_decoder.h"
#include "tests/support/sound_writer.h"

namespace {

using option_table::Row;
using sound_writer::Aiff;
using sound_writer::Wav;

constexpr int kRate = 16000;
constexpr int kFrames = 24000;  // 1.5 s
constexpr double kF0 = 150.0;

const char* const kPrograms[] = {
    "trv", "hv7", "epochscan", "oscorbeat", "oscordescriptor", "oscorstructure"};

// A voiced tone: harmonics of kF0 whose level swells twice a second, the same in every channel
// (at a gain of its own), so that every program has something to find in it.
std::vector<double> voice(int channels) {
  std::vector<double> s(static_cast<std::size_t>(kFrames) * channels);
  for (int i = 0; i < kFrames; ++i) {
    double v = 0.0;
    for (int k = 1; k < 12; ++k) v += std::sin(2.0 * M_PI * kF0 * k * i / kRate) / k;
    v *= 0.15 * (0.5 + 0.5 * std::cos(2.0 * M_PI * 2.0 * i / kRate));
    for (int c = 0; c < channels; ++c) s[static_cast<std::size_t>(i) * channels + c] = v / (1 + c);
  }
  return s;
}

std::string fromHex(const char* hex) {
  std::string bytes;
  for (std::size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  }
  return bytes;
}

// A sound file held in memory, for libsndfile's virtual I/O: what the library writes, or the
// bytes it reads.
struct MemoryFile {
  std::string bytes;
  sf_count_t at = 0;
};

SF_VIRTUAL_IO memoryIo() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* m) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(m)->bytes.size());
  };
  io.seek = [](sf_count_t offset, int whence, void* m) {
    MemoryFile& f = *static_cast<MemoryFile*>(m);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? f.at
                                                 : static_cast<sf_count_t>(f.bytes.size());
    f.at = std::max<sf_count_t>(0, base + offset);
    return f.at;
  };
  io.read = [](void* dst, sf_count_t n, void* m) {
    MemoryFile& f = *static_cast<MemoryFile*>(m);
    const sf_count_t left = std::max<sf_count_t>(0, static_cast<sf_count_t>(f.bytes.size()) - f.at);
    const sf_count_t k = std::min(n, left);
    std::memcpy(dst, f.bytes.data() + f.at, static_cast<std::size_t>(k));
    f.at += k;
    return k;
  };
  io.write = [](const void* src, sf_count_t n, void* m) {
    MemoryFile& f = *static_cast<MemoryFile*>(m);
    const std::size_t end = static_cast<std::size_t>(f.at + n);
    if (f.bytes.size() < end) f.bytes.resize(end);
    std::memcpy(&f.bytes[static_cast<std::size_t>(f.at)], src, static_cast<std::size_t>(n));
    f.at += n;
    return n;
  };
  io.tell = [](void* m) { return static_cast<MemoryFile*>(m)->at; };
  return io;
}

// The bytes libsndfile writes for `samples` (one channel at kRate) in `format`.
std::string encoded(int format, const std::vector<double>& samples) {
  MemoryFile file;
  SF_VIRTUAL_IO io = memoryIo();
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = format;
  SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &file);
  if (f == nullptr) throw std::runtime_error(sf_strerror(nullptr));
  sf_writef_double(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
  return file.bytes;
}

// The frames libsndfile delivers from `bytes` read from the start to where the data stop.
long decodedFrames(const std::string& bytes) {
  MemoryFile file{bytes};
  SF_VIRTUAL_IO io = memoryIo();
  SF_INFO info{};
  SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (f == nullptr) return 0;
  std::vector<double> chunk(4096 * static_cast<std::size_t>(info.channels));
  long frames = 0;
  for (sf_count_t got; (got = sf_readf_double(f, chunk.data(), 4096)) > 0;) frames += got;
  sf_close(f);
  return frames;
}

// The byte offset of the first Ogg page that carries audio (granule position above 0): the
// headers of the stream lie before it.
std::size_t firstOggAudioPage(const std::string& ogg) {
  for (const std::size_t p : sound_writer::oggPages(ogg)) {
    std::uint64_t granule = 0;
    for (int i = 7; i >= 0; --i)
      granule = granule << 8 | static_cast<unsigned char>(ogg[p + 6 + i]);
    if (granule != 0) return p;
  }
  return ogg.size();
}

void putBigEndian32(std::string& d, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// What a program must make of a kind of file.
struct Expect {
  bool result = true;  // a sound result; otherwise a refusal
  std::string says;    // a refusal: a text it prints (by default the file's name)
};

Expect refusal(std::string says = "") {
  return Expect{false, std::move(says)};
}

// One kind of damage: its file and what each program must make of it.
struct Kind {
  std::string name;
  std::string file;
  std::string bytes;  // the file's content; a folder when `folder` is set
  bool folder = false;
  double frames = 1.0;  // the share of the sound a result holds
  int channels = 1;
  std::map<std::string, Expect> programs;

  Kind& all(const Expect& e) {
    for (const char* p : kPrograms) programs[p] = e;
    return *this;
  }
  Kind& with(const std::string& program, const Expect& e) {
    programs[program] = e;
    return *this;
  }
  Kind& analysisEngines(const Expect& e) {
    for (const char* p : {"oscorbeat", "oscordescriptor", "oscorstructure"}) programs[p] = e;
    return *this;
  }
};

Kind kind(std::string name, std::string file, std::string bytes) {
  Kind k;
  k.name = std::move(name);
  k.file = std::move(file);
  k.bytes = std::move(bytes);
  return k.all(Expect{});
}

std::vector<Kind> kinds() {
  const std::vector<double> mono = voice(1);
  Wav wav;
  wav.rate = kRate;
  Aiff aiff;
  aiff.rate = kRate;
  const std::string good = sound_writer::wavBytes(wav, mono);
  const auto wavWith = [&](auto change) {
    Wav w = wav;
    change(w);
    return sound_writer::wavBytes(w, mono);
  };
  const auto aiffWith = [&](auto change) {
    Aiff a = aiff;
    change(a);
    return sound_writer::aiffBytes(a, mono);
  };
  const auto withNan = [&](double bad, int bits) {
    std::vector<double> s = mono;
    s[kFrames / 2] = bad;
    Wav w = wav;
    w.formatTag = 3;
    w.bits = static_cast<std::uint16_t>(bits);
    return sound_writer::wavBytes(w, s);
  };
  // The sample rate refusals: libsndfile reads an AIFF rate below 1 as 1 Hz.
  const Expect outsideRates = refusal("is outside the rates the analysis accepts");
  const Expect engineRates = refusal("lies outside the range 100 to 1536000 Hz");
  const Expect epochscanRates = refusal("epochscan analyses sounds from 1000 to 768000 Hz");
  // The bad sample lies halfway: frame 12000, 0.75 s.
  const Expect nonFinite =
      refusal("holds a sample that is not a finite number (channel 1 at 0.750 s, frame 12000)");

  std::vector<Kind> k;
  k.push_back(kind("one-channel", "one-channel.wav", good));
  Wav eight = wav;
  eight.channels = 8;
  k.push_back(
      kind("eight-channels", "eight-channels.wav", sound_writer::wavBytes(eight, voice(8))));
  k.back().channels = 8;
  k.push_back(kind("aiff", "aiff.aif", sound_writer::aiffBytes(aiff, mono)));

  // Sizes beyond the file.
  k.push_back(kind("wav-data-size-beyond", "wav-data-size-beyond.wav",
                   wavWith([](Wav& w) { w.dataSize = 0xFFFFFFFFu; })));
  k.push_back(kind("wav-riff-size-beyond", "wav-riff-size-beyond.wav",
                   wavWith([](Wav& w) { w.riffSize = 0x7FFFFFF0u; })));
  k.push_back(kind("wav-riff-size-plus-1e9", "wav-riff-size-plus-1e9.wav", wavWith([&](Wav& w) {
                     w.riffSize = static_cast<std::uint32_t>(good.size() - 8 + 1000000000u);
                   })));
  k.push_back(kind("aiff-form-size-beyond", "aiff-form-size-beyond.aif",
                   aiffWith([](Aiff& a) { a.formSize = 0xFFFFFFFFu; })));
  k.push_back(kind("aiff-ssnd-size-beyond", "aiff-ssnd-size-beyond.aif",
                   aiffWith([](Aiff& a) { a.ssndSize = 0xFFFFFFFFu; })));
  k.push_back(kind("aiff-frames-beyond", "aiff-frames-beyond.aif",
                   aiffWith([](Aiff& a) { a.frames = 0xFFFFFFFFu; })));

  // Channel counts.
  k.push_back(kind("wav-channels-0", "wav-channels-0.wav", wavWith([](Wav& w) { w.channels = 0; }))
                  .all(refusal()));
  k.push_back(kind("wav-channels-65535", "wav-channels-65535.wav",
                   wavWith([](Wav& w) { w.channels = 65535; }))
                  .all(refusal()));

  // Rates.
  k.push_back(
      kind("wav-rate-0", "wav-rate-0.wav", wavWith([](Wav& w) { w.rate = 0; })).all(refusal()));
  k.push_back(kind("wav-rate-1", "wav-rate-1.wav", wavWith([](Wav& w) { w.rate = 1; }))
                  .with("trv", engineRates)
                  .with("hv7", engineRates)
                  .with("epochscan", epochscanRates)
                  .analysisEngines(outsideRates));
  k.push_back(
      kind("wav-rate-4ghz", "wav-rate-4ghz.wav", wavWith([](Wav& w) { w.rate = 4000000000u; }))
          .all(refusal()));
  k.push_back(kind("aiff-rate-0", "aiff-rate-0.aif", aiffWith([](Aiff& a) { a.rate = 0.0; }))
                  .with("trv", engineRates)
                  .with("hv7", engineRates)
                  .with("epochscan", epochscanRates)
                  .analysisEngines(outsideRates));
  k.push_back(
      kind("aiff-rate-0.001", "aiff-rate-0.001.aif", aiffWith([](Aiff& a) { a.rate = 0.001; }))
          .with("trv", engineRates)
          .with("hv7", engineRates)
          .with("epochscan", epochscanRates)
          .analysisEngines(outsideRates));

  // Bit depths: 7 and 12 bits in their byte containers are read; 64-bit integers are not.
  k.push_back(kind("wav-bits-7", "wav-bits-7.wav", wavWith([](Wav& w) { w.bits = 7; })));
  k.push_back(kind("wav-bits-12", "wav-bits-12.wav", wavWith([](Wav& w) { w.bits = 12; })));
  k.push_back(
      kind("wav-bits-64", "wav-bits-64.wav", wavWith([](Wav& w) { w.bits = 64; })).all(refusal()));

  // Format tags and chunks.
  k.push_back(kind("wav-unknown-format-tag", "wav-unknown-format-tag.wav",
                   wavWith([](Wav& w) { w.formatTag = 0x1234; }))
                  .all(refusal()));
  k.push_back(kind("wav-odd-chunk", "wav-odd-chunk.wav", wavWith([](Wav& w) {
                     w.chunks.push_back({"LIST", "abc", {}, true});
                   })));
  k.push_back(kind("wav-odd-chunk-unpadded", "wav-odd-chunk-unpadded.wav", wavWith([](Wav& w) {
                     w.chunks.push_back({"LIST", "abc", {}, false});
                   }))
                  .all(refusal()));
  k.push_back(kind("wav-chunk-size-beyond", "wav-chunk-size-beyond.wav", wavWith([](Wav& w) {
                     w.chunks.push_back({"LIST", "abcd", 0xFFFFFFF0u});
                   }))
                  .all(refusal()));

  // Truncation, nothing, and what is no sound file.
  k.push_back(kind("truncated-data", "truncated-data.wav", good.substr(0, 44 + kFrames)));
  k.back().frames = 0.5;
  k.push_back(kind("truncated-header", "truncated-header.wav", good.substr(0, 30)).all(refusal()));
  k.push_back(kind("empty", "empty.wav", "").all(refusal()));
  k.push_back(kind("directory", "directory.wav", "").all(refusal()));
  k.back().folder = true;
  k.push_back(kind("png", "png.wav",
                   fromHex("89504e470d0a1a0a0000000d494844520000000100000001080600000"
                           "01f15c4890000000d4944415478da63f8ffff3f0005fe02fea7d6a4c4"
                           "0000000049454e44ae426082"))
                  .all(refusal()));

  // Compressed files cut short, and header counts the data do not bear out: what is read is
  // what the file delivers (counted by decoding the bytes here), a refusal where it delivers no
  // frame, and a decoder's read error is named with its place.
  const Expect noSample = refusal("' holds no sample");
  const Expect engineNoSample = refusal("> holds no sample");
  const std::string ogg = encoded(SF_FORMAT_OGG | SF_FORMAT_VORBIS, mono);
  // libsndfile decodes nothing of a Vorbis stream cut short: it cannot tell its length.
  const std::string oggCut = ogg.substr(0, (firstOggAudioPage(ogg) + ogg.size()) / 2);
  if (decodedFrames(oggCut) != 0) throw std::logic_error("the cut Ogg file decodes");
  k.push_back(kind("ogg-truncated", "ogg-truncated.ogg", oggCut)
                  .all(noSample)
                  .with("trv", engineNoSample)
                  .with("hv7", engineNoSample)
                  .with("epochscan", refusal("holds no sample")));
  const std::string flac = encoded(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, mono);
  k.push_back(kind("flac-truncated", "flac-truncated.flac", flac.substr(0, flac.size() / 2))
                  .all(refusal("failed at frame")));
  // The stream header and metadata blocks alone, no frame: each block starts with a byte whose
  // top bit marks the last block, then its length in 24 bits.
  std::size_t flacFrames = 4;
  for (bool last = false; !last && flacFrames + 4 <= flac.size();) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(flac[at]); };
    last = (byte(flacFrames) & 0x80) != 0;
    flacFrames += 4 + (static_cast<std::size_t>(byte(flacFrames + 1)) << 16 |
                       static_cast<std::size_t>(byte(flacFrames + 2)) << 8 | byte(flacFrames + 3));
  }
  // A stream header whose total of samples (36 bits from the low half of byte 21) claims 2^36 - 1:
  // the frames are what the file holds.
  std::string flacHuge = flac;
  flacHuge[21] = static_cast<char>(flacHuge[21] | 0x0F);
  flacHuge.replace(22, 4, std::string(4, '\xFF'));
  k.push_back(kind("flac-total-huge", "flac-total-huge.flac", flacHuge));
  k.push_back(kind("flac-header-only", "flac-header-only.flac", flac.substr(0, flacFrames))
                  .all(noSample)
                  .with("trv", engineNoSample)
                  .with("hv7", engineNoSample)
                  .with("epochscan", refusal("holds no sample")));
  const std::string adpcm = encoded(SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, mono);
  const std::string adpcmCut = adpcm.substr(0, adpcm.size() / 2);
  k.push_back(kind("ima-adpcm-truncated", "ima-adpcm-truncated.wav", adpcmCut));
  k.back().frames = static_cast<double>(decodedFrames(adpcmCut)) / kFrames;
  k.push_back(kind("wav-data-size-short", "wav-data-size-short.wav",
                   wavWith([](Wav& w) { w.dataSize = kFrames; })));
  k.back().frames = 0.5;
  // AU: the data offset at byte 4, the data size at byte 8 (all ones: not known).
  std::string auUnknown = encoded(SF_FORMAT_AU | SF_FORMAT_PCM_16, mono);
  putBigEndian32(auUnknown, 8, 0xFFFFFFFFu);
  k.push_back(kind("au-size-unknown", "au-size-unknown.au", auUnknown));
  std::string auPast = encoded(SF_FORMAT_AU | SF_FORMAT_PCM_16, mono);
  putBigEndian32(auPast, 4, static_cast<std::uint32_t>(auPast.size() + 64));
  k.push_back(kind("au-offset-past-end", "au-offset-past-end.au", auPast)
                  .all(noSample)
                  .with("trv", engineNoSample)
                  .with("hv7", engineNoSample)
                  .with("epochscan", refusal("holds no sample")));
  // GSM 6.10, which the library reads but cannot seek in, even in a file: read through by the
  // engine and epochscan, refused by the analyses, which read at any place, for what it is.
  k.push_back(kind("wav-gsm", "wav-gsm.wav", encoded(SF_FORMAT_WAV | SF_FORMAT_GSM610, mono))
                  .analysisEngines(refusal("holds GSM 6.10 samples, in which the sound-file "
                                           "library cannot seek")));
  k.back().frames = 24320.0 / kFrames;  // whole blocks of 320 samples
  // An offset inside the 24-byte header, which the library takes: the header's bytes would be
  // read as samples.
  std::string auInside = encoded(SF_FORMAT_AU | SF_FORMAT_PCM_16, mono);
  putBigEndian32(auInside, 4, 8);
  k.push_back(kind("au-offset-inside-header", "au-offset-inside-header.au", auInside)
                  .all(refusal("is damaged: its header puts the sound data at byte 8, inside the "
                               "24 bytes of an AU header")));
  // RF64: the ds64 chunk's RIFF size, data size and frame count (bytes 20 to 43) all 0.
  std::string rf64 = encoded(SF_FORMAT_RF64 | SF_FORMAT_PCM_16, mono);
  rf64.replace(20, 24, std::string(24, '\0'));
  k.push_back(kind("rf64-sizes-0", "rf64-sizes-0.wav", rf64)
                  .all(noSample)
                  .with("trv", engineNoSample)
                  .with("hv7", engineNoSample)
                  .with("epochscan", refusal("holds no sample")));

  // Samples that are not numbers.
  struct NotANumber {
    const char* name;
    double value;
    int bits;
  };
  const NotANumber notNumbers[] = {{"float-nan", std::nan(""), 32},
                                   {"float-infinity", HUGE_VAL, 32},
                                   {"double-nan", std::nan(""), 64}};
  for (const NotANumber& n : notNumbers) {
    const std::string file = std::string(n.name) + ".wav";
    k.push_back(kind(n.name, file, withNan(n.value, n.bits))
                    .with("epochscan", refusal(file + (std::isinf(n.value) ? " is infinite"
                                                                           : " is not a number")))
                    .analysisEngines(nonFinite));
  }
  // Samples too loud to analyse: their squares leave a float's range. The engine reads them as
  // silence (its own bound is 1e6); the analyses refuse them, naming the magnitude.
  k.push_back(
      kind("float-3e38", "float-3e38.wav", withNan(3e38, 32))
          .with("epochscan", refusal("float-3e38.wav has a magnitude of 3e+38"))
          .analysisEngines(refusal("holds a sample of magnitude 3e+38 (channel 1 at 0.750 s, "
                                   "frame 12000), beyond the 1e+12 the analysis takes")));
  k.push_back(kind("double-1e300", "double-1e300.wav", withNan(1e300, 64))
                  .with("epochscan", refusal("double-1e300.wav is infinite (or beyond a float's "))
                  .analysisEngines(refusal("holds a sample of magnitude 1e+300")));
  return k;
}

// ---- What a result must hold -----------------------------------------------------------------

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

bool finiteFrames(const std::vector<test_support::SdifFrame>& frames) {
  for (const auto& f : frames) {
    for (const auto& m : f.matrices) {
      for (double v : m.values) {
        if (!std::isfinite(v)) return false;
      }
    }
  }
  return true;
}

std::string f0NearTheTone(const std::vector<test_support::SdifFrame>& frames) {
  std::vector<double> f0;
  for (const auto& f : frames) {
    if (f.signature == "1FQ0" && !f.matrices.empty() && f.matrices[0].rows > 0 &&
        f.matrices[0].at(0, 0) > 0.0)
      f0.push_back(f.matrices[0].at(0, 0));
  }
  if (!finiteFrames(frames)) return "values that are not finite";
  const double m = median(f0);
  if (std::fabs(m / kF0 - 1.0) > 0.05) return "median f0 " + std::to_string(m) + " Hz";
  return {};
}

std::string finitePso(const std::vector<test_support::SdifFrame>& frames) {
  return finiteFrames(frames) ? std::string() : "values that are not finite";
}

// The similarity matrix: one frame per window time, 255 on the diagonal.
std::string similarityMatrix(const std::vector<test_support::SdifFrame>& frames) {
  std::size_t column = 0;
  for (const auto& f : frames) {
    if (f.signature != "1GB0" || f.matrices.size() < 2) continue;
    const test_support::SdifMatrix& m = f.matrices[1];
    if (column >= m.rows || m.at(column, 0) != 255.0) return "no 255 on the diagonal";
    ++column;
  }
  return column > 0 ? std::string() : "no window";
}

// Lines of whitespace-separated numbers, all finite; at least `least` lines after `header` lines.
option_table::TextCheck numbers(std::size_t header, std::size_t least) {
  return [header, least](const std::string& text) -> std::string {
    std::istringstream lines(text);
    std::size_t rows = 0;
    std::size_t skipped = 0;
    for (std::string line; std::getline(lines, line);) {
      if (skipped < header) {
        ++skipped;
        continue;
      }
      std::istringstream words(line);
      for (std::string w; words >> w;) {
        char* end = nullptr;
        const double v = std::strtod(w.c_str(), &end);
        if (*end != '\0' || !std::isfinite(v)) return "\"" + w + "\" in \"" + line + "\"";
      }
      ++rows;
    }
    if (rows < least) return std::to_string(rows) + " rows, expected " + std::to_string(least);
    return {};
  };
}

// ---- The rows --------------------------------------------------------------------------------

std::string stem(const std::string& file) {
  return std::filesystem::path(file).stem().string();
}

Row row(const Kind& k, const std::string& program) {
  const std::string in = "{copy:" + k.name + "}";
  const std::map<std::string, std::string> lines = {
      {"trv", "-S" + in + " -A -Z {out}"},  {"hv7", "-Af0 -S" + in + " {sdif}"},
      {"epochscan", "-i " + in + " -O -S"}, {"oscorbeat", "-q -n " + in},
      {"oscordescriptor", "-q " + in},      {"oscorstructure", "-q -o {sdif} " + in},
  };
  Row r(k.name, lines.at(program), program);
  r.keepsInputs();
  const Expect& e = k.programs.at(program);
  if (!e.result) return r.fails(e.says.empty() ? k.file : e.says);
  const double seconds = k.frames * kFrames / kRate;
  if (program == "trv") {
    r.sound("reference", k.frames).channelCount(k.channels);
  } else if (program == "hv7") {
    r.sdif("1FQ0", f0NearTheTone);
  } else if (program == "epochscan") {
    r.sdif("1PSO", finitePso).in("{dir}/PSO" + stem(k.file) + "/" + stem(k.file) + ".1PSO.sdif");
  } else if (program == "oscorbeat") {
    r.prints(numbers(0, seconds > 1.0 ? 1 : 0));
  } else if (program == "oscordescriptor") {
    r.prints(numbers(1, static_cast<std::size_t>((seconds - 0.06) / 0.02)));
  } else {
    r.sdif("1GB0", similarityMatrix);
  }
  return r;
}

std::vector<Row> rows(const std::vector<Kind>& all) {
  std::vector<Row> r;
  for (const Kind& k : all) {
    for (const char* p : kPrograms) r.push_back(row(k, p));
  }
  return r;
}

// Each container piped into a program: read whole (its length, and close to its samples), or
// refused at once with a message saying to name the file.
struct Piped {
  std::string name;
  int format;
  bool readWhole;
};

const std::vector<Piped>& pipedContainers() {
  static const std::vector<Piped> containers = {
      {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
      {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
      {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16, true},
      {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, true},
      {"ima-adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, true},
      {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
      {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, false},
      {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, false},
      {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
  };
  return containers;
}

std::vector<Row> pipeRows(option_table::Fixtures& fixtures) {
  std::vector<Row> rows;
  for (const Piped& c : pipedContainers()) {
    const std::string name = "piped-" + c.name;
    const std::string bytes = encoded(c.format, voice(1));
    const std::string path = fixtures.dir + "/" + name;
    sound_writer::writeBytes(path, bytes);
    fixtures.paths[name] = path;
    Row r(name, "-A -Z {out}", "trv");
    r.pipes(name);
    if (c.readWhole) {
      // Lossy and block codings deliver their own count of frames: the length is theirs.
      r.sound("reference", static_cast<double>(decodedFrames(bytes)) / kFrames, 0.0005);
      // A lossless one comes back as it went in, not a frame lost or shifted.
      if ((c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) r.samplesOf("reference", 1e-3);
    } else {
      // Named by its kind, without the decoder's complaint that reads like damage.
      r.fails("file whole from a pipe: name the file with -S<file>").notSaying("decoder");
    }
    rows.push_back(r);
  }
  // A stream that delivers no frame, whether its header tells no length (Vorbis cut short) or
  // claims frames that never come (a WAV header alone), is refused, not taken as an empty sound.
  const std::string ogg = encoded(SF_FORMAT_OGG | SF_FORMAT_VORBIS, voice(1));
  const std::string wav = encoded(SF_FORMAT_WAV | SF_FORMAT_PCM_16, voice(1));
  for (const auto& [name, bytes] :
       {std::pair<std::string, std::string>{
            "piped-ogg-truncated", ogg.substr(0, (firstOggAudioPage(ogg) + ogg.size()) / 2)},
        {"piped-wav-header-only", wav.substr(0, 44)}}) {
    const std::string path = fixtures.dir + "/" + name;
    sound_writer::writeBytes(path, bytes);
    fixtures.paths[name] = path;
    rows.push_back(Row(name, "-A -Z {out}", "trv").pipes(name).fails("<stdin> holds no sample"));
  }
  // Samples of a coding the output does not keep are decoded exactly, and the warning says so
  // and what an output that follows the input gets.
  struct Coded {
    const char* name;
    const char* coding;  // libsndfile's name of it
    int format;
  };
  for (const Coded& c : {Coded{"coded-u8", "Unsigned 8 bit PCM", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
                         Coded{"coded-ulaw", "U-Law", SF_FORMAT_WAV | SF_FORMAT_ULAW}}) {
    const std::string name = c.name;
    const std::string coding = c.coding;
    const int format = c.format;
    const std::string path = fixtures.dir + "/" + name + ".wav";
    sound_writer::writeBytes(path, encoded(format, voice(1)));
    fixtures.paths[name] = path;
    rows.push_back(Row(name, "-S{" + name + "} -A -Z {out}", "trv")
                       .sound("reference")
                       .samplesOf("reference", 0.02)
                       .saying("holds " + coding +
                               " samples: they are decoded in full; a sound output that takes its "
                               "sample format from the input is written with 16-bit integers")
                       .notSaying("not supported"));
    // A sound format of its own leaves nothing to follow the input's coding.
    rows.push_back(Row(name, "-S{" + name + "} -A -Osw16 -Z {out}", "trv")
                       .sound("reference")
                       .samplesOf("reference", 0.02)
                       .notSaying("decoded in full"));
  }
  // The analysis engines size their work by the sound's length before reading it: a pipe, whose
  // length is not known, is refused, naming the file.
  for (const std::string p : {"oscorbeat", "oscordescriptor", "oscorstructure"}) {
    const std::string words = p == "oscorstructure" ? "-q -o {sdif} /dev/stdin" : "-q /dev/stdin";
    rows.push_back(Row("piped-wav", words, p).pipes("piped-wav").fails("give a file"));
  }
  // A kind the library cannot even open on a pipe is refused as a pipe too, under either name of
  // the standard input, not as a missing file or as no sound file.
  for (const std::string input : {"-", "/dev/stdin"}) {
    rows.push_back(Row("piped-flac", "-q " + input, "oscorbeat")
                       .pipes("piped-flac")
                       .fails("is a stream that cannot seek (a pipe)"));
  }
  // A FIFO named as the input is refused before it is opened: an open would wait for a writer
  // that may never come, which no signal could end.
  fixtures.paths["idlefifo"] = fixtures.dir + "/idle.wav";
  ::mkfifo(fixtures.paths["idlefifo"].c_str(), 0600);
  for (const std::string p : {"oscorbeat", "oscordescriptor", "oscorstructure"}) {
    const std::string words = p == "oscorstructure" ? "-q -o {sdif} {idlefifo}" : "-q {idlefifo}";
    rows.push_back(Row("fifo nobody writes", words, p)
                       .fails("is a stream that cannot seek (a pipe)")
                       .limit(10));
  }
  return rows;
}

TEST(MalformedFileTable, EveryProgramRefusesOrReadsEveryKindOfDamage) {
  trv_test::TempDirectory dir;
  option_table::Fixtures fixtures;
  fixtures.dir = dir.path();
  fixtures.programs = {{"trv", TRV_PROGRAM},
                       {"hv7", HV7_PROGRAM},
                       {"epochscan", EPOCHSCAN_PROGRAM},
                       {"oscorbeat", OSCORBEAT_PROGRAM},
                       {"oscordescriptor", OSCORDESCRIPTOR_PROGRAM},
                       {"oscorstructure", OSCORSTRUCTURE_PROGRAM}};
  trv_test::Sound reference;
  reference.sampleRate = kRate;
  reference.samples = voice(1);
  fixtures.sounds["reference"] = reference;
  const std::vector<Kind> all = kinds();
  for (const Kind& k : all) {
    const std::string path = dir.path() + "/" + k.file;
    if (k.folder) {
      std::filesystem::create_directory(path);
    } else {
      sound_writer::writeBytes(path, k.bytes);
    }
    fixtures.paths[k.name] = path;
  }
  std::vector<Row> table = rows(all);
  for (Row& r : pipeRows(fixtures)) table.push_back(r);
  option_table::runAndReport(table, fixtures, "malformed files");
  // The original files are untouched too.
  for (const Kind& k : all) {
    if (!k.folder) {
      EXPECT_EQ(trv_test::readFile(fixtures.paths[k.name]), k.bytes) << k.name;
    }
  }
}

// Every kind of damage the table knows meets every program, and every family of damage has its
// kinds.
// A kind of sound file that the library reads only from a file it can seek in, named with -S as
// a FIFO: refused by its kind, without the decoder's complaint and without the advice to name
// the file with -S, which the user did.
TEST(MalformedFileTable, AKindAPipeCannotCarryIsNamedThroughANamedPipeToo) {
  const trv_test::TempDirectory dir;
  for (const Piped& c : pipedContainers()) {
    if (c.readWhole) continue;
    SCOPED_TRACE(c.name);
    const std::string fifo = dir.path() + "/pipe";
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer = test_support::writeFifo(fifo, encoded(c.format, voice(1)));
    test_support::RunOptions options;
    options.timeLimitMs = 20000;
    const test_support::ProgramRun r = test_support::runProgram(
        TRV_PROGRAM, {"-S" + fifo, "-A", "-Z", dir.path() + "/out.wav"}, options);
    // A writer whose pipe was never opened for reading is let go.
    const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0) ::close(unblock);
    EXPECT_EQ(r.status, 214) << r.err;
    EXPECT_NE(r.err.find("/pipe> is a named pipe, and the sound-file library cannot read a"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("file whole from a pipe: write the stream into a regular file"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("decoder"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("-S<file>"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out.wav"));
  }
}

TEST(MalformedFileTable, EveryKindOfDamageMeetsEveryProgram) {
  const std::vector<Kind> all = kinds();
  std::map<std::string, std::set<std::string>> met;
  for (const Row& r : rows(all)) met[r.covers].insert(r.program);
  for (const Kind& k : all) {
    for (const char* p : kPrograms) {
      EXPECT_EQ(met[k.name].count(p), 1u) << k.name << " never meets " << p;
    }
  }
  const char* const families[] = {"size-beyond",
                                  "channels-0",
                                  "channels-65535",
                                  "rate-0",
                                  "rate-1",
                                  "rate-4ghz",
                                  "rate-0.001",
                                  "bits-7",
                                  "bits-12",
                                  "bits-64",
                                  "format-tag",
                                  "odd-chunk",
                                  "truncated",
                                  "empty",
                                  "directory",
                                  "png",
                                  "nan",
                                  "infinity",
                                  "one-channel",
                                  "eight-channels",
                                  "ogg",
                                  "flac",
                                  "adpcm",
                                  "size-short",
                                  "size-unknown",
                                  "offset-past-end",
                                  "sizes-0"};
  for (const char* family : families) {
    const bool found = std::any_of(all.begin(), all.end(), [family](const Kind& k) {
      return k.name.find(family) != std::string::npos;
    });
    EXPECT_TRUE(found) << "no kind of damage for " << family;
  }
}

}  // namespace
