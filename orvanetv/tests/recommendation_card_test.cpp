// The social-media cards: plug-in rows and logins, recommending, the
// recommender rows with their pictures, and what the cards refuse to fetch
// or open.
#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/ctx_main_card_control.h"
#include "orvanetv/ctx_notification_card.h"
#include "orvanetv/ctx_recommendation_card.h"
#include "orvanetv/message_card.h"
#include "orvanetv/scm_recommender_list_widget_item.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/view_bar_button_factory.h"

#include "card_notifier_fakes.h"
#include "gui_test_support.h"
#include "loopback_http_server.h"
#include "media_card_fakes.h"
#include "toolkit_fixture.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QGraphicsScene>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <memory>

using orvane_test::CardList;
using orvane_test::CardObject;
using orvane_test::ConfigSet;
using orvane_test::FakeSocialNtf;
using orvane_test::ToolkitTest;

namespace {

// Looks the key up through the installed translator at call time, so it gives the catalogue's
// wording only after SetUp has installed it. A key without an entry comes back unchanged.
QString text(const char *context, const char *key)
{
    return QCoreApplication::translate(context, key);
}

// Catches the URLs the desktop would open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // SetUp registers this slot with QDesktopServices by the string "open", so renaming it or
    // changing its single QUrl parameter breaks the lookup at run time, not at compile time.
    void open(const QUrl &url) { opened << url; }
};

// Answers the next code card with the text, or cancels it.
void answerDialog(const QString &answer, bool accept, QString *title)
{
    // The zero timer fires once an event loop runs, which here is the dialog's own modal loop. The
    // caller therefore arms this before the call that blocks in the dialog, and title must stay
    // valid until the dialog closes.
    QTimer::singleShot(0, [=] {
        auto *dialog = qobject_cast<MessageCard *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->textField()) {
            // With no card up yet, or one without a text field, the function arms itself again and
            // looks on the next pass of the event loop. There is no limit on the tries.
            answerDialog(answer, accept, title);
            return;
        }
        *title = dialog->windowTitle();
        dialog->textField()->setText(answer);
        dialog->done(accept ? 1 : 0);
    });
}

QByteArray pngOf(QColor colour, QSize size = QSize(8, 8))
{
    return orvane_test::solidPng(size, colour, QImage::Format_ARGB32);
}

// The plug-in name is fixed, which is why the recommender rows below read "chirp" on their first
// line and the name on the second.
SocialMediaRecommendation recommendation(const QString &name, const QString &picture, const QString &link)
{
    SocialMediaRecommendation r;
    r.name = name;
    r.pictureUrl = picture;
    r.linkUrl = link;
    r.pluginName = QStringLiteral("chirp");
    return r;
}

// The addresses of these two serve as opaque plug-in handles, which the fake's signals and records
// carry as pointers. Their values are not read.
int plugin1 = 1;
int plugin2 = 2;

class RecommendationTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        writeTheme("ctxbasecard.properties", "int:width:480\nint:height:380\n");
        // Loaded and installed before the cards are built, so that texts they set while being
        // constructed are already translated. A failed load ends SetUp here and the test body is
        // skipped.
        ASSERT_TRUE(translator.load(QStringLiteral(ORVANE_TEST_TRANSLATIONS_DIR "/orvane_en.qm")));
        QCoreApplication::installTranslator(&translator);
        orvane_test::registerCardPointers();
        // QSignalSpy stores signal arguments as variants, so a reply pointer needs a registered
        // type to be recorded.
        qRegisterMetaType<QNetworkReply *>();
        // The file and ftp schemes are caught as well as the web ones, so a link that should have
        // been refused shows up in browser.opened instead of starting a desktop program.
        for (const char *scheme : {"http", "https", "file", "ftp"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &browser, "open");
        scene.setSceneRect(0, 0, 1920, 1080);
        main = std::make_unique<CtxMainCardControl>();
        main->init(false);
        for (int key : main->cardTypes())
            scene.addItem(main->cardView(key));
        social = new FakeSocialNtf;
        // One plug-in is logged in as "me" and the other is logged out, so the tests can reach
        // both outcomes of choosing a row: a recommendation or a login.
        social->plugins = {{&plugin1, "Chirp", true, "me"}, {&plugin2, "Facebook", false, ""}};
        configs.add(3, {social});
        main->configurationUpdated(configs.configs);
        service.title = "Channel";
    }
    void TearDown() override
    {
        // The control goes first, while the scene, the configurations and the translator still
        // exist. Left to member destruction, configs would die before main, since it is declared
        // after it.
        main.reset();
        for (const char *scheme : {"http", "https", "file", "ftp"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        QCoreApplication::removeTranslator(&translator);
        ToolkitTest::TearDown();
    }
    CtxRecommendationCardCtrl *control() { return main->recommendationControl(); }
    CtxRecommendationCard *plugins() { return control()->pluginCard(); }
    CtxRecommendationCard *recommenders() { return control()->recommenderCard(); }
    QStringList rows(CtxRecommendationCard *card)
    {
        QStringList texts;
        for (int i = 0; i < card->list()->count(); ++i)
            texts << card->list()->item(i)->text();
        return texts;
    }
    // Matches by prefix because a plug-in row goes on after the name with a line break and its
    // login state. Returns -1 when no row matches.
    int rowOf(CtxRecommendationCard *card, const QString &start)
    {
        for (int i = 0; i < card->list()->count(); ++i)
            if (card->list()->item(i)->text().startsWith(start))
                return i;
        return -1;
    }
    // Goes through a factory-made button and the main control's slot, so the dispatch by button is
    // exercised too. The host handed over as parent lives only until this returns.
    void pressRecommend()
    {
        QGraphicsWidget host;
        ButtonBase *recommend = ViewBarButtonFactory::createButton(12, &host);
        main->slot_buttonClicked(recommend, &service, &programme);
    }
    // Emits the list's own signal instead of sending a mouse event, so it works on a hidden card
    // too and does not by itself move the current row.
    void choose(CtxRecommendationCard *card, int row) { emit card->list()->itemClicked(card->list()->item(row)); }
    // Spies on the recommender rows whose picture is on its way.
    std::vector<std::unique_ptr<QSignalSpy>> transfers()
    {
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        // A row that has a network manager has started a transfer. The spies must be set up before
        // the event loop runs again, or a quick answer could finish unseen.
        for (int i = 0; i < recommenders()->list()->count(); ++i)
            if (ScmRecommenderListWidgetItem *row = recommenders()->recommenderRow(i); row && row->networkAccessManager())
                spies.push_back(std::make_unique<QSignalSpy>(row, &ScmRecommenderListWidgetItem::signal_pictureFinished));
        return spies;
    }
    void waitFor(const std::vector<std::unique_ptr<QSignalSpy>> &spies)
    {
        for (const auto &spy : spies) {
            // A spy that has already recorded its signal is skipped, because wait() looks for a
            // further emission and would run into the ten-second limit.
            if (spy->isEmpty()) {
                ASSERT_TRUE(spy->wait(10000));
            }
        }
    }

    QTranslator translator;
    QGraphicsScene scene;
    UrlCatcher browser;
    std::unique_ptr<CtxMainCardControl> main;
    ConfigSet configs;
    FakeSocialNtf *social = nullptr;
    // The pair every card is opened for. Answers about recommenders are matched against programme,
    // so a test can make the fake answer for a different object.
    CardList service;
    CardObject programme;
};

} // namespace

// ---- Plug-in card ----

