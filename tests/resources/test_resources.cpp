/*
 * Checks the alert sound and the pictures compiled into the Qt resources. The alert-sound tests
 * read the resource through QFile. They check its 44-byte header field by field, check that the
 * bytes stored in the executable equal that file, and scan its 16-bit samples for loudness and for
 * soft starts and ends. The picture tests run once for each entry of INSTANTIATE_TEST_SUITE_P,
 * under a QGuiApplication that the suite creates before its tests and destroys after them. They
 * check each SVG's declared size and that a 30-pixel rendering is partly covered.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <QSvgRenderer>
#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "resources/resource_paths.h"

namespace marovia {
namespace {

// 44 bytes = 12 for RIFF and "WAVE", 8 + 16 for the fmt chunk and 8 for the data chunk header.
constexpr int kHeaderBytes = 44;
constexpr std::uint32_t kDataBytes = 599000;

// A resource that cannot be opened comes back as an empty array, which the size assertion then
// reports.
QByteArray ReadResource(const char* path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// The caller must keep offset + width inside bytes. A width of 2 reads 16 bits, and any other
// width reads 32.
std::uint32_t Le(const QByteArray& bytes, int offset, int width) {
  const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + offset;
  return width == 2 ? qFromLittleEndian<quint16>(p) : qFromLittleEndian<quint32>(p);
}

std::vector<std::int16_t> Samples(const QByteArray& wav) {
  std::vector<std::int16_t> samples;
  // Reads 16-bit values in pairs of bytes from the end of the header onward, skipping an odd last
  // byte. In stereo the values alternate between the two channels.
  for (int at = kHeaderBytes; at + 1 < wav.size(); at += 2) {
    // The cast turns the unsigned 16-bit value into its signed sample, so 0xFFFF becomes -1.
    samples.push_back(static_cast<std::int16_t>(Le(wav, at, 2)));
  }
  return samples;
}

TEST(AlertSound, IsACanonicalPcmWaveImage) {
  const QByteArray wav = ReadResource(resources::kAlertSound);
  ASSERT_EQ(wav.size(), kHeaderBytes + static_cast<int>(kDataBytes)) << "missing or wrong size";

  struct Tag {
    int offset;
    const char* text;
  };
  for (const Tag& tag : {Tag{0, "RIFF"}, Tag{8, "WAVE"}, Tag{12, "fmt "}, Tag{36, "data"}}) {
    EXPECT_EQ(wav.mid(tag.offset, 4).toStdString(), tag.text) << "at offset " << tag.offset;
  }

  struct Field {
    const char* name;
    int offset;
    int width;
    std::uint32_t expected;
  };
  const Field fields[] = {
      {"RIFF size", 4, 4, static_cast<std::uint32_t>(wav.size() - 8)},
      {"fmt size", 16, 4, 16},
      {"format (PCM)", 20, 2, 1},
      {"channels", 22, 2, 2},
      {"sample rate", 24, 4, 44100},
      {"byte rate", 28, 4, 44100 * 4},
      {"block align", 32, 2, 4},
      {"bits per sample", 34, 2, 16},
      {"data size", 40, 4, kDataBytes},
  };
  for (const Field& f : fields) {
    EXPECT_EQ(Le(wav, f.offset, f.width), f.expected) << f.name;
  }
}

// The client hands the bytes in the executable to the player as they are, so
// they must not be stored compressed.
TEST(AlertSound, IsStoredUncompressed) {
  const QResource resource(resources::kAlertSound);
  ASSERT_TRUE(resource.isValid());
  ASSERT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
  // The constructor wraps the stored bytes as they are. This is the comparison the NoCompression
  // assertion makes possible.
  const QByteArray stored(reinterpret_cast<const char*>(resource.data()),
                          static_cast<qsizetype>(resource.size()));
  EXPECT_EQ(stored, ReadResource(resources::kAlertSound));
}

TEST(AlertSound, IsAudibleWithoutClippingOrClicks) {
  const std::vector<std::int16_t> samples = Samples(ReadResource(resources::kAlertSound));
  ASSERT_EQ(samples.size(), kDataBytes / 2);

  int peak = 0;
  // Working in int keeps std::abs of -32768 from overflowing a 16-bit value.
  for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  // The loudest sample must lie between 4095 and 32111 (98 % of 32767).
  EXPECT_GT(peak, 32767 / 8) << "too quiet to be heard";
  EXPECT_LT(peak, 32767 * 98 / 100) << "clips";

  // A sound that sets in or stops at full strength is heard as a click:
  // over the first and the last half millisecond (22 frames, both
  // channels) it stays within a small share of its peak.
  constexpr std::size_t kEdge = 2 * 22;
  // Returns the largest magnitude in [first, last), or 0 for an empty range.
  const auto loudest = [](auto first, auto last) {
    int m = 0;
    for (auto it = first; it != last; ++it) m = std::max(m, std::abs(static_cast<int>(*it)));
    return m;
  };
  // With a peak of 20000, the onset must stay below 400 and the end below 200.
  EXPECT_LT(loudest(samples.begin(), samples.begin() + kEdge), peak / 50) << "sets in abruptly";
  EXPECT_LT(loudest(samples.end() - kEdge, samples.end()), peak / 100) << "stops abruptly";
}

struct Picture {
  const char* path;
  QSize size;  // as designed
};

// gtest uses this to print the parameter in failure messages.
void PrintTo(const Picture& p, std::ostream* os) { *os << p.path; }

class Pictures : public ::testing::TestWithParam<Picture> {
 protected:
  // The offscreen platform lets the suite run without a display unless the environment picks
  // another platform. argc and argv are static because QGuiApplication keeps referring to them for
  // its whole life.
  static void SetUpTestSuite() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_resources";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
  // Destroys the application after the last test of the suite.
  static void TearDownTestSuite() { app.reset(); }

  static inline std::unique_ptr<QGuiApplication> app;
};

// Share of pixels that are more opaque than not.
double InkedShare(const QImage& image) {
  // The conversion gives every pixel an alpha channel, so images without alpha read as fully
  // opaque.
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  int inked = 0;
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) inked += qAlpha(argb.pixel(x, y)) > 127 ? 1 : 0;
  }
  // The result lies between 0 and 1.
  return static_cast<double>(inked) / (argb.width() * argb.height());
}

TEST_P(Pictures, IsAValidSvgOfItsDesignSize) {
  // defaultSize is the size that the SVG itself declares.
  const QSvgRenderer renderer(QString::fromLatin1(GetParam().path));
  ASSERT_TRUE(renderer.isValid());
  EXPECT_EQ(renderer.defaultSize(), GetParam().size);
}

TEST_P(Pictures, DrawsSomethingAt30Pixels) {
  const QIcon icon(QString::fromLatin1(GetParam().path));
  // The icon may come back smaller to keep its aspect ratio. For example, the 33 x 25 glyph at 30
  // is about 30 x 22.
  const QPixmap pixmap = icon.pixmap(QSize(30, 30));
  ASSERT_FALSE(pixmap.isNull());
  EXPECT_LE(pixmap.width(), 30);
  EXPECT_LE(pixmap.height(), 30);
  // Neither blank nor a solid block: a shape on a transparent ground.
  const double inked = InkedShare(pixmap.toImage());
  EXPECT_GT(inked, 0.10);
  EXPECT_LT(inked, 0.95);

  // Loading the path directly as a pixmap must work too, not only through QIcon.
  EXPECT_FALSE(QPixmap(QString::fromLatin1(GetParam().path)).isNull());
}

INSTANTIATE_TEST_SUITE_P(Resources, Pictures,
                         ::testing::Values(Picture{resources::kWindowIcon, QSize(64, 64)},
                                           Picture{resources::kSettingsGlyph, QSize(30, 30)},
                                           Picture{resources::kLoginGlyph, QSize(30, 30)},
                                           Picture{resources::kContactGlyph, QSize(30, 30)},
                                           Picture{resources::kRefreshGlyph, QSize(33, 25)}),
                         [](const ::testing::TestParamInfo<Picture>& param) {
                           // Turns a path such as "a/b/icon.svg" into "icon". Test names must be
                           // unique and contain no dots or slashes.
                           std::string name = param.param.path;
                           name = name.substr(name.rfind('/') + 1);
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace marovia
