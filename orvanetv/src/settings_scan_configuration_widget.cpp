/*
 * Lets the user pick a country from a list and ask for a channel search with it. setOption binds
 * the option and fills the list; from then on the option keeps the stored value, while the list
 * keeps the user's pick until applyValue writes it back. Pressing the button applies the pick at
 * once and starts a short timer, which applies it again, passes it to the scan notifier and emits
 * the signal for the search. resetValue goes the other way and shows the stored value again.
 */
#include "orvanetv/settings_scan_configuration_widget.h"

#include "orvanetv/action.h"
#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/kinetic_scroller.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/page_area_fit.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/settings_value_list.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/ui_option.h"

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

namespace {

const int kScanStartDelayMs = 500;
// The list's height with room to spare; on a short screen it fits the page.
const int kTallestList = 600;
const int kShortestList = 176;

QString themeText(const char *key, const char *fallback)
{
    const Properties *properties = ThemeHandler::instance()->getProperties(QStringLiteral("settings.properties"));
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

SettingsScanConfigurationWidget::SettingsScanConfigurationWidget(QWidget *parent)
    : SettingsBasicWidget(parent),
      m_list(new SettingsValueList(this)),
      m_scroller(new KineticScroller(this)),
      m_container(new QWidget(this)),
      m_searchButton(ExtrWidgetFactory::createToolButton(QString(), QString(), QSize(-1, -1), -1, -1)),
      m_infoLabel(ExtrWidgetFactory::createLabel(tr("settings.info.selected"), themeFont("info-font", "Arial,15,1,0"),
                                                 themeColour("info-font-color", "FFFFFF"))),
      m_selectedLabel(ExtrWidgetFactory::createLabel(QString(), themeFont("selected-font", "Arial,18,1,0"),
                                                     themeColour("selected-font-color", "FFFFFF"))),
      m_grid(new QGridLayout(m_container))
{
    setFocusPolicy(Qt::NoFocus);
    // The factory calls are given no parent, so the button and both labels are put under the
    // container here, which then shows and deletes them with itself.
    m_searchButton->setParent(m_container);
    m_searchButton->setText(tr("button.channelsearch"));
    m_infoLabel->setParent(m_container);
    m_selectedLabel->setParent(m_container);
    m_selectedLabel->setObjectName(QStringLiteral("SettingsScanConfigurationWidget-SelectedLabel"));
    m_entryFont = themeFont("list-item-font", "Arial,15,0,0");

    connect(m_searchButton, &QToolButton::pressed, this, &SettingsScanConfigurationWidget::slot_buttonPressed);
    connect(&m_startTimer, &QTimer::timeout, this, &SettingsScanConfigurationWidget::slot_scanStartTimerTimeout);
    connect(m_list, &QListWidget::currentRowChanged, this, &SettingsScanConfigurationWidget::slot_currentRowChanged);

    auto *chosen = new QGridLayout;
    chosen->addWidget(m_infoLabel, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    chosen->addWidget(m_selectedLabel, 0, 1, Qt::AlignCenter);
    m_grid->addWidget(m_list, 0, 0, Qt::AlignHCenter | Qt::AlignTop);
    m_grid->addWidget(m_searchButton, 0, 1, Qt::AlignHCenter | Qt::AlignBottom);
    m_grid->addLayout(chosen, 1, 0, Qt::AlignLeft);
    new PageAreaFit(m_list, this, kTallestList, kShortestList);
}

SettingsScanConfigurationWidget::~SettingsScanConfigurationWidget() = default;

void SettingsScanConfigurationWidget::setOption(UIOption *bound)
{
    if (!bound)
        return;
    // Stored first, because fillValueList reads the possible values and the current one through
    // option().
    storeOption(bound);
    fillValueList();
    m_scroller->setScrollArea(m_list);
    buildLayout(m_container);
}

void SettingsScanConfigurationWidget::fillValueList()
{
    for (const QString &value : option()->getPossibleStringValues())
        m_list->addEntry(value, value, m_entryFont);
    // Must follow the loop, since it looks for the stored value among the entries. A value without
    // an entry leaves the list unselected and appears in the label as it is.
    m_list->showStoredValue(option()->getStringValue(), m_selectedLabel);
    update();
}

void SettingsScanConfigurationWidget::applyValue()
{
    if (!option())
        return;
    // While the user has chosen nothing, valueToApply hands back the stored value, so an untouched
    // list never changes the option.
    option()->setStringValue(m_list->valueToApply(option()->getStringValue()));
    update();
}

void SettingsScanConfigurationWidget::resetValue()
{
    if (!option())
        return;
    // The list's signals are blocked inside this call, so slot_currentRowChanged does not run and
    // the label has to be filled here.
    m_list->showStoredValue(option()->getStringValue(), m_selectedLabel);
    m_selectedLabel->update();
    m_grid->update();
}

void SettingsScanConfigurationWidget::slot_buttonPressed()
{
    applyValue();
    if (QListWidgetItem *entry = m_list->currentItem())
        m_selectedLabel->setText(entry->text());
    // Further presses while the request waits do not delay it.
    if (!m_startTimer.isActive()) {
        m_startTimer.setInterval(kScanStartDelayMs);
        m_startTimer.setSingleShot(true);
        m_startTimer.setTimerType(Qt::PreciseTimer);
        m_startTimer.start();
    }
}

void SettingsScanConfigurationWidget::slot_scanStartTimerTimeout()
{
    // Applied a second time because the row may change during the delay: press on one country,
    // move to the next 300 ms later, and the search runs with the second.
    applyValue();
    // The notifier gets the country before the signal goes out, so whoever starts the search on it
    // finds the country already set.
    if (m_scanNotifier && option())
        m_scanNotifier->setSelectedCountry(option()->getStringValue().toStdString());
    emit signal_scanButtonPressed(true);
}

void SettingsScanConfigurationWidget::slot_currentRowChanged(int)
{
    // The row is -1 when the list loses its current entry; the label then keeps its text.
    if (!m_list->currentItem())
        return;
    m_list->showCurrentIn(m_selectedLabel);
    m_grid->update();
}

void SettingsScanConfigurationWidget::handleAction(Action *action) { m_list->handleUpDown(action); }
