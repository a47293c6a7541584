/*
 * Lists the names of found receivers on a card and reports the one picked. Names enter through the
 * controller's setReceivers(), showReceiverCard() brings the card up, and OK sends the chosen name
 * through the card's signal and then the controller's. The OK button is hidden, not disabled,
 * until a row is clicked or the cursor is on one after a key action. Cancel hides the card, while
 * a selection only forwards the name and leaves the card showing.
 */
#include "orvanetv/ctx_wifi_receiver_card.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/log.h"
#include "orvanetv/text_widgets.h"

#include <QListWidget>

namespace {

const int RECEIVER_ROW = QListWidgetItem::UserType + 2;

CtxListCard::Style wifiStyle()
{
    CtxListCard::Style style;
    style.arrowsShown = false;
    style.headerHeightFromFont = false;
    style.listHeight = 188;
    style.listMinimumHeight = 0;
    style.gridSpacing = 32;
    return style;
}

} // namespace

CtxWifiReceiverCard::CtxWifiReceiverCard(QGraphicsWidget *parent)
    : CtxListCard(parent, wifiStyle())
{
    setAttribute(Qt::WA_DeleteOnClose);
    buildLayout();
    okButton()->setText(tr("button.select"));
    cancelButton()->setText(tr("button.cancel"));
    okButton()->hide();
    header()->setText(tr("receiver.found"));
    applyTheme();
}

void CtxWifiReceiverCard::connectWidgets()
{
    connect(okButton(), &ButtonBase::clicked, this, &CtxWifiReceiverCard::slot_okButtonClicked, Qt::UniqueConnection);
    connect(cancelButton(), &ButtonBase::clicked, this, &CtxWifiReceiverCard::slot_cancelButtonClicked,
            Qt::UniqueConnection);
    connect(list(), &QListWidget::itemClicked, this, &CtxWifiReceiverCard::slot_receiverItemClicked,
            Qt::UniqueConnection);
}

// Each name gets its own row, duplicates included, and the order is kept. Any earlier choice is
// lost, even if the same name is in the new list.
void CtxWifiReceiverCard::setReceivers(const QStringList &names)
{
    // Forgotten before clear() deletes the row it may point to; OK goes with it, as there is
    // nothing to confirm.
    m_chosenRow = nullptr;
    okButton()->hide();
    list()->clear();
    // Zero names use the singular text, as one does.
    header()->setText(names.size() > 1 ? tr("receivers.found") : tr("receiver.found"));
    for (const QString &name : names)
        list()->addItem(styledItem(new QListWidgetItem(name, nullptr, RECEIVER_ROW)));
}

void CtxWifiReceiverCard::slot_receiverItemClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    okButton()->show();
    m_chosenRow = item;
    // The cursor follows the click, so Enter afterwards means the same row.
    if (list()->currentItem() != item)
        list()->setCurrentItem(item);
}

void CtxWifiReceiverCard::handleAction(Action *action)
{
    // An action that came from this card is not handled again, which would otherwise send it round
    // in a circle.
    if (!action || action->origin() == this)
        return;
    const auto type = action->type();
    // Done before the base class sees ENTER: if that leads to a press of OK,
    // slot_okButtonClicked() already finds the cursor row in m_chosenRow.
    if (type == Action::ENTER && list()->currentItem()) {
        m_chosenRow = list()->currentItem();
        okButton()->show();
    }
    CtxListCard::handleAction(action);
    // Asked again because the base class may just have moved the cursor onto a row.
    if (list()->currentItem())
        okButton()->show();
    if (type == Action::UP || type == Action::DOWN)
        ORVANE_DEBUG("Wi-Fi card cursor on row %d", list()->currentRow());
}

void CtxWifiReceiverCard::slot_okButtonClicked(bool)
{
    if (m_chosenRow)
        emit signal_receiverSelected(m_chosenRow->text());
}

void CtxWifiReceiverCard::slot_cancelButtonClicked(bool)
{
    emit signal_cancelButtonClicked();
}

CtxWifiReceiverCardCtrl::CtxWifiReceiverCardCtrl() = default;

// The timer is stopped before the cards it could still hide are deleted.
CtxWifiReceiverCardCtrl::~CtxWifiReceiverCardCtrl()
{
    stopHideTimer();
    delete m_card;
    delete m_placeholder;
}

void CtxWifiReceiverCardCtrl::init()
{
    updateGeometry();
    setAnimationsEnabled(true);
    m_card = new CtxWifiReceiverCard(cardView());
    m_placeholder = new CtxInvisibleCard(cardView());
    m_card->applyTheme();
    m_placeholder->applyTheme();
    m_card->setBackgroundColor(backgroundColor());
    setAnimation(3, 1);
    connect(m_card, &CtxWifiReceiverCard::signal_receiverSelected, this,
            &CtxWifiReceiverCardCtrl::slot_wifiReceiverSelected);
    connect(m_card, &CtxWifiReceiverCard::signal_cancelButtonClicked, this,
            &CtxWifiReceiverCardCtrl::slot_closeRecommendationCard);
    m_card->View::hide();
    m_placeholder->View::hide();
    m_placeholder->setOpacity(0);
    contextCard()->View::hide();
    setCardWidgets(m_card, m_placeholder);
    // Hidden once more after setCardWidgets(), so that init() ends with nothing showing whatever
    // that call did to the cards.
    m_card->View::hide();
    m_placeholder->View::hide();
    contextCard()->View::hide();
}

void CtxWifiReceiverCardCtrl::setCardWidgets(QGraphicsWidget *incoming, QGraphicsWidget *outgoing)
{
    CtxBaseCardControl::setCardWidgets(incoming, outgoing);
}

void CtxWifiReceiverCardCtrl::setAnimation(int type, int param)
{
    CtxBaseCardControl::setAnimation(type, param);
}

void CtxWifiReceiverCardCtrl::handleAction(Action *action)
{
    if (m_card && action && cardView()->isVisible())
        m_card->handleAction(action);
}

// Names given before init() are dropped, not kept for later.
void CtxWifiReceiverCardCtrl::setReceivers(const QStringList &names)
{
    if (m_card)
        m_card->setReceivers(names);
}

// Does not touch the rows: the card shows the names from the last setReceivers(), so that call
// belongs before this one.
void CtxWifiReceiverCardCtrl::showReceiverCard()
{
    if (!m_card)
        return;
    startHideTimer();
    contextCard()->setCards(m_card, m_placeholder);
    m_card->View::show();
    showCard(-1);
}

void CtxWifiReceiverCardCtrl::slot_wifiReceiverSelected(QString name)
{
    emit signal_wifiReceiverSelected(name);
}

void CtxWifiReceiverCardCtrl::slot_closeRecommendationCard()
{
    hideCard();
}
