// The parental-control row: PIN lock, switch, age slider, apply and reset.
#include "orvanetv/settings_parental_control_widget.h"

#include "orvanetv/action.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/settings_view.h"
#include "orvanetv/ui_option.h"

#include "maintenance_fakes.h"

#include <vimbal/parental_control_option.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <memory>

using namespace orvane_test;

namespace {

// The catalogue side of the PIN: one stored PIN, every question counted.
class PinKeeper : public CeHandlerServant
{
public:
    // The PIN checks need neither services nor programmes, so these two answers stay empty.
    OvServices *getAllServices() override { return nullptr; }
    QList<OvProgram *> findPrograms(const QString &) override { return {}; }
    // Each question counts, right or wrong. A right PIN sets wrong and wait back to 0, and the
    // third wrong one in a row sets wait to 30. The wait is not looked at here, so holding back
    // during it is left to the widget.
    bool checkParentalPin(const std::string &pin) override
    {
        ++questions;
        const bool right = pin == stored;
        wrong = right ? 0 : wrong + 1;
        wait = wrong >= 3 ? 30 : 0;
        return right;
    }
    // The fake has no clock: the value stays until the next question or until a test changes it.
    int parentalPinWaitSeconds() override { return wait; }
    std::string stored = "5906";
    int questions = 0;
    int wrong = 0;
    int wait = 0;
};

// Joins the parts a row works on: the group loaded from the option gives it its values, and the
// notifier leads its PIN questions to the keeper.
class ParentalTest : public IntroTest
{
protected:
    void SetUp() override
    {
        IntroTest::SetUp();
        option.init("test");
        group.loadOptions(&option);
        notifier.setPinKeeper(&keeper);
    }
    // Gives null for an id that is not among the options. The helpers below use the result at
    // once, so they pass only ids that the widget class itself names.
    Option *member(const char *id)
    {
        for (Option *child : *option.getOptions())
            if (child->getId() == id)
                return child;
        return nullptr;
    }
    // The range is minimum, step, maximum: {0, 3, 18} gives a slider from 0 to 18 in steps of 3.
    // All values are stored before setOption(), so the row finds them in place.
    std::unique_ptr<SettingsParentalControlWidget> makeWidget(bool enabled, int age, std::vector<int> range)
    {
        member(SettingsParentalControlWidget::EnabledOptionId)->setValue(enabled);
        member(SettingsParentalControlWidget::AgeOptionId)->setPossibleIntValuesList(range);
        member(SettingsParentalControlWidget::AgeOptionId)->setValue(age);
        auto widget = std::make_unique<SettingsParentalControlWidget>();
        widget->setSettingsNotifier(&notifier);
        widget->setOption(&group);
        return widget;
    }
    bool storedSwitch()
    {
        bool value = false;
        member(SettingsParentalControlWidget::EnabledOptionId)->getValue(&value);
        return value;
    }
    int storedAge()
    {
        // Starts at an age that no range here contains, so a read that sets nothing cannot pass
        // for a stored age.
        int value = -1;
        member(SettingsParentalControlWidget::AgeOptionId)->getValue(&value);
        return value;
    }

    // Declared before the group that is loaded from it, and so destroyed after it.
    ParentalControlOption option;
    UIOptionGroup group;
    PinKeeper keeper;
    NtfSettingsImpl notifier;
};

} // namespace

TEST_F(ParentalTest, OnlyTheStoredPinUnlocksAndNothingLogsIt)
{
    keeper.stored = "2468";
    // The capture starts before the row is built, so messages from its setup are searched as well.
    MessageCapture messages;
    auto widget = makeWidget(true, 12, {0, 3, 18});
    EXPECT_FALSE(widget->checkBox()->isEnabled());
    EXPECT_FALSE(widget->slider()->isEnabled());

    // The fixed PIN of old no longer opens a changed one.
    widget->pinEdit()->setText("5906");
    EXPECT_FALSE(widget->checkBox()->isEnabled());
    widget->pinEdit()->setText("2468");
    EXPECT_TRUE(widget->checkBox()->isEnabled());
    EXPECT_TRUE(widget->slider()->isEnabled());
    // Taking one digit away locks the row again: the lock follows the text in the field and does
    // not stay open after one right PIN.
    widget->pinEdit()->setText("246");
    EXPECT_FALSE(widget->checkBox()->isEnabled());
    EXPECT_FALSE(widget->slider()->isEnabled());
    // Shows that the keeper was really asked, so the messages searched below come from a run in
    // which PINs were checked.
    EXPECT_GT(keeper.questions, 0);
    for (const QString &line : messages.errors + messages.warnings)
        EXPECT_FALSE(line.contains("2468") || line.contains("5906")) << line.toStdString();
}

