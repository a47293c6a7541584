// Option rows of the settings screen: the row base, the factory and the
// simple option widgets, offscreen on the default theme.

#include "orvanetv/action.h"
#include "orvanetv/dictionary_handler.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/settings_option_widgets.h"
#include "orvanetv/settings_page.h"
#include "orvanetv/settings_scan_configuration_widget.h"
#include "orvanetv/settings_value_list.h"
#include "orvanetv/settings_widget.h"
#include "orvanetv/ui_option.h"

#include <vimbal/option.h>

#include "maintenance_fakes.h"
#include "qt_waits.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Binds settings rows to options built on the spot and checks what each row shows and what its
// option then holds. A test sets up an option, hands it to a row with setOption(), changes the
// control directly or sends it an action, and then calls applyValue() to store the edit or
// resetValue() to go back to the stored value. Layout tests set the global scale factor before
// they build their widgets and put it back to 1 at the end, because later tests share it. Results
// that need the event loop, such as settled geometry or the delayed scan request, are waited for
// instead of read at once.
std::unique_ptr<UIOption> makeOption(int type, const char *id, const char *description = "")
{
    return std::unique_ptr<UIOption>(UIOption::createOption(type, OPTION_CATEGORY_GENERAL, QLatin1String(id),
                                                            QLatin1String(description), false));
}

// The stored value need not be among the offered ones: "Atlantis" is stored against an offer of
// Finland and Sweden to test exactly that case.
std::unique_ptr<UIOption> stringOption(int type, const char *id, const QStringList &values, const QString &stored)
{
    auto option = makeOption(type, id);
    option->setPossibleStringValues(values);
    option->setStringValue(stored);
    return option;
}

// A row answers by rewriting the action, so the type read back afterwards is its verdict:
// NO_ACTION means consumed, an unchanged type means left to the caller, and another type such as
// FOCUS_NEXT asks for a different step.
int sendAction(SettingsWidget &widget, int type)
{
    Action action(nullptr, type);
    widget.handleAction(&action);
    return action.type();
}

