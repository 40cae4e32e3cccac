// The main window's status bar (connections, synchronisation, encryption) and its notices:
// message boxes and tray notices by style (in the window when there is no tray), the fee question
// and the new-transaction notice.
#include "qt/talvanegui.h"

#include "qt/clientmodel.h"
#include "qt/notificator.h"
#include "qt/talvaneunits.h"
#include "qt/walletframe.h"
#include "qt/walletmodel.h"
#include "util/time.h"
#include "util/uiinterface.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QProgressBar>
#include <QStatusBar>
#include <QStringList>
#include <QStyle>
#include <QSystemTrayIcon>

namespace {
const int STATUS_ICON_SIZE = 16;
} // namespace

// showNotice asks for the tray through this pointer instead of calling Qt directly, so another
// function can be put in its place where no real tray exists. The call there is not guarded, so
// the pointer must not be null.
bool (*TalvaneGUI::systemTrayAvailable)() = &QSystemTrayIcon::isSystemTrayAvailable;

// Creates the labels, the progress bar and the spinner that setNumConnections, setNumBlocks,
// setEncryptionStatus and eventFilter use without a null check, so it has to run before any of
// them does.
void TalvaneGUI::createStatusBar()
{
    QFrame* frameBlocks = new QFrame();
    frameBlocks->setContentsMargins(0, 0, 0, 0);
    // Equal minimum and maximum fix the width at 56, so the frame keeps its size when
    // setEncryptionStatus hides the lock icon. The stretches then share out the freed space.
    frameBlocks->setMinimumWidth(56);
    frameBlocks->setMaximumWidth(56);
    QHBoxLayout* frameBlocksLayout = new QHBoxLayout(frameBlocks);
    frameBlocksLayout->setContentsMargins(3, 0, 3, 0);
    frameBlocksLayout->setSpacing(3);
    labelEncryptionIcon_ = new QLabel();
    labelConnectionsIcon_ = new QLabel();
    labelBlocksIcon_ = new QLabel();
    frameBlocksLayout->addStretch();
    frameBlocksLayout->addWidget(labelEncryptionIcon_);
    frameBlocksLayout->addStretch();
    frameBlocksLayout->addWidget(labelConnectionsIcon_);
    frameBlocksLayout->addStretch();
    frameBlocksLayout->addWidget(labelBlocksIcon_);
    frameBlocksLayout->addStretch();

    // Label and bar start hidden. Their visibility is also state: setNumBlocks switches it, and
    // eventFilter reads it to decide whether status tips may appear.
    progressBarLabel_ = new QLabel();
    progressBarLabel_->setVisible(false);
    progressBar_ = new QProgressBar();
    progressBar_->setAlignment(Qt::AlignCenter);
    progressBar_->setVisible(false);

    // The running style is known by its Qt class name. With these two styles the bar gets its own
    // look; with others it keeps the style's native drawing.
    const QString curStyle = QApplication::style()->metaObject()->className();
    if (curStyle == "QWindowsStyle" || curStyle == "QWindowsXPStyle") {
        progressBar_->setStyleSheet(
            "QProgressBar { background-color: #e8e8e8; border: 1px solid grey; border-radius: 7px; padding: 1px; "
            "text-align: center; } QProgressBar::chunk { background: QLinearGradient(x1: 0, y1: 0, x2: 1, y2: 0, "
            "stop: 0 #FF8000, stop: 1 orange); border-radius: 7px; margin: 0px; }");
    }

    // Widgets added with addWidget can be covered by a temporary message, while permanent ones
    // stay visible at the right. The icons therefore remain in view while showNotice writes to the
    // status bar.
    statusBar()->addWidget(progressBarLabel_);
    statusBar()->addWidget(progressBar_);
    statusBar()->addPermanentWidget(frameBlocks);

    // The movie is not started here: setNumBlocks moves it on frame by frame. The window is its
    // parent and deletes it.
    syncIconMovie_ = new QMovie(":/movies/update_spinner", "mng", this);
}

