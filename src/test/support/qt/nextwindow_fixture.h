// Runs a check on the next modal dialog or pop-up menu that a call opens, from inside the call's
// own event loop, then closes that window unless the check already did (a dialog is rejected).
// Test thread (the GUI thread) only; polls every 10 ms for as long as the object lives.
#ifndef OSTRINE_TEST_SUPPORT_QT_NEXTWINDOW_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_QT_NEXTWINDOW_FIXTURE_H

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

class NextWindow : public QObject
{
public:
    explicit NextWindow(std::function<void(QWidget*)> checkIn) : check(std::move(checkIn))
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            QWidget* w = QApplication::activePopupWidget();
            if (!w)
                w = QApplication::activeModalWidget();
            if (!w)
                return;
            nSeen++;
            check(w);
            // A check that accepted a dialog has ended its run; closing again would override
            // the result it gave.
            if (!w->isVisible())
                return;
            w->close();
            if (QDialog* dlg = qobject_cast<QDialog*>(w))
                dlg->reject();
        });
        timer.start(10);
    }
    // The windows seen so far.
    int nSeen = 0;

private:
    std::function<void(QWidget*)> check;
    QTimer timer;
};

#endif // OSTRINE_TEST_SUPPORT_QT_NEXTWINDOW_FIXTURE_H
