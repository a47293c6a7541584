// The settings screen: its tabs, the bar and page navigation, OK, cancel
// and BACK, and what the control lets through to the application
// controller. Offscreen, with fake notifiers and options.

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/page_area_fit.h"
#include "orvanetv/receiver_setup_view.h"
#include "orvanetv/receiver_widget.h"
#include "orvanetv/update_page_widget.h"
#include "orvanetv/settings_about_page.h"
#include "orvanetv/settings_option_widgets.h"
#include "orvanetv/settings_page.h"
#include "orvanetv/settings_scan_configuration_widget.h"
#include "orvanetv/settings_view.h"
#include "orvanetv/settings_view_control.h"
#include "orvanetv/tab_graphics_widget.h"
#include "orvanetv/ui_option.h"
#include "orvanetv/update_notifier.h"

#include <vimbal/option.h>

#include "maintenance_fakes.h"

#include <QApplication>
#include <QCheckBox>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>

#include <memory>

using orvane_test::FakeReceiver;
using orvane_test::FakeScan;

namespace {

// Keeps the option groups it is given and counts the requests to save instead of writing anything,
// so a test can tell that OK saved once and Cancel not at all. Q_OBJECT in a .cpp file is why the
// moc output is included at the end.
class CountingSettings : public NtfSettings
{
    Q_OBJECT

public:
    // Only the pointer is kept; the options belong to the fixture.
    void setOptionGroupHandler(UIOptionGroupHandler *holder) override { groups = holder; }
    UIOptionGroupHandler *optionGroupHandler() override { return groups; }
    void requestSaveSettings() override { ++saves; }
    UIOptionGroupHandler *groups = nullptr;
    int saves = 0;
};

// Stays in state 0 and ignores all requests. The tests here need it only to be there, since an
// update notifier is what brings up the update tab.
class FakeUpdate : public NtfUpdate
{
    Q_OBJECT

public:
    void checkUpdateIfDue() override {}
    void checkUpdate() override {}
    void downloadUpdate() override {}
    void cancelDownload() override {}
    void installUpdate() override {}
    int state() override { return 0; }
    void setState(int) override {}
    void loadSettings(QSettings *) override {}
};

// Options in the general, language and television categories and one
// without a category; the language category holds only a string option,
// which has no row.
struct OptionSet {
    // Four of the six options get a row: two under general and two under television. The tests
    // count on these numbers and on the order in which the options are added.
    OptionSet()
    {
        group.reset(UIOptionGroup::createOptionGroup(QStringLiteral("test_options"), QString()));
        subtitles = add(BOOLEAN, OPTION_CATEGORY_GENERAL, "settings.option.id.enable.subtitles");
        // True here and 90 minutes below are the stored values that the tests on Cancel, BACK and
        // leaving expect to see again.
        subtitles->setBoolValue(true);
        timeshift = add(INTEGER, OPTION_CATEGORY_GENERAL, "settings.option.id.timeshift.length");
        timeshift->setIntValue(90);
        add(STRING, OPTION_CATEGORY_LANGUAGE, "settings.option.id.string");
        add(BOOLEAN, OPTION_CATEGORY_NOCATEGORY, "settings.option.id.hidden");
        location = add(SCAN_CONFIGURATION, OPTION_CATEGORY_TELEVISION, "settings.option.id.location");
        // The choices are set before the value, so that Finland is already one of them when it is
        // chosen.
        location->setPossibleStringValues({"Finland", "Sweden"});
        location->setStringValue(QStringLiteral("Finland"));
        hideRadio = add(BOOLEAN, OPTION_CATEGORY_TELEVISION, "settings.option.id.hide.radio");
        holder.addGroup(group.get());
    }
    // Puts the new option into the group and returns it, so that a test can read what the screen
    // has stored.
    UIOption *add(int type, int category, const char *id)
    {
        UIOption *option = UIOption::createOption(type, category, QLatin1String(id), QString(), false);
        group->addOption(option);
        return option;
    }
    // Declared before the holder, which gets a plain pointer to it: members are destroyed in
    // reverse order, so the group outlives the holder.
    std::unique_ptr<UIOptionGroup> group;
    UIOptionGroupHandler holder;
    UIOption *subtitles = nullptr;
    UIOption *timeshift = nullptr;
    UIOption *location = nullptr;
    UIOption *hideRadio = nullptr;
};

// Reads the tab titles in row order, so a comparison checks their number, wording and order at
// once.
QStringList tabTitles(const SettingsView *view)
{
    QStringList titles;
    OvListWidget *list = view->tabs()->titleList();
    for (int row = 0; row < list->count(); ++row)
        titles << list->item(row)->text();
    return titles;
}

// Runs the real control and view over fake notifiers. Configuration objects carry the notifiers
// into the control through configure(), start() then builds the view's pages, and the actions the
// control emits end up in the emitted list. SetUp() stops short of both steps, so a test can add
// or remove notifiers before it calls configure() and start().
class SettingsViewTest : public orvane_test::IntroTest
{
protected:
    void SetUp() override
    {
        IntroTest::SetUp();
        settings.setOptionGroupHandler(&options.holder);
        settings.setVersion(QStringLiteral("7.1.2"));
        // Type 6 marks the application's own object, with the settings and update notifiers; type
        // 1 marks a plug-in's object, here with the scan notifier. The control goes by these types
        // when it collects them.
        own.setType(6);
        own.addNotifier(&settings);
        own.addNotifier(&update);
        plugin.setType(1);
        plugin.addNotifier(&scan);
        control = std::make_unique<SettingsViewControl>();
        control->init();
        connect();
    }
    void TearDown() override
    {
        // The graphics view goes first, while the control whose screen it shows still exists. Both
        // go before the options and notifiers they point to.
        graphicsView.reset();
        control.reset();
        IntroTest::TearDown();
    }
    void connect()
    {
        // Whoever receives the signal has to delete the action, so only its type is kept. Naming
        // the control as context ends the connection with it and lets a test replace this handler.
        QObject::connect(control.get(), &AbstractViewControl::signal_handleAction, control.get(),
                         [this](Action *action) {
                             emitted << action->type();
                             delete action;
                         });
    }
    // Has to come before start(), which builds its pages from the notifiers collected here.
    void configure() { control->configurationUpdated({&own, &plugin}); }
    // For tests that move the focus: widgets take it only in a shown and active window. The other
    // tests start without a graphics view.
    void startShown()
    {
        graphicsView = std::make_unique<QGraphicsView>();
        graphicsView->resize(1280, 720);
        control->start(graphicsView.get(), false);
        graphicsView->show();
        QApplication::setActiveWindow(graphicsView.get());
    }
    // Passes the control a stack action and returns the type it has afterwards: NO_ACTION means
    // used up or held back, an unchanged type means it may go on to the controller.
    int send(int type)
    {
        Action action(nullptr, type);
        control->handleAction(&action);
        return action.type();
    }
    SettingsView *view() const { return control->view(); }
    // The general tab's first two rows: subtitles and the time-shift length.
    SettingsCheckBoxWidget *subtitlesRow() const
    {
        // The cast gives null if another kind of row stands here, which is why tests check the
        // pointer before using it.
        return qobject_cast<SettingsCheckBoxWidget *>(view()->optionWidgets().at(0));
    }
    SettingsSpinBoxWidget *timeshiftRow() const
    {
        return qobject_cast<SettingsSpinBoxWidget *>(view()->optionWidgets().at(1));
    }
    bool storedSubtitles() const
    {
        // Starts as false, so a read that fails cannot pass for a stored true.
        bool stored = false;
        options.subtitles->getBoolValue(&stored);
        return stored;
    }
    int storedMinutes() const
    {
        int minutes = 0;
        options.timeshift->getIntValue(&minutes);
        return minutes;
    }
    QString tr(const char *context, const char *key) const { return QCoreApplication::translate(context, key); }
    // The category titles are translated in another context than the update and About tabs. The
    // update tab stands between television and About, and is left out when the caller passes
    // false.
    QStringList expectedTitles(bool update = true) const
    {
        QStringList titles{tr("UIOptionList", "settings.category.general.title"),
                           tr("UIOptionList", "settings.category.language.title"),
                           tr("UIOptionList", "settings.category.television.title")};
        if (update)
            titles << tr("SettingsView", "settings.tab.update");
        return titles << tr("SettingsView", "About");
    }

