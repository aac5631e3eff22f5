/*
 * Builds WAV images byte by byte and checks which ones parseWavImage accepts and which it refuses.
 * Chunk and Riff wrap bodies in little-endian id-and-size framing, and either one can write a size
 * other than the real one. FmtBody writes a format chunk from a Fmt, whose defaults describe
 * 16-bit stereo at 44100 Hz. For an accepted image, the tests subtract the image's address from
 * the address of the pcm span, which yields the offset of the samples inside the image.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/wav_image.h"

namespace marovia {
namespace {

using Bytes = std::vector<std::byte>;

// Writes the low size bytes of value, least significant first. For example, 0x12345678 with size 2
// gives 0x78 then 0x56, and the higher bytes are dropped.
void PutLe(Bytes& out, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

// Copies the characters as bytes, with no terminator, so each id takes exactly as many bytes as it
// has characters.
void PutId(Bytes& out, std::string_view id) {
  for (const char c : id) out.push_back(static_cast<std::byte>(c));
}

// claimedSize changes only the size field. The whole body is still written, so a claim larger than
// the body makes the chunk say it runs past the bytes that follow it.
Bytes Chunk(std::string_view id, const Bytes& body, std::optional<std::uint32_t> claimedSize = {}) {
  Bytes chunk;
  PutId(chunk, id);
  PutLe(chunk, claimedSize.value_or(static_cast<std::uint32_t>(body.size())), 4);
  chunk.insert(chunk.end(), body.begin(), body.end());
  // The pad byte is not counted in the size field. A 5-byte body takes 8 + 5 + 1 = 14 bytes.
  if (body.size() % 2 != 0) chunk.push_back(std::byte{0});
  return chunk;
}

// The defaults give a plain PCM format chunk with a block align of 4. Tests change single fields
// through designated initializers.
struct Fmt {
  std::uint16_t tag = 1;
  std::uint16_t channels = 2;
  std::uint32_t rate = 44100;
  std::uint16_t bits = 16;
  std::optional<std::uint16_t> blockAlign = std::nullopt;  // channels * bits / 8 unless given
  bool extensiblePcm = false;                              // 40-byte body with a sub-format
  std::uint8_t subFormatFirstByte = 0x01;                  // 0x01 is PCM
};

Bytes FmtBody(const Fmt& f) {
  Bytes body;
  // With the defaults this is 2 * 16 / 8 = 4. A given blockAlign replaces it, which lets a test
  // write a block size that disagrees with channels and bits.
  const std::uint16_t align = f.blockAlign.value_or(static_cast<std::uint16_t>(f.channels * f.bits / 8));
  // When extensiblePcm is set, tag is ignored and 0xFFFE is written instead. The body is then 16 +
  // 2 + 2 + 4 + 16 = 40 bytes instead of 16.
  PutLe(body, f.extensiblePcm ? 0xFFFE : f.tag, 2);
  PutLe(body, f.channels, 2);
  PutLe(body, f.rate, 4);
  // The byte rate is rate * align, which is 176400 with the defaults.
  PutLe(body, f.rate * align, 4);
  PutLe(body, align, 2);
  PutLe(body, f.bits, 2);
  if (f.extensiblePcm) {
    PutLe(body, 22, 2);      // extra bytes
    PutLe(body, f.bits, 2);  // valid bits
    PutLe(body, 3, 4);       // channel mask
    // Only the first byte of the sub-format comes from the Fmt; the other fifteen are fixed.
    const std::uint8_t guid[16] = {
        f.subFormatFirstByte, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    for (const std::uint8_t b : guid) body.push_back(static_cast<std::byte>(b));
  }
  return body;
}

// Each byte is the low byte of i * 7 + 1. The tests only check where the span starts and how long
// it is.
Bytes Pcm(std::size_t size) {
  Bytes pcm(size);
  for (std::size_t i = 0; i < size; ++i) pcm[i] = static_cast<std::byte>(i * 7 + 1);
  return pcm;
}

// The RIFF size counts "WAVE" and every chunk but not the RIFF id and size field themselves.
// claimedSize replaces it so a test can write a size that disagrees with the image.
Bytes Riff(const std::vector<Bytes>& chunks, std::optional<std::uint32_t> claimedSize = {}) {
  Bytes body;
  PutId(body, "WAVE");
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes image;
  PutId(image, "RIFF");
  PutLe(image, claimedSize.value_or(static_cast<std::uint32_t>(body.size())), 4);
  image.insert(image.end(), body.begin(), body.end());
  return image;
}

// Where `part` lies inside `whole`, to check that the PCM is a view, not a copy.
std::ptrdiff_t OffsetIn(const Bytes& whole, std::span<const std::byte> part) {
  // The result is meaningful only when part points into whole.
  return part.data() - whole.data();
}

TEST(ParseWavImage, ReadsFormatAndViewsThePcmInPlace) {
  const Bytes image = Riff({Chunk("fmt ", FmtBody({})), Chunk("data", Pcm(400))});
  const std::optional<WavImage> wav = parseWavImage(image);
  ASSERT_TRUE(wav.has_value());
  EXPECT_EQ(wav->format.channels, 2);
  EXPECT_EQ(wav->format.sampleRate, 44100U);
  EXPECT_EQ(wav->format.bitsPerSample, 16);
  EXPECT_EQ(wav->format.blockAlign, 4);
  // 44 = 12 bytes of RIFF header and "WAVE", plus the 8-byte fmt header, its 16-byte body and the
  // 8-byte data header.
  EXPECT_EQ(OffsetIn(image, wav->pcm), 12 + 8 + 16 + 8);
  EXPECT_EQ(wav->pcm.size(), 400U);
}

TEST(ParseWavImage, FindsChunksInAnyOrderAmongOthers) {
  struct Case {
    const char* name;
    Bytes image;
    std::ptrdiff_t pcmOffset;
    std::size_t pcmSize;
  };
  const Bytes list = Chunk("LIST", Pcm(5));  // odd size: padded to 6, so 14 bytes in all
  // For "data before fmt", the data follows only the 12-byte RIFF header, so 12 + 8 = 20. The
  // extensible fmt chunk takes 8 + 40 = 48 bytes. Ten bytes with a block align of 4 keep 8, and
  // 8-bit mono has a block align of 1, so all 3 bytes stay.
  const Case cases[] = {
      {"data before fmt", Riff({Chunk("data", Pcm(8)), Chunk("fmt ", FmtBody({}))}), 20, 8},
      {"odd chunk before data", Riff({Chunk("fmt ", FmtBody({})), list, Chunk("data", Pcm(8))}),
       12 + 24 + 14 + 8, 8},
      {"extensible PCM", Riff({Chunk("fmt ", FmtBody({.extensiblePcm = true})), Chunk("data", Pcm(8))}),
       12 + 48 + 8, 8},
      {"a partial frame is left out", Riff({Chunk("fmt ", FmtBody({})), Chunk("data", Pcm(10))}), 44, 8},
      {"8-bit mono", Riff({Chunk("fmt ", FmtBody({.channels = 1, .bits = 8})), Chunk("data", Pcm(3))}), 44,
       3},
      {"empty data", Riff({Chunk("fmt ", FmtBody({})), Chunk("data", {})}), 44, 0},
      {"RIFF size beyond the image", Riff({Chunk("fmt ", FmtBody({})), Chunk("data", Pcm(8))}, 1000), 44, 8},
      {"bytes after the RIFF",
       [] {
         Bytes image = Riff({Chunk("fmt ", FmtBody({})), Chunk("data", Pcm(8))});
         // These three bytes lie after the span that the RIFF size covers.
         image.resize(image.size() + 3, std::byte{0x55});
         return image;
       }(),
       44, 8},
  };
  // ASSERT_TRUE ends the whole test at the first refused case, so the cases after it are not run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<WavImage> wav = parseWavImage(c.image);
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(OffsetIn(c.image, wav->pcm), c.pcmOffset);
    EXPECT_EQ(wav->pcm.size(), c.pcmSize);
  }
}

TEST(ParseWavImage, RefusesWhatItCannotPlayOrThatBreaksItsBounds) {
  const Bytes fmt = Chunk("fmt ", FmtBody({}));
  const Bytes data = Chunk("data", Pcm(8));
  const Bytes good = Riff({fmt, data});
  struct Case {
    const char* name;
    Bytes image;
  };
  // The 11-byte cut is shorter than the 12-byte header. A claimed data size of 9 runs one byte
  // past the image. 0xFFFFFFF8 plus the data offset 44 passes 2^32. The 30-byte cut ends inside
  // the fmt body, which spans bytes 20 to 35. A RIFF size of 28 ends the RIFF at byte 36, right
  // after fmt, so the data lies outside it.
  const Case cases[] = {
      {"empty", {}},
      {"header only, cut", Bytes(good.begin(), good.begin() + 11)},
      {"not RIFF",
       [&] {
         Bytes b = good;
         // Byte 0 is the first byte of "RIFF".
         b[0] = std::byte{'X'};
         return b;
       }()},
      {"not WAVE",
       [&] {
         Bytes b = good;
         // Byte 8 is the first byte of "WAVE".
         b[8] = std::byte{'A'};
         return b;
       }()},
      {"no fmt", Riff({data})},
      {"no data", Riff({fmt})},
      {"data longer than the image", Riff({fmt, Chunk("data", Pcm(8), 9)})},
      {"data size near 4 GiB", Riff({fmt, Chunk("data", Pcm(8), 0xFFFFFFF8U)})},
      {"fmt chunk cut", Bytes(good.begin(), good.begin() + 30)},
      {"data cut by the RIFF size", Riff({fmt, data}, 4 + 24)},
      {"fmt too short", Riff({Chunk("fmt ", Bytes(14)), data})},
      {"float samples", Riff({Chunk("fmt ", FmtBody({.tag = 3, .bits = 32})), data})},
      {"ADPCM", Riff({Chunk("fmt ", FmtBody({.tag = 2})), data})},
      {"extensible, not PCM",
       Riff({Chunk("fmt ", FmtBody({.extensiblePcm = true, .subFormatFirstByte = 3})), data})},
      {"no channels", Riff({Chunk("fmt ", FmtBody({.channels = 0, .blockAlign = 4})), data})},
      {"rate zero", Riff({Chunk("fmt ", FmtBody({.rate = 0})), data})},
      {"12-bit samples", Riff({Chunk("fmt ", FmtBody({.bits = 12, .blockAlign = 4})), data})},
      {"block size wrong", Riff({Chunk("fmt ", FmtBody({.blockAlign = 3})), data})},
  };
  // EXPECT_FALSE lets every case run and report, even after one of them fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parseWavImage(c.image).has_value());
  }
}

}  // namespace
}  // namespace marovia
