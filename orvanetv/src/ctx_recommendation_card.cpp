/*
 * Lets a viewer recommend a media object through a social media service, or see who recommended it
 * and open their links. One card class serves both lists, switched by its mode, and the controller
 * owns one card of each kind plus an invisible placeholder that is their partner in transitions.
 * Requests leave the controller as signals to the notifier, whose answers return through the
 * controller's slots into the rows of the matching card. init() has to run before a card can be
 * shown, and setSocialMediaNotifier() before the requests reach a receiver.
 */
#include "orvanetv/ctx_recommendation_card.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/log.h"
#include "orvanetv/media_list.h"
#include "orvanetv/media_object.h"
#include "orvanetv/message_card.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/scm_recommender_list_widget_item.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/variable_handler.h"

#include <QDesktopServices>
#include <QApplication>
#include <QListWidget>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace {

const int ROW_HEIGHT = 44;
const int PICTURE_SIZE = 32;

// The theme's files are named in lower case ("twitter_icon_32x32.png").
QString iconPath(const QString &name)
{
    return VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString() +
           QStringLiteral("/images/icons/") + name.toLower() + QStringLiteral("_icon_32x32.png");
}

CtxListCard::Style recommendationStyle()
{
    return CtxListCard::Style();
}

} // namespace

ScmPluginListWidgetItem::ScmPluginListWidgetItem(const QString &text, QListWidget *list, int type)
    : QListWidgetItem(text, list, type)
{
}

CtxRecommendationCard::CtxRecommendationCard(QGraphicsWidget *parent, int mode)
    : CtxListCard(parent, recommendationStyle())
    , m_mode(mode)
{
    if (parent)
        setPreferredSize(parent->size());
    // With this attribute close() deletes the card, so code that wants to show it again has to
    // hide it instead, as the controller does.
    setAttribute(Qt::WA_DeleteOnClose);
    buildLayout();
    okButton()->setText(tr("button.ok"));
    cancelButton()->setText(tr("button.back"));
    // connectWidgets() connects the button although it is hidden, so a click sent to it by code
    // still acts on the current row.
    okButton()->hide();
    header()->setText(mode == PLUGIN_MODE ? tr("recommend.info.via") : tr("recommend.info.recommenders"));
    applyTheme();
}

CtxRecommendationCard::~CtxRecommendationCard()
{
    clearList();
}

void CtxRecommendationCard::connectWidgets()
{
    // Qt::UniqueConnection allows this method to run more than once: otherwise each further call
    // would add a connection, and one click would run the slot several times.
    connect(okButton(), &ButtonBase::clicked, this, &CtxRecommendationCard::slot_okButtonClicked,
            Qt::UniqueConnection);
    connect(cancelButton(), &ButtonBase::clicked, this, &CtxRecommendationCard::slot_cancelButtonClicked,
            Qt::UniqueConnection);
    connect(list(), &QListWidget::itemClicked, this, &CtxRecommendationCard::slot_socialMediaItemClicked,
            Qt::UniqueConnection);
}

// Decides which URLs may go to the desktop or the network: http and https with a host. A file: or
// mailto: URL is refused by its scheme, and an empty string is refused because it gives an invalid
// QUrl.
bool CtxRecommendationCard::isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The name comes first in both forms, and rowStartingWith() depends on that to find the row again.
// For the name "Twitter" and the user "ann" the result is "Twitter", a line break, a space and
// "ann".
QString CtxRecommendationCard::loginText(const QString &name, bool loggedIn, const QString &userName) const
{
    return loggedIn ? name + QStringLiteral("\n ") + userName
                    : name + QStringLiteral("\n") + tr("recommendation.info.clicktologin");
}

// Gives null both for an index out of range, where item() returns null, and for a row of another
// class.
ScmPluginListWidgetItem *CtxRecommendationCard::pluginRow(int index) const
{
    return dynamic_cast<ScmPluginListWidgetItem *>(list()->item(index));
}

void CtxRecommendationCard::dressPluginRow(ScmPluginListWidgetItem *row, const QString &name)
{
    row->setIcon(QIcon(iconPath(name)));
    row->setSizeHint(QSize(list()->width(), ROW_HEIGHT));
    styledItem(row);
}

