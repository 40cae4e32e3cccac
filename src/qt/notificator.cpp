#include "qt/notificator.h"

#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QWidget>

Notificator::Notificator(const QString& programNameIn, QSystemTrayIcon* trayIconIn, QWidget* parent)
    : QObject(parent), parentWidget(parent), programName(programNameIn), nMode(None), trayIcon(trayIconIn)
{
    // A desktop may offer tray messages without having a tray to show them in (the offscreen
    // platform does), and the notice would then be lost instead of shown in a box.
    if (trayIcon && QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
        nMode = QSystemTray;
}

void Notificator::notify(Class cls, const QString& title, const QString& text, const QIcon& icon, int millisTimeout)
{
    Q_UNUSED(icon);
    if (nMode == QSystemTray) {
        QSystemTrayIcon::MessageIcon sicon = QSystemTrayIcon::NoIcon;
        switch (cls) {
        case Information: sicon = QSystemTrayIcon::Information; break;
        case Warning: sicon = QSystemTrayIcon::Warning; break;
        case Critical: sicon = QSystemTrayIcon::Critical; break;
        }
        trayIcon->showMessage(title, text, sicon, millisTimeout);
    } else if (cls == Critical) {
        QMessageBox::critical(parentWidget, title, text, QMessageBox::Ok, QMessageBox::Ok);
    }
}
