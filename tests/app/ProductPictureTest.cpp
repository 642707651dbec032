// The program's own pictures: sizes, and that they are drawn, not blank.
#include <gtest/gtest.h>

#include <QSet>

#include "app/ProductPicture.h"

using namespace kv27;

namespace {

// Samples each third pixel across and down, so the result is a lower bound for the whole image. A
// 16 by 16 icon gives only 6 x 6 = 36 samples, which is why the small sizes are held to a lower
// threshold than the larger ones.
int DistinctColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  }
  return colours.size();
}

TEST(ProductPictureTest, ThePictureFillsTheSplashAboveItsStripAndIsOpaque) {
  const QImage picture = DrawProductPicture();
  EXPECT_EQ(picture.size(), QSize(800, 641));
  EXPECT_FALSE(picture.hasAlphaChannel());
  EXPECT_GT(DistinctColours(picture), 500);  // gradients, metal, text: a picture, not a fill
}

TEST(ProductPictureTest, IconsAreDrawnAtTheirSizeWithATransparentSurround) {
  for (int size : {16, 32, 48, 256}) {
    const QImage icon = DrawProductIcon(size);
    ASSERT_EQ(icon.size(), QSize(size, size)) << size;
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << size;
    EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255) << size;
    EXPECT_GT(DistinctColours(icon), size >= 48 ? 20 : 5) << size;
  }
  // A size below 16 is raised to 16: asking for 4 gives a 16 by 16 icon.
  EXPECT_EQ(DrawProductIcon(4).size(), QSize(16, 16));
}

// Little-endian numbers of the icon file.
int At16(const QByteArray& b, qsizetype i) { return uchar(b[i]) | uchar(b[i + 1]) << 8; }
// The halves are widened before the shift, so a set top bit in the upper half does not land in the
// sign of an int.
qsizetype At32(const QByteArray& b, qsizetype i) {
  return qsizetype(At16(b, i)) | qsizetype(At16(b, i + 2)) << 16;
}

TEST(ProductPictureTest, TheIconFileHoldsTheIconAtEverySizeAsWindowsReadsIt) {
  const QByteArray file = ProductIconFile();
  ASSERT_GE(file.size(), 6);
  EXPECT_EQ(At16(file, 0), 0);
  EXPECT_EQ(At16(file, 2), 1);  // an icon, not a cursor
  const int count = At16(file, 4);
  ASSERT_EQ(count, int(std::size(kProgramIconSizes)));
  // The images start right after the directory, a 6-byte header and 16 bytes per entry: three
  // entries would put the first image at 54. From there `end` moves on by each image's length, and
  // it must finish exactly at the end of the file.
  qsizetype end = 6 + 16 * count;
  for (int i = 0; i < count; ++i) {
    const int size = kProgramIconSizes[i];
    SCOPED_TRACE(size);
    const qsizetype entry = 6 + 16 * i;
    // Width and height are single bytes, so 256 does not fit and is stored as 0.
    EXPECT_EQ(uchar(file[entry]), size == 256 ? 0 : size);
    EXPECT_EQ(uchar(file[entry + 1]), size == 256 ? 0 : size);
    EXPECT_EQ(At16(file, entry + 4), 1);
    EXPECT_EQ(At16(file, entry + 6), 32);
    const qsizetype length = At32(file, entry + 8);
    const qsizetype offset = At32(file, entry + 12);
    EXPECT_EQ(offset, end) << "the images follow each other without gaps";
    ASSERT_LE(offset + length, file.size());
    end = offset + length;
    QImage image;
    ASSERT_TRUE(image.loadFromData(file.mid(offset, length), "PNG"));
    EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32),
              DrawProductIcon(size).convertToFormat(QImage::Format_ARGB32));
  }
  EXPECT_EQ(end, file.size());
  EXPECT_EQ(ProductIconFile(), file) << "the same bytes each time";
}

}  // namespace
