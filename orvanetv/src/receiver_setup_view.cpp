/*
 * Lets the user choose a TV receiver from a list of those found, or enter the address and port of
 * a networked one, and hands the choice to NtfReceiver. ReceiverSetupBody owns the widgets and the
 * exchange with the notifier: requests go out as calls, answers come back as signals, and the
 * slots for them read the selected name again and update the header line. ReceiverSetupView wraps
 * the body as a wizard page and turns its signals into the state of the right button. A null
 * notifier leaves both without content, so the body's methods test their widgets before using
 * them.
 */
#include "orvanetv/receiver_setup_view.h"

#include "orvanetv/action.h"
#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/kinetic_scroller.h"
#include "orvanetv/log.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QAbstractSocket>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// A list entry that contains this text anywhere makes the address row appear, so "ZEMTAWIFI 2"
// counts as well.
const QString kWifiReceiver = QStringLiteral("ZEMTAWIFI");
// This key and the next are written by slot_setIpClicked and read back by buildAddressRow;
// renaming one loses what users have stored under it.
const QString kAddressKey = QStringLiteral("ZEMTAWIFI_IP");
const QString kPortKey = QStringLiteral("ZEMTAWIFI_PORT");

// Null properties give the fallback, so the body can be built without a theme file. Fallbacks are
// read as Latin-1 in that case, so keep them to plain ASCII.
QString themeString(const Properties *properties, const char *key, const char *fallback)
{
    return properties ? QString::fromStdString(properties->getString(key, fallback)) : QString::fromLatin1(fallback);
}

} // namespace

ReceiverSetupBody::ReceiverSetupBody(NtfReceiver *notifier, const char *context, bool wizardPage, QWidget *parent)
    : QWidget(parent),
      m_notifier(notifier),
      m_context(context),
      m_wizardPage(wizardPage)
{
    setObjectName(QStringLiteral("ReceiverSetupBody"));
    // Nothing is built without a notifier: the widget stays empty and has no layout.
    if (!m_notifier)
        return;
    m_selectedName = m_notifier->selectedReceiverName();
    // Connected before the request below, since an answer given during that call would otherwise
    // be lost. Two different signals lead to slot_receiversFound, so either one refills the list.
    connect(m_notifier, &NtfReceiver::signal_wifiReceiverSelect, this, &ReceiverSetupBody::slot_receiversFound);
    connect(m_notifier, &NtfReceiver::signal_addressSet, this, &ReceiverSetupBody::slot_addressSet);
    connect(m_notifier, &NtfReceiver::signal_receiversFound, this, &ReceiverSetupBody::slot_receiversFound);
    connect(m_notifier, &NtfReceiver::signal_receiverSelected, this, &ReceiverSetupBody::slot_receiverSelected);
    connect(m_notifier, &NtfReceiver::signal_receiverDefaultsSet, this,
            &ReceiverSetupBody::slot_receiverDefaultsSet);
    // Must come before requestReceivers: slot_receiversFound drops an answer as long as there is
    // no list.
    build();
    m_list->clear();
    m_notifier->requestReceivers();
}

// Looks the key up in the context the owner passed in, not in this class's own as tr() would, so
// the wizard page and the settings page can word the same key differently.
QString ReceiverSetupBody::text(const char *key) const { return QCoreApplication::translate(m_context, key); }

