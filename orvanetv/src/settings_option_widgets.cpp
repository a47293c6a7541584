/*
 * Three kinds of settings row, each editing one UIOption: a check box for a boolean, a spin box
 * for an integer and a list for a language code. setOption() comes first: it stores the option and
 * lays the control out. resetValue() then loads the stored value into the control and applyValue()
 * writes the control's value back; both do nothing while no option is stored. Fonts, colours and
 * the spin box's first limits come from the theme, with fallbacks given here. Key actions reach a
 * row before the settings page uses them to move the focus, so a row must change the type of one
 * it has used.
 */
#include "orvanetv/settings_option_widgets.h"

#include "orvanetv/action.h"
#include "orvanetv/dictionary_handler.h"
#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/kinetic_scroller.h"
#include "orvanetv/log.h"
#include "orvanetv/page_area_fit.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/settings_page.h"
#include "orvanetv/settings_value_list.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/ui_option.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QSpinBox>

#include <algorithm>

namespace {

// Entries a language list shows when the page has room, and at least.
const int kMostEntries = 8;
const int kFewestEntries = 5;

const Properties *settingsProperties()
{
    return ThemeHandler::instance()->getProperties(QStringLiteral("settings.properties"));
}

// The fallback serves twice: it is handed to getString() along with the key, and it is the whole
// answer when there are no settings properties.
QString themeText(const char *key, const char *fallback)
{
    const Properties *properties = settingsProperties();
    return QString::fromStdString(properties ? properties->getString(key, fallback) : std::string(fallback));
}

QFont themeFont(const char *key, const char *fallback)
{
    return ScreenGeometryUtils::parseFont(themeText(key, fallback), true);
}

QColor themeColour(const char *key, const char *fallback)
{
    return ScreenGeometryUtils::parseColor(themeText(key, fallback), Qt::white);
}

} // namespace

SettingsCheckBoxWidget::SettingsCheckBoxWidget(QWidget *parent)
    : SettingsBasicWidget(parent),
      m_checkBox(ExtrWidgetFactory::createCheckBox(settingsProperties(), nullptr))
{
}

// The box has no parent until the row is laid out.
SettingsCheckBoxWidget::~SettingsCheckBoxWidget()
{
    // Once laid out, the box belongs to a parent widget that deletes it. The row frees it only
    // while it is still without one, as when setOption() never got an option.
    if (!m_checkBox->parent())
        delete m_checkBox;
}

// A null option is ignored and leaves an earlier one in place. This method does not read the
// stored value itself; resetValue() does.
void SettingsCheckBoxWidget::setOption(UIOption *bound)
{
    if (!bound)
        return;
    storeOption(bound);
    buildLayout(m_checkBox);
}

void SettingsCheckBoxWidget::applyValue()
{
    if (!option())
        return;
    ORVANE_DEBUG("applyValue()");
    const bool value = m_checkBox->isChecked();
    ORVANE_DEBUG("value is %d", value ? 1 : 0);
    option()->setBoolValue(value);
}

void SettingsCheckBoxWidget::resetValue()
{
    if (!option())
        return;
    // Preset, so that the box ends up unchecked should getBoolValue() leave the variable
    // untouched.
    bool value = false;
    option()->getBoolValue(&value);
    m_checkBox->setChecked(value);
    update();
}

SettingsSpinBoxWidget::SettingsSpinBoxWidget(QWidget *parent)
    : SettingsBasicWidget(parent),
      m_spinBox(ExtrWidgetFactory::createSpinBox(settingsProperties(), nullptr))
{
    // The limits are kept in members besides being set on the spin box, because resetValue() may
    // widen the box's range and needs the plain limits to start from. Without theme properties
    // they are 20 and 1200.
    const Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    m_minimum = general ? general->getInt("timeshift_duration_min", 20) : 20;
    m_maximum = general ? general->getInt("timeshift_duration_max", 1200) : 1200;
    m_spinBox->setRange(m_minimum, m_maximum);
}

SettingsSpinBoxWidget::~SettingsSpinBoxWidget()
{
    if (!m_spinBox->parent())
        delete m_spinBox;
}