// Adds one row for each service in the table, with an error text that stays until a plugin of that
// name reports and takes the row over.
void CtxRecommendationCard::addPlaceholders()
{
    struct Placeholder
    {
        const char *name;
        const char *icon;
        const char *text;
    };
    // QT_TR_NOOP only marks the keys for the translation tools; the lookup happens in tr(p.text)
    // below, when the row is made.
    const Placeholder placeholders[] = {
        {"Twitter", "twitter", QT_TR_NOOP("recommendation.info.errortwitter")},
        {"Facebook", "facebook", QT_TR_NOOP("recommendation.info.errorfacebook")},
        {"LinkedIn", "linkedin", QT_TR_NOOP("recommendation.info.errorlinkedin")},
    };
    for (const Placeholder &p : placeholders) {
        // Passing the list to the constructor appends the row at once and makes the list its
        // owner, so no addItem() follows.
        auto *row = new ScmPluginListWidgetItem(QString::fromLatin1(p.name), list(), PLUGIN_ROW);
        dressPluginRow(row, QString::fromLatin1(p.icon));
        row->placeholder = true;
        row->setText(tr(p.text));
    }
    m_placeholdersAdded = true;
}

// Enters a plugin's report into its row: a placeholder is taken over, a row already in use is
// updated, and a name that matches no row gets a new one. showRecommendCard() asks for the plugins
// at each showing, so the same plugin can report many times, and the lookup by name keeps it from
// getting a second row.
void CtxRecommendationCard::socialMediaPluginLoaded(void *plugin, const QString &name, bool loggedIn,
                                                    const QString &userName, const QString &userInfo)
{
    if (!plugin || name.isEmpty() || m_mode != PLUGIN_MODE)
        return;
    if (!m_placeholdersAdded)
        addPlaceholders();
    ScmPluginListWidgetItem *found = nullptr;
    for (int i = 0; i < list()->count() && !found; ++i) {
        ScmPluginListWidgetItem *row = pluginRow(i);
        // The name may stand anywhere in the text, because a placeholder shows a message and not a
        // bare name. The translated message therefore has to contain the service's name. The
        // untranslated key ending in "errortwitter" would match "Twitter" too, as case is ignored.
        if (row && row->text().contains(name, Qt::CaseInsensitive))
            found = row;
    }
    const QString text = loginText(name, loggedIn, userName);
    auto remember = [&](ScmPluginListWidgetItem *row) {
        if (loggedIn) {
            row->userName = userName;
            row->userInfo = userInfo;
            row->loggedIn = true;
        }
    };
    if (!found || found->placeholder) {
        ScmPluginListWidgetItem *row = found ? found : new ScmPluginListWidgetItem(name, list(), PLUGIN_ROW);
        dressPluginRow(row, name);
        row->plugin = plugin;
        // From now on the row counts as a real one, so later reports for this name take the
        // shorter branch below, which leaves the icon and the current row as they are.
        row->placeholder = false;
        row->setText(text);
        remember(row);
        // The row Enter uses is drawn highlighted.
        list()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    } else {
        found->plugin = plugin;
        found->setText(text);
        remember(found);
    }
    applyTheme();
}

// Relies on loginText() putting the plugin's name at the start of the text. Case is ignored, the
// first match wins, and null means that no row fits.
ScmPluginListWidgetItem *CtxRecommendationCard::rowStartingWith(const QString &name) const
{
    for (int i = 0; i < list()->count(); ++i) {
        ScmPluginListWidgetItem *row = pluginRow(i);
        if (row && row->text().startsWith(name, Qt::CaseInsensitive))
            return row;
    }
    return nullptr;
}

void CtxRecommendationCard::userLoggedIn(void *plugin, const QString &name, const QString &userName,
                                         const QString &userInfo)
{
    if (m_mode != PLUGIN_MODE)
        return;
    // An empty name must not reach the search: startsWith() is true for an empty string, so the
    // first row would be changed.
    if (ScmPluginListWidgetItem *row = name.isEmpty() ? nullptr : rowStartingWith(name)) {
        row->userName = userName;
        row->userInfo = userInfo;
        row->loggedIn = true;
        row->plugin = plugin;
        row->setText(loginText(name, true, userName));
    }
    updateContent();
}

void CtxRecommendationCard::userLoggedOut(void *plugin, const QString &name, const QString &)
{
    if (m_mode != PLUGIN_MODE)
        return;
    if (ScmPluginListWidgetItem *row = name.isEmpty() ? nullptr : rowStartingWith(name)) {
        row->userName = tr("recommendation.info.notloggedlogin");
        row->userInfo.clear();
        row->loggedIn = false;
        row->plugin = plugin;
        // loginText() does not use the user name in the logged-out form, so an empty one will do.
        row->setText(loginText(name, false, QString()));
    }
    updateContent();
}