// Creates the widgets first, then places them in a grid of three columns, and connects the list
// last.
void ReceiverSetupBody::build()
{
    const Properties *properties = ThemeHandler::instance()->getProperties(QStringLiteral("settings.properties"));
    m_refresh = ExtrWidgetFactory::createPushButton(text("settings.receiver.refresh"), properties, this);
    m_select = ExtrWidgetFactory::createPushButton(text("settings.receiver.select"), properties, this);
    m_reset = ExtrWidgetFactory::createPushButton(text("settings.receiver.reset"), properties, this);
    connect(m_refresh, &QPushButton::clicked, this, &ReceiverSetupBody::slot_refreshButtonClicked);
    connect(m_select, &QPushButton::clicked, this, &ReceiverSetupBody::slot_selectButtonClicked);
    connect(m_reset, &QPushButton::clicked, this, &ReceiverSetupBody::slot_resetButtonClicked);
    for (QPushButton *button : {m_refresh, m_select, m_reset}) {
        // Refresh and reset wait for slot_receiversFound to enable them, select for a click on an
        // entry. Until then there is nothing to act on.
        button->setEnabled(false);
        if (m_wizardPage)
            button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    }
    // The button is hidden rather than left out, so slot_receiversFound can enable it without
    // asking which kind of page it is on.
    if (m_wizardPage)
        m_reset->hide();

    const QFont infoFont = ScreenGeometryUtils::parseFont(themeString(properties, "info-font", "Arial,15,1,0"), true);
    const QColor infoColour =
        ScreenGeometryUtils::parseColor(themeString(properties, "info-font-color", "FFFFFF"), Qt::white);
    const QFont selectedFont =
        ScreenGeometryUtils::parseFont(themeString(properties, "selected-font", "Arial,18,1,0"), true);
    const QColor selectedColour =
        ScreenGeometryUtils::parseColor(themeString(properties, "selected-font-color", "FFFFFF"), Qt::white);
    m_itemFont = ScreenGeometryUtils::parseFont(themeString(properties, "list-item-font", "Arial,15,0,0"), true);

    m_header = ExtrWidgetFactory::createLabel(text("settings.receivers"), infoFont, infoColour);
    // createLabel gets no parent, so each label is given to the body here, which then deletes it.
    m_header->setParent(this);
    m_header->setWordWrap(true);
    m_discovery = ExtrWidgetFactory::createLabel(text("settings.receivers.discovering"), infoFont, infoColour);
    m_discovery->setParent(this);
    m_discovery->setWordWrap(true);
    m_caption = ExtrWidgetFactory::createLabel(text("settings.receiver.selected"), infoFont, infoColour);
    m_caption->setParent(this);
    m_selectedLabel = ExtrWidgetFactory::createLabel(QString(), selectedFont, selectedColour);
    m_selectedLabel->setParent(this);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("SettingsListWidget-ListWidget"));
    m_list->verticalScrollBar()->setObjectName(QStringLiteral("SettingsListWidget-ListWidget-VScroll"));
    m_list->horizontalScrollBar()->setObjectName(QStringLiteral("SettingsListWidget-ListWidget-HScroll"));
    m_list->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    m_list->horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    // Moving by pixels lets the kinetic scroller glide; moving by items would make the list jump a
    // whole row at a time.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setAutoScroll(false);
    m_list->setViewMode(QListView::ListMode);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The same share of the screen at every size: shorter in a small window,
    // where the rows below it need the room, and taller at 4K.
    m_list->setMinimumHeight(qRound(ScreenGeometryUtils::scaled(176)));
    if (m_wizardPage)
        m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto *grid = new QGridLayout;
    grid->addWidget(m_header, 0, 0, 1, 3);
    grid->addWidget(m_discovery, 1, 0, Qt::AlignLeft);
    // The list covers rows 2 and 3 in the first two columns, which leaves the third column for
    // refresh and, below it, select.
    grid->addWidget(m_list, 2, 0, 2, 2);
    grid->addWidget(m_refresh, 2, 2, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(m_select, 3, 2, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(m_caption, 4, 0, Qt::AlignLeft | Qt::AlignHCenter);
    grid->addWidget(m_selectedLabel, 4, 1, Qt::AlignLeft);
    // Has to run before the next addWidget, because it creates m_addressRow.
    buildAddressRow();
    // The address row takes the body's whole width: from the second column
    // on, a small window squeezed the address field.
    grid->addWidget(m_addressRow, 5, 0, 2, 3, Qt::AlignLeft);
    grid->addWidget(m_reset, 6, 2, Qt::AlignLeft | Qt::AlignTop);

    // One gesture may raise both the click and the activation. That does no harm, as the slot only
    // marks the entry and enables a button, and doing so twice changes nothing.
    connect(m_list, &QListWidget::itemClicked, this, &ReceiverSetupBody::slot_receiverItemClicked);
    // OK on an entry chooses it as a click does: a remote has no pointer.
    connect(m_list, &QListWidget::itemActivated, this, &ReceiverSetupBody::slot_receiverItemClicked);
    m_scroller = new KineticScroller(this);
    m_scroller->setScrollArea(m_list);
    // Shows the name read in the constructor, so the current receiver is visible before any search
    // has ended.
    showSelectedName();
    setLayout(grid);
}

void ReceiverSetupBody::buildAddressRow()
{
    const Properties *properties = ThemeHandler::instance()->getProperties(QStringLiteral("settings.properties"));
    const QFont infoFont = ScreenGeometryUtils::parseFont(themeString(properties, "info-font", "Arial,15,1,0"), true);
    const QColor infoColour =
        ScreenGeometryUtils::parseColor(themeString(properties, "info-font-color", "FFFFFF"), Qt::white);
    m_addressRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_addressRow);
    QLabel *ipLabel = ExtrWidgetFactory::createLabel(text("Ip:"), infoFont, infoColour);
    QLabel *portLabel = ExtrWidgetFactory::createLabel(text("Port:"), infoFont, infoColour);
    m_addressEdit = new QLineEdit(m_addressRow);
    m_portEdit = new QLineEdit(m_addressRow);
    m_apply = ExtrWidgetFactory::createPushButton(text("Apply"), properties, m_addressRow);
    // The two text labels have no parent yet; adding them to the row's layout makes m_addressRow
    // their owner.
    row->addWidget(ipLabel);
    row->addWidget(m_addressEdit);
    // Room for the longest address the field takes.
    m_addressEdit->setMinimumWidth(m_addressEdit->fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")) +
                                   m_addressEdit->fontMetrics().averageCharWidth() * 2);
    row->addWidget(portLabel);
    row->addWidget(m_portEdit);
    row->addWidget(m_apply);
    row->addStretch();
    QSettings settings;
    // Picks up values that another process or settings object has written since they were last
    // loaded.
    settings.sync();
    m_addressEdit->setText(settings.value(kAddressKey, QStringLiteral("127.0.0.1")).toString());
    m_portEdit->setText(settings.value(kPortKey, QStringLiteral("1234")).toString());
    connect(m_apply, &QPushButton::clicked, this, &ReceiverSetupBody::slot_setIpClicked);
    m_addressRow->hide();
}

