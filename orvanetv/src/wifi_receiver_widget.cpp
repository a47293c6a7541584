/*
 * Lets the user join a wireless network found by a search and remove one that is already
 * configured. Requests go out through m_notifier and its signals bring the answers to the slots
 * connected in the constructor; showEvent() asks for fresh lists whenever the widget appears.
 * Between a click and a button press the choice lives in the list's current item, which a refill
 * destroys, so the button slots check it for null. A removal is remembered by name in
 * m_pendingRemoval, because its answer carries just a success flag. Without a notifier the widget
 * still builds, but nothing is sent.
 */
#include "orvanetv/wifi_receiver_widget.h"

#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/kinetic_scroller.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>

namespace {

// Null properties select the fallback, so build() gets its fonts and colours without a theme file
// too.
QString themeString(const Properties *properties, const char *key, const char *fallback)
{
    return properties ? QString::fromStdString(properties->getString(key, fallback)) : QString::fromLatin1(fallback);
}

// The stored values that slot_clearButtonClicked() overwrites with empty strings.
const char *const kReceiverKeys[] = {"receiver/name", "receiver/address", "receiver/port"};

} // namespace

WifiReceiverWidget::WifiReceiverWidget(NtfReceiver *notifier, QWidget *parent)
    : SettingsWidget(parent),
      m_notifier(notifier)
{
    setObjectName(QStringLiteral("WifiReceiverWidget"));
    if (m_notifier) {
        // Read before build(), which puts the name into the receiver label. The slots connected
        // below use widgets that build() creates, without checking them, so these signals must not
        // arrive until it has run.
        m_receiverName = m_notifier->selectedReceiverName();
        connect(m_notifier, &NtfReceiver::signal_configuredNetworksFound, this,
                &WifiReceiverWidget::slot_configuredNetworksFound);
        connect(m_notifier, &NtfReceiver::signal_networksFound, this, &WifiReceiverWidget::slot_networksFound);
        connect(m_notifier, &NtfReceiver::signal_accessPointAdded, this, &WifiReceiverWidget::slot_accessPointAdded);
        connect(m_notifier, &NtfReceiver::signal_accessPointDeleted, this,
                &WifiReceiverWidget::slot_accessPointDeleted);
        connect(m_notifier, &NtfReceiver::signal_addressSet, this, &WifiReceiverWidget::slot_addressSet);
    }
    build();
}

QListWidget *WifiReceiverWidget::createList()
{
    auto *list = new QListWidget(this);
    // Both lists carry the same object names, so a style rule by name covers the two of them.
    list->setObjectName(QStringLiteral("SettingsListWidget-ListWidget"));
    list->verticalScrollBar()->setObjectName(QStringLiteral("SettingsListWidget-ListWidget-VScroll"));
    list->horizontalScrollBar()->setObjectName(QStringLiteral("SettingsListWidget-ListWidget-HScroll"));
    list->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    list->horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Stops Qt from scrolling by itself when the mouse is dragged close to the viewport's edge.
    list->setAutoScroll(false);
    list->setViewMode(QListView::ListMode);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setMinimumHeight(176);
    return list;
}

