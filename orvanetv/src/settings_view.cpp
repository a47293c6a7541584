/*
 * Draws the full-screen settings view, a bar with a title and two buttons above a set of tabs, and
 * steers the focus between them. Pages are built from option lists and notifiers; the option
 * widgets go into m_optionWidgets, over which OK applies and resetValues restores. m_pages records
 * the pages, which clear deletes so that the view can be filled again. The scan and settings
 * notifiers are handed to widgets while an option page is built, so they should be set before
 * addOptionPage. m_focusedBar remembers the bar button last focused by key.
 */
#include "orvanetv/settings_view.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/graphics_widget_bar.h"
#include "orvanetv/log.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/properties.h"
#include "orvanetv/receiver_widget.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/settings_about_page.h"
#include "orvanetv/settings_channel_list_widget.h"
#include "orvanetv/settings_page.h"
#include "orvanetv/settings_parental_control_widget.h"
#include "orvanetv/settings_scan_configuration_widget.h"
#include "orvanetv/settings_widget.h"
#include "orvanetv/tab_graphics_widget.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/ui_option.h"
#include "orvanetv/update_notifier.h"
#include "orvanetv/update_page_widget.h"
#include "orvanetv/view_bar_button_factory.h"
#include "orvanetv/wifi_receiver_widget.h"

#include <QGraphicsGridLayout>
#include <QGraphicsSceneResizeEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Far enough below zero that a step to either side is still no valid index. With -1, RIGHT would
// compute 0 and focus the OK button instead of turning to the next tab.
const int kNoBarButton = -99;
// The typeId() of the notifier that gets the logos page. settings_view_control.cpp defines the
// same number to collect that notifier, so the two must change together.
const int kLogoUpdateTypeId = 21;

QString themeText(const Properties *properties, const char *key, const char *fallback)
{
    return QString::fromStdString(properties ? properties->getString(key, fallback) : std::string(fallback));
}

// The receiver, Wi-Fi receiver and update pages and the channel-list editor.
SettingsWidget *newReceiverWidget(NtfReceiver *notifier) { return new ReceiverWidget(notifier); }
SettingsWidget *newWifiReceiverWidget(NtfReceiver *notifier) { return new WifiReceiverWidget(notifier); }
QWidget *newUpdatePage(NtfUpdate *notifier, int typeId)
{
    if (typeId == kLogoUpdateTypeId)
        return new UpdateLogosPageWidget(notifier);
    return new UpdatePageWidget(notifier);
}
bool isChannelListEditor(SettingsWidget *widget) { return qobject_cast<SettingsChannelListWidget *>(widget); }
// Does nothing for a widget that is not a channel-list editor. The notifier is set before the
// services, and the services are passed only if fill is true and they exist.
void handOverChannelList(SettingsWidget *widget, NtfBcastChannelListEdit *notifier, OvServices *services, bool fill)
{
    auto *editor = qobject_cast<SettingsChannelListWidget *>(widget);
    if (!editor)
        return;
    editor->setChannelListEditNotifier(notifier);
    if (fill && services)
        editor->setServices(services);
}
void emptyChannelList(SettingsWidget *widget)
{
    if (auto *editor = qobject_cast<SettingsChannelListWidget *>(widget))
        editor->clearLists();
}

} // namespace