    // The control and the graphics view are declared after what they point to, so member order
    // alone would also destroy them first.
    OptionSet options;
    CountingSettings settings;
    FakeUpdate update;
    FakeScan scan;
    BasePluginCfgObject own;
    BasePluginCfgObject plugin;
    std::unique_ptr<SettingsViewControl> control;
    std::unique_ptr<QGraphicsView> graphicsView;
    // Types of the actions emitted by the control, in order; tests clear it between two steps.
    QList<int> emitted;
};

TEST_F(SettingsViewTest, TabsFollowTheCategoriesAndAreBuiltOnce)
{
    EXPECT_EQ(control->objectName(), QStringLiteral("orvane-settings-view-control"));
    configure();
    control->start(nullptr, false);
    EXPECT_TRUE(control->isLoaded());
    EXPECT_EQ(tabTitles(view()), expectedTitles()) << "no tab for category 0; an empty category gets one";
    // Two general rows and two television rows.
    EXPECT_EQ(view()->optionWidgets().size(), 4);
    // Three categories, the update page and About.
    EXPECT_EQ(view()->pages().size(), 5);
    EXPECT_TRUE(view()->hasUpdateTab());
    // The language page holds no row, only its stretch.
    EXPECT_TRUE(view()->pages().at(1)->widgets().isEmpty());

    control->start(nullptr, false);
    EXPECT_EQ(tabTitles(view()), expectedTitles()) << "a second start adds no tab";

    // Unlike stop(), this empties the view and forgets the notifiers, so configure() has to run
    // again before the next start.
    control->reset(true);
    EXPECT_FALSE(control->isLoaded());
    EXPECT_TRUE(tabTitles(view()).isEmpty());
    EXPECT_TRUE(view()->optionWidgets().isEmpty());
    configure();
    control->start(nullptr, false);
    EXPECT_EQ(tabTitles(view()), expectedTitles());
    EXPECT_EQ(view()->optionWidgets().size(), 4);
}

TEST_F(SettingsViewTest, PagesAreBuiltWithoutAnUpdateNotifier)
{
    // Taken out before configure(), so the control never sees it.
    own.removeNotifier(&update);
    configure();
    control->start(nullptr, false);
    EXPECT_TRUE(control->updateNotifiers().isEmpty());
    EXPECT_EQ(tabTitles(view()), expectedTitles(false));
    EXPECT_FALSE(view()->hasUpdateTab());
}

TEST_F(SettingsViewTest, WithoutSettingsNotifierNothingIsBuilt)
{
    own.removeNotifier(&settings);
    configure();
    control->start(nullptr, false);
    EXPECT_FALSE(control->isLoaded());
    EXPECT_TRUE(tabTitles(view()).isEmpty());
    // With no settings notifier there is nobody to ask, and the slot must simply do nothing.
    control->slot_saveSettings();
    EXPECT_EQ(settings.saves, 0);
}

TEST_F(SettingsViewTest, NotifiersAreCollectedByTypeAndKind)
{
    FakeReceiver receiver;
    FakeReceiver laterReceiver;
    // The two receiver kinds share a class and differ only in the type id, which decides the
    // accessor that returns them.
    FakeReceiver wifi(NtfReceiver::WIFI_RECEIVER_TYPE_ID);
    CountingSettings laterSettings;
    plugin.addNotifier(&receiver);
    plugin.addNotifier(&wifi);
    configure();
    // Called twice on purpose: the update notifiers are kept in a list, which must not grow when
    // the same one comes again.
    configure();
    EXPECT_EQ(control->updateNotifiers(), QList<NtfUpdate *>{&update}) << "one notifier offered twice is kept once";
    EXPECT_EQ(control->settingsNotifier(), &settings);
    EXPECT_EQ(control->receiverNotifier(), &receiver);
    EXPECT_EQ(control->wifiReceiverNotifier(), &wifi);
    EXPECT_EQ(control->scanNotifier(), &scan);

    BasePluginCfgObject laterOwn;
    laterOwn.setType(6);
    laterOwn.addNotifier(&laterSettings);
    BasePluginCfgObject laterPlugin;
    laterPlugin.setType(1);
    laterPlugin.addNotifier(&laterReceiver);
    // A settings notifier in a plug-in's object and a receiver in our own are not theirs.
    laterPlugin.addNotifier(&laterSettings);
    // The two kinds follow opposite rules: the first settings notifier stays, while the latest
    // receiver notifier wins.
    control->configurationUpdated({&laterOwn, &laterPlugin});
    EXPECT_EQ(control->settingsNotifier(), &settings) << "a later settings notifier is ignored";
    EXPECT_EQ(control->receiverNotifier(), &laterReceiver) << "a later receiver notifier replaces the first";

    control->reset(true);
    EXPECT_EQ(control->settingsNotifier(), nullptr);
    EXPECT_EQ(control->receiverNotifier(), nullptr);
    EXPECT_EQ(control->scanNotifier(), nullptr);
    EXPECT_TRUE(control->updateNotifiers().isEmpty());
}

TEST_F(SettingsViewTest, OkAppliesEverythingThenSavesThenLeaves)
{
    configure();
    control->start(nullptr, false);
    SettingsCheckBoxWidget *subtitles = subtitlesRow();
    SettingsSpinBoxWidget *timeshift = timeshiftRow();
    ASSERT_NE(subtitles, nullptr);
    ASSERT_NE(timeshift, nullptr);
    // Both edits differ from the stored values, true and 90, so it shows whether they were stored.
    subtitles->checkBox()->setChecked(false);
    timeshift->spinBox()->setValue(45);

    QList<QString> order;
    // Reads the stored option at the moment the save is asked for. A value that is still true
    // means the edit had not been applied, and a failed read leaves the flag true and fails too.
    // qOverload<> picks the overload without arguments.
    QObject::connect(view(), qOverload<>(&SettingsView::signal_saveSettings), [&] {
        bool flag = true;
        options.subtitles->getBoolValue(&flag);
        order << (flag ? "save-before-apply" : "save");
    });
    QObject::connect(view(), &SettingsView::signal_backButtonClicked, [&] { order << "back"; });
    view()->okButton()->click();
    EXPECT_EQ(order, (QList<QString>{"save", "back"}));
    // One save covers both edits.
    EXPECT_EQ(settings.saves, 1);
    int minutes = 0;
    options.timeshift->getIntValue(&minutes);
    EXPECT_EQ(minutes, 45);
    EXPECT_EQ(emitted, QList<int>{Action::CLOSE_VIEW});
}

TEST_F(SettingsViewTest, CancelAndBackShowTheStoredValuesAndLeave)
{
    configure();
    control->start(nullptr, false);
    auto *subtitles = qobject_cast<SettingsCheckBoxWidget *>(view()->optionWidgets().at(0));
    ASSERT_NE(subtitles, nullptr);

    subtitles->checkBox()->setChecked(false);
    view()->cancelButton()->click();
    // Cancel puts the stored value back into the row, so the abandoned edit is not shown on the
    // next visit.
    EXPECT_TRUE(subtitles->checkBox()->isChecked());
    EXPECT_EQ(emitted, QList<int>{Action::CLOSE_VIEW});
    EXPECT_EQ(settings.saves, 0);

    // Cleared so that BACK's own close is counted alone.
    emitted.clear();
    subtitles->checkBox()->setChecked(false);
    EXPECT_EQ(send(Action::BACK), Action::BACK) << "BACK itself goes on";
    EXPECT_TRUE(subtitles->checkBox()->isChecked());
    bool stored = false;
    options.subtitles->getBoolValue(&stored);
    EXPECT_TRUE(stored);
    // BACK keeps its type and the control also emits a single close, the same one that Cancel
    // gives.
    EXPECT_EQ(emitted, QList<int>{Action::CLOSE_VIEW});
}

// A channel step or the scan button leaves the screen without OK: the
// controller stops it, and the edits are gone, neither stored nor shown
// as stored on the next visit, where OK must not save them.
TEST_F(SettingsViewTest, LeavingWithoutOkDiscardsTheEdits)
{
    configure();
    control->start(nullptr, false);
    SettingsCheckBoxWidget *subtitles = subtitlesRow();
    SettingsSpinBoxWidget *timeshift = timeshiftRow();
    ASSERT_NE(subtitles, nullptr);
    ASSERT_NE(timeshift, nullptr);
    // The same control is stopped and started again in each round, and its rows are kept, so the
    // two pointers stay good.
    for (int leave : {int(Action::NEXT_CHANNEL), int(Action::PREV_CHANNEL), int(Action::DISCOVER)}) {
        subtitles->checkBox()->setChecked(false);
        timeshift->spinBox()->setValue(45);
        if (leave == Action::DISCOVER)
            view()->slot_scanButtonClicked(false);
        else
            EXPECT_EQ(send(leave), leave) << "the step goes on to the controller";
        // The fixture only records actions, so the test itself stops the screen as the controller
        // would.
        control->stop();
        control->start(nullptr, false);
        EXPECT_TRUE(subtitles->checkBox()->isChecked()) << "left by " << leave;
        EXPECT_EQ(timeshift->spinBox()->value(), 90) << "left by " << leave;
    }
    // OK on the later visit stores what the rows show. If an edit had survived, 45 would be stored
    // here in place of 90.
    view()->okButton()->click();
    EXPECT_TRUE(storedSubtitles());
    EXPECT_EQ(storedMinutes(), 90);
}

// Storing one value can bring up another screen at once (a programme that
// parental control now blocks brings up live TV), and that stops this one:
// the values OK has yet to store must not be put back meanwhile.
TEST_F(SettingsViewTest, OkStoresEveryEditWhenStoringOneLeavesTheScreen)
{
    configure();
    control->start(nullptr, false);
    SettingsCheckBoxWidget *subtitles = subtitlesRow();
    SettingsSpinBoxWidget *timeshift = timeshiftRow();
    ASSERT_NE(subtitles, nullptr);
    ASSERT_NE(timeshift, nullptr);
    subtitles->checkBox()->setChecked(false);
    timeshift->spinBox()->setValue(45);
    // The subtitles row comes first, so storing it stops the screen while the 45 minutes still
    // wait. If stop() put the stored values back at that moment, the spin box would return to 90
    // and OK would store that.
    QObject::connect(options.subtitles, &UIOption::signal_optionChanged, [this] { control->stop(); });
    view()->okButton()->click();
    EXPECT_FALSE(storedSubtitles());
    EXPECT_EQ(storedMinutes(), 45);
}

TEST_F(SettingsViewTest, ControlLetsOnlyAFewActionsThrough)
{
    configure();
    control->start(nullptr, false);
    // These keep their type and so reach the controller; the next group is held back by becoming
    // NO_ACTION.
    for (int type : {1, 2, 12, 13, 14, 15, 16, 19, 25, 29, 32})
        EXPECT_EQ(send(type), type) << "type " << type;
    for (int type : {3, 4, 10, 11, 17, 20, 21, 22, 23, 24, 26, 27, 30, 33, 36, 44, 52, 58})
        EXPECT_EQ(send(type), Action::NO_ACTION) << "type " << type;
    // Arrows the view leaves alone do not reach the controller.
    for (int type : {6, 7, 8, 9})
        EXPECT_EQ(send(type), Action::NO_ACTION) << "type " << type;

    // The first argument names the control as the sender. 30 and 52 are held back above, yet pass
    // here, because what the control asks for itself must get past its own filter. The local
    // action hides the fixture member of the same name.
    for (int type : {25, 30, 52}) {
        Action own(control.get(), type);
        control->handleAction(&own);
        EXPECT_EQ(own.type(), type) << "the control's own action " << type;
    }
}

TEST_F(SettingsViewTest, ScanRequestBecomesDiscover)
{
    configure();
    control->start(nullptr, false);
    SettingsScanConfigurationWidget *scanRow = nullptr;
    // Found by its type, so the test does not depend on the row's position.
    for (SettingsWidget *widget : view()->optionWidgets())
        if (auto *found = qobject_cast<SettingsScanConfigurationWidget *>(widget))
            scanRow = found;
    ASSERT_NE(scanRow, nullptr);
    QSignalSpy discover(control.get(), &AbstractViewControl::signal_handleAction);
    emit scanRow->searchButton()->pressed();
    // Pressed twice in a row, but only one scan may come of it.
    emit scanRow->searchButton()->pressed();
    // The request comes from the event loop and not during the emit, so the test has to wait. The
    // spy serves only for that: the fixture's handler has deleted the action by then, and its type
    // is read from the emitted list.
    ASSERT_TRUE(discover.wait(20000));
    EXPECT_EQ(emitted, QList<int>{Action::DISCOVER});
    EXPECT_EQ(scan.selected, QStringList{"Finland"}) << "the scan notifier reached the widget";
}

TEST_F(SettingsViewTest, BarButtonsAndTabsFollowTheArrows)
{
    configure();
    startShown();
    const QStringList titles = expectedTitles();
    ASSERT_EQ(view()->tabs()->currentPage(), view()->pages().at(0));

    // The general page: a check box and a spin box.
    SettingsPage *page = view()->currentPage();
    SettingsCheckBoxWidget *subtitles = subtitlesRow();
    SettingsSpinBoxWidget *timeshift = timeshiftRow();
    // With nothing focused, the first DOWN goes to the first row.
    EXPECT_EQ(send(Action::DOWN), Action::NO_ACTION);
    EXPECT_TRUE(SettingsPage::holdsFocus(subtitles->checkBox()));
    EXPECT_EQ(send(Action::DOWN), Action::NO_ACTION);
    EXPECT_TRUE(SettingsPage::holdsFocus(timeshift->spinBox()));
    // The spin box uses UP and DOWN itself; ENTER moves on to the next row,
    // and past the last row the focus goes to OK.
    EXPECT_EQ(send(Action::UP), Action::NO_ACTION);
    // One step up from the stored 90.
    EXPECT_EQ(timeshift->spinBox()->value(), 91);
    EXPECT_EQ(send(Action::ENTER), Action::NO_ACTION);
    // Index 0 is OK, 1 is cancel, and -99 means that neither has the focus.
    EXPECT_EQ(view()->focusedBarButtonIndex(), 0);
    // The page lets go of its row when the bar takes the focus, so only one of them answers the
    // keys.
    EXPECT_EQ(page->focusedChild(), nullptr);

    EXPECT_EQ(send(Action::RIGHT), Action::NO_ACTION);
    EXPECT_EQ(view()->focusedBarButtonIndex(), 1) << "OK + RIGHT focuses cancel";
    send(Action::RIGHT);
    EXPECT_EQ(view()->tabs()->currentPage(), view()->pages().at(1)) << "cancel + RIGHT: next tab";
    // The focus stays on cancel when the tab changes. The first LEFT therefore only moves to OK,
    // and the second one changes the tab.
    EXPECT_EQ(view()->focusedBarButtonIndex(), 1);
    send(Action::LEFT);
    EXPECT_EQ(view()->focusedBarButtonIndex(), 0);
    send(Action::LEFT);
    EXPECT_EQ(view()->tabs()->currentPage(), view()->pages().at(0)) << "OK + LEFT: previous tab";

    // UP on OK and DOWN on cancel go back into the page.
    send(Action::UP);
    EXPECT_EQ(view()->focusedBarButtonIndex(), -99);
    EXPECT_TRUE(SettingsPage::holdsFocus(timeshift));
    // The spin box keeps UP; backtab leaves it.
    send(Action::FOCUS_PREVIOUS);
    EXPECT_TRUE(SettingsPage::holdsFocus(subtitles->checkBox()));
    send(Action::UP);
    EXPECT_EQ(view()->focusedBarButtonIndex(), 1) << "UP before the first row focuses cancel";
    // From cancel DOWN enters at the first row, the counterpart of the UP that left it.
    send(Action::DOWN);
    EXPECT_EQ(view()->focusedBarButtonIndex(), -99);
    EXPECT_TRUE(SettingsPage::holdsFocus(subtitles->checkBox()));

    // ENTER on a focused bar button clicks it.
    send(Action::UP);
    ASSERT_EQ(view()->focusedBarButtonIndex(), 1);
    emitted.clear();
    EXPECT_EQ(send(Action::ENTER), Action::NO_ACTION);
    // Cancel had the focus, so the click closes the screen.
    EXPECT_EQ(emitted, QList<int>{Action::CLOSE_VIEW});
    EXPECT_EQ(titles.size(), 5);
}

TEST_F(SettingsViewTest, OneUpdateNotifierGivesOnePage)
{
    FakeUpdate other;
    SettingsView fresh;
    // The same notifier twice and a null one: duplicates and nulls are dropped, which leaves one
    // page.
    fresh.setUpdateNotifiers({&update, &update, nullptr});
    EXPECT_TRUE(fresh.hasUpdateTab());
    EXPECT_EQ(fresh.pages().size(), 1);
    EXPECT_EQ(fresh.pages().first()->findChildren<UpdatePageWidget *>().size(), 1);
    // Another notifier in a later call adds no second page; only clear() makes room for a new one.
    fresh.setUpdateNotifiers({&other});
    EXPECT_EQ(fresh.pages().size(), 1) << "the update tab is built once";
    fresh.clear();
    EXPECT_FALSE(fresh.hasUpdateTab());
    fresh.setUpdateNotifiers({&other});
    EXPECT_EQ(fresh.pages().size(), 1);
}

TEST_F(SettingsViewTest, ReceiverPageKeepsArrowsAndBackWhileAnAddressIsTyped)
{
    FakeReceiver receiver;
    FakeReceiver wifi(NtfReceiver::WIFI_RECEIVER_TYPE_ID);
    plugin.addNotifier(&receiver);
    plugin.addNotifier(&wifi);
    configure();
    startShown();
    QStringList titles = expectedTitles();
    // The receiver tabs go between television and update. The second index already counts the
    // first insertion.
    titles.insert(3, tr("SettingsView", "settings.tab.receiver"));
    titles.insert(4, tr("SettingsView", "settings.tab.wifireceiver"));
    EXPECT_EQ(tabTitles(view()), titles);
    auto *page = qobject_cast<ReceiverWidget *>(view()->receiverWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_NE(view()->wifiReceiverWidget(), nullptr);
    EXPECT_FALSE(view()->optionWidgets().contains(page)) << "OK and cancel leave the receiver page alone";

    // Three steps from the general page lead to the receiver page at index 3.
    for (int i = 0; i < 3; ++i)
        send(Action::RIGHT);
    ASSERT_EQ(view()->currentPage(), view()->pages().at(3));
    page->body()->list()->setFocus();
    ASSERT_TRUE(SettingsPage::holdsFocus(page));
    // With the focus in the page these keys are for its list, and none of them may reach the
    // controller.
    for (int type : {Action::UP, Action::DOWN, Action::ENTER, Action::INFO})
        EXPECT_EQ(send(type), Action::NO_ACTION) << "type " << type;

    page->body()->addressEdit()->setFocus();
    ASSERT_TRUE(page->hasInputFocus());
    // Cleared so that the check below sees only what BACK causes.
    emitted.clear();
    EXPECT_EQ(send(Action::BACK), Action::NO_ACTION) << "BACK stays while an address is typed";
    EXPECT_TRUE(emitted.isEmpty());

    page->body()->list()->setFocus();
    ASSERT_FALSE(page->hasInputFocus());
    EXPECT_EQ(send(Action::BACK), Action::BACK);
    EXPECT_EQ(emitted, QList<int>{Action::CLOSE_VIEW});
    // Closing the application passes even while the page holds the focus.
    EXPECT_EQ(send(Action::CLOSE_ORVANE), Action::CLOSE_ORVANE);

    // What the screen asks of the controller passes the control on its way
    // back while the page holds the focus: the restart a confirmed
    // selection needs, Cancel's close.
    QList<int> delivered;
    // Takes out the fixture's recorder; otherwise both handlers would delete the same action.
    QObject::disconnect(control.get(), &AbstractViewControl::signal_handleAction, control.get(), nullptr);
    QObject::connect(control.get(), &AbstractViewControl::signal_handleAction, control.get(), [&](Action *action) {
        control->handleAction(action);
        // Read after the control has seen the action, so one that it held back would show up as
        // NO_ACTION.
        delivered << action->type();
        delete action;
    });
    page->body()->list()->setFocus();
    ASSERT_TRUE(SettingsPage::holdsFocus(page));
    // A confirmed selection leads to the restart, the first of the two expected actions.
    emit receiver.signal_receiverSelected(true, true);
    view()->clickCancelButton();
    EXPECT_EQ(delivered, (QList<int>{Action::RESTART_ORVANE, Action::CLOSE_VIEW}));
}

TEST_F(SettingsViewTest, AboutTabShowsTheVersion)
{
    configure();
    control->start(nullptr, false);
    EXPECT_EQ(view()->versionText(), QStringLiteral("7.1.2"));
    // About is the last page, after the update tab.
    auto *about = view()->pages().last()->findChild<SettingsAboutPage *>();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->versionLabel()->text().startsWith(QStringLiteral("<b>1. Release Notes</b><br><br>7.1.2")));

    SettingsView fresh;
    // Without a version the view gives its failure text, while the About page built with an empty
    // version shows just the heading.
    EXPECT_EQ(fresh.versionText(), tr("SettingsView", "settings.version.info.failure"));
    fresh.addAboutPage(QString());
    about = fresh.pages().last()->findChild<SettingsAboutPage *>();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->versionLabel()->text(), QStringLiteral("<b>1. Release Notes</b><br><br>"));
}