void SettingsSpinBoxWidget::setOption(UIOption *bound)
{
    if (!bound)
        return;
    storeOption(bound);
    // Needs the option stored by the line above, as it asks option() for its values.
    setOfferedRange();
    buildLayout(m_spinBox);
}

// An option offering its bounds takes them in place of the theme's.
void SettingsSpinBoxWidget::setOfferedRange()
{
    // Only the extremes count, in whatever order they come: 60, 5, 30 gives a range of 5 to 60,
    // and 30 has no special standing. With fewer than two values there are no bounds to take, and
    // the theme's range stays.
    const QList<int> offered = option()->getPossibleIntValues();
    if (offered.size() < 2)
        return;
    const auto bounds = std::minmax_element(offered.begin(), offered.end());
    m_minimum = *bounds.first;
    m_maximum = *bounds.second;
    m_spinBox->setRange(m_minimum, m_maximum);
}

void SettingsSpinBoxWidget::applyValue()
{
    if (!option())
        return;
    ORVANE_DEBUG("applyValue()");
    ORVANE_DEBUG("value is %d", m_spinBox->value());
    option()->setIntValue(m_spinBox->value());
}

void SettingsSpinBoxWidget::resetValue()
{
    if (!option())
        return;
    // The range is worked out afresh from m_minimum and m_maximum each time. With limits 20 and
    // 1200, a stored 1500 gives 20 to 1500, and a later reset to 300 brings back 20 to 1200.
    int value = 0;
    option()->getIntValue(&value);
    // A stored value outside the range would be clamped, and OK would then
    // overwrite it.
    m_spinBox->setRange(std::min(m_minimum, value), std::max(m_maximum, value));
    m_spinBox->setValue(value);
    update();
}

// Delivers the key straight to the spin box, whichever inner widget has the focus. sendEvent()
// returns only after the event is handled, so the event can live on the stack and the new value
// can be read at once.
void SettingsSpinBoxWidget::sendKey(int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(m_spinBox, &press);
}

// The settings page offers an action to all its visible rows, so a spin box without the focus must
// leave it alone. NO_ACTION keeps the page from also moving the focus on UP and DOWN; types not
// listed here pass through unchanged.
void SettingsSpinBoxWidget::handleAction(Action *action)
{
    if (!action || !SettingsPage::holdsFocus(m_spinBox))
        return;
    switch (action->type()) {
    case Action::UP:
        sendKey(Qt::Key_Up);
        action->setType(Action::NO_ACTION);
        break;
    case Action::DOWN:
        sendKey(Qt::Key_Down);
        action->setType(Action::NO_ACTION);
        break;
    case Action::LEFT:
        sendKey(Qt::Key_Left);
        action->setType(Action::NO_ACTION);
        break;
    case Action::RIGHT:
        sendKey(Qt::Key_Right);
        action->setType(Action::NO_ACTION);
        break;
    case Action::ENTER:
        // Enter makes the spin box take in typed text before the focus leaves it.
        sendKey(Qt::Key_Enter);
        // The page moves on to the next row.
        action->setType(Action::FOCUS_NEXT);
        break;
    case Action::TOGGLE_FULLSCREEN:
        // Drops an edit not yet applied by loading the stored value again.
        resetValue();
        action->setType(Action::NO_ACTION);
        break;
    default:
        break;
    }
}

SettingsListWidget::SettingsListWidget(QWidget *parent)
    : SettingsBasicWidget(parent),
      m_list(new SettingsValueList(this)),
      m_scroller(new KineticScroller(this)),
      m_container(new QWidget(this)),
      m_infoLabel(ExtrWidgetFactory::createLabel(tr("settings.info.selected"), themeFont("info-font", "Arial,15,1,0"),
                                                 themeColour("info-font-color", "FFFFFF"))),
      m_selectedLabel(ExtrWidgetFactory::createLabel(QString(), themeFont("selected-font", "Arial,18,1,0"),
                                                     themeColour("selected-font-color", "FFFFFF"))),
      m_grid(new QGridLayout(m_container))
{
    // Makes the container the owner of both labels at once, so they are deleted with it even if
    // setOption() never puts them into the grid.
    m_infoLabel->setParent(m_container);
    m_selectedLabel->setParent(m_container);
    m_selectedLabel->setObjectName(QStringLiteral("SettingsListWidget-SelectedLabel"));
}