// Maps the count to one of five pictures in steps of three: 5 connections give connect_2, and 10
// or more give connect_4. The exact number appears in the tooltip.
void TalvaneGUI::setNumConnections(int count)
{
    QString icon;
    switch (count) {
    case 0: icon = ":/icons/connect_0"; break;
    case 1: case 2: case 3: icon = ":/icons/connect_1"; break;
    case 4: case 5: case 6: icon = ":/icons/connect_2"; break;
    case 7: case 8: case 9: icon = ":/icons/connect_3"; break;
    default: icon = ":/icons/connect_4"; break;
    }
    labelConnectionsIcon_->setPixmap(QIcon(icon).pixmap(STATUS_ICON_SIZE, STATUS_ICON_SIZE));
    labelConnectionsIcon_->setToolTip(tr("%n active connection(s) to Ostrine network", "", count));
}

namespace {
// How far the last block lies behind, in the largest unit that fits (integer divisions).
QString timeBehindText(qint64 secs)
{
    const qint64 HOUR_IN_SECONDS = 60 * 60;
    const qint64 DAY_IN_SECONDS = 24 * HOUR_IN_SECONDS;
    const qint64 WEEK_IN_SECONDS = 7 * DAY_IN_SECONDS;
    // Days and weeks come into use from two of them upwards, so a lag never reads as one day or
    // one week. 47 hours stay "47 hours", 48 hours become 2 days, 13 days stay days, and 14 days
    // become 2 weeks.
    if (secs < 2 * DAY_IN_SECONDS)
        return TalvaneGUI::tr("%n hour(s)", "", int(secs / HOUR_IN_SECONDS));
    if (secs >= 2 * WEEK_IN_SECONDS)
        return TalvaneGUI::tr("%n week(s)", "", int(secs / WEEK_IN_SECONDS));
    return TalvaneGUI::tr("%n day(s)", "", int(secs / DAY_IN_SECONDS));
}
} // namespace

// Redraws the whole synchronisation display on each call, from the two counts and from the block
// source, last block date and progress that the client model gives. Without a model it leaves the
// display as it is.
void TalvaneGUI::setNumBlocks(int count, int nTotalBlocks)
{
    if (!clientModel)
        return;
    // A temporary message would cover the progress label and bar. This also ends a notice that
    // showNotice put in the status bar, even before its timeout.
    statusBar()->clearMessage();

    switch (clientModel->getBlockSource()) {
    case BlockSyncSource::Network: progressBarLabel_->setText(tr("Synchronizing with network...")); break;
    case BlockSyncSource::Disk: progressBarLabel_->setText(tr("Importing blocks from disk...")); break;
    case BlockSyncSource::Reindex: progressBarLabel_->setText(tr("Reindexing blocks on disk...")); break;
    case BlockSyncSource::NoSource: progressBarLabel_->setText(tr("No block source available...")); break;
    }

    // The node's clock, which a mock time sets for tests.
    const qint64 secs = GetTime() - clientModel->getLastBlockDate().toSecsSinceEpoch();
    QString tooltip;
    if (count < nTotalBlocks)
        tooltip = tr("Processed %1 of %2 (estimated) blocks of transaction history.").arg(count).arg(nTotalBlocks);
    else
        tooltip = tr("Processed %1 blocks of transaction history.").arg(count);

    // Both tests must hold. With 1000 of 1000 blocks but a last block two hours old, the display
    // still says it is behind, because the estimated total alone does not show that newer blocks
    // are missing.
    if (secs < 90 * 60 && count >= nTotalBlocks) {
        tooltip = tr("Up to date") + ".<br>" + tooltip;
        labelBlocksIcon_->setPixmap(QIcon(":/icons/synced").pixmap(STATUS_ICON_SIZE, STATUS_ICON_SIZE));
        walletFrame_->showOutOfSyncWarning(false);
        progressBarLabel_->setVisible(false);
        progressBar_->setVisible(false);
    } else {
        const QString timeBehind = timeBehindText(secs);
        progressBarLabel_->setVisible(true);
        progressBar_->setFormat(tr("%1 behind").arg(timeBehind));
        // The maximum has to be set before the value, since QProgressBar ignores a value outside
        // its range. One billion steps match the scale of progressBarValue and fit in an int.
        progressBar_->setMaximum(1000000000);
        progressBar_->setValue(progressBarValue(clientModel->getVerificationProgress()));
        progressBar_->setVisible(true);

        tooltip = tr("Catching up...") + "<br>" + tooltip;
        // A label holds either a pixmap or a movie. Setting the movie drops the synced picture,
        // and setPixmap in the other branch drops the movie again.
        labelBlocksIcon_->setMovie(syncIconMovie_);
        // The spinner turns once per new block, not by time.
        if (count != prevBlocks)
            syncIconMovie_->jumpToNextFrame();
        // Remembered in this branch alone, so a repeated call with an unchanged count leaves the
        // spinner on its frame.
        prevBlocks = count;

        walletFrame_->showOutOfSyncWarning(true);
        tooltip += "<br>" + tr("Last received block was generated %1 ago.").arg(timeBehind) + "<br>" +
                   tr("Transactions after this will not yet be visible.");
    }

    // Qt wraps rich-text tooltips at a width of its own. The nobr tags prevent that, while the
    // explicit br tags still break the lines.
    tooltip = "<nobr>" + tooltip + "</nobr>";
    labelBlocksIcon_->setToolTip(tooltip);
    progressBarLabel_->setToolTip(tooltip);
    progressBar_->setToolTip(tooltip);
}