// A row below the fold scrolls into the page area when the keys reach it.
TEST(SettingsPageFocus, TheFocusedRowScrollsIntoView)
{
    QScrollArea area;
    area.resize(400, 300);
    auto *page = new SettingsPage;
    auto *column = new QVBoxLayout(page);
    QList<QWidget *> rows;
    // Five rows of 200 px in an area 300 px high, so only one fits whole and the later ones need
    // scrolling.
    for (int i = 0; i < 5; ++i) {
        rows << new QWidget(page);
        // A plain QWidget takes no focus by default, and the page could not step through the rows.
        rows.last()->setFocusPolicy(Qt::StrongFocus);
        rows.last()->setFixedHeight(200);
        column->addWidget(rows.last());
    }
    // The area takes over the page, and with it the rows and the layout.
    area.setWidget(page);
    area.setWidgetResizable(true);
    area.show();
    QApplication::setActiveWindow(&area);
    QApplication::processEvents();

    // Starts on the first row, so three steps forward end on rows[3].
    page->takeFocus(true);
    for (int i = 0; i < 3; ++i) {
        Action next(nullptr, Action::FOCUS_NEXT);
        page->handleAction(&next);
        EXPECT_EQ(next.type(), Action::NO_ACTION);
    }
    // The visible part in the page's own coordinates: the scroll value is its top edge, and the
    // viewport gives its size. A row counts as shown only if it lies wholly inside.
    const auto shown = [&area](QWidget *row) {
        const QRect view(QPoint(0, area.verticalScrollBar()->value()), area.viewport()->size());
        return view.contains(row->geometry());
    };
    ASSERT_EQ(area.focusWidget(), rows[3]);
    EXPECT_GT(area.verticalScrollBar()->value(), 0);
    EXPECT_TRUE(shown(rows[3])) << "row at " << rows[3]->y() << ", view from " << area.verticalScrollBar()->value();
    // The space left under the row, from its last pixel line to the end of the visible part.
    const int below = area.verticalScrollBar()->value() + area.viewport()->height() - rows[3]->geometry().bottom();
    EXPECT_GE(below, PageAreaFit::bottomMargin()) << "the row ends flush with the page area's edge";

    // Taking the focus anew goes back to the first row, and the area has to scroll up again.
    page->takeFocus(true);
    EXPECT_EQ(area.focusWidget(), rows[0]);
    EXPECT_TRUE(shown(rows[0]));
}