void ReceiverSetupBody::showSelectedName()
{
    if (m_selectedLabel)
        m_selectedLabel->setText(m_selectedName);
}

// Puts the neutral heading back in place of an old success or failure message, for example when
// the settings page resets its value.
void ReceiverSetupBody::resetStatus()
{
    if (m_header)
        m_header->setText(text("settings.receivers"));
}

// Rebuilds the list from nothing, so receivers that are gone disappear from it, and unlocks the
// buttons that slot_refreshButtonClicked had locked.
void ReceiverSetupBody::slot_receiversFound(QStringList receivers)
{
    if (!m_notifier || !m_list)
        return;
    m_discovery->setText(text("settings.receivers.discovered"));
    m_reset->setEnabled(true);
    m_refresh->setEnabled(true);
    // Read again because the selection can have changed since the constructor ran or the last list
    // came in.
    m_selectedName = m_notifier->selectedReceiverName();
    showSelectedName();
    m_list->clear();
    bool holdsSelected = false;
    for (const QString &entry : qAsConst(receivers)) {
        auto *item = new QListWidgetItem(entry, m_list);
        item->setFont(m_itemFont);
        // The test for an empty name keeps "nothing selected" from matching an empty entry. If
        // several entries carry the selected name, the last of them ends up as the current one.
        if (!m_selectedName.isEmpty() && entry == m_selectedName) {
            m_list->setCurrentItem(item);
            holdsSelected = true;
        }
        if (entry.contains(kWifiReceiver)) {
            m_addressRow->show();
            // Showing the row changes the size the body needs, and this asks the surrounding
            // layout to make room for it.
            updateGeometry();
        }
    }
    ORVANE_DEBUG("settings receivers found: %d, current: %s", int(receivers.size()),
                 m_list->currentItem() ? qPrintable(m_list->currentItem()->text()) : "none");
    // Sent after the loop, so listeners meet a complete list and get the signal once, however many
    // entries matched.
    if (holdsSelected)
        emit signal_selectedInList();
}

// Empties the list and asks for a new one. Refresh and reset stay disabled until
// slot_receiversFound runs, which keeps the user from sending a second request with the button
// while the first is still open.
void ReceiverSetupBody::slot_refreshButtonClicked(bool)
{
    if (!m_notifier || !m_list)
        return;
    // The wizard page leaves its discovery line as it was; only the settings page goes back to the
    // "discovering" text.
    if (!m_wizardPage)
        m_discovery->setText(text("settings.receivers.discovering"));
    m_list->clear();
    m_notifier->requestReceivers();
    m_reset->setEnabled(false);
    m_refresh->setEnabled(false);
}