TEST_F(RecommendationTest, PluginRowsReplacePlaceholdersAndShowLoginState)
{
    pressRecommend();
    ASSERT_TRUE(control()->isShown());
    const QString clickToLogin = text("CtxRecommendationCard", "recommendation.info.clicktologin");
    // Facebook takes over its own placeholder in row 1, while Chirp has none and is appended after
    // the three fixed rows. A user name follows the line break with a space, the login prompt
    // without one.
    EXPECT_EQ(rows(plugins()),
              (QStringList{text("CtxRecommendationCard", "recommendation.info.errortwitter"),
                           QStringLiteral("Facebook\n") + clickToLogin,
                           text("CtxRecommendationCard", "recommendation.info.errorlinkedin"),
                           QStringLiteral("Chirp\n me")}));
    pressRecommend();
    EXPECT_EQ(plugins()->list()->count(), 4) << "a second report adds no row";
    // Both signals must rewrite row 1 in place: login swaps the prompt for the user name, and
    // logout brings the prompt back.
    emit social->signal_userLoggedIn(&plugin2, "Facebook", "friend", "info");
    EXPECT_EQ(plugins()->list()->item(1)->text(), QStringLiteral("Facebook\n friend"));
    emit social->signal_userLoggedOut(&plugin2, "Facebook", "friend");
    EXPECT_EQ(plugins()->list()->item(1)->text(), QStringLiteral("Facebook\n") + clickToLogin);
    EXPECT_EQ(plugins()->header()->text(), text("CtxRecommendationCard", "recommend.info.via"));
}

TEST_F(RecommendationTest, ChoosingALoggedInRowHidesTheCardBeforeTheRequest)
{
    pressRecommend();
    // Starts as true so that the test also fails if the request signal is not emitted at all.
    bool shownAtRequest = true;
    // Samples the visibility while the request is going out. Checking after choose() has returned
    // could not tell whether hiding came before or after.
    QObject::connect(control(), &CtxRecommendationCardCtrl::signal_recommendSocialMedia,
            [&] { shownAtRequest = control()->isShown(); });
    choose(plugins(), rowOf(plugins(), "Chirp"));
    EXPECT_EQ(social->recommendedVia, QList<void *>{&plugin1});
    EXPECT_FALSE(shownAtRequest);
    // Row 0 is still the Twitter placeholder, as neither plug-in of the fake replaces it, so there
    // is no handle to recommend through.
    choose(plugins(), 0);
    EXPECT_EQ(social->recommendedVia.size(), 1) << "a placeholder does nothing";
}

TEST_F(RecommendationTest, LoginNeedingACodeAsksForIt)
{
    pressRecommend();
    choose(plugins(), rowOf(plugins(), "Facebook"));
    ASSERT_EQ(social->loginsStarted.size(), 1);
    EXPECT_EQ(social->loginsStarted.at(0).first, &plugin2);

    struct Case
    {
        const char *answer;
        bool accept;
        bool sent;
    };
    // A code is sent only if the text is not empty and the dialog is accepted: an accepted empty
    // answer and a cancelled "1234" both send nothing.
    const Case cases[] = {{"", true, false}, {"1234", false, false}, {"1234", true, true}};
    for (const Case &c : cases) {
        // The records are cleared for each case, so the sizes checked below count one round and
        // not the sum of the earlier ones.
        browser.opened.clear();
        social->loginsFinished.clear();
        QString title;
        // Must come before the emit, which does not return until the dialog is closed. In the
        // other order nobody would answer it.
        answerDialog(c.answer, c.accept, &title);
        emit social->signal_loginFirstStepCompleted(&plugin2, "Facebook", "https://login.example/authorize", true);
        // The login page opens in all three cases, since it is what gives the user the code;
        // cancelling affects only the second step.
        EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://login.example/authorize")});
        EXPECT_EQ(title, text("CtxRecommendationCardCtrl", "recommend.info.needsaccess%1").arg("Facebook"));
        if (c.sent) {
            ASSERT_EQ(social->loginsFinished.size(), 1);
            EXPECT_EQ(social->loginsFinished.at(0).first, &plugin2);
            EXPECT_EQ(social->loginsFinished.at(0).second, QStringLiteral("1234"));
        } else {
            EXPECT_TRUE(social->loginsFinished.isEmpty()) << c.answer << c.accept;
        }
    }
}