// A page in a scroll area with a list and a 40-px line under it, the list
// fitted between 176 and 600 px; rows go above the list before fitList().
class SettingsPageFit : public ::testing::Test
{
protected:
    // Builds the list and its line, but puts nothing into the scroll area yet. The page has no
    // owner until fitList() hands it over, so each test has to call that.
    SettingsPageFit()
    {
        page = new QWidget;
        column = new QVBoxLayout(page);
        control = new QWidget(page);
        auto *rows = new QVBoxLayout(control);
        // Without margins and spacing the block is exactly the list plus 40 px, which the expected
        // heights below rely on.
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        list = new QListWidget(control);
        auto *line = new QLabel(QStringLiteral("chosen"), control);
        line->setFixedHeight(40);
        rows->addWidget(list, 0, Qt::AlignTop);
        rows->addWidget(line);
    }
    // Call it once, after any rows above have been added, because it appends the block and the
    // stretch to the column.
    void fitList()
    {
        column->addWidget(control);
        // Takes the spare height, so that the block keeps its own.
        column->addStretch();
        // The list to fit, the block that must stay visible with it, then the largest and the
        // smallest height.
        new PageAreaFit(list, control, 600, 176);
        area.setWidget(page);
        area.setWidgetResizable(true);
        // Without a frame the viewport is as high as the area, so the heights set in the tests are
        // the visible ones.
        area.setFrameShape(QFrame::NoFrame);
    }

