// The splash screen: the painted picture of each network (its image's size, the title, the
// copyright lines and, on the test network only, the mark, found as pixels that differ from the
// plain image), and the small fonts for a title too wide.
#include "qt/splashscreen.h"

#include "test/support/qt/guitest_fixture.h"
#include "util/options.h"
#include "util/util.h"

#include <QApplication>

#include <memory>

namespace {

class SplashScreenTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        InitGuiResources();
    }
    void TearDown() override
    {
        QApplication::setApplicationName(nameBefore);
        SetArg("-testnet", fTestnetBefore ? "1" : "0");
        GuiTest::TearDown();
    }
    // The painted picture's pixels that differ from the plain image inside a rectangle.
    static int ChangedPixels(const QImage& painted, const QImage& plain, const QRect& rect)
    {
        int n = 0;
        for (int y = rect.top(); y <= rect.bottom(); y++)
            for (int x = rect.left(); x <= rect.right(); x++)
                n += painted.pixel(x, y) != plain.pixel(x, y) ? 1 : 0;
        return n;
    }
    const QString nameBefore = QApplication::applicationName();
    const bool fTestnetBefore = GetBoolArg("-testnet", false);
};

} // namespace

TEST_F(SplashScreenTest, EachNetworkPaintsItsOwnImage)
{
    const struct {
        const char* network;
        const char* appName;
        const char* image;
        QSize size;
        bool fMark;
    } cases[] = {
        {"0", "DazuzedEzuv", ":/images/splash", QSize(883, 243), false},
        {"1", "Ostrine-Qt-testnet", ":/images/splash_testnet", QSize(500, 580), true},
    };
    for (const auto& c : cases) {
        SetArg("-testnet", c.network);
        QApplication::setApplicationName(c.appName);
        SplashScreen splash;
        const QImage painted = splash.pixmap().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage plain = QPixmap(c.image).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(c.size, painted.size()) << c.appName;
        ASSERT_EQ(c.size, plain.size()) << c.appName;
        // Text in the top right corner: the mark's band (baseline 15) only on the test network,
        // the title's band (baseline 50) on both.
        const int W = c.size.width();
        EXPECT_EQ(c.fMark, ChangedPixels(painted, plain, QRect(W - 120, 3, 110, 10)) > 0) << c.appName;
        EXPECT_GT(ChangedPixels(painted, plain, QRect(W / 2, 25, W / 2 - 40, 26)), 0) << c.appName;
        EXPECT_GT(ChangedPixels(painted, plain, QRect(0, 75, W, 40)), 0) << c.appName; // copyright lines
    }
}

// A title wider than 160 pixels at 33 points is drawn at 24: its ink is shorter.
TEST_F(SplashScreenTest, AWideTitleTakesTheSmallFonts)
{
    SetArg("-testnet", "0");
    auto inkHeight = [this](const char* name) {
        QApplication::setApplicationName(name);
        SplashScreen splash;
        const QImage painted = splash.pixmap().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage plain = QPixmap(":/images/splash").toImage().convertToFormat(QImage::Format_RGB32);
        int nRows = 0;
        for (int y = 0; y <= 52; y++)
            nRows += ChangedPixels(painted, plain, QRect(0, y, painted.width(), 1)) > 0 ? 1 : 0;
        return nRows;
    };
    const int nNarrow = inkHeight("Hb");
    const int nWide = inkHeight("Hbbbbbbbbbbbbbbbbbbbbbbbbbb");
    EXPECT_GT(nNarrow, 0);
    EXPECT_LT(nWide * 100, nNarrow * 85) << nWide << " " << nNarrow;
}
