#pragma once

#include "orvanetv/ctx_base_card_control.h"
#include "orvanetv/ctx_list_card.h"

#include <QStringList>

class CtxInvisibleCard;

// The card for choosing one of the Wi-Fi receivers found: select appears
// once a row is clicked and reports that row.
class CtxWifiReceiverCard : public CtxListCard
{
    Q_OBJECT

public:
    explicit CtxWifiReceiverCard(QGraphicsWidget *parent = nullptr);

    int cardType() override { return 3; }

    // Replaces the list; the row chosen from the old list is forgotten and
    // select hides until a new row is clicked.
    void setReceivers(const QStringList &names);

    QListWidgetItem *chosenRow() const { return m_chosenRow; }
    // Enter takes the row under the cursor, else the row clicked last.
    void handleAction(Action *action) override;

signals:
    void signal_receiverSelected(QString name);
    void signal_cancelButtonClicked();

protected:
    void connectWidgets() override;

private slots:
    void slot_okButtonClicked(bool);
    void slot_cancelButtonClicked(bool);
    void slot_receiverItemClicked(QListWidgetItem *item);

private:
    QListWidgetItem *m_chosenRow = nullptr;
};

class CtxWifiReceiverCardCtrl : public CtxBaseCardControl
{
    Q_OBJECT

public:
    CtxWifiReceiverCardCtrl();
    ~CtxWifiReceiverCardCtrl() override;

    void init() override;
    void setCardWidgets(QGraphicsWidget *incoming, QGraphicsWidget *outgoing) override;
    void setAnimation(int type, int param) override;
    void handleAction(Action *action) override;

    void setReceivers(const QStringList &names);
    // Shows the card with the long time-out.
    void showReceiverCard();

    CtxWifiReceiverCard *card() const { return m_card; }

public slots:
    void slot_wifiReceiverSelected(QString name);
    void slot_closeRecommendationCard();

signals:
    void signal_wifiReceiverSelected(QString name);

private:
    CtxWifiReceiverCard *m_card = nullptr;
    CtxInvisibleCard *m_placeholder = nullptr;
};
