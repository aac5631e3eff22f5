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
std::unique_ptr<SoundPlayer> createSoundPlayer();

}  // namespace marovia