// Appends a row for each recommendation and leaves older rows in place; showRecommendersCard()
// empties the list before it asks. An empty list, or a card in the other mode, changes nothing.
void CtxRecommendationCard::addRecommenders(const QList<SocialMediaRecommendation> &recommendations)
{
    if (recommendations.isEmpty() || m_mode != RECOMMENDER_MODE) {
        ORVANE_DEBUG("CtxRecommendationCard::addRecommenders list is empty!");
        return;
    }
    for (const SocialMediaRecommendation &recommendation : recommendations) {
        // The click slot and recommenderRow() test for RECOMMENDER_ROW before their static_cast,
        // so a row made with another type would be passed over.
        auto *row = new ScmRecommenderListWidgetItem(recommendation.name, list(), RECOMMENDER_ROW);
        row->setIcon(QIcon(iconPath(recommendation.pluginName)));
        row->setSizeHint(QSize(list()->width(), ROW_HEIGHT));
        styledItem(row);
        row->setRecommendation(recommendation);
        row->setIconHeight(PICTURE_SIZE);
        row->setText(recommendation.pluginName + QStringLiteral("\n") + recommendation.name);
        // The row already stands in the list with the plugin's icon, so it can be used while the
        // picture is still being fetched, or without one.
        if (!recommendation.pictureUrl.isEmpty())
            downloadAvatar(row, recommendation.pictureUrl);
    }
    list()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    applyTheme();
}

ScmRecommenderListWidgetItem *CtxRecommendationCard::recommenderRow(int index) const
{
    QListWidgetItem *item = list()->item(index);
    return item && item->type() == RECOMMENDER_ROW ? static_cast<ScmRecommenderListWidgetItem *>(item) : nullptr;
}

void CtxRecommendationCard::clearList()
{
    // A row takes its manager, and any transfer still running, with it.
    if (list())
        list()->clear();
}

void CtxRecommendationCard::downloadAvatar(ScmRecommenderListWidgetItem *row, const QString &url)
{
    const QUrl pictureUrl(url);
    if (!row || !isWebUrl(pictureUrl)) {
        ORVANE_WARNING("picture of a recommender not fetched: %s", qPrintable(url));
        return;
    }
    QMutexLocker hold(&m_mutex);
    QNetworkAccessManager *manager = row->createNetworkAccessManager();
    // Each row fetches through its own manager, so a finished reply needs no lookup to find its
    // row. The connection is made before get() and ends by itself when the row or the manager is
    // destroyed.
    connect(manager, &QNetworkAccessManager::finished, row, &ScmRecommenderListWidgetItem::slot_replyFinished);
    QNetworkRequest request(pictureUrl);
    // A server that stops sending ends the transfer after PICTURE_TIMEOUT_MS instead of keeping it
    // open. The policy below follows redirects, but not from https down to http.
    request.setTransferTimeout(PICTURE_TIMEOUT_MS);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    manager->get(request);
}

void CtxRecommendationCard::slot_socialMediaItemClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    if (m_mode == PLUGIN_MODE) {
        auto *row = dynamic_cast<ScmPluginListWidgetItem *>(item);
        // A row without a plugin has nothing to act with. For the others the login state decides:
        // a logged-in plugin recommends right away, while one that is not logged in starts its
        // login.
        if (!row || !row->plugin)
            return;
        if (row->loggedIn)
            emit signal_recommendViaButtonPressed(row->plugin);
        else
            emit signal_socialMediaLoginUser(row->plugin, QString());
        return;
    }
    auto *row = item->type() == RECOMMENDER_ROW ? static_cast<ScmRecommenderListWidgetItem *>(item) : nullptr;
    // A row of another type leaves the link empty, which isWebUrl() refuses, so that case ends in
    // the warning together with unsuitable links.
    const QUrl link(row ? row->recommendation().linkUrl : QString());
    if (isWebUrl(link))
        QDesktopServices::openUrl(link);
    else
        ORVANE_WARNING("link of a recommendation not opened: %s", qPrintable(link.toString()));
}

void CtxRecommendationCard::slot_okButtonClicked(bool)
{
    // Does the same as a mouse click on the current row; without a current row nothing is opened
    // or sent.
    if (QListWidgetItem *current = list()->currentItem())
        slot_socialMediaItemClicked(current);
    update();
}

