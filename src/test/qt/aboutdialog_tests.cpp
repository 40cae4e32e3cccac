// The about dialog: the placeholder version with a null client model, the model's full version,
// the two copyright lines, the credits, and OK ending the modal run accepted.
#include "qt/aboutdialog.h"

#include "qt/clientmodel.h"
#include "test/support/qt/guitest_fixture.h"
#include "util/version.h"
#include "test/support/qt/elision_fixture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

class AboutDialogTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        InitGuiResources();
    }
};

} // namespace

TEST_F(AboutDialogTest, ANullModelKeepsThePlaceholder)
{
    AboutDialog dlg;
    dlg.setModel(nullptr);
    EXPECT_EQ("0.3.666-beta", dlg.findChild<QLabel*>("versionLabel")->text());
    EXPECT_EQ("About Ostrine", dlg.windowTitle());
    const QString copyright = dlg.findChild<QLabel*>("copyrightLabel")->text();
    EXPECT_EQ(2, copyright.count("Copyright &copy; ")) << copyright.toStdString();
    EXPECT_TRUE(copyright.contains(",<br>"));
}

TEST_F(AboutDialogTest, TheModelGivesTheFullVersionAndOkAccepts)
{
    ClientModel client(nullptr);
    AboutDialog dlg;
    dlg.setModel(&client);
    EXPECT_EQ(QString::fromStdString(FormatFullVersion()), dlg.findChild<QLabel*>("versionLabel")->text());
    QTimer::singleShot(0, &dlg, [&dlg] {
        dlg.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(QDialog::Accepted, dlg.exec());
    EXPECT_FALSE(dlg.isVisible());
}

// The credits name the libraries the program is linked with, and no hash library: its hash
// functions are part of its own code.
TEST_F(AboutDialogTest, CreditsNameWhatTheProgramIsBuiltWith)
{
    AboutDialog dlg;
    const QString text = dlg.findChild<QLabel*>("label_2")->text();
    for (const char* part : {"Qt toolkit", "Boost C++ libraries", "OpenSSL Toolkit", "Berkeley DB", "LevelDB",
                             "libsecp256k1", "miniupnpc", "nlohmann-json", "Its hash functions are its own."})
        EXPECT_TRUE(text.contains(QLatin1String(part))) << part;
    EXPECT_FALSE(text.contains("hash library", Qt::CaseInsensitive)) << text.toStdString();
    // Three paragraphs after a leading line feed: notice, licence, credits.
    EXPECT_TRUE(text.startsWith('\n'));
    EXPECT_EQ(3, text.mid(1).split("\n\n").size());
}

// The credits paragraph wraps: at the usual and at a large font it gets the height its text
// takes at the width it has, so it never ends mid-line, and nothing else of the dialog is cut.
TEST_F(AboutDialogTest, CreditsGetTheHeightTheirWrappedTextTakes)
{
    for (double points : {9.0, 16.0}) {
        SCOPED_TRACE(points);
        ScopedAppFont font(points);
        AboutDialog dlg;
        dlg.resize(620, 319);
        dlg.show();
        QApplication::processEvents();
        QLabel* credits = dlg.findChild<QLabel*>("label_2");
        ASSERT_NE(nullptr, credits);
        EXPECT_GE(credits->height(), credits->heightForWidth(credits->width()));
        for (const CutText& cut : FindCutTexts(&dlg))
            ADD_FAILURE() << DescribeCutText(cut).toStdString();
    }
}
