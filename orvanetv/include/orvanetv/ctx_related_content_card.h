#pragma once

#include "orvanetv/ctx_base_card_control.h"
#include "orvanetv/ctx_list_card.h"

#include <QMutex>
#include <QPointer>
#include <QStringList>

class ClipObject;
class CtxInvisibleCard;
class NtfStreaming;
class PlaylistObject;
class QTextEdit;

// Related clips under a search field: Enter in the field searches, Enter
// on a row reports its clip.
class CtxRelatedContentCard : public CtxListCard
{
    Q_OBJECT

public:
    explicit CtxRelatedContentCard(QGraphicsWidget *parent = nullptr);

    int cardType() override { return 19; }
    void applyTheme() override;
    void handleAction(Action *action) override;

    // Lists the clips of the playlist; other objects get no row.
    void setPlaylist(PlaylistObject *playlist);
    void clearContent();

    PlaylistObject *playlist() const;
    QTextEdit *searchField() const { return m_searchField; }
    QGraphicsProxyWidget *searchProxy() const { return m_searchProxy; }
    bool searchFieldHasFocus() const { return m_fieldFocused; }
    QString searchText() const { return m_searchText; }

signals:
    void signal_cancelButtonClicked();
    void signal_clipClicked(ClipObject *clip);
    void signal_newSearch(QString text);

protected:
    QGraphicsLayoutItem *headerItem() override;
    void makeButtons() override;
    void connectWidgets() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void slot_okButtonClicked(bool);
    void slot_cancelButtonClicked(bool);
    void slot_clipClicked(QListWidgetItem *item);

private:
    void focusSearchField();
    void leaveSearchField();
    void startSearch();
    void scrollToCurrent();

    QGraphicsProxyWidget *m_searchProxy = nullptr;
    QTextEdit *m_searchField = nullptr;
    // Not owned; the catalogue may drop it at any time.
    QPointer<PlaylistObject> m_playlist;
    QString m_searchText;
    bool m_fieldFocused = false;
};

class CtxRelatedContentCardCtrl : public CtxBaseCardControl
{
    Q_OBJECT

public:
    // The streaming plug-in's role of related videos.
    enum { RELATED_ROLE = 2 };

    CtxRelatedContentCardCtrl();
    ~CtxRelatedContentCardCtrl() override;

    void init() override;
    void setCardWidgets(QGraphicsWidget *incoming, QGraphicsWidget *outgoing) override;
    void setAnimation(int type, int param) override;
    void handleAction(Action *action) override;
    // The card comes in over its invisible partner.
    void showCard(int timeout) override;
    void setStreamingNtf(NtfStreaming *notifier);

    CtxRelatedContentCard *card() const { return m_card; }
    QStringList keywords() const { return m_keywords; }

public slots:
    void slot_closeRelatedContentCard();
    void slot_clipClicked(ClipObject *clip);
    void slot_relatedContentUpdated();
    void slot_newSearch(QString text);

signals:
    void signal_clipClicked(ClipObject *clip);

private:
    // A shown card is built anew with the last related search.
    bool hasCards() const override { return m_card != nullptr; }
    std::vector<QGraphicsWidget *> takeCards() override;
    void makeCards() override;
    void handCardsToHost() override;
    void showAsBefore(const OldCards &old) override;
    void hideRelatedCard();
    void refill();

    QMutex m_mutex;
    QStringList m_keywords;
    QPointer<NtfStreaming> m_notifier;
    CtxRelatedContentCard *m_card = nullptr;
    CtxInvisibleCard *m_placeholder = nullptr;
};
