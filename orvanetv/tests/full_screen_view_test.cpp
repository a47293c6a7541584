/*
 * Checks how a FullScreenView turns key presses into Action objects, which keys it also hands to
 * its scene, and what mask it sets on its window. The fixture builds the view in make() and sends
 * it key events directly; signal_keyAction then fills the lists types, data and origins, while
 * KeyScene lists the keys that got as far as the scene. A test that needs theme settings writes
 * them to the scratch folder before it calls make(). The last test swaps in a plain scene with
 * real text fields, because KeyScene passes no key on to its items.
 */
#include "orvanetv/action.h"
#include "orvanetv/base_view.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include "gui_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Records the keys a scene sees.
class KeyScene : public QGraphicsScene
{
public:
    QList<int> keys;

protected:
    // The base handler is not called, so a recorded key goes no further and no focus item can
    // react to it.
    void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
};

class FullScreenViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown() still runs, so it has to cope
        // with a view that was never made.
        ASSERT_TRUE(folder.isValid());
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", folder.path() + "/", true);
    }
    void TearDown() override
    {
        // The view has to go here rather than with the members: types, data and origins are
        // declared after it and so die before it, and the lambda from make() would write to dead
        // lists if the view still sent an action.
        view.reset();
        ThemeHandler::destroyAll();
    }
    // Kept apart from SetUp() so that a test can write its theme files first.
    void make()
    {
        view.reset(new FullScreenView);
        view->setScene(&scene);
        // The receiver owns the action: the fields are copied out and the action is deleted here.
        QObject::connect(view.get(), &FullScreenView::signal_keyAction, [this](Action *a) {
            types << a->type();
            data << a->data();
            origins << a->origin();
            delete a;
        });
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
        // Delivery is synchronous, so the lists are filled when press() returns, and the view
        // needs neither focus nor to be shown.
        QCoreApplication::sendEvent(view.get(), &event);
    }

    orvane_test::ScratchFolder folder;
    KeyScene scene;
    std::unique_ptr<FullScreenView> view;
    QList<int> types;
    QVariantList data;
    QList<QObject *> origins;
};

} // namespace

// Covers three routes: Page Up gives an action and reaches the scene, Tab and Up give actions but
// are kept from the scene, and F9 gives no action yet still reaches the scene.
TEST_F(FullScreenViewTest, KeysBecomeActionsAndReachTheSceneUnlessNavigation)
{
    make();
    press(Qt::Key_PageUp);
    EXPECT_EQ(types, QList<int>{15});
    EXPECT_EQ(origins, QList<QObject *>{view.get()});
    EXPECT_EQ(scene.keys, QList<int>{Qt::Key_PageUp});

    types.clear();
    scene.keys.clear();
    press(Qt::Key_Tab);
    press(Qt::Key_Up);
    EXPECT_EQ(types, (QList<int>{49, 6}));
    EXPECT_TRUE(scene.keys.isEmpty());

    types.clear();
    press(Qt::Key_F9);
    EXPECT_TRUE(types.isEmpty());
    EXPECT_EQ(scene.keys, QList<int>{Qt::Key_F9});

    types.clear();
    // Shift makes no difference: both presses give type 53.
    press(Qt::Key_P, Qt::ShiftModifier);
    press(Qt::Key_P);
    EXPECT_EQ(types, (QList<int>{53, 53}));
}

TEST_F(FullScreenViewTest, BackspaceCarriesItsAutoRepeat)
{
    make();
    press(Qt::Key_Backspace, Qt::NoModifier, false);
    press(Qt::Key_Backspace, Qt::NoModifier, true);
    EXPECT_EQ(types, (QList<int>{5, 5}));
    // The action's data is the event's auto-repeat flag, so a held key can be told from a first
    // press although the type is 5 both times.
    EXPECT_EQ(data, (QVariantList{false, true}));
}

// With a key map that binds only mute, the arrows give no action. They are still kept from the
// scene, unlike the unbound F9 above.
TEST_F(FullScreenViewTest, UnboundArrowsReachNothing)
{
    folder.write("keymapper.properties", "string:mute:q\n");
    make();
    press(Qt::Key_Left);
    press(Qt::Key_Down);
    EXPECT_TRUE(types.isEmpty());
    EXPECT_TRUE(scene.keys.isEmpty());
}

TEST_F(FullScreenViewTest, CloseSendsTheCloseAction)
{
    make();
    view->show();
    view->close();
    // Comparing the whole list also proves that closing reports only once.
    EXPECT_EQ(types, QList<int>{29});
}