void CtxRecommendationCard::slot_cancelButtonClicked(bool)
{
    update();
    // The card object is kept for the next showing, which would otherwise start at the row used
    // last.
    list()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    emit signal_cancelButtonClicked();
}

CtxRecommendationCardCtrl::CtxRecommendationCardCtrl() = default;

CtxRecommendationCardCtrl::~CtxRecommendationCardCtrl()
{
    // The hide timer is stopped while the cards still exist. Deleting null does nothing, which
    // covers cards given away by takeCards().
    stopHideTimer();
    delete m_pluginCard;
    delete m_recommenderCard;
    delete m_placeholder;
}

MediaList *CtxRecommendationCardCtrl::currentList() const
{
    return m_currentList.data();
}

MediaObject *CtxRecommendationCardCtrl::currentObject() const
{
    return m_currentObject.data();
}

// The cards must exist before handCardsToHost() passes them on, so makeCards() comes first. The
// context card starts out hidden.
void CtxRecommendationCardCtrl::init()
{
    updateGeometry();
    makeCards();
    setAnimation(3, 1);
    handCardsToHost();
    contextCard()->View::hide();
}

// Hands the cards to the caller, who now has to delete them, and nulls the members so that the
// destructor does not delete them as well. The order is fixed, because showAsBefore() reads index
// 0 as the plugin card and index 1 as the recommender card.
std::vector<QGraphicsWidget *> CtxRecommendationCardCtrl::takeCards()
{
    std::vector<QGraphicsWidget *> cards{m_pluginCard, m_recommenderCard, m_placeholder};
    m_pluginCard = m_recommenderCard = nullptr;
    m_placeholder = nullptr;
    return cards;
}

void CtxRecommendationCardCtrl::handCardsToHost()
{
    setCardWidgets(m_pluginCard, m_placeholder);
}

// Brings back at most one card. It goes through the full show method, so a newly made card asks
// for its rows again instead of having them copied.
void CtxRecommendationCardCtrl::showAsBefore(const OldCards &old)
{
    // In the order takeCards() gave them.
    if (old.at(0).shown)
        showRecommendCard();
    else if (old.at(1).shown)
        showRecommendersCard();
}

void CtxRecommendationCardCtrl::makeCards()
{
    m_pluginCard = new CtxRecommendationCard(cardView(), CtxRecommendationCard::PLUGIN_MODE);
    // The qualified call runs exactly View::hide(), without dispatch to an override in the card
    // class.
    m_pluginCard->View::hide();
    m_placeholder = new CtxInvisibleCard(cardView());
    m_pluginCard->applyTheme();
    m_placeholder->applyTheme();
    m_pluginCard->setBackgroundColor(backgroundColor());
    connect(m_pluginCard, &CtxRecommendationCard::signal_cancelButtonClicked, this,
            &CtxRecommendationCardCtrl::slot_closeRecommendationCard);
    connect(m_pluginCard, &CtxRecommendationCard::signal_recommendViaButtonPressed, this,
            &CtxRecommendationCardCtrl::slot_recommendViaButtonPressed);
    connect(m_pluginCard, &CtxRecommendationCard::signal_socialMediaLoginUser, this,
            &CtxRecommendationCardCtrl::slot_socialMediaLoginUser);
    m_recommenderCard = new CtxRecommendationCard(cardView(), CtxRecommendationCard::RECOMMENDER_MODE);
    m_recommenderCard->setBackgroundColor(backgroundColor());
    m_recommenderCard->View::hide();
    m_placeholder->View::hide();
    // The placeholder fills the second place in setCards() but must not be seen.
    m_placeholder->setOpacity(0);
    // The back signal is enough for this card: in RECOMMENDER_MODE a click is dealt with inside
    // the card, and the two plugin signals are emitted only in PLUGIN_MODE.
    connect(m_recommenderCard, &CtxRecommendationCard::signal_cancelButtonClicked, this,
            &CtxRecommendationCardCtrl::slot_closeRecommendationCard);
}

void CtxRecommendationCardCtrl::setBackgroundColor(const QColor &colour)
{
    CtxBaseCardControl::setBackgroundColor(colour);
    if (m_pluginCard)
        m_pluginCard->setBackgroundColor(colour);
}