// Scales a fraction from 0 to 1 to the bar's billion steps. Adding 0.5 before the cast, which
// truncates, rounds to the nearest step: 0.25 gives 250,000,000.
int TalvaneGUI::progressBarValue(double fProgress)
{
    return int(fProgress * 1000000000.0 + 0.5);
}

// Keeps the lock icon and the two wallet actions in step with the wallet. An unencrypted wallet
// offers encryption and no passphrase change; an encrypted one offers the reverse, whether locked
// or not. An unknown status changes nothing.
void TalvaneGUI::setEncryptionStatus(int status)
{
    switch (status) {
    case WalletModel::NotEncrypted:
        labelEncryptionIcon_->hide();
        encryptWalletAction_->setChecked(false);
        changePassphraseAction_->setEnabled(false);
        encryptWalletAction_->setEnabled(true);
        break;
    case WalletModel::EncryptedLocked:
    case WalletModel::EncryptedUnlocked: {
        const bool fLocked = status == WalletModel::EncryptedLocked;
        labelEncryptionIcon_->show();
        labelEncryptionIcon_->setPixmap(
            QIcon(fLocked ? ":/icons/lock_closed" : ":/icons/lock_open").pixmap(STATUS_ICON_SIZE, STATUS_ICON_SIZE));
        labelEncryptionIcon_->setToolTip(fLocked ? tr("Wallet is <b>encrypted</b> and currently <b>locked</b>")
                                                 : tr("Wallet is <b>encrypted</b> and currently <b>unlocked</b>"));
        encryptWalletAction_->setChecked(true);
        changePassphraseAction_->setEnabled(true);
        encryptWalletAction_->setEnabled(false);
        break;
    }
    default:
        break;
    }
}

// Returning true consumes the event, so the tip never reaches the status bar. The filter sees
// events of those objects on which this window was installed as event filter; other events pass on
// to QMainWindow.
bool TalvaneGUI::eventFilter(QObject* object, QEvent* event)
{
    // The synchronisation display must not be overwritten by an action's status tip.
    if (event->type() == QEvent::StatusTip && (progressBarLabel_->isVisible() || progressBar_->isVisible()))
        return true;
    return QMainWindow::eventFilter(object, event);
}

// Compares the whole style, not single bits. The three known styles replace the caller's title
// with their own word, so an error reads "Ostrine - Error" whatever title came in. Any other
// combination shows the caller's title, and an empty one leaves "Ostrine" alone.
QString TalvaneGUI::messageTitle(const QString& title, unsigned int style)
{
    // The secret mark says where a text may go (shown, never logged), not what kind it is.
    const unsigned int nStyle = style & ~(unsigned int)STYLE_SECRET;
    QString strTitle = tr("Ostrine");
    QString msgType;
    switch (nStyle) {
    case STYLE_WARNING: msgType = tr("Warning"); break;
    case STYLE_ERROR: msgType = tr("Error"); break;
    case 0: msgType = tr("Information"); break;
    default: msgType = title; break;
    }
    if (!msgType.isEmpty())
        strTitle += " - " + msgType;
    return strTitle;
}