TEST_F(RecommendationTest, LoginWithoutCodeOrWithAStrangePageOrHiddenCard)
{
    // The final false says that no code is needed, so no dialog is expected and none is answered
    // in this test.
    emit social->signal_loginFirstStepCompleted(&plugin2, "Facebook", "https://login.example/", false);
    EXPECT_TRUE(browser.opened.isEmpty()) << "card hidden";
    pressRecommend();
    emit social->signal_loginFirstStepCompleted(&plugin2, "Facebook", "https://login.example/", false);
    EXPECT_EQ(browser.opened.size(), 1);
    // The catcher handles file links too, so opening this one would raise the count to 2.
    emit social->signal_loginFirstStepCompleted(&plugin2, "Facebook", "file:///etc/passwd", false);
    EXPECT_EQ(browser.opened.size(), 1) << "only web pages are opened";
}

TEST_F(RecommendationTest, RepeatedNotifierConnectsOnce)
{
    // The same notifier arrives again by both routes, followed by a null one. The null must leave
    // the existing connection in place, as the rest of the test still works through it.
    main->configurationUpdated(configs.configs);
    control()->setSocialMediaNotifier(social);
    control()->setSocialMediaNotifier(nullptr);
    EXPECT_EQ(social->receiversOfLoginStep(), 1);
    pressRecommend();
    choose(plugins(), rowOf(plugins(), "Chirp"));
    EXPECT_EQ(social->recommendedVia.size(), 1);
}

// ---- Recommender card ----

TEST_F(RecommendationTest, PicturesReplaceTheIconOnlyWhenTheyArrive)
{
    LoopbackHttpServer server;
    server.setAnswer("/red.png", 200, pngOf(Qt::red).toStdString());
    server.setAnswer("/junk.png", 200, "not a picture");
    server.setAnswer("/gone.png", 404, "gone");
    const auto url = [&server](const char *path) { return QString::fromStdString(server.url(path)); };
    // One row for each outcome: Ann gets a good picture, Bob a 404, Cid a successful answer that
    // cannot be decoded, and Dee has no address at all.
    social->recommendations = {recommendation("Ann", url("/red.png"), "https://example.org/ann"),
                               recommendation("Bob", url("/gone.png"), "https://example.org/bob"),
                               recommendation("Cid", url("/junk.png"), ""),
                               recommendation("Dee", "", "")};
    main->slot_recommendersButtonClicked(&service, &programme);
    ASSERT_EQ(rows(recommenders()), (QStringList{"chirp\nAnn", "chirp\nBob", "chirp\nCid", "chirp\nDee"}));
    // An icon's cache key changes when its content is replaced, so equal keys later prove that the
    // default icon was left alone.
    std::vector<qint64> before;
    for (int i = 0; i < 4; ++i)
        before.push_back(recommenders()->list()->item(i)->icon().cacheKey());
    const auto pending = transfers();
    EXPECT_EQ(pending.size(), 3u) << "no picture, no transfer";
    waitFor(pending);
    // Delivers whatever is still queued when the last spy fires, so that icon changes are in place
    // before they are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 3u);
    // The 8 by 8 source is enlarged to the 32-pixel icon, so 16,16 lies in the middle of the
    // picture, away from the edges.
    const QImage ann = recommenders()->list()->item(0)->icon().pixmap(32, 32).toImage();
    ASSERT_FALSE(ann.isNull());
    EXPECT_EQ(QColor(ann.pixel(16, 16)), QColor(Qt::red));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(recommenders()->list()->item(i)->icon().cacheKey(), before[size_t(i)]) << i;
}

