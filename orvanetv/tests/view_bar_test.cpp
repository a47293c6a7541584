// The view bar across the top of the full-screen views.
#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/separator.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/view_bar_button_factory.h"
#include "orvanetv/view_bar_view.h"

#include "toolkit_fixture.h"

#include <QFile>
#include <QGraphicsLinearLayout>
#include <QGraphicsScene>
#include <QGraphicsSceneWheelEvent>
#include <QLocale>
#include <QParallelAnimationGroup>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using orvane_test::ToolkitTest;

namespace {

// Gives each test a new bar in a 1920x1080 scene with no view, and helpers that reduce the bar's
// layout, focus and answers to plain values. A test may delete the bar and build another, as long
// as bar points to a living item or null at the end.
class ViewBarTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // No view activates this scene, so the activation is sent by hand for the focus to work as
        // it does in a shown window.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&scene, &activate);
        scene.setSceneRect(0, 0, 1920, 1080);
        bar = new ViewBarView;
        scene.addItem(bar);
    }
    void TearDown() override
    {
        // Deleting an item also takes it out of its scene. Left in place, the bar would go with
        // the scene member, after the toolkit's own tear-down.
        delete bar;
        // Gives the real time back, so a fixed time does not reach later tests.
        ModelClock::setNowFunction(nullptr);
        ToolkitTest::TearDown();
    }
    QList<TextIconButton *> makeButtons(const QList<int> &ids)
    {
        QList<TextIconButton *> buttons;
        for (int id : ids)
            buttons << ViewBarButtonFactory::createButton(id, bar);
        return buttons;
    }
    // What each layout slot holds: "b<id>", "sep", "spacer" or "clock".
    QStringList layoutOrder() const
    {
        // Spacer and clock are told by their address, the others by their type. Anything else
        // becomes "?", which makes a comparison fail instead of passing over the slot.
        QStringList order;
        QGraphicsLinearLayout *layout = bar->mainLayout();
        for (int i = 0; i < layout->count(); ++i) {
            QGraphicsLayoutItem *item = layout->itemAt(i);
            if (auto *button = dynamic_cast<TextIconButton *>(item))
                order << QStringLiteral("b%1").arg(button->buttonId);
            else if (dynamic_cast<Separator *>(item))
                order << "sep";
            else if (item == bar->spacer())
                order << "spacer";
            else if (item == bar->clockContainer())
                order << "clock";
            else
                order << "?";
        }
        return order;
    }
    int focusedId() const
    {
        // The answer 0 stands for no focus, so the button ids in these tests are not 0.
        TextIconButton *button = bar->focusedButton();
        return button ? button->buttonId : 0;
    }
    // Handles one action; answers whether the bar consumed it.
    bool consumed(int type, QObject *origin = nullptr)
    {
        // A throwaway origin keeps the action from counting as the bar's own, which it would
        // consume without acting on it.
        QObject source;
        Action action(origin ? origin : &source, type);
        bar->handleAction(&action);
        // The bar marks an action as consumed by changing its type to NO_ACTION.
        return action.type() == Action::NO_ACTION;
    }

    QGraphicsScene scene;
    ViewBarView *bar = nullptr;
};

} // namespace

TEST_F(ViewBarTest, ButtonsLieBetweenSpacerAndClockWithASeparatorEach)
{
    EXPECT_EQ(bar->objectName(), "viewbarview");
    EXPECT_EQ(layoutOrder(), (QStringList{"spacer", "clock"}));

    const QList<int> ten{2, 3, 4, 5, 6, 7, 10, 11, 12, 13};
    bar->setButtons(makeButtons(ten));
    // A separator follows each button, the last one included, so ten buttons give ten separators
    // before the clock.
    QStringList expected{"spacer"};
    for (int id : ten)
        expected << QStringLiteral("b%1").arg(id) << "sep";
    expected << "clock";
    EXPECT_EQ(layoutOrder(), expected);

    // A rebuild leaves no separator of the previous layout behind.
    bar->clearButtons();
    bar->setButtons(makeButtons({8, 2, 6}));
    // Button 8 goes in front of the spacer and has no separator, so three buttons make two.
    EXPECT_EQ(layoutOrder(), (QStringList{"b8", "spacer", "b2", "sep", "b6", "sep", "clock"}));
    // Counted among the child items and not in the layout: a separator taken out of the layout but
    // not deleted would still be a child and be painted.
    int separators = 0;
    for (QGraphicsItem *child : bar->childItems())
        separators += dynamic_cast<Separator *>(child) != nullptr;
    EXPECT_EQ(separators, 2);
    EXPECT_EQ(bar->size(), QSizeF(1920, 80));
}

