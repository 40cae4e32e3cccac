// The window shown while the node starts: the program's name, version and copyright lines (and
// on the test network a "[testnet]" mark) painted onto a compiled-in picture. The entry point
// paints the start-up messages on it and lets it close itself once the main window is shown.
//
// GUI thread only; no state of its own beyond the base class's pixmap.
#ifndef OSTRINE_QT_SPLASHSCREEN_H
#define OSTRINE_QT_SPLASHSCREEN_H

#include <QSplashScreen>

class SplashScreen : public QSplashScreen
{
    Q_OBJECT

public:
    // The given pixmap is replaced by the painted picture; the entry point passes an empty one.
    explicit SplashScreen(const QPixmap& pixmap = QPixmap(), Qt::WindowFlags f = Qt::WindowFlags());
};

#endif // OSTRINE_QT_SPLASHSCREEN_H
