// The splash picture: name, version and copyright lines painted onto the network's image.
#include "qt/splashscreen.h"

#include "util/util.h"
#include "util/version.h"

#include <QApplication>
#include <QPainter>

SplashScreen::SplashScreen(const QPixmap& pixmap, Qt::WindowFlags f) : QSplashScreen(pixmap, f)
{
    const int paddingRight = 50;
    const int paddingTop = 50;
    const int titleVersionVSpace = 17;
    const int titleCopyrightVSpace = 35;
    const QString font = "Arial";

    // The suffix is cut from the title because the test network gets its own mark in the corner.
    const QString titleText = QString(QApplication::applicationName()).replace(QString("-testnet"), QString(""), Qt::CaseSensitive);
    const QString versionText = QString("Version %1").arg(QString::fromStdString(FormatFullVersion()));
    const QString copyrightText1 = QChar(0xA9) + QString(" 2009-2014 ") + tr("The Ostrine Core developers");
    const QString copyrightText2 = QChar(0xA9) + QString(" 2013-2014 ") + tr("The Talvane developers");
    const QString copyrightText3 = QChar(0xA9) + QString(" 2014 ") + tr("The DazuzedEzuv developers");
    const QString testnetAddText = tr("[testnet]");

    QPixmap newPixmap(GetBoolArg("-testnet", false) ? ":/images/splash_testnet" : ":/images/splash");
    QPainter pixPaint(&newPixmap);
    pixPaint.setPen(QColor(100, 100, 100));

    // A fallback font that renders the title too wide scales every text to three quarters.
    pixPaint.setFont(QFont(font, 33));
    QFontMetrics fm = pixPaint.fontMetrics();
    int titleTextWidth = fm.horizontalAdvance(titleText);
    double fontFactor = 1.0;
    if (titleTextWidth > 160) {
        fontFactor = 0.75;
        pixPaint.setFont(QFont(font, 24));
    }
    // Font metrics are a snapshot of the font they were taken from, so they are fetched again
    // after each font change that is measured.
    fm = pixPaint.fontMetrics();
    titleTextWidth = fm.horizontalAdvance(titleText);
    const int width = newPixmap.width();
    pixPaint.drawText(width - titleTextWidth - paddingRight, paddingTop, titleText);

    pixPaint.setFont(QFont(font, int(15 * fontFactor)));
    fm = pixPaint.fontMetrics();
    int versionBaseline = paddingTop + titleVersionVSpace;
    // The version starts 2 pixels right of the title, so at 41 pixels wider it would end only 7
    // from the picture's edge. It then shrinks and moves up to baseline 62.
    if (fm.horizontalAdvance(versionText) >= titleTextWidth + 41) {
        pixPaint.setFont(QFont(font, int(10 * fontFactor)));
        versionBaseline -= 5;
    }
    pixPaint.drawText(width - titleTextWidth - paddingRight + 2, versionBaseline, versionText);

    pixPaint.setFont(QFont(font, int(10 * fontFactor)));
    const int copyrightX = width - titleTextWidth - paddingRight;
    pixPaint.drawText(copyrightX, paddingTop + titleCopyrightVSpace, copyrightText1);
    pixPaint.drawText(copyrightX, paddingTop + titleCopyrightVSpace + 12, copyrightText2);
    pixPaint.drawText(copyrightX, paddingTop + titleCopyrightVSpace + 24, copyrightText3);

    if (QApplication::applicationName().contains(QString("-testnet"), Qt::CaseSensitive)) {
        QFont boldFont = QFont(font, int(10 * fontFactor));
        boldFont.setWeight(75);
        pixPaint.setFont(boldFont);
        fm = pixPaint.fontMetrics();
        const int testnetAddTextWidth = fm.horizontalAdvance(testnetAddText);
        pixPaint.drawText(width - testnetAddTextWidth - 10, 15, testnetAddText);
    }
    // Ends painting before the base class takes its copy of the pixmap.
    pixPaint.end();

    setPixmap(newPixmap);
}