void WifiReceiverWidget::build()
{
    const Properties *properties = ThemeHandler::instance()->getProperties(QStringLiteral("settings.properties"));
    const QFont infoFont = ScreenGeometryUtils::parseFont(themeString(properties, "info-font", "Arial,15,1,0"), true);
    const QColor infoColour =
        ScreenGeometryUtils::parseColor(themeString(properties, "info-font-color", "FFFFFF"), Qt::white);
    // Kept as a member because fillList() needs it for the items made later.
    m_itemFont = ScreenGeometryUtils::parseFont(themeString(properties, "list-item-font", "Arial,15,0,0"), true);

    m_remove = ExtrWidgetFactory::createPushButton(tr("settings.receiver.remove"), properties, this);
    m_submit = ExtrWidgetFactory::createPushButton(tr("settings.receiver.submit"), properties, this);
    m_clear = ExtrWidgetFactory::createPushButton(tr("settings.receiver.clear"), properties, this);
    for (QPushButton *button : {m_remove, m_submit, m_clear})
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // Submit waits for a click on a network, and clear for showEvent() to find a receiver name.
    m_submit->setEnabled(false);
    m_clear->setEnabled(false);
    connect(m_submit, &QPushButton::clicked, this, &WifiReceiverWidget::slot_submitButtonClicked);
    connect(m_remove, &QPushButton::clicked, this, &WifiReceiverWidget::slot_confRemoveButtonClicked);
    connect(m_clear, &QPushButton::clicked, this, &WifiReceiverWidget::slot_clearButtonClicked);

    auto label = [&](const QString &text) {
        QLabel *made = ExtrWidgetFactory::createLabel(text, infoFont, infoColour);
        made->setParent(this);
        made->setWordWrap(true);
        made->show();
        return made;
    };
    QLabel *discovered = label(tr("settings.receiver.discovered"));
    QLabel *known = label(tr("settings.receiver.known"));
    QLabel *selected = label(tr("settings.receiver.selected") + QLatin1Char(':'));
    m_receiverLabel = label(m_receiverName);
    // No network is chosen yet, so the prompt's place for the name is filled with nothing;
    // slot_networkItemClicked() sets it again with the name.
    m_status = label(tr("settings.receiver.password").arg(QString()));

    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("WifiReceiverWidget-PasswordEdit"));
    m_password->setFont(
        ScreenGeometryUtils::parseFont(themeString(properties, "password-font", "Arial, 24, 1, 0"), true));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    m_password->setEnabled(false);
    connect(m_password, &QLineEdit::returnPressed, this, &WifiReceiverWidget::slot_passwdReturnPressed);

    m_networks = createList();
    m_configured = createList();
    m_scroller = new KineticScroller(this);
    m_scroller->setScrollArea(m_networks);
    connect(m_networks, &QListWidget::itemClicked, this, &WifiReceiverWidget::slot_networkItemClicked);
    connect(m_configured, &QListWidget::itemClicked, this, &WifiReceiverWidget::slot_confNetworkItemClicked);

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(selected);
    nameRow->addWidget(m_receiverLabel);
    nameRow->addWidget(m_clear);
    nameRow->addStretch();

    auto *grid = new QGridLayout;
    grid->addWidget(discovered, 0, 0);
    grid->addLayout(nameRow, 1, 0);
    // Spans rows 3 to 5, beside the status, the password and the submit button in column 1.
    grid->addWidget(m_networks, 3, 0, 3, 1);
    grid->addWidget(m_status, 3, 1);
    grid->addWidget(m_password, 4, 1, 1, 2);
    grid->addWidget(m_submit, 5, 1, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(known, 6, 0);
    grid->addWidget(m_configured, 7, 0, 2, 1);
    grid->addWidget(m_remove, 7, 1, Qt::AlignLeft | Qt::AlignVCenter);
    // Focus given to the whole widget lands in the password field, which is also the field
    // hasInputFocus() reports on.
    setFocusProxy(m_password);
    setLayout(grid);
}

bool WifiReceiverWidget::hasInputFocus() { return m_password && m_password->hasFocus(); }

void WifiReceiverWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_notifier) {
        // The answers arrive through slot_networksFound() and slot_configuredNetworksFound(),
        // which refill the lists.
        m_notifier->listNetworks();
        m_notifier->requestConfiguration();
        // Read again because the selected receiver may have changed since the constructor or the
        // last showing.
        m_receiverName = m_notifier->selectedReceiverName();
    }
    m_receiverLabel->setText(m_receiverName);
    m_clear->setEnabled(!m_receiverName.isEmpty());
}

// Numbers belong to names by index, also across a left-out entry, and a missing number becomes 0.
// With names A, B, C, numbers 2, 5 and leaveOut B, the list gets A with 2 and C with 0.
void WifiReceiverWidget::fillList(QListWidget *list, const QStringList &names, const QList<int> &numbers,
                                  const QString &leaveOut)
{
    // Deletes the old items, and with them the current choice.
    list->clear();
    for (int i = 0; i < names.size(); ++i) {
        if (!leaveOut.isEmpty() && names.at(i) == leaveOut)
            continue;
        // Passing the list to the constructor appends the item and makes the list its owner.
        auto *item = new QListWidgetItem(names.at(i), list);
        item->setData(EncryptionRole, i < numbers.size() ? numbers.at(i) : 0);
        item->setFont(m_itemFont);
    }
}

void WifiReceiverWidget::slot_networksFound(bool ok, QStringList names, QList<int> numbers)
{
    // A failed search leaves the previous results in place.
    if (ok)
        fillList(m_networks, names, numbers, QString());
}

