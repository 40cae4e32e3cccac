// Short desktop notices as balloon messages of the system tray icon; where the desktop shows no
// tray messages, critical notices fall back to a modal error box and the others are dropped. The
// mode is decided once, at construction. GUI thread only; the tray icon is not owned.
#ifndef OSTRINE_QT_NOTIFICATOR_H
#define OSTRINE_QT_NOTIFICATOR_H

#include <QIcon>
#include <QObject>
#include <QString>

class QSystemTrayIcon;
class QWidget;

class Notificator : public QObject
{
    Q_OBJECT

public:
    // Tray mode needs a tray icon, a system tray on the desktop and tray messages.
    Notificator(const QString& programName, QSystemTrayIcon* trayIcon, QWidget* parent);

    enum Class {
        Information = 0,
        Warning = 1,
        Critical = 2,
    };

    enum Mode {
        None,                   // no tray messages: only critical notices, as a modal box
        QSystemTray,            // balloon messages of the tray icon
    };

    Mode mode() const { return nMode; }

public slots:
    // Shows one notice; the icon is not shown in tray mode.
    void notify(Class cls, const QString& title, const QString& text, const QIcon& icon = QIcon(),
                int millisTimeout = 10000);

private:
    QWidget* parentWidget;
    QString programName;
    Mode nMode;
    QSystemTrayIcon* trayIcon;
};

#endif // OSTRINE_QT_NOTIFICATOR_H
