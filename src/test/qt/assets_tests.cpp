// The compiled-in resources: every picture the GUI loads by path is there at its size, the
// spinner reads back as a looping animation, and the translations directory holds the
// languages the options dialog lists, compiled or as sources, none with a translation made up.
#include "test/support/qt/guitest_fixture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QTranslator>

#include <vector>

namespace {

class AssetsTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        InitGuiResources();
    }
};

struct Picture {
    const char* path;
    int width;
    int height;
};

// Every path the windows name, in the form each names it (":icons/..." is the same file).
const Picture PICTURES[] = {
    {":/icons/add", 64, 64}, {":/icons/address-book", 64, 64}, {":/icons/connect_0", 64, 64},
    {":/icons/connect_1", 64, 64}, {":/icons/connect_2", 64, 64}, {":/icons/connect_3", 64, 64},
    {":/icons/connect_4", 64, 64}, {":/icons/debugwindow", 64, 64}, {":/icons/edit", 64, 64},
    {":/icons/editcopy", 64, 64}, {":/icons/editpaste", 64, 64}, {":/icons/export", 64, 64},
    {":/icons/filesave", 64, 64}, {":/icons/history", 64, 64}, {":/icons/key", 64, 64},
    {":/icons/lock_closed", 64, 64}, {":/icons/lock_open", 64, 64}, {":/icons/options", 64, 64},
    {":/icons/overview", 64, 64}, {":/icons/quit", 64, 64}, {":/icons/receiving_addresses", 64, 64},
    {":/icons/remove", 64, 64}, {":/icons/send", 64, 64}, {":/icons/synced", 64, 64},
    {":/icons/talvane", 128, 128}, {":icons/talvane", 128, 128}, {":icons/talvane_testnet", 128, 128},
    {":/icons/toolbar", 64, 64}, {":/icons/toolbar_testnet", 64, 64},
    {":/icons/transaction_0", 64, 64}, {":/icons/transaction_1", 64, 64},
    {":/icons/transaction_2", 64, 64}, {":/icons/transaction_3", 64, 64},
    {":/icons/transaction_4", 64, 64}, {":/icons/transaction_5", 64, 64},
    {":/icons/transaction_confirmed", 64, 64}, {":/icons/tx_inout", 64, 64},
    {":/icons/tx_input", 64, 64}, {":/icons/tx_mined", 64, 64}, {":/icons/tx_output", 64, 64},
    {":/images/splash", 883, 243}, {":/images/splash_testnet", 500, 580},
    {":/images/about", 220, 300}, {":/images/wallet_bgcoin", 256, 256},
};

// The names of the translations directory in the order the options dialog lists them.
const char* const LANGUAGES[] = {
    "af_ZA", "ar", "bg", "bs", "ca", "ca_ES", "cs", "cy", "da", "de", "el_GR", "en",
    "eo", "es", "es_CL", "et", "eu_ES", "fa", "fa_IR", "fi", "fr", "fr_CA", "gu_IN", "he",
    "hi_IN", "hr", "hu", "it", "ja", "la", "lt", "lv_LV", "nb", "nl", "pl", "pt_BR", "pt_PT", "ro_RO",
    "ru", "sk", "sr", "sv", "th_TH", "tr", "uk", "zh_CN", "zh_TW",
};

// Those held as translation sources: listed, but not loadable.
const QSet<QString> SOURCE_ONLY = {"ca", "bs", "cy", "eo", "ja", "la", "gu_IN", "hi_IN", "lv_LV", "th_TH"};

// A text the core translates through _() and so under the context "ostrine-core".
const char* const CORE_TEXT = "Failed to read block";

std::vector<QImage> ReadSpinnerFrames(QImageReader& reader)
{
    std::vector<QImage> vFrames;
    QImage frame;
    while (vFrames.size() < 100 && reader.read(&frame))
        vFrames.push_back(frame);
    return vFrames;
}

int CountVisiblePixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 128;
    return n;
}

} // namespace

TEST_F(AssetsTest, EveryNamedPictureLoadsAtItsSize)
{
    for (const Picture& picture : PICTURES) {
        SCOPED_TRACE(picture.path);
        QImageReader reader(QString::fromLatin1(picture.path));
        EXPECT_EQ(QByteArray("png"), reader.format());
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(QSize(picture.width, picture.height), image.size());
        EXPECT_FALSE(QIcon(QString::fromLatin1(picture.path)).isNull());
        EXPECT_EQ(QSize(picture.width, picture.height), QPixmap(QString::fromLatin1(picture.path)).size());
    }
}

TEST_F(AssetsTest, AboutQtIconComesWithTheToolkit)
{
    // Qt 5 moved the icon that Qt 4 kept under ":/trolltech/": the About Qt action uses this path.
    EXPECT_EQ(QSize(64, 64), QPixmap(":/qt-project.org/qmessagebox/images/qtlogo-64.png").size());
    EXPECT_TRUE(QPixmap(":/trolltech/qmessagebox/images/qtlogo-64.png").isNull());
}