// Choosing an entry only marks it. Nothing is sent until slot_selectButtonClicked reads the mark
// back through currentItem.
void ReceiverSetupBody::slot_receiverItemClicked(QListWidgetItem *item)
{
    if (!item || !m_list)
        return;
    m_list->setCurrentItem(item);
    m_select->setEnabled(true);
    ORVANE_DEBUG("settings receiver chosen: %s", qPrintable(item->text()));
}

void ReceiverSetupBody::slot_selectButtonClicked(bool)
{
    if (!m_list)
        return;
    QListWidgetItem *item = m_list->currentItem();
    if (!item)
        return;
    // The header is set before the request goes out, so a result that arrives during the call is
    // not overwritten by the "selecting" text. The outcome is reported through
    // slot_receiverSelected.
    m_header->setText(text("settings.receiver.selecting").arg(item->text(), 0, QLatin1Char(' ')));
    ORVANE_DEBUG("settings receiver selecting: %s", qPrintable(item->text()));
    if (m_notifier)
        m_notifier->selectReceiver(item->text());
}

// On failure the name and the select button stay as they are, so the user can try again at once.
// On success the restart signal goes out last, when the header and the name already show the new
// state.
void ReceiverSetupBody::slot_receiverSelected(bool success, bool restart)
{
    if (!m_header)
        return;
    ORVANE_DEBUG("settings receiver selected: success %d, restart %d", int(success), int(restart));
    if (!success) {
        m_header->setText(text("settings.receiver.select.failure"));
        return;
    }
    emit signal_selectionSucceeded();
    m_header->setText(text("settings.receiver.select.success"));
    m_select->setEnabled(false);
    m_selectedName = m_notifier->selectedReceiverName();
    showSelectedName();
    if (restart)
        emit signal_restart();
}

// Answers slot_setIpClicked in the way slot_receiverSelected answers a choice from the list, but
// it emits no signal, so the wizard page's flags and right button stay untouched.
void ReceiverSetupBody::slot_addressSet(bool success)
{
    if (!m_header)
        return;
    if (!success) {
        m_header->setText(text("settings.receiver.select.failure"));
        return;
    }
    m_header->setText(text("settings.receiver.select.success"));
    m_select->setEnabled(false);
    m_selectedName = m_notifier->selectedReceiverName();
    showSelectedName();
}

void ReceiverSetupBody::slot_resetButtonClicked(bool)
{
    if (m_notifier)
        m_notifier->resetReceiversToDefaults();
}

// On success the reset is announced before the restart, so the wizard page has cleared its flag by
// the time the restart signal passes through it. On failure the name is blanked only until the new
// search ends, when slot_receiversFound reads it from the notifier again.
void ReceiverSetupBody::slot_receiverDefaultsSet(bool success)
{
    if (!m_header)
        return;
    if (success) {
        emit signal_defaultsReset();
        m_header->setText(text("settings.receiver.reset.success"));
        emit signal_restart();
        return;
    }
    m_header->setText(text("settings.receiver.reset.failure"));
    m_selectedName.clear();
    showSelectedName();
    slot_refreshButtonClicked(false);
}

bool ReceiverSetupBody::isValidAddress(const QString &address)
{
    // 253 characters is the longest a host name can be in its written form.
    if (address.isEmpty() || address.size() > 253)
        return false;
    // Dotted quads only: the short forms ("10.1") are typing mistakes here.
    QHostAddress parsed;
    if (address.count(QLatin1Char('.')) == 3 && parsed.setAddress(address) &&
        parsed.protocol() == QAbstractSocket::IPv4Protocol)
        return true;
    // Host names: dot-separated labels of letters, digits and inner hyphens;
    // an all-numeric name would be a mistyped address.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    const QStringList labels = address.split(QLatin1Char('.'));
    bool numericOnly = true;
    for (const QString &part : labels) {
        if (!label.match(part).hasMatch())
            return false;
        bool number = false;
        part.toInt(&number);
        // A single label that is not a number clears the flag for good, so "10.box" passes and
        // "10.1" does not.
        numericOnly = numericOnly && number;
    }
    return !numericOnly;
}

// Takes 1 to 65535 in decimal, so "0", "65536" and "0x50" are refused. The result is written only
// on success, and value may be null when just the check is wanted.
bool ReceiverSetupBody::isValidPort(const QString &port, int *value)
{
    bool ok = false;
    const int number = port.trimmed().toInt(&ok, 10);
    if (!ok || number < 1 || number > 65535)
        return false;
    if (value)
        *value = number;
    return true;
}

