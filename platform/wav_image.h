#pragma once
// Reading a RIFF WAVE image held in memory.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace marovia {

struct WavFormat {
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;     // frames per second
  std::uint16_t bitsPerSample = 0;  // 8 (unsigned), 16, 24 or 32 (signed)
  std::uint16_t blockAlign = 0;     // bytes per frame: channels * bitsPerSample / 8
};

struct WavImage {
  WavFormat format;
  std::span<const std::byte> pcm;  // whole frames, a view into the image (no copy)
};

// The format and PCM data of a RIFF WAVE image, or nullopt when it is not one this
// system plays. Accepted: a "RIFF" header of form "WAVE" whose chunks, walked within
// the RIFF size (or the image, if that is shorter), include a "fmt " chunk of integer
// PCM (format tag 1, or the extensible tag with the PCM sub-format) and a "data"
// chunk, in either order and among other chunks. Refused: any chunk that claims more
// bytes than the image holds, zero channels or rate, a sample size other than 8, 16,
// 24 or 32 bits, and a block size that does not match. An odd byte at the end of
// the data that makes no whole frame is left out; a data chunk without a frame is
// valid and plays nothing.
std::optional<WavImage> parseWavImage(std::span<const std::byte> image);

}  // namespace marovia
