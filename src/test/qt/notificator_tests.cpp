// Notices: without tray messages only critical notices show, as a modal box.
#include "qt/notificator.h"
#include "test/support/qt/guitest_fixture.h"

#include <gtest/gtest.h>

#include <QSystemTrayIcon>
#include <QTest>

namespace {

// Sends notices to a notificator in mode None, reached once without a tray icon and once with an
// icon but no system tray. The answerer must exist before the first notice: it answers a modal
// box, which would otherwise wait for a user, and records it in shown. One answerer spans each
// test, so a final count of one also covers the earlier, silent notices.
class NotificatorTest : public GuiTest
{
};

TEST_F(NotificatorTest, WithoutTrayIconOnlyCriticalNoticesShowAsABox)
{
    Notificator notificator("Ostrine", nullptr, nullptr);
    EXPECT_EQ(notificator.mode(), Notificator::None);

    ModalBoxAnswerer answerer;
    notificator.notify(Notificator::Information, "Info", "nothing to see");
    notificator.notify(Notificator::Warning, "Warn", "nothing either", QIcon(), 500);
    // Runs the event loop for a while, so a box opened with a delay would be caught too.
    QTest::qWait(50);
    EXPECT_FALSE(answerer.answered());

    notificator.notify(Notificator::Critical, "Failed", "the disk is full");
    // Fatal on failure, because the lines below index shown[0].
    ASSERT_EQ(answerer.shown.size(), 1);
    EXPECT_EQ(answerer.shown[0].title.toStdString(), "Failed");
    EXPECT_EQ(answerer.shown[0].text.toStdString(), "the disk is full");
    EXPECT_EQ(answerer.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST_F(NotificatorTest, ATrayIconWithoutASystemTrayBehavesAsNone)
{
    // The offscreen desktop claims tray messages but has no tray: balloons there would be lost.
    QSystemTrayIcon trayIcon;
    // The case depends on a platform without a tray, so the test stops here if there is one.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    Notificator notificator("Ostrine", &trayIcon, nullptr);
    EXPECT_EQ(notificator.mode(), Notificator::None);

    ModalBoxAnswerer answerer;
    notificator.notify(Notificator::Warning, "Warn", "dropped");
    QTest::qWait(50);
    EXPECT_FALSE(answerer.answered());
    notificator.notify(Notificator::Critical, "Critical", "shown", QIcon(), 10000);
    ASSERT_EQ(answerer.shown.size(), 1);
    EXPECT_EQ(answerer.shown[0].text.toStdString(), "shown");
}

} // namespace