TEST_F(AssetsTest, IconsFolderHoldsTheNamedIconsOnly)
{
    QSet<QString> setNamed;
    for (const Picture& picture : PICTURES) {
        const QString strPath = QString::fromLatin1(picture.path);
        if (strPath.contains("icons/"))
            setNamed.insert(strPath.mid(strPath.lastIndexOf('/') + 1));
    }
    const QStringList listed = QDir(":/icons").entryList();
    EXPECT_EQ(39, listed.size());
    EXPECT_EQ(setNamed, QSet<QString>(listed.begin(), listed.end()));
}

TEST_F(AssetsTest, SpinnerIsALoopingAnimationOfTurningFrames)
{
    QImageReader reader(":/movies/update_spinner", "mng");
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    EXPECT_TRUE(reader.supportsAnimation());
    const std::vector<QImage> vFrames = ReadSpinnerFrames(reader);
    ASSERT_EQ(8u, vFrames.size());
    EXPECT_EQ(-1, reader.loopCount());  // for ever
    const int nVisible = CountVisiblePixels(vFrames[0]);
    EXPECT_GT(nVisible, 20);
    for (size_t i = 0; i < vFrames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QSize(16, 16), vFrames[i].size());
        EXPECT_NE(vFrames[i], vFrames[(i + 1) % vFrames.size()]);
        // each frame stands alone: no frame is painted over the one before it
        EXPECT_NEAR(nVisible, CountVisiblePixels(vFrames[i]), nVisible / 5);
    }
}

TEST_F(AssetsTest, SpinnerMovieStepsRoundAndStartsAgain)
{
    QMovie movie(":/movies/update_spinner", "mng");
    ASSERT_TRUE(movie.isValid());
    ASSERT_TRUE(movie.jumpToNextFrame());
    EXPECT_EQ(0, movie.currentFrameNumber());
    const QImage first = movie.currentImage();
    for (int i = 1; i < 8; ++i) {
        ASSERT_TRUE(movie.jumpToNextFrame());
        EXPECT_EQ(i, movie.currentFrameNumber());
        EXPECT_NE(first, movie.currentImage());
    }
    ASSERT_TRUE(movie.jumpToNextFrame());
    EXPECT_EQ(0, movie.currentFrameNumber());
    EXPECT_EQ(first, movie.currentImage());
}

TEST_F(AssetsTest, TranslationsFolderListsTheLanguagesInOrder)
{
    QStringList expected;
    for (const char* pszCode : LANGUAGES)
        expected << QString::fromLatin1(pszCode);
    EXPECT_EQ(47, expected.size());
    // the options dialog reads the folder as ":translations"
    EXPECT_EQ(expected, QDir(":translations").entryList());
    EXPECT_EQ(expected, QDir(":/translations").entryList());
}

TEST_F(AssetsTest, CompiledTranslationsLoadAndSourcesDoNot)
{
    for (const char* pszCode : LANGUAGES) {
        const QString strCode = QString::fromLatin1(pszCode);
        SCOPED_TRACE(pszCode);
        QTranslator translator;
        const bool fLoaded = translator.load(strCode, ":/translations/");
        EXPECT_EQ(!SOURCE_ONLY.contains(strCode), fLoaded);
        if (!fLoaded)
            continue;
        EXPECT_EQ(strCode, translator.language());
        // nothing is translated: the program shows its own texts
        EXPECT_TRUE(translator.isEmpty());
        EXPECT_TRUE(translator.translate("ostrine-core", CORE_TEXT).isEmpty());
    }
}

TEST_F(AssetsTest, LocaleNamesFallBackToTheirLanguage)
{
    struct Case {
        const char* locale;
        bool loads;
        const char* language;  // of the catalogue found
    };
    const Case cases[] = {
        {"de_DE", true, "de"},       // the territory falls back to the base language
        {"ca_ES", true, "ca_ES"},    // its own catalogue, though plain "ca" is a source
        {"ca_AD", false, ""},        // falls back to "ca", which does not load
        {"pt_BR", true, "pt_BR"},
        {"xx_YY", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        QTranslator translator;
        EXPECT_EQ(c.loads, translator.load(QString::fromLatin1(c.locale), ":/translations/"));
        if (c.loads) {
            EXPECT_EQ(QString::fromLatin1(c.language), translator.language());
        }
    }
}

TEST_F(AssetsTest, TranslationSourcesHoldTheCoreTextsUntranslated)
{
    for (const QString& strCode : SOURCE_ONLY) {
        SCOPED_TRACE(strCode.toStdString());
        QFile file(":/translations/" + strCode);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString strSource = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(strSource.contains(QString("<TS version=\"2.1\" language=\"%1\">").arg(strCode)));
        EXPECT_TRUE(strSource.contains("<name>ostrine-core</name>"));
        EXPECT_TRUE(strSource.contains(QString("<source>%1</source>").arg(CORE_TEXT)));
        EXPECT_GT(strSource.count("<translation type=\"unfinished\"></translation>"), 0);
        // every translation element is an empty, unfinished one
        EXPECT_FALSE(strSource.contains(QRegularExpression("<translation(?: type=\"(?!unfinished\")[^\"]*\")?>")));
        // (a plural text's translation holds only empty forms)
        EXPECT_FALSE(strSource.contains(QRegularExpression("<translation[^>]*>(?!</translation>|\\s*<numerusform>)")));
        EXPECT_FALSE(strSource.contains(QRegularExpression("<numerusform[^>]*>[^<]")));
    }
}
