#include "orvanetv/settings_widget.h"

#include "orvanetv/catalogue_items.h"
#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/settings_channel_list_widget.h"
#include "orvanetv/settings_option_widgets.h"
#include "orvanetv/settings_parental_control_widget.h"
#include "orvanetv/settings_scan_configuration_widget.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/ui_option.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QString themeText(const Properties *properties, const char *key, const char *fallback)
{
    return QString::fromStdString(properties ? properties->getString(key, fallback) : std::string(fallback));
}

void nameScrollBars(OvTextBrowser *box)
{
    box->verticalScrollBar()->setObjectName(QStringLiteral("SettingsBasicWidget-Description-VScroll"));
    box->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    box->horizontalScrollBar()->setObjectName(QStringLiteral("SettingsBasicWidget-Description-HScroll"));
    box->horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
}

} // namespace

SettingsWidget::SettingsWidget(QWidget *parent)
    : QWidget(parent)
{
}

UIOption *SettingsWidget::option() { return m_option; }

void SettingsWidget::storeOption(UIOption *option) { m_option = option; }

void SettingsWidget::handleAction(Action *) {}

bool SettingsWidget::hasInputFocus() { return false; }

SettingsWidget *SettingsWidget::createWidget(UIOption *option, QWidget *parent)
{
    if (!option || !option->getOption())
        return nullptr;
    SettingsWidget *made = nullptr;
    switch (CatalogueItems::optionKind(option)) {
    case CatalogueItems::OPTION_LANGUAGE:
        made = new SettingsListWidget(parent);
        break;
    case CatalogueItems::OPTION_BOOLEAN:
        made = new SettingsCheckBoxWidget(parent);
        break;
    case CatalogueItems::OPTION_INTEGER:
        made = new SettingsSpinBoxWidget(parent);
        break;
    case CatalogueItems::OPTION_SCAN_CONFIGURATION:
        made = new SettingsScanConfigurationWidget(parent);
        break;

    // Editors with pages of their own.
    case CatalogueItems::OPTION_PARENTAL_CONTROL:
        made = new SettingsParentalControlWidget(parent);
        break;
    case CatalogueItems::OPTION_CHANNEL_LIST:
        made = new SettingsChannelListWidget(parent);
        break;

    default:
        // Strings, colours, composite languages and numeric ranges have no row.
        break;
    }
    if (made)
        made->setOption(option);
    return made;
}

SettingsBasicWidget::SettingsBasicWidget(QWidget *parent)
    : SettingsWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The bottom margin stands above the separator (see buildLayout), so
    // the line keeps the same room to the text on either side.
    const int margin = int(ScreenGeometryUtils::scaled(10));
    setContentsMargins(margin, margin, margin, 0);
}