    QScrollArea area;
    QWidget *page;
    QVBoxLayout *column;
    QWidget *control;
    QListWidget *list;
};

// A tall list with a line under it fits the visible part of its page, so
// the line is not pushed below the screen; with room it keeps its height.
TEST_F(SettingsPageFit, ATallListFitsThePageArea)
{
    // The block starts at the very top, so the room for the list is the area's height less the
    // line and the bottom margin.
    column->setContentsMargins(0, 0, 0, 0);
    fitList();

    const int margin = PageAreaFit::bottomMargin();
    // At 400 and 500 the area sets the height, at 700 and 1000 the limit of 600 does, and at 150
    // the list keeps its 176 although that does not fit. The sizes go up and down, so the fit must
    // work both ways.
    struct Case {
        int areaHeight;
        int listHeight;
    } cases[] = {{400, 400 - 40 - margin}, {1000, 600}, {150, 176}, {700, 600}, {500, 500 - 40 - margin}};
    area.resize(300, cases[0].areaHeight);
    area.show();
    for (const Case &c : cases) {
        area.resize(300, c.areaHeight);
        QApplication::processEvents();
        EXPECT_EQ(list->minimumHeight(), c.listHeight) << "page area " << c.areaHeight;
        EXPECT_EQ(list->height(), c.listHeight) << "page area " << c.areaHeight;
    }

    // This list is its own block and stands in no scroll area, so there is nothing to fit and it
    // gets the full 600.
    QListWidget alone;
    new PageAreaFit(&alone, &alone, 600, 176);
    alone.show();
    QApplication::processEvents();
    EXPECT_EQ(alone.minimumHeight(), 600) << "outside a page area";
}

