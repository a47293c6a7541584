#pragma once

#include "orvanetv/ctx_base_card_control.h"
#include "orvanetv/ctx_list_card.h"
#include "orvanetv/social_media_recommendation.h"

#include <QListWidgetItem>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QUrl>

class CtxInvisibleCard;
class MediaList;
class MediaObject;
class NtfSocialMediaStatus;
class ScmRecommenderListWidgetItem;

// A social-media plug-in on the plug-in card, with its login state.
class ScmPluginListWidgetItem : public QObject, public QListWidgetItem
{
    Q_OBJECT

public:
    ScmPluginListWidgetItem(const QString &text, QListWidget *list, int type);

    void *plugin = nullptr;
    QString userName;
    QString userInfo;
    bool loggedIn = false;
    bool placeholder = false;
};

// The social-media cards: mode 0 lists the plug-ins to recommend through
// (and to log in to), mode 1 the people who recommended an item, with
// their pictures; choosing a recommender opens its link in the browser.
class CtxRecommendationCard : public CtxListCard
{
    Q_OBJECT

public:
    enum Mode { PLUGIN_MODE = 0, RECOMMENDER_MODE = 1 };
    enum { PLUGIN_ROW = QListWidgetItem::UserType + 1, RECOMMENDER_ROW = QListWidgetItem::UserType + 2 };
    // Picture transfers give up after this long.
    static const int PICTURE_TIMEOUT_MS = 15000;

    CtxRecommendationCard(QGraphicsWidget *parent, int mode);
    ~CtxRecommendationCard() override;

    int cardType() override { return 20; }
    int mode() const { return m_mode; }

    void addRecommenders(const QList<SocialMediaRecommendation> &recommendations);
    void socialMediaPluginLoaded(void *plugin, const QString &name, bool loggedIn, const QString &userName,
                                 const QString &userInfo);
    void userLoggedIn(void *plugin, const QString &name, const QString &userName, const QString &userInfo);
    void userLoggedOut(void *plugin, const QString &name, const QString &userName);
    // Deletes every row; pictures still on their way are dropped.
    void clearList();
    // Fetches a recommender's picture into the row's icon through the row's
    // own manager; only http and https, at the URL given.
    void downloadAvatar(ScmRecommenderListWidgetItem *row, const QString &url);
    // The recommender row at index, or null for another kind of row.
    ScmRecommenderListWidgetItem *recommenderRow(int index) const;

    // True for the web links the card fetches or opens.
    static bool isWebUrl(const QUrl &url);

signals:
    void signal_recommendViaButtonPressed(void *plugin);
    void signal_socialMediaLoginUser(void *plugin, QString text);
    void signal_cancelButtonClicked();

protected:
    void connectWidgets() override;

private slots:
    void slot_okButtonClicked(bool);
    void slot_cancelButtonClicked(bool);
    void slot_socialMediaItemClicked(QListWidgetItem *item);

private:
    void addPlaceholders();
    void dressPluginRow(ScmPluginListWidgetItem *row, const QString &name);
    QString loginText(const QString &name, bool loggedIn, const QString &userName) const;
    ScmPluginListWidgetItem *pluginRow(int index) const;
    ScmPluginListWidgetItem *rowStartingWith(const QString &name) const;

    int m_mode;
    bool m_placeholdersAdded = false;
    QMutex m_mutex;
};

class CtxRecommendationCardCtrl : public CtxBaseCardControl
{
    Q_OBJECT

public:
    CtxRecommendationCardCtrl();
    ~CtxRecommendationCardCtrl() override;

    void init() override;
    void handleAction(Action *action) override;
    virtual void setBackgroundColor(const QColor &colour);

    void setCurrentObject(MediaList *list, MediaObject *object);
    void setSocialMediaNotifier(NtfSocialMediaStatus *notifier);
    void showRecommendCard();
    void showRecommendersCard();
    CtxRecommendationCard *pluginCard() const { return m_pluginCard; }
    CtxRecommendationCard *recommenderCard() const { return m_recommenderCard; }
    MediaList *currentList() const;
    MediaObject *currentObject() const;

signals:
    void signal_recommendationMessageReceived(QString title, QString heading, QString text);
    void signal_recommendSocialMedia(void *plugin, MediaList *list, MediaObject *object);
    void signal_startSocialMediaLogin(void *plugin, QString text);
    void signal_finalizeSocialMediaLogin(void *plugin, QString text);
    void signal_getLoadedSocialMediaPlugins();
    void signal_getSocialMediaRecommendationsForProgram(MediaList *list, MediaObject *object);

public slots:
    void slot_closeRecommendationCard();
    void slot_recommendViaButtonPressed(void *plugin);
    void slot_socialMediaLoginUser(void *plugin, QString text);
    void slot_recommendationMessageReceived(QString title, QString heading, QString text);
    void slot_loginFirstStepCompleted(void *plugin, QString pluginName, QString url, bool needsCode);
    void slot_userLoggedIn(void *plugin, QString name, QString userName, QString userInfo);
    void slot_userLoggedOut(void *plugin, QString name, QString userName);
    void slot_socialMediaPluginLoaded(void *plugin, QString name, bool loggedIn, QString userName, QString userInfo);
    void slot_notifySocialMediaRecommendations(MediaList *list, MediaObject *object,
                                               QList<SocialMediaRecommendation> recommendations);
    void slot_notifySocialMediaRecommendations(void *plugin, QList<SocialMediaRecommendation> recommendations);

private:
    // A shown card is built anew and asks the plug-ins again for what it
    // lists.
    bool hasCards() const override { return m_pluginCard != nullptr; }
    std::vector<QGraphicsWidget *> takeCards() override;
    void makeCards() override;
    void handCardsToHost() override;
    void showAsBefore(const OldCards &old) override;

    CtxRecommendationCard *m_pluginCard = nullptr;
    CtxRecommendationCard *m_recommenderCard = nullptr;
    QPointer<MediaList> m_currentList;
    QPointer<MediaObject> m_currentObject;
    // The pair the recommender card asked about; answers for others are
    // dropped.
    QPointer<MediaList> m_askedList;
    QPointer<MediaObject> m_askedObject;
    bool m_asking = false;
    QMutex m_mutex;
    CtxInvisibleCard *m_placeholder = nullptr;
};