SettingsView::SettingsView(QGraphicsWidget *parent)
    : View(QStringLiteral("SETTINGS_VIEW"), parent),
      m_properties(ThemeHandler::instance()->getProperties(QStringLiteral("settings.properties"))),
      m_bar(new GraphicsWidgetBar(this)),
      m_tabs(new TabGraphicsWidget(m_properties, this))
{
    m_versionText = tr("settings.version.info.failure");
    m_cancelButton = ViewBarButtonFactory::createButton(38, nullptr);
    m_okButton = ViewBarButtonFactory::createButton(37, nullptr);
    setCacheMode(QGraphicsItem::ItemCoordinateCache);
    connect(m_cancelButton, &ButtonBase::clicked, this, &SettingsView::slot_cancelButtonClicked);
    connect(m_okButton, &ButtonBase::clicked, this, &SettingsView::slot_okButtonPressed);
    m_bar->setObjectName(QStringLiteral("zemta-settings-graphics-widget-bar"));
    m_tabs->setObjectName(QStringLiteral("zemta-settings-tab-graphics-widget"));
    m_okButton->setObjectName(QStringLiteral("zemta-settings-apply-button"));
    m_cancelButton->setObjectName(QStringLiteral("zemta-settings-back-button"));
    // The order gives the indices used by the key handling: 0 is OK and 1 is Cancel. It must match
    // the left-to-right order in which the buttons are added to the bar below, or LEFT and RIGHT
    // would move the wrong way.
    m_barButtons << m_okButton << m_cancelButton;

    View::loadTheme();
    const QSize screen = ScreenGeometryUtils::screenSize();
    // A resize during construction can reach resizeEvent, which uses m_bar and m_tabs; both exist
    // by now, while the margins are still to come.
    setGeometry(0, 0, screen.width(), screen.height());
    // A mouse click can give the buttons the focus, but the Tab key does not; key navigation goes
    // through focusBarButton.
    m_okButton->setFocusPolicy(Qt::ClickFocus);
    m_cancelButton->setFocusPolicy(Qt::ClickFocus);

    m_bar->addWidget(createTitleWidget(), Qt::AlignCenter);
    m_bar->addSpacer();
    m_bar->addSeparator();
    m_bar->addWidget(m_okButton, Qt::AlignCenter);
    m_bar->addSeparator();
    m_bar->addWidget(m_cancelButton, Qt::AlignCenter);

    m_leftMargin = new QGraphicsWidget(this);
    m_rightMargin = new QGraphicsWidget(this);
    // Both margins have the same fixed width, which keeps the tabs centred between them.
    for (QGraphicsWidget *margin : {m_leftMargin, m_rightMargin}) {
        margin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        margin->setPreferredWidth(ScreenGeometryUtils::marginWidth());
    }
    m_tabs->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

    m_barRowLayout = new QGraphicsGridLayout;
    m_barRowLayout->setSpacing(0);
    m_barRowLayout->setContentsMargins(0, 0, 0, 0);
    m_barRowLayout->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_barRowLayout->addItem(m_leftMargin, 0, 0);
    m_barRowLayout->addItem(m_tabs, 0, 1);
    m_barRowLayout->addItem(m_rightMargin, 0, 2);

    m_mainLayout = new QGraphicsGridLayout;
    m_mainLayout->setSpacing(0);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->addItem(m_bar, 0, 0);
    m_mainLayout->addItem(m_barRowLayout, 1, 0);
    m_mainLayout->setGeometry(geometry());
    setLayout(m_mainLayout);
    // Lays the items out now instead of on the next event, so they have their sizes before the
    // view is first shown.
    m_mainLayout->activate();
    update();
}

SettingsView::~SettingsView()
{
    // Runs while m_tabs still exists, since clear empties it before the pages are deleted.
    clear();
}

TitleGraphicsWidget *SettingsView::createTitleWidget()
{
    auto *title = new TitleGraphicsWidget;
    title->setFont(ScreenGeometryUtils::parseFont(themeText(m_properties, "title-text-font", "Arial, 32, 0, 0;"), true));
    title->setOffset(ScreenGeometryUtils::marginWidth());
    title->setTextColor(
        ScreenGeometryUtils::parseColor(themeText(m_properties, "title-text-font-color", "CCCCCC"), QColor(0xCC, 0xCC, 0xCC)));
    title->setText(tr("settings.title"));
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    title->setPreferredHeight(ScreenGeometryUtils::scaled(58));
    title->setObjectName(QStringLiteral("zemta-settings-title-widget"));
    title->setFocusPolicy(Qt::NoFocus);
    return title;
}

// The screen is opaque: nothing of live TV shows through.
void SettingsView::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // The black goes down first; painted after the background it would cover it.
    painter->fillRect(rect(), Qt::black);
    paintBackground(painter);
}

void SettingsView::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    View::resizeEvent(event);
    const QSizeF size = event->newSize();
    const qreal barHeight = m_bar->size().height();
    m_bar->resize(size.width(), barHeight);
    // Between the margins: the last tab title ends on the screen.
    // The margins exist once the constructor has built the rows.
    const qreal margins = m_leftMargin && m_rightMargin
                              ? m_leftMargin->preferredWidth() + m_rightMargin->preferredWidth()
                              : 0;
    // A view of 1920 by 1080 with a bar of 80 and two margins of 60 leaves the tabs 1800 by 1000.
    // The lower bound of 0 covers a view narrower than its margins.
    m_tabs->resize(qMax<qreal>(0, size.width() - margins), size.height() - barHeight);
}

SettingsPage *SettingsView::newPage()
{
    auto *page = new SettingsPage;
    page->setObjectName(QStringLiteral("SettingsView-PageTab"));
    // currentPage accepts only pages recorded here, and clear deletes the pages through this list.
    m_pages.append(page);
    return page;
}