TEST_F(ViewBarTest, FocusWrapsAndActionsAreConsumedByTheTable)
{
    bar->setButtons(makeButtons({2, 22, 6, 7}));
    bar->show();
    ASSERT_TRUE(bar->isVisible());

    // Watches the button with id 22, the second in the list.
    QSignalSpy clicked(bar->buttons().at(1), &ButtonBase::clicked);
    // ENTER without a focused button is still consumed, yet it clicks nothing.
    EXPECT_TRUE(consumed(Action::ENTER));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(focusedId(), 0);

    EXPECT_TRUE(consumed(Action::RIGHT));
    EXPECT_EQ(focusedId(), 2) << "no focus starts at the first";
    // Button 7 is the last, so RIGHT wraps to 2, LEFT wraps back to 7, and FOCUS_PREVIOUS then
    // steps to 6.
    bar->setInitialFocusedButton(7);
    EXPECT_TRUE(consumed(Action::RIGHT));
    EXPECT_EQ(focusedId(), 2);
    EXPECT_TRUE(consumed(Action::LEFT));
    EXPECT_EQ(focusedId(), 7);
    EXPECT_TRUE(consumed(Action::FOCUS_PREVIOUS));
    EXPECT_EQ(focusedId(), 6);

    bar->setInitialFocusedButton(22);
    EXPECT_TRUE(consumed(Action::ENTER));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(focusedId(), 22);

    // The bar's own actions are consumed without being handled.
    EXPECT_TRUE(consumed(Action::RIGHT, bar));
    EXPECT_EQ(focusedId(), 22);
    // The bar does not take UP, so the action stays available to others.
    EXPECT_FALSE(consumed(Action::UP));

    bar->setInitialFocusedButton(99);
    EXPECT_EQ(focusedId(), 0) << "an unknown id clears the focus";

    // A hidden bar leaves the two focus actions to others but still consumes RIGHT.
    bar->hide();
    EXPECT_FALSE(consumed(Action::FOCUS_NEXT));
    EXPECT_FALSE(consumed(Action::FOCUS_PREVIOUS));
    EXPECT_TRUE(consumed(Action::RIGHT));
}

TEST_F(ViewBarTest, WheelAwayFromTheUserFocusesTheNextButton)
{
    bar->setButtons(makeButtons({2, 22, 6}));
    bar->show();
    bar->setInitialFocusedButton(2);
    QGraphicsSceneWheelEvent forward(QEvent::GraphicsSceneWheel);
    // Qt reports one notch of a common wheel as 120, positive when it turns away from the user.
    forward.setDelta(120);
    // The point lies over the spacer and not over a button. The event goes straight to the bar, so
    // the second one works without a position.
    forward.setScenePos(bar->mapToScene(bar->spacer()->geometry().center()));
    scene.sendEvent(bar, &forward);
    EXPECT_EQ(focusedId(), 22);
    QGraphicsSceneWheelEvent back(QEvent::GraphicsSceneWheel);
    back.setDelta(-120);
    scene.sendEvent(bar, &back);
    EXPECT_EQ(focusedId(), 2);
}

TEST_F(ViewBarTest, InitialFocusWaitsForTheShowAnimation)
{
    bar->setButtons(makeButtons({13, 2, 6}));
    bar->setAnimated(true);
    bar->show();
    // The test needs a running animation, since without one the focus would not have to wait.
    ASSERT_TRUE(bar->isShowAnimationRunning());
    bar->setInitialFocusedButton(2);
    EXPECT_EQ(focusedId(), 0);
    QSignalSpy finished(bar->animationGroup(), &QAbstractAnimation::finished);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(focusedId(), 2);
    // Once done, the slot no longer listens.
    bar->clearButtonFocus();
    // The signal is raised by hand. A slot still connected would focus button 2 again.
    emit bar->animationGroup()->finished();
    EXPECT_EQ(focusedId(), 0);
}

TEST_F(ViewBarTest, ClockFollowsTheConfiguredFormat)
{
    ModelClock::setNowFunction([] { return QDateTime(QDate(2026, 3, 10), QTime(7, 5)); });
    writeTheme("view_bar.properties", "string:title-time-text-format:hh:mm\n");
    // The bar from SetUp was built before this theme was written, so a new one is needed to take
    // up the format. The same goes for each later change of format.
    delete bar;
    bar = new ViewBarView;
    scene.addItem(bar);
    EXPECT_EQ(bar->clockText()->text(), "07:05");

    writeTheme("view_bar.properties", "string:title-time-text-format:SYSTEM\n");
    delete bar;
    bar = new ViewBarView;
    scene.addItem(bar);
    // SYSTEM stands for the short time format of the system's locale, computed here so that the
    // test holds in any locale.
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    EXPECT_EQ(bar->timeFormat(), format);
    EXPECT_EQ(bar->clockText()->text(), QTime(7, 5).toString(format));
}

