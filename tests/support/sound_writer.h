// The one writer of sound files of the tests: ordinary files through libsndfile, and WAV and AIFF
// files laid out byte by byte from the public format descriptions, every field of whose headers
// can be given a damaged value (sizes beyond the file, absurd rates and channel counts, unknown
// format tags, odd chunks), for the tests of what the programs make of malformed files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sound_writer {

// Writes interleaved samples (full scale 1.0) with libsndfile in `format` (SF_FORMAT_*): integer
// formats get each sample times the format's largest value, rounded to nearest; float formats
// keep the values (NaN and infinities too). Throws std::runtime_error naming the path when the
// file cannot be written.
void writeSound(const std::string& path, int format, int rate, int channels,
                const std::vector<double>& samples);

// A chunk written as it stands: its identifier, its size field (by default the size of its
// bytes), its bytes and, when their count is odd, a pad byte unless `pad` is cleared.
struct Chunk {
  std::string id;
  std::string bytes;
  std::optional<std::uint32_t> size;
  bool pad = true;
};

// A WAV file: the RIFF header, the "fmt " chunk, the extra chunks, the "data" chunk. Every field
// defaults to the value the settings and the samples give; the optional ones, once set, are
// written instead. Samples are integers (format tag 1 and any tag but 3) left-justified in
// ceil(bits / 8) bytes, unsigned for 8 bits and less, or floats for tag 3 (64 bits: doubles,
// otherwise 32-bit floats), little-endian.
struct Wav {
  std::uint16_t formatTag = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 44100;
  std::uint16_t bits = 16;
  std::optional<std::uint32_t> riffSize;    // default: the file's size less 8
  std::optional<std::uint32_t> dataSize;    // default: the bytes of the samples
  std::optional<std::uint32_t> byteRate;    // default: rate * block align
  std::optional<std::uint16_t> blockAlign;  // default: channels * bytes per sample
  std::vector<Chunk> chunks;                // between "fmt " and "data"
};

std::string wavBytes(const Wav& wav, const std::vector<double>& samples);

// An AIFF file: the FORM header, the "COMM" chunk (its rate an 80-bit extended float), the extra
// chunks, the "SSND" chunk; big-endian signed integer samples in ceil(bits / 8) bytes.
struct Aiff {
  std::uint16_t channels = 1;
  double rate = 44100.0;
  std::uint16_t bits = 16;
  std::optional<std::uint32_t> formSize;  // default: the file's size less 8
  std::optional<std::uint32_t> ssndSize;  // default: 8 + the bytes of the samples
  std::optional<std::uint32_t> frames;    // default: samples / channels
  std::vector<Chunk> chunks;              // between "COMM" and "SSND"
};

std::string aiffBytes(const Aiff& aiff, const std::vector<double>& samples);

// The byte offsets of the pages of an Ogg stream, from the page layout (capture pattern "OggS",
// 27 header bytes, a segment table, the segments), up to the first bytes that are not a page.
std::vector<std::size_t> oggPages(const std::string& ogg);

// An Ogg file cut a little way into its last page (oggPages): libsndfile decodes the pages
// before the cut but cannot tell the stream's length (it reports it unknown). Throws
// std::logic_error when the bytes hold fewer than four pages (the two of the Vorbis headers and two
// of sound).
std::string oggCutInAPage(const std::string& ogg);

// Writes `samples` (one channel at `rate`) as an Ogg Vorbis file cut in its last page
// (oggCutInAPage) and returns the frames libsndfile decodes from it, read through to their end.
// Throws as writeSound does, and std::logic_error when libsndfile tells a length for the cut
// file (a count below 2^62) or does not open it.
long long writeCutOgg(const std::string& path, int rate, const std::vector<double>& samples);

// Writes `bytes` as the whole content of `path`; throws std::runtime_error when it cannot.
void writeBytes(const std::string& path, const std::string& bytes);

}  // namespace sound_writer