// Texts come in row order from top to bottom, so comparing the result with a list checks the order
// as well as the content.
QStringList entryTexts(const QListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// The smallest row: a line edit as its control.
class TextRow : public SettingsBasicWidget
{
public:
    using SettingsBasicWidget::SettingsBasicWidget;
    // storeOption() has to come before buildLayout(), since resetValue() reads option() and the
    // base class calls it while the row is being bound. A null option returns before both, which
    // leaves the row without layout and the line edit without a parent.
    void setOption(UIOption *bound) override
    {
        if (!bound)
            return;
        storeOption(bound);
        buildLayout(edit);
    }
    void applyValue() override { option()->setStringValue(edit->text()); }
    void resetValue() override
    {
        // Counts the calls that the base class makes; setOption() above never calls resetValue()
        // itself.
        ++resets;
        edit->setText(option()->getStringValue());
    }
    // Created without a parent. Building the layout for a bound option makes the row its parent
    // and so its owner; without an option it stays with the test, which must delete it.
    QLineEdit *edit = new QLineEdit;
    int resets = 0;
};

// Adds nothing to the shared fixture except a suite name of its own for these tests.
class SettingsWidgetTest : public orvane_test::IntroTest
{
};

TEST_F(SettingsWidgetTest, FactoryGivesNoRowToTypesWithoutAWidget)
{
    for (int type : {NOTYPE, OPTIONGROUP, STRING, COLOR, COMPOSITE_LANGUAGE,
                     OPTION_TYPE_NUMERIC_VALUE_WITH_MIN_MAX_STEP}) {
        auto option = makeOption(type, "settings.option.id.test");
        // A fresh parent for each type, so that a row left behind by one type cannot be mistaken
        // for one made by the next.
        QWidget parent;
        EXPECT_EQ(SettingsWidget::createWidget(option.get(), &parent), nullptr) << "type " << type;
        // A null result alone would not show a row that was created under the parent and then
        // dropped.
        EXPECT_TRUE(parent.findChildren<SettingsWidget *>().isEmpty()) << "type " << type;
    }
    EXPECT_EQ(SettingsWidget::createWidget(nullptr, nullptr), nullptr);
    // An option from the default constructor, which has not been through createOption(), gets no
    // row either, just like a null one.
    UIOption unbound;
    EXPECT_EQ(SettingsWidget::createWidget(&unbound, nullptr), nullptr);
}

TEST_F(SettingsWidgetTest, RowFocusGoesToItsControlAndShowsTheStoredValue)
{
    // The factory has no row for STRING, but TextRow is bound directly here, so the type does not
    // stand in the way.
    auto option = makeOption(STRING, "settings.option.id.test", "settings.option.description.test");
    option->setStringValue(QStringLiteral("stored"));
    TextRow row;
    row.setOption(option.get());
    EXPECT_EQ(row.focusProxy(), row.edit);
    EXPECT_EQ(row.edit->parentWidget(), &row);
    EXPECT_EQ(row.edit->text(), QStringLiteral("stored"));
    // One load during binding is enough to show the stored value; a second would mean that the
    // base class refreshes the control twice.
    EXPECT_EQ(row.resets, 1);

    row.show();
    // Qt reports hasFocus() as true only inside the active window, so the row is shown and
    // activated before it gets the focus.
    QApplication::setActiveWindow(&row);
    row.setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(row.edit->hasFocus());

    row.edit->setText(QStringLiteral("edited"));
    EXPECT_EQ(option->getStringValue(), QStringLiteral("stored")) << "editing alone stores nothing";
    row.applyValue();
    EXPECT_EQ(option->getStringValue(), QStringLiteral("edited"));
}

TEST_F(SettingsWidgetTest, NameAndDescriptionShareTheTextColourKey)
{
    auto option = makeOption(BOOLEAN, "settings.option.id.test", "settings.option.description.test");
    TextRow row;
    row.setOption(option.get());
    auto *name = row.findChild<QLabel *>(QStringLiteral("SettingsBasicWidget-Name"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(row.descriptionBox(), nullptr);
    // A label paints its text with the WindowText role and a text browser with Text, so the same
    // colour has to be looked up under two different roles.
    const QColor nameColour = name->palette().color(QPalette::Active, QPalette::WindowText);
    EXPECT_EQ(nameColour, QColor(0xCC, 0xCC, 0xCC));
    EXPECT_EQ(row.descriptionBox()->palette().color(QPalette::Active, QPalette::Text), nameColour);
    // The colour is shared but the font is not: name and description stay distinguishable by their
    // type.
    EXPECT_NE(name->font(), row.descriptionBox()->font());
}

TEST_F(SettingsWidgetTest, EmptyDescriptionStillGetsItsBox)
{
    auto option = makeOption(BOOLEAN, "settings.option.id.test");
    TextRow row;
    row.setOption(option.get());
    ASSERT_NE(row.descriptionBox(), nullptr);
    EXPECT_TRUE(row.descriptionBox()->toPlainText().isEmpty());
    // Even with no text to measure, the box keeps a minimum of one unit of width.
    EXPECT_EQ(row.descriptionBox()->minimumWidth(), ScreenGeometryUtils::defaultUnitWidth());
}

// A description takes a readable share of its row: more than one unit on a
// wide page, about sixty characters a line at most, never past the control,
// and is as high as its lines there; the row's margins follow the scale.
TEST_F(SettingsWidgetTest, DescriptionTakesAReadableShareOfTheRow)
{
    auto option = makeOption(BOOLEAN, "settings.option.id.test",
                             "Animate bars and cards over the picture. Turn off on slow graphics, where they stutter "
                             "and hold the keys back.");
    const struct
    {
        qreal scale;
        int width;
    } cases[] = {{1, 600}, {1.5, 1900}, {3, 3800}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        // Set before the row is constructed, so that whatever the row works out while it is built
        // already uses this scale.
        ScreenGeometryUtils::setScaleFactor(c.scale);
        TextRow row;
        row.setOption(option.get());
        row.resize(c.width, 400);
        row.show();
        // Runs the pending layout now; without it the widths and positions below could still be
        // those from before the resize.
        row.layout()->activate();
        QTextBrowser *box = row.descriptionBox();
        // The limit is 64 average characters of the description's own font, so it grows with the
        // text and not with the page.
        const int readable = QFontMetrics(box->font()).averageCharWidth() * 64;
        EXPECT_LE(box->width(), readable);
        // The right edge of the box and the left edge of the control are both mapped into the row,
        // because positions of different widgets compare only in one coordinate system.
        EXPECT_LE(box->mapTo(&row, QPoint(box->width(), 0)).x(), row.edit->mapTo(&row, QPoint(0, 0)).x());
        // The lower bound applies to the 1900 and 3800 pixel rows. Together with the upper bound
        // it places the box between 48 and 64 average characters; the 600 pixel row may be
        // narrower.
        if (c.width > 1000)
            EXPECT_GT(box->width(), readable * 3 / 4) << "one unit is " << ScreenGeometryUtils::defaultUnitWidth();
        EXPECT_EQ(row.contentsMargins().top(), int(ScreenGeometryUtils::scaled(10)));
        // As high as its text at that width: nothing hidden, no empty line.
        const QTextDocument *text = box->document();
        // A scroll range of zero means that no text is hidden, and the next check limits the other
        // side: the box must be less than one line taller than its text.
        EXPECT_EQ(box->verticalScrollBar()->maximum(), 0);
        EXPECT_LT(box->height(), text->size().height() + QFontMetrics(box->font()).lineSpacing());
    }
    ScreenGeometryUtils::setScaleFactor(1);
}

TEST_F(SettingsWidgetTest, RowWithoutOptionShowsNothing)
{
    TextRow row;
    row.setOption(nullptr);
    // Called directly because setOption() returned before reaching it; building a layout without
    // an option must do nothing.
    row.buildLayout(row.edit);
    EXPECT_EQ(row.descriptionBox(), nullptr);
    EXPECT_EQ(row.layout(), nullptr);
    EXPECT_EQ(row.resets, 0);
    // No layout took the line edit over, so the row's destructor will not delete it.
    delete row.edit;
}

TEST_F(SettingsWidgetTest, FactoryPicksTheWidgetByOptionType)
{
    QWidget parent;
    auto language = stringOption(LANGUAGE, "settings.option.id.audio.language", {"fin"}, "fin");
    auto boolean = makeOption(BOOLEAN, "settings.option.id.test");
    auto integer = makeOption(INTEGER, "settings.option.id.test");
    auto scan = stringOption(SCAN_CONFIGURATION, "settings.option.id.scan", {"Finland"}, "Finland");
    EXPECT_NE(qobject_cast<SettingsListWidget *>(SettingsWidget::createWidget(language.get(), &parent)), nullptr);
    EXPECT_NE(qobject_cast<SettingsCheckBoxWidget *>(SettingsWidget::createWidget(boolean.get(), &parent)), nullptr);
    EXPECT_NE(qobject_cast<SettingsSpinBoxWidget *>(SettingsWidget::createWidget(integer.get(), &parent)), nullptr);
    auto *made = SettingsWidget::createWidget(scan.get(), &parent);
    // Stops the test if the factory returned null or another type, since the pointer is
    // dereferenced right after.
    ASSERT_NE(qobject_cast<SettingsScanConfigurationWidget *>(made), nullptr);
    EXPECT_EQ(made->parentWidget(), &parent);
    EXPECT_EQ(made->option(), scan.get());
}

TEST_F(SettingsWidgetTest, CheckBoxShowsStoresAndRestoresTheFlag)
{
    auto option = makeOption(BOOLEAN, "settings.option.id.compositing.enabled");
    option->setBoolValue(true);
    SettingsCheckBoxWidget row;
    row.setOption(option.get());
    EXPECT_TRUE(row.checkBox()->isChecked());
    EXPECT_EQ(row.focusProxy(), row.checkBox());

    // Unchecks the box without applying it, so the option still holds true and resetValue() has
    // something to restore.
    row.checkBox()->setChecked(false);
    row.resetValue();
    EXPECT_TRUE(row.checkBox()->isChecked()) << "cancel shows the stored flag";

    row.checkBox()->setChecked(false);
    row.applyValue();
    // Starts as the opposite of the expected result, so a getBoolValue() that wrote nothing would
    // fail the check.
    bool stored = true;
    option->getBoolValue(&stored);
    EXPECT_FALSE(stored);
}

TEST_F(SettingsWidgetTest, SpinBoxRangeComesFromTheOptionAndHoldsTheStoredValue)
{
    // The two offered numbers serve as bounds in either order, and the range is then widened to
    // take in the stored value. An offer of {600, 1} with 0 stored gives 0 to 600, and {1, 600}
    // with 720 stored gives 1 to 720.
    struct Case {
        QList<int> offered;
        int stored;
        int minimum;
        int maximum;
    };
    // Without offered bounds the theme's time-shift range (20 ... 1200) holds.
    const Case cases[] = {
        {{1, 600}, 720, 1, 720},
        {{1, 600}, 30, 1, 600},
        {{600, 1}, 0, 0, 600},
        {{}, 90, 20, 1200},
        {{}, 5, 5, 1200},
        {{}, 5000, 20, 5000},
    };
    for (const Case &c : cases) {
        auto option = makeOption(INTEGER, "settings.option.id.timeshift");
        option->setPossibleIntValues(c.offered);
        option->setIntValue(c.stored);
        SettingsSpinBoxWidget row;
        row.setOption(option.get());
        // QSpinBox clamps a value to its range, so the stored number survives only if the range is
        // widened before the value is set.
        EXPECT_EQ(row.spinBox()->value(), c.stored) << c.stored;
        EXPECT_EQ(row.spinBox()->minimum(), c.minimum) << c.stored;
        EXPECT_EQ(row.spinBox()->maximum(), c.maximum) << c.stored;
        // Applied with no edit in between: opening the row and confirming it must not change the
        // option.
        row.applyValue();
        // No case stores -1, so a value that was never read back cannot pass for a kept one.
        int kept = -1;
        option->getIntValue(&kept);
        EXPECT_EQ(kept, c.stored) << "OK keeps a stored value the offer does not hold";
    }
}

TEST_F(SettingsWidgetTest, SpinBoxStepsWithArrowsOnlyWhileFocused)
{
    auto option = makeOption(INTEGER, "settings.option.id.timeshift");
    option->setPossibleIntValues({1, 600});
    option->setIntValue(100);
    SettingsSpinBoxWidget row;
    row.setOption(option.get());
    EXPECT_EQ(sendAction(row, Action::UP), Action::UP) << "not focused: left alone";
    EXPECT_EQ(row.spinBox()->value(), 100);

    // The row is never shown, yet giving it the focus is enough for it to start taking the arrow
    // actions.
    row.setFocus();
    EXPECT_EQ(sendAction(row, Action::UP), Action::NO_ACTION);
    EXPECT_EQ(sendAction(row, Action::UP), Action::NO_ACTION);
    EXPECT_EQ(sendAction(row, Action::DOWN), Action::NO_ACTION);
    // Two steps up and one down from 100 give 101.
    EXPECT_EQ(row.spinBox()->value(), 101);
    EXPECT_EQ(sendAction(row, Action::LEFT), Action::NO_ACTION);
    EXPECT_EQ(sendAction(row, Action::RIGHT), Action::NO_ACTION);
    // ENTER is turned into a request to move the focus on. It does not store the 101, as the
    // return to 100 after the next action shows.
    EXPECT_EQ(sendAction(row, Action::ENTER), Action::FOCUS_NEXT);
    EXPECT_EQ(sendAction(row, Action::TOGGLE_FULLSCREEN), Action::NO_ACTION);
    EXPECT_EQ(row.spinBox()->value(), 100) << "the stored value is shown again";
    // BACK stays unchanged even with the focus in the row, so the caller can still leave the page
    // with it.
    EXPECT_EQ(sendAction(row, Action::BACK), Action::BACK);
}

TEST_F(SettingsWidgetTest, LanguageTextsResolveNamesAndTheHearingImpairedCode)
{
    // Assembled from the translation and the country name of the Finnish locale, so the expected
    // text follows whatever translation is loaded: the translated words, then "(Finland)".
    const QString hearing = QCoreApplication::translate("SettingsListWidget", "settings.language.visual.hearing.impaired") +
                            QStringLiteral(" (") + QLocale::countryToString(QLocale(QStringLiteral("fi")).country()) +
                            QLatin1Char(')');
    EXPECT_EQ(SettingsListWidget::languageText("dut", "settings.option.id.audio.language"), hearing);
    // The special meaning of "dut" belongs to the audio language option; for the guide language
    // the code comes back as it is.
    EXPECT_EQ(SettingsListWidget::languageText("dut", "settings.option.id.esg.language"), QStringLiteral("dut"));
    EXPECT_EQ(SettingsListWidget::languageText("swe", "settings.option.id.audio.language"),
              DictionaryHandler::languageName("swe"));
    // A resolved name is longer than its three-letter code, whereas an unknown code is returned
    // unchanged.
    EXPECT_GT(SettingsListWidget::languageText("swe", "x").size(), 3);
    EXPECT_EQ(SettingsListWidget::languageText("xxx", "x"), QStringLiteral("xxx"));

    // Four codes give three entries: "swe" and "fin" by name, "dut" as the hearing-impaired text,
    // and "xxx" none.
    auto audio = stringOption(LANGUAGE, "settings.option.id.audio.language", {"swe", "dut", "fin", "xxx"}, "fin");
    SettingsListWidget audioRow;
    audioRow.setOption(audio.get());
    const QStringList shown = entryTexts(audioRow.list());
    EXPECT_TRUE(shown.contains(hearing));
    EXPECT_EQ(shown.size(), 3) << "the unresolved code gets no entry";
    // Sorts a copy with QString's own comparison, so the list is expected in plain character order
    // and not in a locale's collation.
    QStringList sorted = shown;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(shown, sorted);

    auto guide = stringOption(LANGUAGE, "settings.option.id.esg.language", {"swe", "dut", "fin"}, "fin");
    SettingsListWidget guideRow;
    guideRow.setOption(guide.get());
    EXPECT_FALSE(entryTexts(guideRow.list()).contains(hearing));
    // Under this option "dut" resolves to no name and is left out like any unknown code, so three
    // codes give two entries.
    EXPECT_EQ(guideRow.list()->count(), 2);
}

TEST_F(SettingsWidgetTest, LanguageListChoosesAppliesAndCancels)
{
    auto option = stringOption(LANGUAGE, "settings.option.id.audio.language", {"swe", "fin", "eng"}, "fin");
    SettingsListWidget row;
    row.setOption(option.get());
    const QString finnish = DictionaryHandler::languageName("fin");
    ASSERT_NE(row.list()->currentItem(), nullptr);
    EXPECT_EQ(row.list()->currentItem()->text(), finnish);
    EXPECT_EQ(row.selectedLabel()->text(), finnish);

    row.list()->setFocus();
    // Sorted: English, Finnish, Swedish.
    EXPECT_EQ(sendAction(row, Action::DOWN), Action::NO_ACTION);
    EXPECT_EQ(row.selectedLabel()->text(), DictionaryHandler::languageName("swe"));
    EXPECT_EQ(sendAction(row, Action::DOWN), Action::NO_ACTION) << "consumed at the last entry";
    // Finnish is row 1, so the first DOWN reaches Swedish at row 2 and the second stays there
    // instead of wrapping round or passing to another widget.
    EXPECT_EQ(row.list()->currentRow(), 2);
    row.resetValue();
    EXPECT_EQ(row.list()->currentItem()->text(), finnish) << "cancel shows the stored language";
    EXPECT_EQ(row.selectedLabel()->text(), finnish);

    EXPECT_EQ(sendAction(row, Action::UP), Action::NO_ACTION);
    EXPECT_EQ(sendAction(row, Action::UP), Action::NO_ACTION) << "consumed at the first entry";
    EXPECT_EQ(row.list()->currentRow(), 0);
    row.applyValue();
    // What is stored is the code belonging to the entry, not the language name shown in the list.
    EXPECT_EQ(option->getStringValue(), QStringLiteral("eng"));
}

// A language list on a page shows at least five entries and, where the
// page has room, all of a short list; the row still fits the first screen
// of a 640x480 window.
TEST_F(SettingsWidgetTest, LanguageListShowsSeveralEntriesAtEveryScreenSize)
{
    auto option = stringOption(LANGUAGE, "settings.option.id.audio.language",
                               {"dan", "eng", "fin", "fra", "deu", "nor", "swe"}, "fin");
    // Each scale is the screen height divided by 720: 480 gives two thirds, 1080 gives 1.5 and
    // 2160 gives 3.
    const struct
    {
        qreal scale;
        QSize screen;
    } cases[] = {{480 / 720.0, {640, 480}}, {1.5, {1920, 1080}}, {3, {3840, 2160}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen.height());
        ScreenGeometryUtils::setScaleFactor(c.scale);
        QScrollArea area;
        area.setWidgetResizable(true);
        // Allocated without a parent because the scroll area takes ownership in setWidget(); the
        // row in turn becomes a child of the page through its layout.
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        auto *row = new SettingsListWidget;
        row->setOption(option.get());
        pageLayout->addWidget(row);
        // Takes up the spare height below the row, so the list cannot reach its five entries
        // merely by being stretched to fill the page.
        pageLayout->addStretch();
        area.setWidget(page);
        // The page gets three quarters of the screen height, for example 360 of 480 pixels.
        area.resize(c.screen.width(), c.screen.height() * 3 / 4);
        area.show();
        SettingsValueList *list = row->list();
        const int count = list->count();
        ASSERT_EQ(count, 7);
        ASSERT_SOON(list->isVisible(), 2000);
        // Gives a widget's lower edge in page coordinates. The area has not been scrolled, so this
        // compares directly with the viewport height.
        const auto bottomOf = [&](QWidget *widget) { return widget->mapTo(page, QPoint(0, widget->height())).y(); };
        // Both conditions sit in one wait because they must hold at the same moment: a list that
        // grows to five entries could push the row past the viewport.
        ASSERT_SOON(bottomOf(row) <= area.viewport()->height() && list->height() >= list->heightForEntries(5), 5000)
            << "row ends at " << bottomOf(row) << " of " << area.viewport()->height() << ", list "
            << list->height() << " for " << list->heightForEntries(5);
        // Required on the two larger screens: a scroll range of zero means that the seven entries
        // are visible together.
        if (c.screen.height() >= 1080)
            ASSERT_SOON_EQ(list->verticalScrollBar()->maximum(), 0, 5000);
    }
    ScreenGeometryUtils::setScaleFactor(1);
}

TEST_F(SettingsWidgetTest, CodesOfOneLanguageShareOneEntryAndKeepTheStoredCode)
{
    auto option = stringOption(LANGUAGE, "settings.option.id.audio.language", {"deu", "ger", "fin"}, "ger");
    SettingsListWidget row;
    row.setOption(option.get());
    // "deu" and "ger" are two codes for German and share an entry, so three codes give two
    // entries.
    EXPECT_EQ(row.list()->count(), 2);
    ASSERT_NE(row.list()->currentItem(), nullptr);
    EXPECT_EQ(row.list()->currentItem()->text(), DictionaryHandler::languageName("deu"));
    // The shared entry could stand for either code. Applying it unchanged must write back the
    // stored "ger" and not the "deu" that was offered first.
    row.applyValue();
    EXPECT_EQ(option->getStringValue(), QStringLiteral("ger"));
}

TEST_F(SettingsWidgetTest, StoredValueWithoutAnEntryIsShownAndKept)
{
    // An unresolvable code, a value outside the offer, an empty value.
    for (const QString &stored : {QStringLiteral("xxx"), QStringLiteral("ita"), QString()}) {
        auto option = stringOption(LANGUAGE, "settings.option.id.audio.language", {"swe", "fin"}, stored);
        SettingsListWidget row;
        row.setOption(option.get());
        EXPECT_EQ(row.list()->currentItem(), nullptr) << qPrintable(stored);
        // Checked apart from the current item, since Qt tracks the current entry and the selection
        // separately.
        EXPECT_TRUE(row.list()->selectedItems().isEmpty()) << qPrintable(stored);
        EXPECT_EQ(row.selectedLabel()->text(), stored);
        row.show();
        // Receiving the focus can make an item view pick a current entry by itself; that must not
        // count as a choice by the user when the value is applied.
        row.list()->setFocus();
        row.applyValue();
        EXPECT_EQ(option->getStringValue(), stored) << "OK keeps what the user did not change";

        row.list()->setFocus();
        // With no current entry, DOWN goes to the first one. The list is sorted by name, so that
        // is Finnish, although "swe" was offered first.
        EXPECT_EQ(sendAction(row, Action::DOWN), Action::NO_ACTION);
        row.applyValue();
        EXPECT_EQ(option->getStringValue(), QStringLiteral("fin")) << "a choice is stored";
    }

    // The scan row follows the same rule: a stored value outside the offer appears in the label,
    // matches no entry and survives applyValue().
    auto scan = stringOption(SCAN_CONFIGURATION, "settings.option.id.scan", {"Finland", "Sweden"}, "Atlantis");
    SettingsScanConfigurationWidget scanRow;
    scanRow.setOption(scan.get());
    EXPECT_EQ(scanRow.list()->currentItem(), nullptr);
    EXPECT_EQ(scanRow.selectedLabel()->text(), QStringLiteral("Atlantis"));
    scanRow.applyValue();
    EXPECT_EQ(scan->getStringValue(), QStringLiteral("Atlantis"));
}

TEST_F(SettingsWidgetTest, ScanEntriesKeepTheOfferedOrderAndText)
{
    // Deliberately out of alphabetical order, and with "dut" among the texts: a scan list neither
    // sorts its entries nor treats that code as a language.
    const QStringList offered{"Sweden", "Finland - Helsinki", "Austria", "dut"};
    auto scan = stringOption(SCAN_CONFIGURATION, "settings.option.id.scan", offered, "Austria");
    SettingsScanConfigurationWidget row;
    row.setOption(scan.get());
    EXPECT_EQ(entryTexts(row.list()), offered);
    EXPECT_EQ(row.list()->currentRow(), 2);
    EXPECT_EQ(row.selectedLabel()->text(), QStringLiteral("Austria"));
    EXPECT_EQ(row.searchButton()->text(),
              QCoreApplication::translate("SettingsScanConfigurationWidget", "button.channelsearch"));
}

// A value list is as wide as its longest entry and its rows as tall as
// their text, whether the text is small (a 640x480 window) or large (4K):
// neither cut entries nor a fixed width pushing the row off its page.
TEST_F(SettingsWidgetTest, ValueListFitsItsEntriesAtEveryTextSize)
{
    const QStringList entries{"Finland", "Finland - Helsinki", "Norway"};
    for (const int pixels : {13, 23, 46}) {
        QFont font = QApplication::font();
        font.setPixelSize(pixels);
        SettingsValueList list;
        for (const QString &entry : entries)
            list.addEntry(entry, entry, font);
        list.resize(list.sizeHint().width(), 600);
        const QFontMetrics metrics(font);
        // The scroll bar's width is taken off whether or not the bar is visible, so the longest
        // entry still fits when it appears.
        const int inside = list.viewport()->width() - list.verticalScrollBar()->sizeHint().width();
        EXPECT_GT(inside, metrics.horizontalAdvance(QStringLiteral("Finland - Helsinki"))) << pixels << " px";
        // Limits the other side: frame, padding and scroll bar together may add less than 100
        // pixels to the longest text.
        EXPECT_LT(list.sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("Finland - Helsinki")) + 100)
            << pixels << " px";
        for (int row = 0; row < list.count(); ++row)
            EXPECT_GE(list.visualItemRect(list.item(row)).height(), metrics.height()) << pixels << " px";
    }
}

// heightForEntries shows that many entries whole, and no more, counting
// the frame a style sheet gives the list before it is shown.
TEST_F(SettingsWidgetTest, ValueListHeightForEntriesShowsThemWhole)
{
    // The theme's sheet is the application's, as in the program.
    const QString sheet = qApp->styleSheet();
    // Set before the list exists and on the whole application, so the previous sheet is saved
    // above and put back at the end for the tests that follow.
    qApp->setStyleSheet(QStringLiteral("QListWidget { border: 3px solid #1d3b57; }"));
    for (const int pixels : {13, 23, 46}) {
        SCOPED_TRACE(testing::Message() << pixels << " px");
        QFont font = QApplication::font();
        font.setPixelSize(pixels);
        SettingsValueList list;
        for (const char *entry : {"Danish", "English", "Finnish", "French", "German", "Swedish"})
            list.addEntry(QLatin1String(entry), QLatin1String(entry), font);
        // Asked before the list is first shown, as a row asks.
        const int all = list.heightForEntries(list.count());
        const int four = list.heightForEntries(4);
        list.resize(list.sizeHint().width(), all);
        list.show();
        // At the height computed for the full count nothing is left to scroll, so the border was
        // allowed for before the list was shown.
        ASSERT_SOON_EQ(list.verticalScrollBar()->maximum(), 0, 2000);
        list.resize(list.width(), four);
        const int entry = list.visualItemRect(list.item(0)).height();
        // Six entries in a height for four leave exactly two rows to scroll: with rows of 20
        // pixels the maximum is 40. A larger value would mean a cut entry, a smaller one spare
        // room.
        ASSERT_SOON_EQ(list.verticalScrollBar()->maximum(), (list.count() - 4) * entry, 2000);
    }
    qApp->setStyleSheet(sheet);
}

TEST_F(SettingsWidgetTest, ScanButtonTwiceRequestsOneScanHalfASecondAfterTheFirstPress)
{
    auto scan = stringOption(SCAN_CONFIGURATION, "settings.option.id.scan", {"Finland", "Sweden"}, "Finland");
    // Declared before the row that is given its address, so it is destroyed after it.
    orvane_test::FakeScan notifier;
    SettingsScanConfigurationWidget row;
    row.setOption(scan.get());
    row.setScanNotifier(&notifier);
    // The spy has to be connected before the first press, or it could miss the request.
    QSignalSpy requests(&row, &SettingsScanConfigurationWidget::signal_scanButtonPressed);

    QElapsedTimer clock;
    clock.start();
    emit row.searchButton()->pressed();
    // The entry current when the timer fires is the one requested.
    row.list()->setFocus();
    sendAction(row, Action::DOWN);
    // This press arrives while the first is still pending and must not queue another scan.
    emit row.searchButton()->pressed();
    EXPECT_TRUE(row.isScanPending());
    // The 20 seconds are just an upper limit for slow machines; wait() returns as soon as the
    // signal arrives.
    ASSERT_TRUE(requests.wait(20000));
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.first().first().toBool(), true);
    EXPECT_EQ(notifier.selected, QStringList{"Sweden"});
    // Requesting a scan stores the chosen entry by itself: applyValue() is not called here.
    EXPECT_EQ(scan->getStringValue(), QStringLiteral("Sweden"));
    EXPECT_FALSE(row.isScanPending());
}

TEST_F(SettingsWidgetTest, ScanWithoutNotifierStillRequestsTheScan)
{
    auto scan = stringOption(SCAN_CONFIGURATION, "settings.option.id.scan", {"Finland"}, "Finland");
    SettingsScanConfigurationWidget row;
    row.setOption(scan.get());
    // No notifier was set on this row, so the signal is the sole sign that the scan was requested.
    QSignalSpy requests(&row, &SettingsScanConfigurationWidget::signal_scanButtonPressed);
    emit row.searchButton()->pressed();
    ASSERT_TRUE(requests.wait(20000));
    EXPECT_EQ(scan->getStringValue(), QStringLiteral("Finland"));
}

} // namespace