void WifiReceiverWidget::slot_configuredNetworksFound(QString current, QStringList names, QList<int> numbers)
{
    // The refill replaces the items a removal was asked for, so a removal answer that comes later
    // is ignored.
    m_pendingRemoval.clear();
    // The network named as current is left out, so it cannot be picked for removal.
    fillList(m_configured, names, numbers, current);
}

// Keeps button and field in step: both are usable after a network was clicked and locked again
// once one was added.
void WifiReceiverWidget::setJoinEnabled(bool enabled)
{
    m_submit->setEnabled(enabled);
    m_password->setEnabled(enabled);
}

void WifiReceiverWidget::slot_networkItemClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    m_networks->setCurrentItem(item);
    m_status->setText(tr("settings.receiver.password").arg(item->text()));
    setJoinEnabled(true);
}

void WifiReceiverWidget::slot_passwdReturnPressed() { slot_submitButtonClicked(false); }

void WifiReceiverWidget::slot_submitButtonClicked(bool)
{
    // Null when the list was refilled after the click, as the submit button stays enabled then.
    QListWidgetItem *item = m_networks->currentItem();
    if (!item)
        return;
    // Set before addAccessPoint(), so an answer that arrives during that call has the last word in
    // the status.
    m_status->setText(tr("settings.receiver.connecting").arg(item->text()));
    // Copied first, since the field is emptied before the request goes out and does not keep the
    // password on screen.
    const QString password = m_password->text();
    m_password->clear();
    if (m_notifier)
        m_notifier->addAccessPoint(item->text(), item->data(EncryptionRole).toInt(), password);
}

void WifiReceiverWidget::slot_accessPointAdded(bool ok)
{
    QListWidgetItem *item = m_networks->currentItem();
    // The name is copied because clear() below deletes the item it comes from.
    const QString network = item ? item->text() : QString();
    if (!ok) {
        // The list and the choice stay, so the user can type the password again.
        m_status->setText(tr("settings.receiver.connect.failure").arg(network));
        return;
    }
    m_networks->clear();
    m_status->setText(tr("settings.receiver.please.connect").arg(network));
    // The emptied list offers nothing to join until the next search fills it.
    setJoinEnabled(false);
}

void WifiReceiverWidget::slot_confNetworkItemClicked(QListWidgetItem *item)
{
    if (item)
        m_configured->setCurrentItem(item);
}

void WifiReceiverWidget::slot_confRemoveButtonClicked(bool)
{
    QListWidgetItem *item = m_configured->currentItem();
    if (!item || !m_notifier)
        return;
    // Stored before the request, so the answer finds the name however soon it comes.
    m_pendingRemoval = item->text();
    m_notifier->deleteAccessPoint(m_pendingRemoval);
}

void WifiReceiverWidget::slot_accessPointDeleted(bool ok)
{
    // Taken over and cleared at once, so that each way out of the slot leaves no removal open. An
    // empty name means that none was open.
    const QString network = m_pendingRemoval;
    m_pendingRemoval.clear();
    if (network.isEmpty())
        return;
    if (!ok) {
        m_status->setText(tr("settings.receiver.remove.failure").arg(network));
        return;
    }
    // Searched by name rather than by a stored pointer, because the item may be gone by now.
    const QList<QListWidgetItem *> matches = m_configured->findItems(network, Qt::MatchExactly);
    // Deleting a QListWidgetItem also takes it out of its list.
    for (QListWidgetItem *match : matches)
        delete match;
}

void WifiReceiverWidget::slot_clearButtonClicked(bool)
{
    QSettings settings;
    // Brings in changes that other processes made to the store before the keys are overwritten;
    // the second sync() writes the result out at once.
    settings.sync();
    for (const char *key : kReceiverKeys)
        settings.setValue(QLatin1String(key), QString());
    settings.sync();
    m_receiverName.clear();
    m_receiverLabel->setText(QStringLiteral(" "));
    // The answer comes back through slot_addressSet(), which shows it in the status label.
    if (m_notifier)
        m_notifier->setAddress(QString(), 0);
}

void WifiReceiverWidget::slot_addressSet(bool ok)
{
    m_status->setText(ok ? tr("settings.receiver.infra.success") : tr("settings.receiver.infra.failure"));
}
