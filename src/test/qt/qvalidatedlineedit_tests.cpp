// The validated line edit: marked invalid by its owner, valid again on a keystroke, on focus and
// on clear(), and its style sheet set once per change of state.
#include "qt/qvalidatedlineedit.h"

#include "test/support/qt/guitest_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QTest>

#include <functional>

namespace {

const char* const RED = "background:#FF8080";

// Counts the style changes a widget receives.
class StyleChangeCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count;
        return false;
    }
};

class ValidatedLineEditTest : public GuiTest
{
protected:
    QValidatedLineEdit edit;
    std::string style() { return edit.styleSheet().toStdString(); }
};

} // namespace

TEST_F(ValidatedLineEditTest, EachWayBackToValid)
{
    const struct {
        const char* what;
        std::function<void(QValidatedLineEdit&)> action;
    } cases[] = {
        {"a keystroke", [](QValidatedLineEdit& e) { QTest::keyClick(&e, Qt::Key_A); }},
        {"focus", [](QValidatedLineEdit& e) {
             QFocusEvent focusIn(QEvent::FocusIn);
             QApplication::sendEvent(&e, &focusIn);
         }},
        {"clear()", [](QValidatedLineEdit& e) { e.clear(); }},
        {"a new text", [](QValidatedLineEdit& e) { e.setText("other"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        edit.setText("1abc");
        edit.setValid(false);
        ASSERT_EQ(RED, style());
        c.action(edit);
        EXPECT_EQ("", style());
    }
    edit.setText("kept");
    edit.setValid(false);
    edit.clear();
    EXPECT_TRUE(edit.text().isEmpty());
}

TEST_F(ValidatedLineEditTest, StyleIsSetOncePerChange)
{
    StyleChangeCounter counter;
    edit.installEventFilter(&counter);
    edit.setValid(true); // already valid: nothing to do
    EXPECT_EQ(0, counter.count);
    edit.setValid(false);
    const int nAfterFirst = counter.count;
    EXPECT_GE(nAfterFirst, 1);
    edit.setValid(false);
    EXPECT_EQ(nAfterFirst, counter.count);
    EXPECT_EQ(RED, style());
    edit.setValid(true);
    EXPECT_GT(counter.count, nAfterFirst);
    EXPECT_EQ("", style());
}