// The screen is watched by the people the PIN locks out: typed digits
// never show, not even while the field is being edited.
TEST_F(ParentalTest, TypedDigitsNeverShow)
{
    keeper.stored = "2468";
    auto widget = makeWidget(false, 0, {0, 3, 18});
    widget->show();
    QApplication::setActiveWindow(widget.get());
    widget->pinEdit()->setFocus();
    ASSERT_TRUE(widget->pinEdit()->hasFocus());
    QTest::keyClicks(widget->pinEdit(), "24");
    // Read in the middle of typing as well as after it, since a field can mask finished input and
    // still show the digits while they are typed.
    const QString halfway = widget->pinEdit()->displayText();
    QTest::keyClicks(widget->pinEdit(), "68");
    // Proves that the digits reached the field; otherwise an empty field would pass the search
    // below.
    EXPECT_TRUE(widget->isUnlocked());
    for (const QString &shown : {halfway, widget->pinEdit()->displayText()})
        for (QChar digit : QStringLiteral("2468"))
            EXPECT_FALSE(shown.contains(digit)) << shown.toStdString();
}

// An empty field looks empty: no placeholder dots before, between or
// after the typed digits.
TEST_F(ParentalTest, ShownDotsCountTheTypedDigitsOnly)
{
    auto widget = makeWidget(false, 0, {0, 3, 18});
    widget->show();
    QApplication::setActiveWindow(widget.get());
    widget->pinEdit()->setFocus();
    ASSERT_TRUE(widget->pinEdit()->hasFocus());
    // An input mask with visible blanks would put them into displayText(), which the comparison
    // with an empty string rules out.
    EXPECT_EQ(widget->pinEdit()->displayText(), QString());
    QTest::keyClicks(widget->pinEdit(), "5a9");
    EXPECT_EQ(widget->pinEdit()->text(), "59");
    EXPECT_EQ(widget->pinEdit()->displayText().size(), 2);
    QTest::keyClick(widget->pinEdit(), Qt::Key_Backspace);
    QTest::keyClick(widget->pinEdit(), Qt::Key_Backspace);
    EXPECT_EQ(widget->pinEdit()->displayText(), QString());
    QTest::keyClicks(widget->pinEdit(), "12");
    widget->resetValue();
    EXPECT_EQ(widget->pinEdit()->displayText(), QString());
}

TEST_F(ParentalTest, FieldTakesFourDigitsAtMost)
{
    auto widget = makeWidget(false, 0, {0, 3, 18});
    widget->pinEdit()->setText("59a06x7");
    EXPECT_LE(widget->pinEdit()->text().trimmed().size(), 4);
    widget->pinEdit()->clear();
    // insert() puts text in at the cursor, as pasting does. Of the six digits the first four stay,
    // and "5906" is the keeper's default PIN, so the row unlocks.
    widget->pinEdit()->insert("590612");
    EXPECT_EQ(widget->pinEdit()->text().trimmed(), "5906");
    EXPECT_TRUE(widget->isUnlocked());
}

TEST_F(ParentalTest, WithoutNotifierNoTextUnlocks)
{
    // The range is set by hand, since makeWidget() would also attach the notifier that this test
    // leaves out.
    member(SettingsParentalControlWidget::AgeOptionId)->setPossibleIntValuesList({0, 3, 18});
    SettingsParentalControlWidget widget;
    widget.setOption(&group);
    // This is the PIN the keeper holds, so the row stays locked only because there is no one to
    // ask.
    widget.pinEdit()->setText("5906");
    EXPECT_FALSE(widget.checkBox()->isEnabled());
}

