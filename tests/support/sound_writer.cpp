/*
 * Turns sample vectors into sound files, either through libsndfile or as WAV and AIFF bytes built
 * by hand, and cuts Ogg streams short. The byte builders work inside out: samples are encoded
 * first, then the body is assembled around them, and the outer header goes in front last because
 * its size field needs the finished body. An optional header field that is set replaces the
 * derived value without changing the sample bytes. The cut Ogg path writes a good file, reads it
 * back, truncates it in place and then decodes it to count the frames that survive.
 */
#include "tests/support/sound_writer.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace sound_writer {

namespace {

// Bytes above the requested count are dropped, so a negative sample cast to unsigned comes out as
// two's complement of that width.
void putLittle(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void putBig(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// An integer sample of `bits` bits (at most 64) for a value of full scale 1.0, clipped.
std::int64_t integerSample(double value, int bits) {
  // For 16 bits top is 32767: 1.0 gives 32767 and -1.0 gives -32767, while -32768 is reached only
  // by clipping, as from -1.5.
  const double top = std::ldexp(1.0, bits - 1) - 1.0;
  const double scaled = std::nearbyint(value * top);
  // The negated comparison is also true for NaN, which thus becomes the lowest value instead of
  // reaching the cast, where it would be undefined.
  if (!(scaled >= -top - 1.0)) return static_cast<std::int64_t>(-top - 1.0);
  if (scaled > top) return static_cast<std::int64_t>(top);
  return static_cast<std::int64_t>(scaled);
}

void putChunks(std::string& out, const std::vector<Chunk>& chunks, bool littleEndian) {
  for (const Chunk& c : chunks) {
    out += c.id.substr(0, 4);
    const std::uint32_t size = c.size.value_or(static_cast<std::uint32_t>(c.bytes.size()));
    if (littleEndian) {
      putLittle(out, size, 4);
    } else {
      putBig(out, size, 4);
    }
    // The size field may disagree with the bytes, and the pad is never counted in it: three bytes
    // give size 3 but occupy four.
    out += c.bytes;
    if (c.pad && c.bytes.size() % 2 != 0) out.push_back('\0');
  }
}

// The 80-bit extended float of the AIFF rate field: sign, 15-bit exponent biased by 16383 and a
// 64-bit mantissa with its integer bit.
void putExtended(std::string& out, double value) {
  // Zero, infinities and NaN skip the branch and leave ten zero bytes.
  std::uint16_t signAndExponent = 0;
  std::uint64_t mantissa = 0;
  if (value != 0.0 && std::isfinite(value)) {
    if (value < 0.0) signAndExponent = 0x8000;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1)
    // frexp's fraction lies in [0.5, 1) but the format's mantissa in [1, 2), hence the -1. For
    // 44100 frexp gives exponent 16, so 16398 (0x400E) is stored, and the mantissa starts with
    // 0xAC44.
    signAndExponent |= static_cast<std::uint16_t>(exponent - 1 + 16383);
    mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
  }
  putBig(out, signAndExponent, 2);
  putBig(out, mantissa, 8);
}

}  // namespace

void writeSound(const std::string& path, int format, int rate, int channels,
                const std::vector<double>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  }
  // Integers get exactly the rounded values: no clipping or dither surprises.
  sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
  // The division drops an incomplete last frame; with no samples nothing is written and the count
  // check below still passes.
  const sf_count_t frames = channels > 0 ? static_cast<sf_count_t>(samples.size()) / channels : 0;
  const sf_count_t written = frames > 0 ? sf_writef_double(file, samples.data(), frames) : 0;
  sf_close(file);
  if (written != frames) throw std::runtime_error("short write of " + path);
}

