/*
 * Lets a viewer choose the audio or subtitle language from a list card, with a control that shows
 * the card and passes the choice on. Language lists come in through the control's received slots,
 * and a choice leaves through its selected signals. Audio and subtitles have separate setters,
 * slots and signals throughout, so a language name never has to carry its kind. The card itself
 * tells the two apart by the kind it stores.
 */
#pragma once

#include "orvanetv/ctx_base_card_control.h"
#include "orvanetv/ctx_list_card.h"

#include <QPointer>
#include <QStringList>

class CtxInvisibleCard;
class NtfSettings;

// The language card: the audio or subtitle languages of what is playing,
// the current one preselected; select reports the row under the cursor.
class CtxSettingsCard : public CtxListCard
{
    Q_OBJECT

public:
    // Passed around as a plain int, so the compiler does not reject a value outside these three.
    enum Kind { NO_KIND = 0, AUDIO = 1, SUBTITLES = 2 };

    explicit CtxSettingsCard(QGraphicsWidget *parent = nullptr);

    int cardType() override { return 22; }

    void setAudioLanguages(const QStringList &languages, const QString &current);
    void setSubtitleLanguages(const QStringList &languages, const QString &current);

    int kind() const { return m_kind; }
    QListWidgetItem *selectedItem() const { return m_selectedItem; }

signals:
    void signal_audioLanguageSelected(QString language);
    void signal_subtitleLanguageSelected(QString language);
    void signal_cancelButtonClicked();

protected:
    void connectWidgets() override;

private slots:
    void slot_itemClicked(QListWidgetItem *item);
    void slot_okButtonClicked(bool);
    void slot_cancelButtonClicked(bool);

private:
    void fill(int kind, const QStringList &languages, const QString &current, const char *one, const char *many);

    // Null until a row is taken. The pointer does not own the item: QListWidget deletes its items
    // when cleared, so it must not be used after a refill.
    QListWidgetItem *m_selectedItem = nullptr;
    int m_kind = NO_KIND;
};

class CtxSettingsCardCtrl : public CtxBaseCardControl
{
    Q_OBJECT

public:
    CtxSettingsCardCtrl();
    ~CtxSettingsCardCtrl() override;

    void init() override;
    void setCardWidgets(QGraphicsWidget *incoming, QGraphicsWidget *outgoing) override;
    void setAnimation(int type, int param) override;
    void handleAction(Action *action) override;

    void setSettingsNotifier(NtfSettings *notifier);
    void showSettingsCard(int kind);
    CtxSettingsCard *card() const { return m_card; }
    // Null once the notifier is destroyed. Defined out of line because QPointer needs the complete
    // type, which is only forward-declared here.
    NtfSettings *settingsNotifier() const;

public slots:
    void slot_audioLanguagesReceived(QStringList languages);
    void slot_subtitleLanguagesReceived(QStringList languages);
    void slot_audioLanguageSelected(QString language);
    void slot_subtitleLanguageSelected(QString language);
    void slot_closeSettingsCard();

signals:
    void signal_audioLanguageSelected(QString language);
    void signal_subtitleLanguageSelected(QString language);

private:
    // A shown card is built anew with the languages of its kind.
    bool hasCards() const override { return m_card != nullptr; }
    std::vector<QGraphicsWidget *> takeCards() override;
    void makeCards() override;
    void handCardsToHost() override;
    void showAsBefore(const OldCards &old) override;

    CtxSettingsCard *m_card = nullptr;
    CtxInvisibleCard *m_placeholder = nullptr;
    QPointer<NtfSettings> m_notifier;
    // Held by the control, so both values outlast a card that is replaced.
    QString m_currentAudio;
    QString m_currentSubtitle;
};