// The layout makes the page the parent of the body, so deleting the page deletes the body with it.
// A null body gives an empty page, and the stretch keeps the body at the top.
SettingsPage *SettingsView::addPage(const QString &title, QWidget *body)
{
    SettingsPage *page = newPage();
    auto *layout = new QVBoxLayout(page);
    if (body)
        layout->addWidget(body);
    layout->addStretch();
    m_tabs->addTab(title, page);
    m_tabs->update();
    return page;
}

// Builds one tab with a row for each option that createWidget can show. An empty option list still
// gets its tab, only without rows.
void SettingsView::addOptionPage(int category, UIOptionList *options, OvServices *services)
{
    // Options without a category get no tab.
    if (category <= 0)
        return;
    if (!options) {
        ORVANE_ERROR("addOptionPage() - invalid option list");
        return;
    }
    SettingsPage *page = newPage();
    page->setContentsMargins(0, 0, 0, 0);
    page->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    auto *outer = new QVBoxLayout;
    const QList<UIOption *> list = options->getOptions();
    // Stays null for an empty list; the loop that uses it then does not run, and the check after
    // it leaves the layout out.
    QVBoxLayout *inner = list.isEmpty() ? nullptr : new QVBoxLayout;
    for (UIOption *option : list) {
        SettingsWidget *widget = SettingsWidget::createWidget(option, page);
        // An option without a widget is passed over and gets no row.
        if (!widget)
            continue;
        // From here on OK, resetValues and clear reach the widget.
        m_optionWidgets.append(widget);
        inner->addWidget(widget);
        page->addWidget(widget);
        if (auto *scan = qobject_cast<SettingsScanConfigurationWidget *>(widget)) {
            // The widget gets whatever notifier the view holds at this moment, which may be null.
            scan->setScanNotifier(m_scanNotifier);
            connect(scan, &SettingsScanConfigurationWidget::signal_scanButtonPressed, this,
                    &SettingsView::slot_scanButtonClicked);
        }
        if (isChannelListEditor(widget))
            handOverChannelList(widget, m_channelListEditNotifier, services, true);
        if (auto *parental = qobject_cast<SettingsParentalControlWidget *>(widget))
            parental->setSettingsNotifier(m_settingsNotifier);
        widget->update();
    }
    if (inner) {
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(0);
        inner->activate();
        outer->addLayout(inner);
    }
    outer->addStretch();
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    page->setLayout(outer);
    m_tabs->addTab(UIOptionList::getCategoryName(category), page);
    m_tabs->update();
}

// Keeps the notifier for pages built later and passes it to the editors that already exist.
// Without services the editors get the notifier alone and keep their lists.
void SettingsView::setChannelListEditNotifier(NtfBcastChannelListEdit *notifier, OvServices *services)
{
    m_channelListEditNotifier = notifier;
    for (SettingsWidget *widget : qAsConst(m_optionWidgets)) {
        if (!isChannelListEditor(widget))
            continue;
        handOverChannelList(widget, notifier, nullptr, false);
        if (services) {
            // The lists are emptied before setServices, so a repeated call starts each fill from
            // empty lists.
            emptyChannelList(widget);
            handOverChannelList(widget, notifier, services, true);
        }
    }
}

// Adds the page once; a second call returns at the top until clear has reset the pointer. The
// widget is not put into m_optionWidgets, so OK and resetValues do not touch it.
void SettingsView::addReceiverPage(NtfReceiver *notifier)
{
    if (m_receiverWidget)
        return;
    m_receiverWidget = newReceiverWidget(notifier);
    if (!m_receiverWidget)
        return;
    // The cast holds because newReceiverWidget creates a ReceiverWidget.
    connect(static_cast<ReceiverWidget *>(m_receiverWidget), &ReceiverWidget::signal_restart, this,
            &SettingsView::slot_restart);
    addPage(tr("settings.tab.receiver"), m_receiverWidget);
}

void SettingsView::addWifiReceiverPage(NtfReceiver *notifier)
{
    if (m_wifiReceiverWidget)
        return;
    m_wifiReceiverWidget = newWifiReceiverWidget(notifier);
    if (m_wifiReceiverWidget)
        addPage(tr("settings.tab.wifireceiver"), m_wifiReceiverWidget);
}