// On a page taller than its rows (the settings page ends in a stretch), a
// row stands as high as its name and description, or its control where
// that is taller, plus its margins and separator: no share of the spare
// height, at any screen size.
TEST_F(SettingsWidgetTest, RowIsAsHighAsItsContentOnATallPage)
{
    auto flag = makeOption(BOOLEAN, "settings.option.id.test", "Animate bars and cards over the picture.");
    auto minutes = makeOption(INTEGER, "settings.option.id.test", "Minutes of live television kept.");
    for (const qreal scale : {1.0, 1.5, 3.0}) {
        for (UIOption *option : {flag.get(), minutes.get()}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << (option == flag.get() ? ", check box" : ", spin box"));
            ScreenGeometryUtils::setScaleFactor(scale);
            QWidget page;
            auto *pageLayout = new QVBoxLayout(&page);
            // With the page's own margins and spacing at zero, the height measured below comes
            // from the row alone.
            pageLayout->setContentsMargins(0, 0, 0, 0);
            pageLayout->setSpacing(0);
            SettingsWidget *row = SettingsWidget::createWidget(option, &page);
            ASSERT_NE(row, nullptr);
            pageLayout->addWidget(row);
            pageLayout->addStretch();
            page.resize(int(640 * scale), int(480 * scale));
            page.show();

            auto *name = row->findChild<QLabel *>(QStringLiteral("SettingsBasicWidget-Name"));
            auto *separator = row->findChild<QLabel *>(QStringLiteral("ExtrWidgetFactory-Separator"));
            ASSERT_NE(name, nullptr);
            ASSERT_NE(separator, nullptr);
            // The factory returns the general row type, while descriptionBox() belongs to the
            // basic one. The cast holds for the check box and spin box rows made here; another
            // type in the loop would need checking first.
            QWidget *description = static_cast<SettingsBasicWidget *>(row)->descriptionBox();
            // The focus proxy leads to the control of either row without naming its type.
            QWidget *control = row->focusProxy();
            const int margin = int(ScreenGeometryUtils::scaled(10));
            // A function and not a stored number, so the heights are measured afresh whenever it
            // is called while the layout is still settling.
            const auto contentHeight = [&] {
                return std::max(name->height() + description->height(), control->height());
            };
            // For example, a name of 20, a description of 40, a control of 30, margins of 10 and a
            // separator of 2 give 10 + 60 + 10 + 2 = 82 pixels.
            ASSERT_SOON_EQ(row->height(), margin + contentHeight() + margin + separator->height(), 5000);
            // The separator keeps one margin from the text above it.
            EXPECT_EQ(separator->y() - description->mapTo(row, QPoint(0, description->height())).y(), margin);
        }
    }
    ScreenGeometryUtils::setScaleFactor(1);
}
