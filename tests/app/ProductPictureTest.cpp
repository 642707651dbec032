// The program's own pictures: sizes, and that they are drawn, not blank.
#include <gtest/gtest.h>

#include <QSet>

#include "app/ProductPicture.h"

using namespace kv27;

namespace {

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
  EXPECT_EQ(DrawProductIcon(4).size(), QSize(16, 16));
}

}  // namespace
