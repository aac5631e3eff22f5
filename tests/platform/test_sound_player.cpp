#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/sound_player.h"

namespace marovia {
namespace {

using Bytes = std::vector<std::byte>;

void PutLe(Bytes& out, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

void PutId(Bytes& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(id[i]));
}

// A RIFF WAVE image of PCM silence: the alert's own shape is 2 channels, 44100 Hz,
// 16 bits, 599000 data bytes (3.4 s).
Bytes WavImage(std::uint16_t bits, std::uint32_t dataSize) {
  const std::uint16_t channels = 2;
  const std::uint32_t rate = 44100;
  const auto align = static_cast<std::uint16_t>(channels * bits / 8);
  Bytes image;
  PutId(image, "RIFF");
  PutLe(image, 4 + 24 + 8 + dataSize, 4);
  PutId(image, "WAVE");
  PutId(image, "fmt ");
  PutLe(image, 16, 4);
  PutLe(image, 1, 2);
  PutLe(image, channels, 2);
  PutLe(image, rate, 4);
  PutLe(image, rate * align, 4);
  PutLe(image, align, 2);
  PutLe(image, bits, 2);
  PutId(image, "data");
  PutLe(image, dataSize, 4);
  image.resize(image.size() + dataSize, std::byte{0});
  return image;
}

class SoundPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_sound_player";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
  }
};

// Whatever the machine offers (an audio device or none), a call never waits for the
// sound, never throws, and an image it cannot play is silently passed over; a new
// call cuts off the sound before it and the player can go at any moment.
TEST_F(SoundPlayerTest, ReturnsAtOnceForEveryImage) {
  const Bytes alert = WavImage(16, 599000);
  const Bytes unsupported = WavImage(24, 600);  // valid PCM that Qt cannot take
  const Bytes truncated(alert.begin(), alert.begin() + 40);
  const Bytes garbage(100, std::byte{0x5A});
  const std::vector<std::span<const std::byte>> images{alert,       {},    garbage, truncated,
                                                       unsupported, alert, alert};

  const auto start = std::chrono::steady_clock::now();
  {
    const std::unique_ptr<SoundPlayer> player = createSoundPlayer();
    ASSERT_NE(player, nullptr);
    for (const std::span<const std::byte> image : images) {
      EXPECT_NO_THROW(player->playAsync(image));
      QCoreApplication::processEvents();
    }
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The alert alone lasts 3.4 s; a player that waited for it would take far longer.
  EXPECT_LT(elapsed, std::chrono::seconds(1));
}

}  // namespace
}  // namespace marovia