std::string wavBytes(const Wav& wav, const std::vector<double>& samples) {
  const int width = (wav.bits + 7) / 8;
  std::string data;
  for (double s : samples) {
    if (wav.formatTag == 3 && wav.bits == 64) {
      std::uint64_t bits = 0;
      // Copies the bit pattern; a cast would convert the number.
      std::memcpy(&bits, &s, 8);
      putLittle(data, bits, 8);
    } else if (wav.formatTag == 3) {
      const float f = static_cast<float>(s);
      std::uint32_t bits = 0;
      std::memcpy(&bits, &f, 4);
      putLittle(data, bits, 4);
    } else if (width <= 1) {
      // Unsigned, left-justified.
      const std::int64_t v = integerSample(s, wav.bits) * (std::int64_t{1} << (8 - wav.bits));
      // Adding 128 moves the signed range to unsigned, so silence is 128. With 4 bits, 1.0 gives 7
      // * 16 + 128 = 240.
      putLittle(data, static_cast<std::uint64_t>(v + 128), 1);
    } else {
      // Left-justified: the unused low bits of the container are zero.
      const std::int64_t v =
          integerSample(s, wav.bits) * (std::int64_t{1} << (width * 8 - wav.bits));
      // With 12 bits in two bytes, 1.0 gives 2047 * 16 = 0x7FF0, stored as F0 7F.
      putLittle(data, static_cast<std::uint64_t>(v), width);
    }
  }
  const int sampleBytes = wav.formatTag == 3 ? (wav.bits == 64 ? 8 : 4) : width;
  const std::uint16_t blockAlign =
      wav.blockAlign.value_or(static_cast<std::uint16_t>(wav.channels * sampleBytes));
  std::string body = "WAVEfmt ";
  putLittle(body, 16, 4);
  putLittle(body, wav.formatTag, 2);
  putLittle(body, wav.channels, 2);
  putLittle(body, wav.rate, 4);
  // Follows an overridden block align too, unless the byte rate is itself set.
  putLittle(body, wav.byteRate.value_or(wav.rate * blockAlign), 4);
  putLittle(body, blockAlign, 2);
  putLittle(body, wav.bits, 2);
  putChunks(body, wav.chunks, true);
  body += "data";
  putLittle(body, wav.dataSize.value_or(static_cast<std::uint32_t>(data.size())), 4);
  body += data;
  std::string out = "RIFF";
  // The body already starts with "WAVE", so its size is the file's less 8: 100 mono 16-bit samples
  // give 236 in a file of 244 bytes.
  putLittle(out, wav.riffSize.value_or(static_cast<std::uint32_t>(body.size())), 4);
  return out + body;
}

std::string aiffBytes(const Aiff& aiff, const std::vector<double>& samples) {
  const int width = (aiff.bits + 7) / 8;
  std::string data;
  for (double s : samples) {
    const std::int64_t v =
        integerSample(s, aiff.bits) * (std::int64_t{1} << (width * 8 - aiff.bits));
    // Samples stay signed at every width, with no offset of 128 as in WAV.
    putBig(data, static_cast<std::uint64_t>(v), width);
  }
  std::string body = "AIFFCOMM";
  // 2 bytes of channels, 4 of frames, 2 of bits and 10 of rate.
  putBig(body, 18, 4);
  putBig(body, aiff.channels, 2);
  const std::uint32_t frames =
      aiff.channels > 0 ? static_cast<std::uint32_t>(samples.size() / aiff.channels) : 0;
  putBig(body, aiff.frames.value_or(frames), 4);
  putBig(body, aiff.bits, 2);
  putExtended(body, aiff.rate);
  putChunks(body, aiff.chunks, false);
  body += "SSND";
  // The 8 covers the offset and block size fields that precede the samples.
  putBig(body, aiff.ssndSize.value_or(static_cast<std::uint32_t>(8 + data.size())), 4);
  putBig(body, 0, 4);  // offset
  putBig(body, 0, 4);  // block size
  body += data;
  std::string out = "FORM";
  putBig(out, aiff.formSize.value_or(static_cast<std::uint32_t>(body.size())), 4);
  return out + body;
}

std::vector<std::size_t> oggPages(const std::string& ogg) {
  std::vector<std::size_t> pages;
  // Only the 27 header bytes must be present, so a truncated last page is still listed. The length
  // test comes first because compare throws when p is past the end.
  for (std::size_t p = 0; p + 27 <= ogg.size() && ogg.compare(p, 4, "OggS") == 0;) {
    pages.push_back(p);
    const std::size_t segments = static_cast<unsigned char>(ogg[p + 26]);
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments && p + 27 + i < ogg.size(); ++i) {
      body += static_cast<unsigned char>(ogg[p + 27 + i]);
    }
    // Segments of 255 and 10 bytes make a page of 27 + 2 + 265 = 294 bytes.
    p += 27 + segments + body;
  }
  return pages;
}

std::string oggCutInAPage(const std::string& ogg) {
  const std::vector<std::size_t> pages = oggPages(ogg);
  if (pages.size() < 4) throw std::logic_error("an Ogg stream of fewer than four pages");
  return ogg.substr(0, pages.back() + 100);
}

long long writeCutOgg(const std::string& path, int rate, const std::vector<double>& samples) {
  writeSound(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, rate, 1, samples);
  std::ifstream in(path, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // The file must be in memory by now, since writeBytes truncates the same path.
  writeBytes(path, oggCutInAPage(whole));
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw std::logic_error("libsndfile does not open the cut Ogg file " + path);
  if (info.frames < (sf_count_t{1} << 62)) {
    sf_close(file);
    throw std::logic_error("libsndfile tells the length of the cut Ogg file " + path);
  }
  std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
  long long frames = 0;
  // The header gives no usable length here, so frames are counted by reading until none come back.
  for (sf_count_t n; (n = sf_readf_float(file, block.data(), 4096)) > 0;) frames += n;
  sf_close(file);
  return frames;
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Tested after close, so that a failure to flush buffered bytes is caught too.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace sound_writer