SettingsListWidget::~SettingsListWidget() = default;

QString SettingsListWidget::languageText(const QString &code, const QString &optionId)
{
    // QLocale falls back to the C locale for a name it does not know, so comparing with that tells
    // whether the code was resolved. An unresolved code is returned as it is, except "dut" outside
    // the esg language option, which gets a text of its own ending in "(Finland)".
    const QLocale resolved(DictionaryHandler::toTwoLetterLanguageCode(code));
    if (resolved != QLocale(QLocale::C, QLocale::AnyCountry))
        return DictionaryHandler::languageName(code);
    if (code == QLatin1String("dut") && optionId != QLatin1String("settings.option.id.esg.language"))
        return tr("settings.language.visual.hearing.impaired") + QStringLiteral(" (") +
               QLocale::countryToString(QLocale(QStringLiteral("fi")).country()) + QLatin1Char(')');
    return code;
}

void SettingsListWidget::setOption(UIOption *bound)
{
    if (!bound)
        return;
    storeOption(bound);
    m_entryFont = themeFont("list-item-font", "Arial,15,0,0");
    // Filled before fitListToPage(), which derives the heights from the number of entries.
    fillLanguageList();
    fitListToPage();
    m_scroller->setScrollArea(m_list);

    m_grid->addWidget(m_list, 0, 1, Qt::AlignHCenter | Qt::AlignTop);
    m_grid->addWidget(m_infoLabel, 1, 0, Qt::AlignRight | Qt::AlignHCenter);
    m_grid->addWidget(m_selectedLabel, 1, 1, Qt::AlignCenter);

    buildLayout(m_container);
    // Connected last, so that row changes made while the list is filled and the stored language
    // picked do not reach the slot.
    connect(m_list, &QListWidget::currentRowChanged, this, &SettingsListWidget::slot_currentRowChanged);
    update();
}

// The list shows as many entries as the page leaves room for, up to
// kMostEntries, and never fewer than kFewestEntries (the page scrolls then).
void SettingsListWidget::fitListToPage()
{
    // An empty list is still given the height of one entry. Twelve entries give heights for 8 and
    // 5, three entries give 3 for both.
    const int entries = std::max(m_list->count(), 1);
    new PageAreaFit(m_list, this, m_list->heightForEntries(std::min(entries, kMostEntries)),
                    m_list->heightForEntries(std::min(entries, kFewestEntries)));
}

void SettingsListWidget::fillLanguageList()
{
    const QString id = option()->getId();
    for (const QString &code : option()->getPossibleStringValues()) {
        const QString text = languageText(code, id);
        // Codes that stay unresolved get no entry; codes of one language
        // share the first one's.
        if (text.size() > 3 && !m_list->hasEntryText(text))
            m_list->addEntry(text, code, m_entryFont);
    }
    // Sorted once, after all entries are in; the stored language is picked when the rows have
    // their final places.
    m_list->setSortingEnabled(true);
    m_list->sortItems(Qt::AscendingOrder);
    showStoredLanguage();
}

void SettingsListWidget::showStoredLanguage()
{
    const QString stored = option()->getStringValue();
    // The text is passed as well as the code, because the stored code may have no entry: it may be
    // unresolved, or share its text with a code added earlier.
    m_list->showStoredValue(stored, m_selectedLabel, languageText(stored, option()->getId()));
}

void SettingsListWidget::applyValue()
{
    if (!option())
        return;
    option()->setStringValue(m_list->valueToApply(option()->getStringValue()));
}

void SettingsListWidget::resetValue()
{
    if (!option())
        return;
    showStoredLanguage();
    m_selectedLabel->update();
    m_grid->update();
}

void SettingsListWidget::slot_currentRowChanged(int)
{
    // The row also changes to none, for instance when the list is emptied; the label then keeps
    // its text.
    if (!m_list->currentItem())
        return;
    ORVANE_DEBUG("settings list %s: %s", qPrintable(option() ? option()->getId() : QString()),
                 qPrintable(m_list->currentItem()->data(Qt::UserRole).toString()));
    m_list->showCurrentIn(m_selectedLabel);
    m_grid->update();
}

void SettingsListWidget::handleAction(Action *action) { m_list->handleUpDown(action); }