void CtxRecommendationCardCtrl::handleAction(Action *action)
{
    if (!action)
        return;
    // At most one card gets the action. With neither visible, it stays unchanged.
    if (m_recommenderCard && m_recommenderCard->isVisible())
        m_recommenderCard->handleAction(action);
    else if (m_pluginCard && m_pluginCard->isVisible())
        m_pluginCard->handleAction(action);
}

// Both pointers go out with later requests, so they have to be set before a card is shown for a
// new object.
void CtxRecommendationCardCtrl::setCurrentObject(MediaList *list, MediaObject *object)
{
    m_currentList = list;
    m_currentObject = object;
}

void CtxRecommendationCardCtrl::setSocialMediaNotifier(NtfSocialMediaStatus *notifier)
{
    if (!notifier) {
        ORVANE_ERROR("Trying to add NULL socialMediaNotifier!");
        return;
    }
    struct Link
    {
        QObject *sender;
        const char *signal;
        QObject *receiver;
        const char *slot;
    };
    // These connections are matched by signature text at run time, so a parameter list changed in
    // one class still compiles but fails to connect, with a warning from Qt. The text also tells
    // the two overloads of signal_notifySocialMediaRecommendations apart.
    const Link links[] = {
        {this, SIGNAL(signal_recommendSocialMedia(void *, MediaList *, MediaObject *)), notifier,
         SLOT(slot_recommendSocialMedia(void *, MediaList *, MediaObject *))},
        {this, SIGNAL(signal_startSocialMediaLogin(void *, QString)), notifier,
         SLOT(slot_startSocialMediaLogin(void *, QString))},
        {this, SIGNAL(signal_finalizeSocialMediaLogin(void *, QString)), notifier,
         SLOT(slot_finalizeSocialMediaLogin(void *, QString))},
        {this, SIGNAL(signal_getLoadedSocialMediaPlugins()), notifier, SLOT(slot_getLoadedSocialMediaPlugins())},
        {this, SIGNAL(signal_getSocialMediaRecommendationsForProgram(MediaList *, MediaObject *)), notifier,
         SLOT(slot_getSocialMediaRecommendationsForProgram(MediaList *, MediaObject *))},
        {notifier, SIGNAL(signal_loginFirstStepCompleted(void *, QString, QString, bool)), this,
         SLOT(slot_loginFirstStepCompleted(void *, QString, QString, bool))},
        {notifier, SIGNAL(signal_notifySocialMediaRecommendations(MediaList *, MediaObject *,
                                                                  QList<SocialMediaRecommendation>)),
         this,
         SLOT(slot_notifySocialMediaRecommendations(MediaList *, MediaObject *, QList<SocialMediaRecommendation>))},
        {notifier, SIGNAL(signal_notifySocialMediaRecommendations(void *, QList<SocialMediaRecommendation>)), this,
         SLOT(slot_notifySocialMediaRecommendations(void *, QList<SocialMediaRecommendation>))},
        {notifier, SIGNAL(signal_recommendationMessageReceived(QString, QString, QString)), this,
         SLOT(slot_recommendationMessageReceived(QString, QString, QString))},
        {notifier, SIGNAL(signal_socialMediaPluginLoaded(void *, QString, bool, QString, QString)), this,
         SLOT(slot_socialMediaPluginLoaded(void *, QString, bool, QString, QString))},
        {notifier, SIGNAL(signal_userLoggedIn(void *, QString, QString, QString)), this,
         SLOT(slot_userLoggedIn(void *, QString, QString, QString))},
        {notifier, SIGNAL(signal_userLoggedOut(void *, QString, QString)), this,
         SLOT(slot_userLoggedOut(void *, QString, QString))},
    };
    // Setting the same notifier again adds no second set of connections, so each answer still
    // arrives once.
    for (const Link &link : links)
        connect(link.sender, link.signal, link.receiver, link.slot, Qt::UniqueConnection);
}

void CtxRecommendationCardCtrl::showRecommendCard()
{
    ORVANE_DEBUG("showRecommendCard");
    // makeCards() creates both cards and takeCards() nulls both, so this test also covers
    // m_recommenderCard below.
    if (!m_pluginCard)
        return;
    if (builtAtOtherScale())
        rebuildCards();
    QMutexLocker hold(&m_mutex);
    m_recommenderCard->View::hide();
    contextCard()->setCards(m_pluginCard, m_placeholder);
    // Answers come back through slot_socialMediaPluginLoaded(). Asking at each showing gives a row
    // to services that were loaded since the last one.
    emit signal_getLoadedSocialMediaPlugins();
    m_pluginCard->View::show();
    showCard(-1);
}