// Checks both fields before anything is stored or sent, so one bad field leaves the stored pair
// whole. The answer, if the notifier gives one, arrives in slot_addressSet.
void ReceiverSetupBody::slot_setIpClicked()
{
    if (!m_addressEdit)
        return;
    const QString address = m_addressEdit->text().trimmed();
    const QString portText = m_portEdit->text().trimmed();
    int port = 0;
    if (!isValidAddress(address) || !isValidPort(portText, &port)) {
        m_header->setText(text("settings.receiver.select.failure"));
        return;
    }
    QSettings settings;
    settings.sync();
    settings.setValue(kAddressKey, address);
    // Stores the text as typed but trimmed, while the notifier gets the number: "0080" is stored
    // as it stands and sent as 80.
    settings.setValue(kPortKey, portText);
    settings.sync();
    if (!m_notifier)
        return;
    m_notifier->setAddress(address, port);
    // The broadcast receiver notifier never answers an address change:
    // the line says what was sent.
    if (m_notifier->typeId() == NtfReceiver::RECEIVER_TYPE_ID)
        m_header->setText(text("settings.receiver.selecting")
                              .arg(address + QLatin1Char(':') + QString::number(port), 0, QLatin1Char(' ')));
}

bool ReceiverSetupBody::addressFieldFocused() const
{
    return (m_addressEdit && m_addressEdit->hasFocus()) || (m_portEdit && m_portEdit->hasFocus());
}

// Setting the type to NO_ACTION marks the action as used; an action left unchanged is still open
// for the caller to deal with. A hidden body touches nothing.
void ReceiverSetupBody::handleAction(Action *action)
{
    if (!action || !isVisible())
        return;
    switch (action->type()) {
    case Action::BACK:
    case Action::LEFT:
    case Action::RIGHT:
        // While the user types, these keys belong to the text field and must not also leave or
        // turn the page.
        if (addressFieldFocused())
            action->setType(Action::NO_ACTION);
        break;
    case Action::UP:
    case Action::FOCUS_PREVIOUS:
    case Action::DOWN:
    case Action::FOCUS_NEXT: {
        const bool next = action->type() == Action::DOWN || action->type() == Action::FOCUS_NEXT;
        // Moves the focus within the body while there is another widget to go to. At the end it
        // drops the focus and leaves the action unchanged, so the caller can take the focus
        // further.
        if (focusNextPrevChild(next))
            action->setType(Action::NO_ACTION);
        else
            clearFocus();
        break;
    }
    default:
        break;
    }
}

// Starts with the right button locked, and a successful selection unlocks it. Without a notifier
// the page has its title and button texts but no body.
ReceiverSetupView::ReceiverSetupView(NtfReceiver *notifier)
{
    setObjectName(QStringLiteral("ReceiverSetupView"));
    setPageType(9);
    setTitle(tr("intro.title.receiver.setup"));
    setLeftButtonText(tr("intro.button.cancel"));
    setRightButtonText(tr("intro.button.about.instructions.continue"));
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    if (!notifier)
        return;
    m_rightButtonEnabled = false;
    m_selected = false;
    m_body = new ReceiverSetupBody(notifier, "ReceiverSetupView", true, this);
    if (m_body->statusLabel()) {
        // Inside the body's own margins, or the page widens the wizard beyond a small screen.
        const QMargins margins = m_body->layout() ? m_body->layout()->contentsMargins() : QMargins();
        // With a content width of 600 and side margins of 11 each, the label becomes 578 wide.
        m_body->statusLabel()->setFixedWidth(contentWidth() - margins.left() - margins.right());
    }
    // Finding the selected receiver in the list sets only the flag; the right button also needs a
    // selection that succeeds on this page.
    connect(m_body, &ReceiverSetupBody::signal_selectedInList, this, [this] { m_selected = true; });
    connect(m_body, &ReceiverSetupBody::signal_selectionSucceeded, this, [this] {
        m_selected = true;
        m_rightButtonEnabled = true;
        emit signal_rigthButtonState(true);
    });
    connect(m_body, &ReceiverSetupBody::signal_defaultsReset, this, [this] { m_selected = false; });
    connect(m_body, &ReceiverSetupBody::signal_restart, this, &ReceiverSetupView::signal_restart);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The page sits in a scroll area that keeps its first size: it grows
    // itself when the receivers and the address row come in.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->addWidget(m_body);
}

void ReceiverSetupView::handleAction(Action *action)
{
    if (m_body)
        m_body->handleAction(action);
}
