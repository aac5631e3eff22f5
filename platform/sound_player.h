#pragma once
// In-memory playback of the alert sound.
#include <cstddef>
#include <memory>
#include <span>

namespace marovia {

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Starts the RIFF WAVE image in the background and returns at once; a sound still
  // playing from an earlier call is cut off. An empty image plays nothing. The bytes
  // must stay valid until the next call or the player's destruction.
  virtual void playAsync(std::span<const std::byte> wavImage) = 0;
};

// The player of this machine (Qt Multimedia). Without an audio device, or for an
// image it cannot read, every alert is silent and nothing else changes.
//
// It feeds the image's PCM straight from the caller's bytes to a QAudioSink (wav_image.h
// reads the header) rather than using QSoundEffect, which plays only what it loads and
// decodes itself from a URL: this player is handed the bytes as they are in memory, the
// compiled-in chime or an image a test builds, and copies nothing.
std::unique_ptr<SoundPlayer> createSoundPlayer();

}  // namespace marovia