void CtxRecommendationCardCtrl::showRecommendersCard()
{
    ORVANE_DEBUG("showRecommendersCard");
    if (!m_recommenderCard)
        return;
    if (builtAtOtherScale())
        rebuildCards();
    QMutexLocker hold(&m_mutex);
    m_pluginCard->View::hide();
    contextCard()->setCards(m_recommenderCard, m_placeholder);
    // addRecommenders() only appends, so without this the rows of the previous object would stay
    // above the new ones.
    m_recommenderCard->clearList();
    m_recommenderCard->updateContent();
    // The request is recorded before the signal goes out, because a direct connection can bring
    // the answer back within the emit, and the slot compares that answer with these members.
    m_askedList = m_currentList;
    m_askedObject = m_currentObject;
    m_asking = true;
    emit signal_getSocialMediaRecommendationsForProgram(m_currentList.data(), m_currentObject.data());
    m_recommenderCard->View::show();
    showCard(-1);
}

void CtxRecommendationCardCtrl::slot_closeRecommendationCard()
{
    ORVANE_DEBUG("slot_closeRecommendationCard");
    hideCard();
}

void CtxRecommendationCardCtrl::slot_recommendViaButtonPressed(void *plugin)
{
    hideCard();
    emit signal_recommendSocialMedia(plugin, m_currentList.data(), m_currentObject.data());
}

// The card stays open during a login, which matters because slot_loginFirstStepCompleted() ignores
// an answer that finds the card view hidden.
void CtxRecommendationCardCtrl::slot_socialMediaLoginUser(void *plugin, QString text)
{
    emit signal_startSocialMediaLogin(plugin, text);
}

void CtxRecommendationCardCtrl::slot_recommendationMessageReceived(QString title, QString heading, QString text)
{
    emit signal_recommendationMessageReceived(title, heading, text);
}

void CtxRecommendationCardCtrl::slot_loginFirstStepCompleted(void *plugin, QString pluginName, QString url,
                                                             bool needsCode)
{
    if (!cardView()->isVisible())
        return;
    const QUrl page(url);
    if (CtxRecommendationCard::isWebUrl(page))
        QDesktopServices::openUrl(page);
    else
        ORVANE_WARNING("login page not opened: %s", qPrintable(url));
    if (!needsCode)
        return;
    // A cancelled dialog or an empty code sends nothing, so the plugin is not asked to finish the
    // login.
    bool confirmed = false;
    const QString code =
        MessageCard::askForText(QApplication::activeWindow(),
                                tr("recommend.info.needsaccess%1").arg(pluginName, 0, QLatin1Char(' ')),
                                tr("recommend.info.pinentry"), &confirmed);
    if (confirmed && !code.isEmpty())
        emit signal_finalizeSocialMediaLogin(plugin, code);
}

void CtxRecommendationCardCtrl::slot_userLoggedIn(void *plugin, QString name, QString userName, QString userInfo)
{
    // A report that arrives while takeCards() has left no card is dropped.
    if (m_pluginCard)
        m_pluginCard->userLoggedIn(plugin, name, userName, userInfo);
}

void CtxRecommendationCardCtrl::slot_userLoggedOut(void *plugin, QString name, QString userName)
{
    if (m_pluginCard)
        m_pluginCard->userLoggedOut(plugin, name, userName);
}

void CtxRecommendationCardCtrl::slot_socialMediaPluginLoaded(void *plugin, QString name, bool loggedIn,
                                                             QString userName, QString userInfo)
{
    if (m_pluginCard)
        m_pluginCard->socialMediaPluginLoaded(plugin, name, loggedIn, userName, userInfo);
}

// Answers to other requests (the extras view asks the same notifier) are
// not this card's.
void CtxRecommendationCardCtrl::slot_notifySocialMediaRecommendations(MediaList *list, MediaObject *object,
                                                                      QList<SocialMediaRecommendation> recommendations)
{
    // m_asking covers the time before the first request: both remembered pointers may then be
    // null, and an answer with a null list and object would match them.
    if (!m_recommenderCard || !m_asking || list != m_askedList.data() || object != m_askedObject.data())
        return;
    m_recommenderCard->addRecommenders(recommendations);
}

void CtxRecommendationCardCtrl::slot_notifySocialMediaRecommendations(void *, QList<SocialMediaRecommendation>)
{
}
