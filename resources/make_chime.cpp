// Writes the alert sound: a two-stroke bell chime as a RIFF WAVE image
// (PCM, 2 channels, 44100 samples/s, 16 bits, exactly 599000 data bytes).
// Run at build time; the output is deterministic, so the image in the
// executable only changes when this program does.
//
//   make_chime OUTPUT.wav

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace marovia {
namespace {

constexpr std::uint32_t kSampleRate = 44100;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint16_t kBlockAlign = kChannels * (kBitsPerSample / 8);
constexpr std::uint32_t kDataBytes = 599000;
constexpr std::size_t kFrames = kDataBytes / kBlockAlign;
static_assert(kDataBytes % kBlockAlign == 0, "the data must hold whole frames");

// One partial of a struck bell: frequency as a multiple of the strike's
// pitch, relative amplitude and decay time constant. The upper partials are
// slightly inharmonic and die away faster, which is what makes it a bell.
struct Partial {
  double ratio;
  double amplitude;
  double decaySeconds;
};

constexpr std::array kBellPartials{
    Partial{0.5, 0.18, 1.30},  // hum, gives warmth
    Partial{1.0, 1.00, 0.95},  // strike tone
    Partial{2.0, 0.30, 0.55}, Partial{3.01, 0.10, 0.30}, Partial{4.17, 0.04, 0.18},
};

// A strike: when it starts, its pitch and where it sits between the
// speakers (0 left, 1 right).
struct Strike {
  double startSeconds;
  double pitchHz;
  double pan;
};

// "Ding-dong": C6 then G5 a little later, one on each side of the middle.
constexpr std::array kStrikes{
    Strike{0.00, 1046.50, 0.38},
    Strike{0.42, 783.99, 0.62},
};

constexpr double kAttackSeconds = 0.006;  // soft onset, no click
constexpr double kFadeOutSeconds = 0.40;  // ends in true silence
constexpr double kPeakLevel = 0.55;       // of full scale, about -5 dBFS

double attack(double t) {
  if (t >= kAttackSeconds) return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * t / kAttackSeconds);
}

double bell(double pitchHz, double t) {
  double value = 0.0;
  for (const Partial& p : kBellPartials) {
    value += p.amplitude * std::exp(-t / p.decaySeconds) *
             std::sin(2.0 * std::numbers::pi * p.ratio * pitchHz * t);
  }
  return value * attack(t);
}

double fadeOut(std::size_t frame) {
  const double remaining = static_cast<double>(kFrames - 1 - frame) / kSampleRate;
  if (remaining >= kFadeOutSeconds) return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * remaining / kFadeOutSeconds);
}

// Interleaved left/right samples in [-kPeakLevel, kPeakLevel].
std::vector<double> synthesize() {
  std::vector<double> samples(kFrames * kChannels, 0.0);
  for (const Strike& s : kStrikes) {
    // Constant-power panning.
    const double left = std::cos(s.pan * std::numbers::pi / 2.0);
    const double right = std::sin(s.pan * std::numbers::pi / 2.0);
    const auto first = static_cast<std::size_t>(s.startSeconds * kSampleRate);
    for (std::size_t frame = first; frame < kFrames; ++frame) {
      const double t = static_cast<double>(frame - first) / kSampleRate;
      const double v = bell(s.pitchHz, t) * fadeOut(frame);
      samples[frame * kChannels] += v * left;
      samples[frame * kChannels + 1] += v * right;
    }
  }
  double peak = 0.0;
  for (double v : samples) peak = std::max(peak, std::abs(v));
  for (double& v : samples) v *= kPeakLevel / peak;
  return samples;
}

void putLe16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFFu));
  out.push_back(static_cast<char>(v >> 8));
}

void putLe32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFFu));
}

// The canonical 44-byte header followed by the little-endian samples.
std::string waveImage(const std::vector<double>& samples) {
  std::string out;
  out.reserve(44 + kDataBytes);
  out += "RIFF";
  putLe32(out, 36 + kDataBytes);
  out += "WAVEfmt ";
  putLe32(out, 16);
  putLe16(out, 1);  // PCM
  putLe16(out, kChannels);
  putLe32(out, kSampleRate);
  putLe32(out, kSampleRate * kBlockAlign);
  putLe16(out, kBlockAlign);
  putLe16(out, kBitsPerSample);
  out += "data";
  putLe32(out, kDataBytes);
  for (double v : samples) {
    const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
    putLe16(out, static_cast<std::uint16_t>(s));
  }
  return out;
}

}  // namespace
}  // namespace marovia

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
    return 2;
  }
  const std::string image = marovia::waveImage(marovia::synthesize());
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(image.data(), static_cast<std::streamsize>(image.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "make_chime: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