TEST_F(FullScreenViewTest, Masks)
{
    make();
    view->resize(800, 600);
    // Nothing visible: one pixel stays.
    view->slot_handleMask(true);
    // An empty region would remove the mask and leave the whole 800 by 600 window uncut, so having
    // nothing to show needs a region that is not empty.
    EXPECT_EQ(view->mask(), QRegion(0, 0, 1, 1));

    // A visible non-view item: empty region, so no mask at all.
    auto *plain = scene.addRect(0, 0, 50, 50);
    view->slot_handleMask(true);
    EXPECT_TRUE(view->mask().isEmpty());

    // A visible screen view: the mask is its rectangle.
    auto *screen = new BaseView;
    // The fractions show that the mask truncates: 10.7 gives 10 and 300.9 gives 300, where
    // rounding would give 11 and 301. The plain rectangle is still visible here and no longer
    // counts.
    screen->setGeometry(QRectF(10.7, 20.2, 300.9, 100.5));
    scene.addItem(screen);
    view->slot_handleMask(true);
    EXPECT_EQ(view->mask(), QRegion(10, 20, 300, 100));

    // Not applied: the mask stays.
    screen->hide();
    // With both items hidden, a call with true would shrink the mask to one pixel, so an unchanged
    // mask proves that false applies nothing.
    plain->hide();
    view->slot_handleMask(false);
    EXPECT_EQ(view->mask(), QRegion(10, 20, 300, 100));
}

// A view drawn scaled (a card after a change of display mode) keeps its
// whole shown rectangle out of the video's way, not its unscaled one.
TEST_F(FullScreenViewTest, ScaledViewIsMaskedAsShown)
{
    make();
    view->resize(1920, 1080);
    auto *card = new BaseView;
    card->setGeometry(QRectF(1000, 400, 480, 380));
    scene.addItem(card);
    const struct {
        qreal scale;
        // Scaling works from the item's own top left corner, so 1000, 400 stays put and only the
        // size changes: 480 x 1.5 = 720 and 380 x 1.5 = 570.
        QRegion mask;
    } cases[] = {{1.0, QRegion(1000, 400, 480, 380)}, {1.5, QRegion(1000, 400, 720, 570)},
                 {0.5, QRegion(1000, 400, 240, 190)}};
    for (const auto &c : cases) {
        card->setScale(c.scale);
        view->slot_handleMask(true);
        EXPECT_EQ(view->mask(), c.mask) << "scale " << c.scale;
    }
}

TEST_F(FullScreenViewTest, TranslucentViewNeverMasks)
{
    folder.write("general.properties", "int:composite_rendering:1\n");
    make();
    EXPECT_TRUE(view->isTranslucent());
    // Nothing is visible, which gives an opaque view the one-pixel mask; a translucent one stays
    // unmasked.
    view->slot_handleMask(true);
    EXPECT_TRUE(view->mask().isEmpty());
    EXPECT_EQ(view->windowFlags() & (Qt::Tool | Qt::FramelessWindowHint), Qt::Tool | Qt::FramelessWindowHint);
}

// A text field in a page embedded in the scene, as the parental PIN and the
// Wi-Fi password are: typing reaches the field, never the key bindings.
TEST_F(FullScreenViewTest, TypingInATextFieldIsNotACommand)
{
    make();
    // A scene that passes keys on to its focus item, as screens do.
    QGraphicsScene screen;
    view->setScene(&screen);
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *field = new QLineEdit;
    auto *readOnly = new QLineEdit;
    readOnly->setReadOnly(true);
    layout->addWidget(field);
    layout->addWidget(readOnly);
    // The page has no parent; the proxy takes it over and the scene owns the proxy.
    QGraphicsProxyWidget *proxy = screen.addWidget(page);
    view->resize(320, 240);
    view->show();
    QApplication::setActiveWindow(view.get());
    // Focus inside a scene only counts while its window is active, so the test stops here if
    // activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ASSERT_TRUE(screen.isActive());
    // The proxy needs the scene's focus before the field inside its page can receive keys.
    proxy->setFocus();
    field->setFocus();
    ASSERT_EQ(view->focusedTextField(), field);

    const struct { int key; const char *text; } typed[] = {
        {Qt::Key_1, "1"}, {Qt::Key_E, "e"}, {Qt::Key_S, "s"}, {Qt::Key_Space, " "}, {Qt::Key_9, "9"},
    };
    for (const auto &k : typed) {
        // Unlike press(), this event carries text, which is what a QLineEdit inserts.
        QKeyEvent event(QEvent::KeyPress, k.key, Qt::NoModifier, QString::fromLatin1(k.text));
        QCoreApplication::sendEvent(view.get(), &event);
    }
    EXPECT_TRUE(types.isEmpty()) << "typed characters became actions";
    EXPECT_EQ(field->text(), QStringLiteral("1es 9"));

    // Escape leaves the field and closes nothing; the next one closes.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QCoreApplication::sendEvent(view.get(), &escape);
    EXPECT_TRUE(types.isEmpty());
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(view->focusedTextField(), nullptr);
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QCoreApplication::sendEvent(view.get(), &again);
    EXPECT_EQ(types, QList<int>{Action::CLOSE_ORVANE});

    // A field that takes no text leaves the keys their bindings.
    types.clear();
    readOnly->setFocus();
    // Makes sure that the binding works despite a focused field, not because nothing has the
    // focus.
    ASSERT_TRUE(readOnly->hasFocus());
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
    QCoreApplication::sendEvent(view.get(), &digit);
    EXPECT_EQ(types, QList<int>{Action::NUMERIC_INPUT});
}