// The clock of a shown bar follows the time at each new minute; a hidden
// bar's clock does not wake, and tells the time at once when shown again.
TEST_F(ViewBarTest, ClockTicksWhileTheBarShows)
{
    QDateTime time(QDate(2026, 3, 10), QTime(7, 5));
    // Captured by reference, so moving the local time on moves the clock the bar reads.
    ModelClock::setNowFunction([&time] { return time; });
    // The timer's timeout signal is private to Qt and cannot be emitted here, but it can be
    // invoked by name. This spares the test a real minute of waiting.
    const auto tick = [this] { QMetaObject::invokeMethod(bar->clockTimer(), "timeout"); };
    writeTheme("view_bar.properties", "string:title-time-text-format:hh:mm\n");
    delete bar;
    bar = new ViewBarView;
    scene.addItem(bar);
    bar->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 10000));
    ASSERT_TRUE(bar->clockTimer()->isActive());
    // From 07:05:00 the next minute is 60000 ms away; the extra 20 ms put the wake just after the
    // turn.
    EXPECT_EQ(bar->clockTimer()->interval(), 60020);
    time = time.addSecs(60);
    tick();
    EXPECT_EQ(bar->clockText()->text(), "07:06");
    ASSERT_TRUE(bar->clockTimer()->isActive());

    bar->setVisible(false);
    EXPECT_FALSE(bar->clockTimer()->isActive());
    // 07:06:00 plus 3630 seconds is 08:06:30, which leaves 30 seconds to the next minute, hence
    // 30020 ms below.
    time = time.addSecs(3600 + 30);
    bar->setVisible(true);
    EXPECT_EQ(bar->clockText()->text(), "08:06");
    ASSERT_TRUE(bar->clockTimer()->isActive());
    EXPECT_EQ(bar->clockTimer()->interval(), 30020);

    // A format with seconds ticks each second.
    writeTheme("view_bar.properties", "string:title-time-text-format:hh:mm:ss\n");
    delete bar;
    bar = new ViewBarView;
    scene.addItem(bar);
    bar->setVisible(true);
    EXPECT_EQ(bar->clockText()->text(), "08:06:30");
    ASSERT_TRUE(bar->clockTimer()->isActive());
    EXPECT_EQ(bar->clockTimer()->interval(), 1020);
    time = time.addSecs(1);
    tick();
    EXPECT_EQ(bar->clockText()->text(), "08:06:31");
    // The function refers to the local time, which is gone before TearDown runs, so it has to be
    // taken back here.
    ModelClock::setNowFunction(nullptr);
}

// From a 640x480 window to 4K, with the theme's style sheet at the screen's
// scale, every view-bar button is tall enough for its icon and its whole
// label: the theme's height shrinks with the scale, the text does not.
TEST_F(ViewBarTest, ButtonLabelsShowWholeOnEveryScreen)
{
    QFile sheet(QStringLiteral(ORVANE_TEST_SOURCE_DIR "/themes/default/style.qss"));
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    writeTheme("style.qss", sheet.readAll());
    for (const QSize size : {QSize(640, 480), QSize(1024, 600), QSize(1920, 1080), QSize(3840, 2160)}) {
        // Size and scale come before the style sheet, which is applied at the current scale, and
        // the buttons are made last so that they take up both.
        ScreenGeometryUtils::setScreenSize(size);
        ScreenGeometryUtils::setScaleFromTheme(QString(), QStringLiteral("1.5"));
        ASSERT_TRUE(ThemeHandler::instance()->applyStyleSheet());
        const std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
        for (int id : {1, 7, 11, 20, 24, 43}) {
            // Made without a parent, so the pointer alone owns the button and deletes it before
            // the next id.
            std::unique_ptr<TextIconButton> button(ViewBarButtonFactory::createButton(id, nullptr));
            QToolButton *tool = button->toolButton();
            // With an empty text the heights below would say nothing about the label.
            ASSERT_FALSE(tool->text().isEmpty()) << id;
            // The size hint is the height the tool button wants for its icon and text. It has to
            // fit the tool button and also the item around it.
            EXPECT_LE(tool->sizeHint().height(), tool->height()) << name << " " << qPrintable(tool->text());
            EXPECT_LE(tool->sizeHint().height(), int(button->size().height())) << name << " " << id;
        }
    }
    // The style sheet belongs to the whole application and would otherwise change the measures in
    // later tests.
    qApp->setStyleSheet(QString());
}