TEST(RecommenderPicture, DecodesToTheIconSizeAndRefusesOversizedAnswers)
{
    const QByteArray tooLong(ScmRecommenderListWidgetItem::MAX_PICTURE_BYTES + 1, '\0');
    const struct {
        const char *name;
        QByteArray bytes;
        QSize expected; // empty: refused
    } cases[] = {
        {"small square", pngOf(Qt::red), QSize(32, 32)},
        {"wide", pngOf(Qt::red, QSize(400, 100)), QSize(32, 8)},
        {"too wide", pngOf(Qt::red, QSize(ScmRecommenderListWidgetItem::MAX_PICTURE_SIDE + 1, 2)), QSize()},
        {"too many bytes", tooLong, QSize()},
        {"not a picture", QByteArray("not a picture"), QSize()},
    };
    for (const auto &c : cases) {
        QBuffer buffer;
        buffer.setData(c.bytes);
        buffer.open(QIODevice::ReadOnly);
        QString error;
        // The longer side is fitted to 32 and the shape is kept: 400 by 100 shrinks by 12.5 to 32
        // by 8, and 8 by 8 grows fourfold to 32 by 32.
        const QImage image = ScmRecommenderListWidgetItem::readPicture(&buffer, 32, &error);
        if (c.expected.isEmpty())
            EXPECT_TRUE(image.isNull()) << c.name;
        else
            EXPECT_EQ(image.size(), c.expected) << c.name;
        // The error text and the image exclude each other: a refusal must give a reason, and a
        // success must leave the text empty.
        EXPECT_EQ(error.isEmpty(), !c.expected.isEmpty()) << c.name << " " << error.toStdString();
    }
}

TEST_F(RecommendationTest, PicturesAreFetchedAtTheirOwnSchemeAndOnlyFromTheWeb)
{
    social->recommendations = {recommendation("Ann", "https://127.0.0.1:1/a.png", ""),
                               recommendation("Bob", "file:///etc/passwd", ""),
                               recommendation("Cid", "ftp://example.org/c.png", "")};
    main->slot_recommendersButtonClicked(&service, &programme);
    ScmRecommenderListWidgetItem *ann = recommenders()->recommenderRow(0);
    ASSERT_TRUE(ann && ann->networkAccessManager());
    QUrl asked;
    // The manager reports failed transfers as finished too, so the address can be read from the
    // reply even though no picture is expected from this port.
    QObject::connect(ann->networkAccessManager(), &QNetworkAccessManager::finished,
                     [&asked](QNetworkReply *reply) { asked = reply->request().url(); });
    // Each call to transfers() makes fresh spies. No events are processed between this call and
    // the next, so the second set misses nothing.
    EXPECT_EQ(transfers().size(), 1u) << "file and ftp pictures are not fetched";
    waitFor(transfers());
    EXPECT_EQ(asked.scheme(), QStringLiteral("https"));
}

TEST_F(RecommendationTest, ReshowingWhilePicturesAreOnTheirWayDropsThem)
{
    LoopbackHttpServer server;
    social->recommendations = {recommendation("Ann", QString::fromStdString(server.url("/hold")), "")};
    main->slot_recommendersButtonClicked(&service, &programme);
    // The first request must have reached the server before the card is shown again, otherwise
    // there would be no running transfer to drop.
    ASSERT_TRUE(server.waitHeld(10000));
    // Bob has no picture, so any later change to the list's data could come only from Ann's old
    // transfer.
    social->recommendations = {recommendation("Bob", "", "")};
    main->slot_recommendersButtonClicked(&service, &programme);
    server.releaseHeld();
    ASSERT_EQ(rows(recommenders()), QStringList{"chirp\nBob"});
    // Setting an icon on a row makes the model emit dataChanged. The wait runs the event loop for
    // 300 ms, which gives the released answer its chance to arrive.
    QSignalSpy finished(recommenders()->list()->model(), &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(finished.wait(300)) << "the old transfer went with its row";
}

TEST_F(RecommendationTest, ChoosingARecommenderOpensOnlyWebLinks)
{
    social->recommendations = {recommendation("Ann", "", "https://example.org/ann"),
                               recommendation("Bob", "", "file:///home/user/.ssh/id_rsa"),
                               recommendation("Cid", "", "javascript:alert(1)")};
    main->slot_recommendersButtonClicked(&service, &programme);
    for (int row = 0; row < 3; ++row)
        choose(recommenders(), row);
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://example.org/ann")});
    Action enter(nullptr, Action::ENTER);
    // The clicks above did not move the current row from 0, so Enter opens Ann's link a second
    // time and the count goes from 1 to 2. The action is then reset to show that it was used up.
    control()->handleAction(&enter);
    EXPECT_EQ(enter.type(), Action::NO_ACTION);
    EXPECT_EQ(browser.opened.size(), 2) << "Enter chooses the current row, the first";
}

// The row Enter will use is the one drawn highlighted, before and after
// the cursor moves.
TEST_F(RecommendationTest, EnterUsesTheHighlightedRow)
{
    social->recommendations = {recommendation("Ann", "", "https://example.org/ann"),
                               recommendation("Bob", "", "https://example.org/bob")};
    main->slot_recommendersButtonClicked(&service, &programme);
    QListWidget *list = recommenders()->list();
    // Collects every selected row, not just the current one, so a highlight left behind on the old
    // row would be noticed after the move.
    auto highlighted = [list] {
        QList<int> rows;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->isSelected())
                rows << i;
        return rows;
    };
    // Showing the card must already set a current row, so that Enter works before any cursor key
    // is pressed.
    ASSERT_GE(list->currentRow(), 0);
    EXPECT_EQ(highlighted(), QList<int>{list->currentRow()});
    Action down(nullptr, Action::DOWN);
    control()->handleAction(&down);
    ASSERT_EQ(list->currentRow(), 1);
    EXPECT_EQ(highlighted(), QList<int>{1});
    Action enter(nullptr, Action::ENTER);
    control()->handleAction(&enter);
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://example.org/bob")});
}