// Below other rows on the page's first screen the list ends above the
// screen's bottom edge before any scrolling; a row too far down for that
// fits a whole screen, and rows above that grow move the fit along.
TEST_F(SettingsPageFit, AListOnTheFirstScreenShowsWholeUnscrolled)
{
    auto *above = new QLabel(QStringLiteral("rows above"), page);
    // The page keeps its default margins here, so the test measures positions instead of working
    // them out.
    above->setFixedHeight(150);
    column->addWidget(above);
    fitList();
    area.resize(300, 560);
    area.show();
    QApplication::processEvents();

    const int margin = PageAreaFit::bottomMargin();
    // The block's lower edge in page coordinates. While the scroll value is 0 that is also its
    // place in the visible area.
    const auto bottomUnscrolled = [&] { return control->mapTo(page, QPoint(0, control->height())).y(); };
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
    EXPECT_LE(bottomUnscrolled() + margin, area.viewport()->height());
    EXPECT_GE(list->height(), 176);
    EXPECT_LT(list->height(), 560 - 40 - margin) << "fitted as if the list started at the top";

    // 450 px above and 40 px for the line leave at most 70 of the 560, less than the smallest
    // height of 176. The list is then fitted to a whole screen, to be reached by scrolling.
    above->setFixedHeight(450);
    QApplication::processEvents();
    EXPECT_EQ(list->height(), 560 - 40 - margin) << "a whole screen when the rest would be too short";
    above->setFixedHeight(100);
    QApplication::processEvents();
    EXPECT_LE(bottomUnscrolled() + margin, area.viewport()->height());
    // The block must also use the room it has: at most 2 px may be left over, or the list would
    // have stayed too short after the row above shrank.
    EXPECT_GE(bottomUnscrolled() + margin, area.viewport()->height() - 2) << "the fit follows rows above";
}

} // namespace

#include "settings_view_test.moc"