// Puts the update page and the logos page under one tab, in the order of the notifiers. The first
// notifier of each kind wins: a logo notifier followed by two update notifiers gives the logos
// page, then one update page.
void SettingsView::setUpdateNotifiers(const QList<NtfUpdate *> &notifiers)
{
    if (m_updateTabBuilt)
        return;
    QWidget *updatePage = nullptr;
    QWidget *logoPage = nullptr;
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    for (NtfUpdate *notifier : notifiers) {
        if (!notifier)
            continue;
        const int type = notifier->typeId();
        // Points at the variable for the notifier's kind, so the test and the assignment below
        // serve both kinds. Other types get a null slot and are skipped.
        QWidget **slot = type == NtfUpdate::TYPE_ID ? &updatePage : type == kLogoUpdateTypeId ? &logoPage : nullptr;
        if (!slot || *slot)
            continue;
        *slot = newUpdatePage(notifier, type);
        if (!*slot)
            continue;
        m_updatePages.append(*slot);
        layout->addWidget(*slot);
        layout->addWidget(ExtrWidgetFactory::createSeparator(body));
    }
    if (m_updatePages.isEmpty()) {
        // No page was made, so the unused body goes and m_updateTabBuilt stays false; a later call
        // with usable notifiers can still build the tab.
        delete body;
        return;
    }
    addPage(tr("settings.tab.update"), body);
    m_updateTabBuilt = true;
}

// Has no guard against a second call: each call adds another tab, so it belongs once in each build
// of the pages.
void SettingsView::addAboutPage(const QString &version)
{
    m_versionText = version;
    addPage(tr("About"), new SettingsAboutPage(m_versionText));
}

void SettingsView::resetValues()
{
    // A value being applied can set off a change of screen (a programme
    // parental control now blocks brings live TV up), whose stop must not
    // put back the values OK is storing.
    if (m_applying)
        return;
    for (SettingsWidget *widget : qAsConst(m_optionWidgets))
        widget->resetValue();
}

void SettingsView::clickCancelButton() { m_cancelButton->click(); }

void SettingsView::clear()
{
    // The tabs let go of the pages before the pages are deleted.
    m_tabs->clear();
    // The member list is emptied before the deletes, so code reached while they run finds no dying
    // widget in it. The option widgets must go before their pages: a deleted child leaves its
    // parent, whereas a page deleted first would take them with it and leave these pointers
    // dangling.
    const QList<SettingsWidget *> widgets = m_optionWidgets;
    m_optionWidgets.clear();
    qDeleteAll(widgets);
    m_updatePages.clear();
    m_receiverWidget = nullptr;
    m_wifiReceiverWidget = nullptr;
    // Each page takes the update, receiver and about bodies with it.
    const QList<SettingsPage *> pages = m_pages;
    m_pages.clear();
    qDeleteAll(pages);
    // Lets setUpdateNotifiers build its tab again for the next set of pages.
    m_updateTabBuilt = false;
    m_focusedBar = kNoBarButton;
}

void SettingsView::slot_okButtonPressed(bool)
{
    // Makes resetValues return at once while the widgets store their values.
    m_applying = true;
    for (SettingsWidget *widget : qAsConst(m_optionWidgets))
        widget->applyValue();
    m_applying = false;
    // Saving is asked for before leaving. The reset that follows the back signal finds m_applying
    // false again, but by then the applied values are the stored ones.
    emit signal_saveSettings();
    emit signal_backButtonClicked();
}

// Discards nothing here; SettingsViewControl resets the values when it gets this signal.
void SettingsView::slot_cancelButtonClicked(bool) { emit signal_backButtonClicked(); }

void SettingsView::emptyChannelLists()
{
    for (SettingsWidget *widget : qAsConst(m_optionWidgets))
        if (isChannelListEditor(widget))
            emptyChannelList(widget);
}

void SettingsView::slot_scanButtonClicked(bool)
{
    // The editors are emptied before the search is asked for, so they do not go on showing the old
    // channels meanwhile.
    emptyChannelLists();
    emit signal_scanButtonClicked();
}

void SettingsView::slot_restart() { emit signal_restart(); }

void SettingsView::slot_saveSettings(const QString &key, const QVariant &value) { emit signal_saveSettings(key, value); }

SettingsPage *SettingsView::currentPage() const
{
    auto *page = qobject_cast<SettingsPage *>(m_tabs->currentPage());
    // Null when no tab is open or when the current page was not made by newPage.
    return page && m_pages.contains(page) ? page : nullptr;
}

int SettingsView::focusedBarButtonIndex() const
{
    // Also covers kNoBarButton, which is below zero.
    if (m_focusedBar < 0 || m_focusedBar >= m_barButtons.size())
        return kNoBarButton;
    // A click into the page takes the focus from the bar.
    const SettingsPage *page = currentPage();
    if (page && page->focusedChild())
        return kNoBarButton;
    return m_focusedBar;
}

