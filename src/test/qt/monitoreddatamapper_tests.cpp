// The monitored mapper: mapped like the toolkit's mapper, and a change signal per user edit of a
// watched widget.
#include "qt/monitoreddatamapper.h"
#include "test/support/qt/guitest_fixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>

namespace {

// Fills widgets from a three-row model through the mapper, counts viewModified as watched values
// change, and reads the model after a submit. SetUp builds a fresh one-column model for each test:
// a text, a number and a label. Both tests attach their spy after toFirst(), so filling the
// widgets is not counted.
class MonitoredDataMapperTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        model.reset(new QStandardItemModel(3, 1));
        model->setData(model->index(0, 0), QStringLiteral("text"));
        model->setData(model->index(1, 0), 5);
        model->setData(model->index(2, 0), QStringLiteral("label"));
    }
    std::unique_ptr<QStandardItemModel> model;
};

TEST_F(MonitoredDataMapperTest, UserPropertyChangesRaiseViewModified)
{
    QLineEdit edit;
    QSpinBox spin;
    QCheckBox check;
    MonitoredDataMapper mapper(nullptr);
    mapper.setModel(model.get());
    // Vertical makes a section number a row of the single column. It comes before the mappings
    // because changing the orientation clears them.
    mapper.setOrientation(Qt::Vertical);
    mapper.addMapping(&edit, 0);
    mapper.addMapping(&spin, 1);
    mapper.addMapping(&check, 2, "checked");
    mapper.toFirst();
    EXPECT_EQ(edit.text().toStdString(), "text");
    EXPECT_EQ(spin.value(), 5);

    QSignalSpy spy(&mapper, &MonitoredDataMapper::viewModified);
    edit.setText("other");
    EXPECT_EQ(spy.count(), 1);
    spin.setValue(6);
    spin.setValue(7);
    // Each new value counts by itself: one from the text, then one each for 6 and 7, makes 3.
    EXPECT_EQ(spy.count(), 3);
    check.setChecked(!check.isChecked());
    EXPECT_EQ(spy.count(), 4);

    mapper.submit();
    EXPECT_EQ(model->data(model->index(0, 0)).toString().toStdString(), "other");
    EXPECT_EQ(model->data(model->index(1, 0)).toInt(), 7);
}

TEST_F(MonitoredDataMapperTest, AWidgetWithoutUserPropertyIsMappedButNotWatched)
{
    QLabel label; // its user property is none
    MonitoredDataMapper mapper(nullptr);
    mapper.setModel(model.get());
    mapper.setOrientation(Qt::Vertical);
    // The property has to be named, as QLabel offers no user property to fall back on.
    mapper.addMapping(&label, 2, "text");
    mapper.toFirst();
    EXPECT_EQ(label.text().toStdString(), "label");
    QSignalSpy spy(&mapper, &MonitoredDataMapper::viewModified);
    label.setText("changed");
    EXPECT_EQ(spy.count(), 0);
}

} // namespace