TEST_F(RecommendationTest, AnswersForAnotherObjectAddNoRow)
{
    CardObject other;
    social->recommendations = {recommendation("Ann", "", "")};
    // Makes the fake answer as if asked about other. The card must compare the object in the
    // answer with the one it is showing.
    social->answerFor = &other;
    main->slot_recommendersButtonClicked(&service, &programme);
    EXPECT_EQ(recommenders()->list()->count(), 0);
    EXPECT_TRUE(control()->isShown()) << "shown empty";
    EXPECT_EQ(recommenders()->header()->text(), text("CtxRecommendationCard", "recommend.info.recommenders"));
    ASSERT_EQ(social->asked.size(), 1);
    EXPECT_EQ(social->asked.at(0).second, &programme);

    // With null the fake answers for the object it was asked about, so the same recommendation is
    // now accepted.
    social->answerFor = nullptr;
    main->slot_recommendersButtonClicked(&service, &programme);
    EXPECT_EQ(rows(recommenders()), QStringList{"chirp\nAnn"});
    main->slot_recommendersButtonClicked(&service, &programme);
    EXPECT_EQ(recommenders()->list()->count(), 1) << "cleared before asking again";
}

TEST_F(RecommendationTest, RecommenderCardReplacesThePluginCard)
{
    pressRecommend();
    ASSERT_TRUE(plugins()->isVisible());
    main->slot_recommendersButtonClicked(&service, &programme);
    EXPECT_FALSE(plugins()->isVisible());
    EXPECT_TRUE(recommenders()->isVisible());
    Action back(nullptr, Action::BACK);
    // Back is sent to the main control, not to the recommendation control, so passing it on to the
    // shown card is covered as well.
    main->handleAction(&back);
    EXPECT_EQ(back.type(), Action::NO_ACTION);
    EXPECT_FALSE(control()->isShown());
}

TEST_F(RecommendationTest, RecommendationOutcomeBecomesANotification)
{
    // The recommendation card has not been opened here, so the notification must appear without
    // it. The plug-in name becomes the title and the second text the heading.
    emit social->signal_recommendationMessageReceived("Chirp", "Recommended", "Your recommendation was sent.");
    auto *card = main->notificationControl()->card();
    EXPECT_TRUE(main->notificationControl()->isShown());
    EXPECT_EQ(card->titleText()->text(), QStringLiteral("Chirp"));
    EXPECT_EQ(card->headingText()->text(), QStringLiteral("Recommended"));
}

#include "recommendation_card_test.moc"