TEST_F(ParentalTest, SwitchGovernsTheSliderAndRangeFollowsTheOption)
{
    auto widget = makeWidget(false, 12, {0, 3, 18});
    EXPECT_EQ(widget->slider()->minimum(), 0);
    EXPECT_EQ(widget->slider()->maximum(), 18);
    EXPECT_EQ(widget->slider()->singleStep(), 3);
    EXPECT_EQ(widget->slider()->tickInterval(), 6);
    EXPECT_EQ(widget->slider()->value(), 12);
    EXPECT_EQ(widget->valueLabel()->text(), "12");

    widget->pinEdit()->setText("5906");
    EXPECT_TRUE(widget->checkBox()->isEnabled());
    // The slider has two conditions: the PIN frees the check box, and the box must be checked as
    // well.
    EXPECT_FALSE(widget->slider()->isEnabled());
    widget->checkBox()->setChecked(true);
    EXPECT_TRUE(widget->slider()->isEnabled());
    widget->checkBox()->setChecked(false);
    EXPECT_FALSE(widget->slider()->isEnabled());
}

TEST_F(ParentalTest, ApplyWritesShownValuesAndLockedApplyKeepsTheStoredOnes)
{
    auto widget = makeWidget(false, 3, {0, 3, 18});
    // Locked: the keys cannot move the slider, OK writes what is stored.
    Action right(nullptr, Action::RIGHT);
    widget->handleAction(&right);
    widget->applyValue();
    EXPECT_FALSE(storedSwitch());
    EXPECT_EQ(storedAge(), 3);

    widget->pinEdit()->setText("5906");
    widget->checkBox()->setChecked(true);
    widget->slider()->setValue(12);
    // The label follows the slider at once, while the stored age waits for applyValue().
    EXPECT_EQ(widget->valueLabel()->text(), "12");
    widget->applyValue();
    EXPECT_TRUE(storedSwitch());
    EXPECT_EQ(storedAge(), 12);
}

TEST_F(ParentalTest, ResetClearsThePinAndLeavesBothControlsLocked)
{
    auto widget = makeWidget(true, 6, {0, 3, 18});
    widget->pinEdit()->setText("5906");
    // Both controls are moved away from the stored values, true and 6, so that the checks after
    // the reset can tell a restored value from an untouched one.
    widget->checkBox()->setChecked(false);
    widget->slider()->setValue(15);
    widget->resetValue();
    EXPECT_TRUE(widget->pinEdit()->text().trimmed().isEmpty());
    EXPECT_TRUE(widget->checkBox()->isChecked());
    EXPECT_EQ(widget->slider()->value(), 6);
    EXPECT_FALSE(widget->checkBox()->isEnabled());
    // The switch is on again, but the reset has cleared the PIN, and without it the slider stays
    // disabled.
    EXPECT_FALSE(widget->slider()->isEnabled());
}

TEST_F(ParentalTest, KeysStayInThePinFieldAndMoveTheSliderByItsStep)
{
    auto widget = makeWidget(true, 6, {0, 3, 18});
    widget->show();
    QApplication::setActiveWindow(widget.get());
    widget->pinEdit()->setFocus();
    ASSERT_TRUE(widget->pinEdit()->hasFocus());
    // While the PIN field has the focus these three keys are used up and go no further; UP, tried
    // next, passes unchanged.
    for (int type : {Action::BACK, Action::ENTER, Action::CLOSE_VIEW}) {
        Action action(nullptr, type);
        widget->handleAction(&action);
        EXPECT_EQ(action.type(), Action::NO_ACTION) << type;
    }
    Action up(nullptr, Action::UP);
    widget->handleAction(&up);
    EXPECT_EQ(up.type(), Action::UP);

    // A disabled slider cannot take the focus, so the PIN comes first. The switch is already on
    // from makeWidget().
    widget->pinEdit()->setText("5906");
    widget->slider()->setFocus();
    Action right(nullptr, Action::RIGHT);
    widget->handleAction(&right);
    EXPECT_EQ(right.type(), Action::NO_ACTION);
    // One step of 3 from the stored 6; LEFT then takes the same step back.
    EXPECT_EQ(widget->slider()->value(), 9);
    Action left(nullptr, Action::LEFT);
    widget->handleAction(&left);
    EXPECT_EQ(widget->slider()->value(), 6);
}