// A modal style blocks until the user answers and reports through ret. Any other style emits a
// signal and leaves ret untouched, so a caller that reads ret without the modal bit must have set
// it beforehand.
void TalvaneGUI::message(const QString& title, const QString& message, unsigned int style, bool* ret)
{
    const QString strTitle = messageTitle(title, style);
    QMessageBox::Icon nMBoxIcon = QMessageBox::Information;
    Notificator::Class nNotifyIcon = Notificator::Information;
    // Here single bits are tested, and the error bit first, so a style carrying both icons shows
    // as critical.
    if (style & STYLE_ICON_ERROR) {
        nMBoxIcon = QMessageBox::Critical;
        nNotifyIcon = Notificator::Critical;
    } else if (style & STYLE_ICON_WARNING) {
        nMBoxIcon = QMessageBox::Warning;
        nNotifyIcon = Notificator::Warning;
    }

    if (style & STYLE_MODAL) {
        // The button bits are cast straight to Qt's StandardButtons, so the style constants must
        // keep Qt's values. A style that names no button gets OK.
        QMessageBox::StandardButtons buttons = QMessageBox::StandardButtons(int(style & STYLE_BUTTON_MASK));
        if (!buttons)
            buttons = QMessageBox::Ok;
        QMessageBox mBox(nMBoxIcon, strTitle, message, buttons);
        const int r = mBox.exec();
        if (ret)
            *ret = r == QMessageBox::Ok;
    } else {
        // The signal carries the four values that showNotice takes, with a display time of ten
        // seconds.
        emit trayNotice(nNotifyIcon, strTitle, message, 10000);
    }
}

// Picks the channel: the tray if there is one, else the status bar for information, else a message
// box for warnings and errors, which stays until it is closed.
void TalvaneGUI::showNotice(int cls, const QString& title, const QString& text, int millisTimeout)
{
    // Both tests are needed, because an icon object can exist on a desktop without a tray.
    // notificator_ is used unchecked, so it must exist whenever trayIcon_ does.
    if (trayIcon_ && systemTrayAvailable()) {
        notificator_->notify(Notificator::Class(cls), title, text, QIcon(), millisTimeout);
        return;
    }
    if (cls == Notificator::Information) {
        // One line: the notice's own lines joined.
        QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // A text "Date: a\nAmount: b\n" becomes "Date: a, Amount: b". Skipping empty parts avoids
        // a trailing comma after the final line break.
        statusBar()->showMessage(title + ": " + lines.join(QLatin1String(", ")), millisTimeout);
        return;
    }
    // Non-modal: the notice must not stop the caller (often a core event) until it is read.
    QMessageBox* box = new QMessageBox(cls == Notificator::Critical ? QMessageBox::Critical : QMessageBox::Warning,
                                       title, text, QMessageBox::Ok, this);
    // Nothing keeps a pointer to the box, so it deletes itself when closed. If the window goes
    // first, the box goes with it as its child.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

// For callers that need no answer. A modal style still blocks here.
void TalvaneGUI::message(const QString& title, const QString& text, unsigned int style)
{
    message(title, text, style, nullptr);
}

// Blocks until the question is answered and then writes to payFee without a null check. Yes is the
// default button; Cancel or closing the box counts as a refusal.
void TalvaneGUI::askFee(qint64 nFeeRequired, bool* payFee)
{
    const QString strMessage =
        tr("This transaction is over the size limit. You can still send it for a fee of %1, which goes to the nodes "
           "that process your transaction and helps to support the network. Do you want to pay the fee?")
            .arg(TalvaneUnits::formatWithUnit(TalvaneUnits::OSN, nFeeRequired));
    const QMessageBox::StandardButton retval = QMessageBox::question(
        this, tr("Confirm transaction fee"), strMessage, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes);
    *payFee = (retval == QMessageBox::Yes);
}

void TalvaneGUI::incomingTransactionNotice(const QString& date, int unit, qint64 amount, const QString& type,
                                           const QString& address, QString& titleOut, QString& textOut)
{
    // The sign alone decides the title, so an amount of zero is announced as incoming.
    titleOut = amount < 0 ? tr("Sent transaction") : tr("Incoming transaction");
    textOut = tr("Date: %1\nAmount: %2\nType: %3\nAddress: %4\n")
                  .arg(date)
                  .arg(TalvaneUnits::formatWithUnit(unit, amount, true))
                  .arg(type)
                  .arg(address);
}

void TalvaneGUI::incomingTransaction(const QString& date, int unit, qint64 amount, const QString& type,
                                     const QString& address)
{
    QString strTitle, strText;
    incomingTransactionNotice(date, unit, amount, type, address, strTitle, strText);
    // Style 0 has no modal bit, so the notice goes out through trayNotice and does not hold up the
    // caller.
    message(strTitle, strText, 0);
}