void SettingsBasicWidget::buildLayout(QWidget *control)
{
    UIOption *bound = option();
    if (!bound || !control)
        return;
    setFocusProxy(control);

    const Properties *properties = ThemeHandler::instance()->getProperties(QStringLiteral("settings.properties"));
    const QFont nameFont = ScreenGeometryUtils::parseFont(themeText(properties, "text-font", "Arial, 18, 1, 0;"), true);
    // The name and the description share one colour key.
    const QColor colour =
        ScreenGeometryUtils::parseColor(themeText(properties, "text-font-color", "CCCCCC"), QColor(0xCC, 0xCC, 0xCC));
    const QFont descriptionFont =
        ScreenGeometryUtils::parseFont(themeText(properties, "description-font", "Arial, 15, 0, 0;"), true);

    // Option names come from plug-ins: plain text.
    auto *nameLabel = new QLabel(this);
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setText(bound->getName());
    nameLabel->setObjectName(QStringLiteral("SettingsBasicWidget-Name"));
    nameLabel->setFont(nameFont);
    QPalette namePalette = nameLabel->palette();
    namePalette.setColor(QPalette::Active, QPalette::WindowText, colour);
    namePalette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    nameLabel->setPalette(namePalette);

    auto *descriptionContainer = new QWidget(this);
    descriptionContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    descriptionContainer->setContentsMargins(0, 0, 0, 0);
    // Lines of about sixty characters read best; on a wide page the text
    // takes that much, not one unit.
    descriptionContainer->setMaximumWidth(QFontMetrics(descriptionFont).averageCharWidth() * 64);
    m_descriptionBox = new OvTextBrowser(descriptionContainer);
    m_descriptionBox->setObjectName(QStringLiteral("SettingsBasicWidget-Description"));
    m_descriptionBox->setScaleMode(OvTextBrowser::FIT_WIDTH);
    m_descriptionBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    nameScrollBars(m_descriptionBox);
    m_descriptionBox->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    m_descriptionBox->setFont(descriptionFont);
    QPalette descriptionPalette = m_descriptionBox->palette();
    descriptionPalette.setColor(QPalette::Active, QPalette::Text, colour);
    descriptionPalette.setColor(QPalette::Active, QPalette::WindowText, colour);
    descriptionPalette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    descriptionPalette.setColor(QPalette::Disabled, QPalette::WindowText, colour);
    m_descriptionBox->setPalette(descriptionPalette);
    m_descriptionBox->setTextColor(colour);
    // The description is a translation, shown as plain text.
    m_descriptionBox->setPlainText(bound->getDescription());
    // The box follows its text, but never below one unit: an empty
    // description keeps its place.
    m_descriptionBox->setMinimumWidth(std::max(m_descriptionBox->minimumWidth(), ScreenGeometryUtils::defaultUnitWidth()));
    m_descriptionBox->setContentsMargins(0, 0, 0, 0);
    m_descriptionBox->installEventFilter(this);
    auto *descriptionGrid = new QGridLayout(descriptionContainer);
    descriptionGrid->setContentsMargins(0, 0, 0, 0);
    descriptionGrid->setSpacing(0);
    descriptionGrid->addWidget(m_descriptionBox, 0, 0);
    descriptionGrid->setRowStretch(0, 1);
    descriptionGrid->setColumnStretch(0, 1);

    auto *textColumn = new QGridLayout;
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(0);
    textColumn->addWidget(nameLabel, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    textColumn->addWidget(descriptionContainer, 1, 0, Qt::AlignTop);

    auto *spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto *rowGrid = new QGridLayout;
    rowGrid->setSpacing(0);
    rowGrid->setContentsMargins(0, 0, 0, 0);
    rowGrid->addLayout(textColumn, 0, 0, Qt::AlignTop);
    rowGrid->addWidget(spacer, 0, 1, Qt::AlignCenter);
    rowGrid->addWidget(control, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    // The text takes two parts of the room the control leaves, the gap one.
    rowGrid->setColumnStretch(0, 2);
    rowGrid->setColumnStretch(1, 1);

    QLabel *separator = ExtrWidgetFactory::createSeparator(this);

    auto *rowLayout = new QVBoxLayout(this);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    // No stretch: a stretched row would take a share of the page's spare
    // height instead of standing as high as its content.
    rowLayout->addLayout(rowGrid);
    rowLayout->addSpacing(contentsMargins().top());
    rowLayout->addWidget(separator);

    rowLayout->activate();
    m_descriptionBox->resize(descriptionContainer->size());
    fitDescriptionHeight();
    rowLayout->activate();
    resetValue();
}

// The row is as tall as its description's text, not a text box's default.
void SettingsBasicWidget::fitDescriptionHeight()
{
    QTextDocument *text = m_descriptionBox->document();
    // The box's own width: its viewport follows only after a resize.
    text->setTextWidth(std::max(m_descriptionBox->contentsRect().width(), m_descriptionBox->minimumWidth()));
    const int margins = 2 * m_descriptionBox->frameWidth() + 4;
    m_descriptionBox->setMaximumHeight(static_cast<int>(std::ceil(text->size().height())) + margins);
}

// The box's height follows its width, whichever layout pass gives it one.
bool SettingsBasicWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_descriptionBox && event->type() == QEvent::Resize)
        fitDescriptionHeight();
    return SettingsWidget::eventFilter(watched, event);
}

void SettingsBasicWidget::resizeEvent(QResizeEvent *event)
{
    SettingsWidget::resizeEvent(event);
    if (m_descriptionBox && m_descriptionBox->parentWidget()) {
        m_descriptionBox->resize(m_descriptionBox->parentWidget()->size());
        fitDescriptionHeight();
    }
}