TEST_F(ParentalTest, OptionThatIsNoGroupGivesAnEmptyRow)
{
    std::unique_ptr<UIOption> plain(UIOption::createOption(3, 1, "plain", "plain", false));
    SettingsParentalControlWidget widget;
    widget.setOption(plain.get());
    widget.applyValue();
    widget.resetValue();
    EXPECT_EQ(widget.option(), plain.get());
    // Nothing laid out: the row shows no controls.
    EXPECT_EQ(widget.layout(), nullptr);
    // Starts as true, so the false expected below must have been read from the option.
    bool stored = true;
    plain->getBoolValue(&stored);
    EXPECT_FALSE(stored);
}

TEST_F(ParentalTest, FactoryMakesTheRowForTheGroup)
{
    QWidget parent;
    SettingsWidget *made = SettingsWidget::createWidget(&group, &parent);
    ASSERT_NE(qobject_cast<SettingsParentalControlWidget *>(made), nullptr);
    EXPECT_EQ(made->option(), &group);
    EXPECT_EQ(made->parentWidget(), &parent);
}

TEST_F(ParentalTest, RowOnTheSettingsViewChecksThePinThroughTheSettingsNotifier)
{
    member(SettingsParentalControlWidget::AgeOptionId)->setPossibleIntValuesList({0, 3, 18});
    UIOptionList list;
    list.addOption(&group);
    SettingsView view;
    // The row gets no notifier from the test itself, only through the view. Without one no text
    // would unlock it, so the unlocking below shows that it was passed on.
    view.setSettingsNotifier(&notifier);
    view.addOptionPage(1, &list, nullptr);
    ASSERT_EQ(view.optionWidgets().size(), 1);
    auto *row = qobject_cast<SettingsParentalControlWidget *>(view.optionWidgets().first());
    ASSERT_NE(row, nullptr);
    row->pinEdit()->setText("5906");
    EXPECT_TRUE(row->isUnlocked());
    // OK applies the rows, cancel (reset) locks this one again.
    view.resetValues();
    EXPECT_FALSE(row->isUnlocked());
    EXPECT_FALSE(row->checkBox()->isEnabled());
}

// Tries are limited by the catalogue: a wrong PIN is said, and while the
// catalogue makes the next one wait the PIN is not even asked about.
TEST_F(ParentalTest, AWrongPinIsSaidAndAWaitStopsTheTrying)
{
    keeper.stored = "2468";
    auto widget = makeWidget(true, 12, {0, 3, 18});
    const QString wrong =
        QCoreApplication::translate("SettingsParentalControlWidget", "settings.parentalcontrolwidget.wrong.pincode.text");
    // The texts are looked up under the widget's own context and keys, so the test holds with or
    // without a translation. With none, translate() gives back the key and arg(30) turns its
    // closing %1 into 30.
    const QString wait =
        QCoreApplication::translate("SettingsParentalControlWidget", "settings.parentalcontrolwidget.wait.pincode.text%1")
            .arg(30);
    EXPECT_TRUE(widget->pinStatusLabel()->text().isEmpty());
    widget->pinEdit()->setText("1111");
    EXPECT_EQ(widget->pinStatusLabel()->text(), wrong);
    widget->pinEdit()->setText("1112");
    EXPECT_EQ(widget->pinStatusLabel()->text(), wrong);
    // The third wrong PIN in a row sets the keeper's wait to 30, so the message changes with this
    // very try.
    widget->pinEdit()->setText("1113");
    EXPECT_EQ(widget->pinStatusLabel()->text(), wait);
    // From here on the count must stand still: even the right "2468" is not put to the keeper
    // while it reports a wait.
    const int asked = keeper.questions;
    for (const char *pin : {"1114", "2468"}) {
        widget->pinEdit()->setText(pin);
        EXPECT_FALSE(widget->isUnlocked()) << pin;
        EXPECT_EQ(widget->pinStatusLabel()->text(), wait) << pin;
    }
    EXPECT_EQ(keeper.questions, asked);
    keeper.wait = 0;
    // The field still holds "2468", and QLineEdit reports no change when the same text is set
    // again. Clearing it first makes the next setText() a new try.
    widget->pinEdit()->clear();
    widget->pinEdit()->setText("2468");
    EXPECT_TRUE(widget->isUnlocked());
    EXPECT_TRUE(widget->pinStatusLabel()->text().isEmpty());
}