// The index must be valid, because at() does not check it in a release build; handleAction tests
// it before each call.
void SettingsView::focusBarButton(int index)
{
    if (SettingsPage *page = currentPage()) {
        // The page gives up its focus first, since focusedBarButtonIndex reports no bar button
        // while a child of the page has it.
        if (QWidget *focus = page->focusedChild())
            focus->clearFocus();
    }
    m_focusedBar = index;
    m_barButtons.at(index)->setButtonFocus(Qt::OtherFocusReason);
}

// The flag tells the page from which side the focus comes: true when DOWN leaves the last bar
// button, false when UP leaves the first.
void SettingsView::focusPage(bool first)
{
    m_focusedBar = kNoBarButton;
    for (TextIconButton *button : qAsConst(m_barButtons))
        button->clearFocus();
    if (SettingsPage *page = currentPage())
        page->takeFocus(first);
}

// Sets the output only when it returns true; otherwise the caller's pointer is left alone.
bool SettingsView::receiverPageHasFocus(SettingsWidget **focused) const
{
    for (SettingsWidget *widget : {m_receiverWidget, m_wifiReceiverWidget}) {
        if (widget && SettingsPage::holdsFocus(widget)) {
            *focused = widget;
            return true;
        }
    }
    return false;
}

// Offers the action to the page first, then moves the focus or the tab by whatever type is left,
// and last holds back keys while a receiver page has the focus. An action used on the way becomes
// NO_ACTION, which the later steps ignore.
void SettingsView::handleAction(Action *action)
{
    if (!action)
        return;
    SettingsPage *page = currentPage();
    int focused = focusedBarButtonIndex();
    // With a bar button focused the page keeps out of the arrows' way.
    if (page && focused == kNoBarButton)
        page->handleAction(action);

    const int buttons = m_barButtons.size();
    auto valid = [buttons](int i) { return i >= 0 && i < buttons; };
    switch (action->type()) {
    case Action::UP:
    case Action::FOCUS_PREVIOUS:
        if (page) {
            // Bar and page form a ring. With two buttons, UP from the page gives 2 - 1 = 1,
            // Cancel; the next gives 0, OK; the next gives -1 and returns to the page.
            const int i = (focused == kNoBarButton ? buttons : focused) - 1;
            if (valid(i))
                focusBarButton(i);
            else
                focusPage(false);
            action->setType(Action::NO_ACTION);
        }
        break;
    case Action::DOWN:
    case Action::FOCUS_NEXT:
        if (page) {
            // The same ring the other way: from the page to 0, then 1, then 2, which is no button
            // and leads back to the page.
            const int i = focused == kNoBarButton ? 0 : focused + 1;
            if (valid(i))
                focusBarButton(i);
            else
                focusPage(true);
            action->setType(Action::NO_ACTION);
        }
        break;
    case Action::LEFT: {
        const int i = focused - 1;
        if (valid(i)) {
            focusBarButton(i);
            action->setType(Action::NO_ACTION);
        } else {
            // Reached from the page or from the first button. The action keeps its type here,
            // unlike when a button takes the focus.
            m_tabs->previousTab();
        }
        break;
    }
    case Action::RIGHT: {
        const int i = focused + 1;
        if (valid(i)) {
            focusBarButton(i);
            action->setType(Action::NO_ACTION);
        } else {
            m_tabs->nextTab();
        }
        break;
    }
    case Action::ENTER:
        if (valid(focused)) {
            // With a bar button focused, ENTER is used up here; otherwise it keeps its type unless
            // the page has taken it.
            action->setType(Action::NO_ACTION);
            m_barButtons.at(focused)->click();
        }
        break;
    default:
        break;
    }

    SettingsWidget *receiver = nullptr;
    // Asked again because the switch above may have moved the focus since the first look.
    if (focusedBarButtonIndex() == kNoBarButton && receiverPageHasFocus(&receiver)) {
        if (action->type() == Action::BACK) {
            // BACK is held back only while the widget has input focus. Otherwise it passes on, and
            // SettingsViewControl turns it into a click on Cancel.
            if (receiver->hasInputFocus())
                action->setType(Action::NO_ACTION);
        } else if (action->type() != Action::CLOSE_ORVANE) {
            // Any other key ends here, so that it does not act on the rest of the program while
            // the receiver page is in use; closing the program still gets through.
            action->setType(Action::NO_ACTION);
        }
    }
}
