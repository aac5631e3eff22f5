#include "platform/sound_player.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QMediaDevices>
#include <optional>

#include "platform/wav_image.h"

namespace marovia {
namespace {

std::optional<QAudioFormat::SampleFormat> sampleFormatFor(std::uint16_t bitsPerSample) {
  switch (bitsPerSample) {
    case 8:
      return QAudioFormat::UInt8;
    case 16:
      return QAudioFormat::Int16;
    case 32:
      return QAudioFormat::Int32;
    default:
      return std::nullopt;  // Qt has no 24-bit samples
  }
}

std::optional<QAudioFormat> audioFormatFor(const WavFormat& wav) {
  const std::optional<QAudioFormat::SampleFormat> sampleFormat = sampleFormatFor(wav.bitsPerSample);
  if (!sampleFormat) return std::nullopt;
  QAudioFormat format;
  format.setSampleRate(static_cast<int>(wav.sampleRate));
  format.setChannelCount(wav.channels);
  format.setSampleFormat(*sampleFormat);
  return format;
}

// Plays one image at a time, pulling the PCM straight from the caller's bytes.
// Lives on the thread that calls it, which must run a Qt event loop for the sound to
// be fed.
class QtSoundPlayer final : public SoundPlayer {
 public:
  ~QtSoundPlayer() override { stop(); }

  void playAsync(std::span<const std::byte> wavImage) override {
    stop();
    const std::optional<WavImage> wav = parseWavImage(wavImage);
    if (!wav || wav->pcm.empty()) return;
    const std::optional<QAudioFormat> format = audioFormatFor(wav->format);
    if (!format || QCoreApplication::instance() == nullptr) return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(*format)) return;
    start(device, *format, wav->pcm);
  }

 private:
  void start(const QAudioDevice& device, const QAudioFormat& format, std::span<const std::byte> pcm) {
    m_pcm = QByteArray::fromRawData(reinterpret_cast<const char*>(pcm.data()),
                                    static_cast<qsizetype>(pcm.size()));
    m_buffer = std::make_unique<QBuffer>(&m_pcm);
    m_buffer->open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(device, format);
    QAudioSink* sink = m_sink.get();
    // Idle means the data has run out: give the output stream back. A sink that
    // fails stops by itself and stays silent.
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink](QAudio::State state) {
      if (state == QAudio::IdleState) sink->stop();
    });
    sink->start(m_buffer.get());
  }

  void stop() {
    if (m_sink) m_sink->stop();
    m_sink.reset();
    m_buffer.reset();
    m_pcm.clear();
  }

  // Declared in the order of use, so the sink goes before the buffer it reads and
  // the buffer before the bytes it wraps.
  QByteArray m_pcm;  // wraps the caller's image, never a copy
  std::unique_ptr<QBuffer> m_buffer;
  std::unique_ptr<QAudioSink> m_sink;
};

}  // namespace

std::unique_ptr<SoundPlayer> createSoundPlayer() { return std::make_unique<QtSoundPlayer>(); }

}  // namespace marovia
