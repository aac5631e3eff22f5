/*
 * Parses a RIFF WAVE image in place. It walks the chunks up to the declared RIFF end, clipped to
 * the image, and stops once it has both a format chunk and a data chunk. The PCM it returns is a
 * view into the caller's bytes, trimmed to whole frames.
 */
#include "platform/wav_image.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace marovia {
namespace {

using Bytes = std::span<const std::byte>;

constexpr std::size_t kRiffHeaderSize = 12;  // "RIFF", size, "WAVE"
constexpr std::size_t kChunkHeaderSize = 8;  // id, size
constexpr std::size_t kFormatSize = 16;
constexpr std::size_t kExtensibleFormatSize = 40;
constexpr std::uint16_t kFormatPcm = 0x0001;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM as it is stored in the extensible "fmt " chunk.
constexpr std::array<std::uint8_t, 16> kPcmSubFormat{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The readers below take offsets the caller has checked against the size.
std::uint16_t Le16(Bytes bytes, std::size_t at) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[at]) |
                                    std::to_integer<unsigned>(bytes[at + 1]) << 8);
}

std::uint32_t Le32(Bytes bytes, std::size_t at) {
  return static_cast<std::uint32_t>(Le16(bytes, at)) | static_cast<std::uint32_t>(Le16(bytes, at + 2)) << 16;
}

bool HasId(Bytes bytes, std::size_t at, std::string_view id) {
  return std::ranges::equal(bytes.subspan(at, id.size()), id,
                            [](std::byte b, char c) { return b == static_cast<std::byte>(c); });
}

bool isPcmSubFormat(Bytes guid) {
  return std::ranges::equal(guid, kPcmSubFormat,
                            [](std::byte b, std::uint8_t u) { return b == static_cast<std::byte>(u); });
}

bool isIntegerPcm(Bytes body) {
  const std::uint16_t tag = Le16(body, 0);
  if (tag == kFormatPcm) return true;
  // In the extensible layout the 16-byte sub-format comes after cbSize, the valid bits and the
  // channel mask, so it starts at byte 24; this is why a 40-byte body is required first.
  return tag == kFormatExtensible && body.size() >= kExtensibleFormatSize &&
         isPcmSubFormat(body.subspan(24, 16));
}

std::optional<WavFormat> readFormat(Bytes body) {
  if (body.size() < kFormatSize || !isIntegerPcm(body)) return std::nullopt;
  WavFormat format;
  format.channels = Le16(body, 2);
  format.sampleRate = Le32(body, 4);
  format.blockAlign = Le16(body, 12);
  format.bitsPerSample = Le16(body, 14);
  const std::uint16_t bits = format.bitsPerSample;
  if (format.channels == 0 || format.sampleRate == 0) return std::nullopt;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;
  // Stereo 16-bit needs a blockAlign of 4 (2 * 16 / 8); widening to 32 bits keeps the product from
  // wrapping.
  if (std::uint32_t{format.blockAlign} != std::uint32_t{format.channels} * bits / 8) return std::nullopt;
  return format;
}

}  // namespace

std::optional<WavImage> parseWavImage(std::span<const std::byte> image) {
  if (image.size() < kRiffHeaderSize || !HasId(image, 0, "RIFF") || !HasId(image, 8, "WAVE")) {
    return std::nullopt;
  }
  // The sum is taken in 64 bits so that a size near 4 GiB cannot wrap; a declared size of 36 gives
  // an end of 44, cut to the image length when the image is shorter.
  const std::size_t riffEnd = static_cast<std::size_t>(
      std::min<std::uint64_t>(kChunkHeaderSize + std::uint64_t{Le32(image, 4)}, image.size()));
  std::optional<WavFormat> format;
  std::optional<Bytes> data;
  for (std::size_t at = kRiffHeaderSize; at + kChunkHeaderSize <= riffEnd && !(format && data);) {
    const std::size_t bodyAt = at + kChunkHeaderSize;
    const std::uint32_t size = Le32(image, at + 4);
    // Comparing with the bytes that remain, instead of computing bodyAt + size, avoids overflow;
    // bodyAt never exceeds riffEnd, which is at most image.size().
    if (size > image.size() - bodyAt) return std::nullopt;
    const Bytes body = image.subspan(bodyAt, size);
    if (!format && HasId(image, at, "fmt ")) {
      format = readFormat(body);
      if (!format) return std::nullopt;
    } else if (!data && HasId(image, at, "data")) {
      data = body;
    }
    // A 3-byte chunk at 12 moves on to 12 + 8 + 3 + 1 = 24; a pad byte that lies past the image
    // simply ends the loop.
    at = bodyAt + size + (size & 1U);  // chunks are padded to an even size
  }
  if (!format || !data) return std::nullopt;
  // blockAlign cannot be zero, because channels is at least 1 and bits at least 8; 10 data bytes
  // at blockAlign 4 keep 2 frames, or 8 bytes.
  const std::size_t wholeFrames = data->size() / format->blockAlign;
  return WavImage{*format, data->first(wholeFrames * format->blockAlign)};
}

}  // namespace marovia
