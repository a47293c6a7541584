// The list cards of the card layer: the language card, the Wi-Fi receiver
// card and their controls.
#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/ctx_main_card_control.h"
#include "orvanetv/ctx_related_content_card.h"
#include "orvanetv/ctx_settings_card.h"
#include "orvanetv/ctx_wifi_receiver_card.h"
#include "orvanetv/text_widgets.h"

#include "card_notifier_fakes.h"
#include "toolkit_fixture.h"

#include <QCoreApplication>
#include <QGraphicsGridLayout>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QTextEdit>
#include <QSignalSpy>
#include <QTranslator>

#include <cstdlib>
#include <memory>

using orvane_test::ConfigSet;
using orvane_test::FakeSettingsNtf;
using orvane_test::ToolkitTest;

namespace {

// Fetches the expected wording through the installed translator, so the tests hold only keys. For
// an unknown key Qt returns the key itself, so a comparison with this result does not prove that a
// translation exists.
QString text(const char *context, const char *key)
{
    return QCoreApplication::translate(context, key);
}

// QObject::receivers() is protected, so counting the connections to a signal takes a subclass. The
// signature in SIGNAL() has to match the declared signal, or the count is 0.
class CountingSettingsNtf : public FakeSettingsNtf
{
public:
    int audioChoiceSenders() { return receivers(SIGNAL(signal_audioLanguagesReceived(QStringList))); }
};

// Sends an action and tells whether a card consumed it.
bool consumed(CtxBaseCardControl *control, int type)
{
    // A card marks an action as consumed by changing its type to NO_ACTION, so the type passed in
    // must be a different one.
    Action action(nullptr, type);
    control->handleAction(&action);
    return action.type() == Action::NO_ACTION;
}

class ListCardTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // Written before the derived fixtures build their cards, so the size is already in the
        // theme when a card is created.
        writeTheme("ctxbasecard.properties", "int:width:480\nint:height:380\n");
        ASSERT_TRUE(translator.load(QStringLiteral(ORVANE_TEST_TRANSLATIONS_DIR "/orvane_en.qm")));
        QCoreApplication::installTranslator(&translator);
        scene.setSceneRect(0, 0, 1920, 1080);
    }
    void TearDown() override
    {
        // Takes the translator out again, so the next test does not start with its texts.
        QCoreApplication::removeTranslator(&translator);
        ToolkitTest::TearDown();
    }
    QTranslator translator;
    QGraphicsScene scene;
};

class LanguageCardTest : public ListCardTest
{
protected:
    void SetUp() override
    {
        ListCardTest::SetUp();
        main = std::make_unique<CtxMainCardControl>();
        main->init(false);
        for (int key : main->cardTypes())
            scene.addItem(main->cardView(key));
        settings = new CountingSettingsNtf;
        // The languages are filled in before the notifier is handed over below. The row numbers in
        // the tests follow this order: English 0, Deutsch 1, Suomi 2.
        settings->audio = QStringList{"English", "Deutsch", "Suomi"};
        settings->subtitles = QStringList{"Suomi"};
        configs.add(1, {settings});
        main->configurationUpdated(configs.configs);
    }
    void TearDown() override
    {
        // The control goes first, while the scene, a member of the base fixture, still exists.
        main.reset();
        ListCardTest::TearDown();
    }
    CtxSettingsCardCtrl *control() { return main->settingsControl(); }
    CtxSettingsCard *card() { return control()->card(); }
    // Asks both the view and the control, so a card that is visible while its control thinks it is
    // closed, or the reverse, counts as not up.
    bool cardUp() { return main->cardView(CtxMainCardControl::SETTINGS_CARD)->isVisible() && control()->isShown(); }
    // Sends the key through the main control, so these tests also cover its routing to the
    // language card. consumed() talks to a card control directly.
    void press(int type)
    {
        Action action(nullptr, type);
        main->handleAction(&action);
    }

    std::unique_ptr<CtxMainCardControl> main;
    ConfigSet configs;
    CountingSettingsNtf *settings = nullptr;
};

} // namespace

// ---- Language card ----

TEST_F(LanguageCardTest, TitleFollowsTheNumberOfLanguages)
{
    struct Case
    {
        QStringList languages;
        bool audio;
        const char *key;
    };
    // The plural title starts at two languages; an empty list uses the singular, as one language
    // does.
    const Case cases[] = {
        {{}, true, "audio.language"},
        {{"English"}, true, "audio.language"},
        {{"English", "Suomi"}, true, "audio.languages"},
        {{"Suomi"}, false, "subtitle.language"},
        {{"Suomi", "Svenska", "English"}, false, "subtitle.languages"},
    };
    for (const Case &c : cases) {
        if (c.audio)
            card()->setAudioLanguages(c.languages, QString());
        else
            card()->setSubtitleLanguages(c.languages, QString());
        EXPECT_EQ(card()->header()->text(), text("CtxSettingsCard", c.key)) << c.key;
        // If the translation were missing, both sides of the check above would be the bare key and
        // still match. This line catches that.
        EXPECT_NE(card()->header()->text(), QString::fromLatin1(c.key)) << "translated";
        EXPECT_EQ(card()->list()->count(), c.languages.size());
        // The kind follows the setter called last: 1 after audio, 2 after subtitles.
        EXPECT_EQ(card()->kind(), c.audio ? 1 : 2);
    }
}

TEST_F(LanguageCardTest, EnterSendsThePreselectedCurrentLanguageAndCloses)
{
    // The current language has to be set before the card is shown, because showing picks the row.
    // Deutsch is at index 1, and with a row picked OK is enabled and Enter works at once.
    settings->currentAudio = "Deutsch";
    main->showSettingsCard(CtxSettingsCard::AUDIO);
    ASSERT_TRUE(cardUp());
    EXPECT_EQ(card()->list()->currentRow(), 1);
    EXPECT_TRUE(card()->okButton()->isEnabled());
    press(Action::ENTER);
    EXPECT_EQ(settings->audioChoices, QStringList{"Deutsch"});
    EXPECT_FALSE(control()->isShown());
    EXPECT_FALSE(card()->okButton()->isEnabled()) << "disabled after every choice";
}

TEST_F(LanguageCardTest, DownThenEnterSendsTheRowUnderTheCursor)
{
    settings->currentAudio = "English";
    main->showSettingsCard(CtxSettingsCard::AUDIO);
    // Three steps in a list of three rows: from English at 0 the cursor reaches Suomi at 2 with
    // the second, and the third stays there. A cursor that wrapped round would send English.
    press(Action::DOWN);
    press(Action::DOWN);
    press(Action::DOWN);
    press(Action::ENTER);
    EXPECT_EQ(settings->audioChoices, QStringList{"Suomi"});
}

TEST_F(LanguageCardTest, WithoutAMatchEnterWaitsForAClick)
{
    // This language is not in the subtitle list, so no row is preselected. Enter then sends
    // nothing and leaves the card open.
    settings->currentSubtitle = "Klingon";
    main->showSettingsCard(CtxSettingsCard::SUBTITLES);
    EXPECT_FALSE(card()->okButton()->isEnabled());
    press(Action::ENTER);
    EXPECT_TRUE(settings->subtitleChoices.isEmpty());
    EXPECT_TRUE(cardUp());
    // The click only chooses the row; the choice is sent by the Enter that follows.
    emit card()->list()->itemClicked(card()->list()->item(0));
    press(Action::ENTER);
    EXPECT_EQ(settings->subtitleChoices, QStringList{"Suomi"});
    EXPECT_TRUE(settings->audioChoices.isEmpty());
}

TEST_F(LanguageCardTest, KeysAreConsumedOnlyWhileTheCardIsUpAndBackCloses)
{
    EXPECT_FALSE(consumed(control(), Action::DOWN)) << "hidden card";
    main->showSettingsCard(CtxSettingsCard::AUDIO);
    // At the top there is no row to move to, but the key is still consumed and so does not act
    // elsewhere. Left and digits have no use in this card and pass on.
    EXPECT_TRUE(consumed(control(), Action::UP)) << "up at the top";
    EXPECT_FALSE(consumed(control(), Action::LEFT));
    EXPECT_FALSE(consumed(control(), Action::NUMERIC_INPUT));
    EXPECT_TRUE(consumed(control(), Action::BACK));
    EXPECT_FALSE(control()->isShown());
    // Back closes without sending, although the card was open on the audio list.
    EXPECT_TRUE(settings->audioChoices.isEmpty());
}

TEST_F(LanguageCardTest, LanguageCardLiesAboveEveryOtherCard)
{
    main->showSettingsCard(CtxSettingsCard::AUDIO);
    // The comparison below is strict: a card with an equal z value would fail, since the z value
    // alone would then not decide which one is on top.
    const qreal z = main->cardView(CtxMainCardControl::SETTINGS_CARD)->zValue();
    for (int key : main->cardTypes()) {
        if (key != CtxMainCardControl::SETTINGS_CARD) {
            EXPECT_LT(main->cardView(key)->zValue(), z) << key;
        }
    }
}

TEST_F(LanguageCardTest, RepeatedNotifierConnectsOnce)
{
    // SetUp has already handed this notifier over once. The two repeats must not add a connection,
    // and the null must not replace the notifier already held.
    main->configurationUpdated(configs.configs);
    control()->setSettingsNotifier(settings);
    control()->setSettingsNotifier(nullptr);
    EXPECT_EQ(settings->audioChoiceSenders(), 1);
    EXPECT_EQ(control()->settingsNotifier(), settings);
    main->showSettingsCard(CtxSettingsCard::AUDIO);
    emit card()->list()->itemClicked(card()->list()->item(2));
    press(Action::ENTER);
    // A second connection would record the choice twice and give a list of two entries.
    EXPECT_EQ(settings->audioChoices, QStringList{"Suomi"}) << "one choice, sent once";
}

// ---- Wi-Fi receiver card ----

class WifiCardTest : public ListCardTest
{
protected:
    // The receivers are set before the card is shown, so each test starts with three rows and none
    // of them chosen.
    void SetUp() override
    {
        ListCardTest::SetUp();
        control = std::make_unique<CtxWifiReceiverCardCtrl>();
        control->init();
        scene.addItem(control->contextCard());
        control->setReceivers({"Living room", "Kitchen", "Attic"});
        control->showReceiverCard();
    }
    void TearDown() override
    {
        // As in the language fixture, the control is destroyed before the scene that shows its
        // card.
        control.reset();
        ListCardTest::TearDown();
    }
    CtxWifiReceiverCard *card() { return control->card(); }
    // Emits the list's signal instead of sending a mouse event. The signal by itself does not move
    // the list's cursor, so any change of row is the card's own doing. The row must exist, because
    // item() returns null beyond the end.
    void clickRow(int row) { emit card()->list()->itemClicked(card()->list()->item(row)); }

    std::unique_ptr<CtxWifiReceiverCardCtrl> control;
};

TEST_F(WifiCardTest, HeaderFollowsTheNumberOfReceivers)
{
    // None and one share the singular header, and two is the first plural. A new list starts
    // without a cursor, at row -1.
    const std::pair<QStringList, const char *> cases[] = {
        {{}, "receiver.found"}, {{"A"}, "receiver.found"}, {{"A", "B"}, "receivers.found"}};
    for (const auto &c : cases) {
        control->setReceivers(c.first);
        EXPECT_EQ(card()->header()->text(), text("CtxWifiReceiverCard", c.second)) << c.second;
        EXPECT_EQ(card()->list()->count(), c.first.size());
        EXPECT_EQ(card()->list()->currentRow(), -1);
    }
}

TEST_F(WifiCardTest, ClickShowsSelectWhichReportsThatRow)
{
    QSignalSpy selected(control.get(), &CtxWifiReceiverCardCtrl::signal_wifiReceiverSelected);
    EXPECT_FALSE(card()->okButton()->isVisible());
    // Clicked while hidden on purpose: hiding the button is not enough, the control must also
    // report nothing when no row is chosen.
    card()->okButton()->click();
    EXPECT_EQ(selected.count(), 0) << "nothing clicked yet";
    clickRow(1);
    EXPECT_TRUE(card()->okButton()->isVisible());
    card()->okButton()->click();
    ASSERT_EQ(selected.count(), 1);
    // Row 1 of Living room, Kitchen, Attic.
    EXPECT_EQ(selected.at(0).at(0).toString(), QStringLiteral("Kitchen"));
    EXPECT_TRUE(control->isShown()) << "the screen hides the card itself";
}

// By keys alone: Down moves the cursor, Enter takes the row under it.
TEST_F(WifiCardTest, EnterTakesTheRowUnderTheCursor)
{
    QSignalSpy selected(control.get(), &CtxWifiReceiverCardCtrl::signal_wifiReceiverSelected);
    // Enter is consumed even without a row, so it does nothing here and does not reach anything
    // else either.
    EXPECT_TRUE(consumed(control.get(), Action::ENTER));
    EXPECT_EQ(selected.count(), 0) << "no row yet";
    // From no row at all, the first Down lands on row 0, Living room.
    EXPECT_TRUE(consumed(control.get(), Action::DOWN));
    EXPECT_TRUE(card()->okButton()->isVisible()) << "select shows with the cursor";
    EXPECT_TRUE(consumed(control.get(), Action::ENTER));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), QStringLiteral("Living room"));

    // After a click the cursor starts from the clicked row.
    clickRow(0);
    // Two steps down from the clicked row 0 reach row 2, Attic. Had the cursor ignored the click,
    // the steps could not be counted from there.
    EXPECT_TRUE(consumed(control.get(), Action::DOWN));
    EXPECT_TRUE(consumed(control.get(), Action::DOWN));
    EXPECT_TRUE(consumed(control.get(), Action::ENTER));
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected.at(1).at(0).toString(), QStringLiteral("Attic"));
    EXPECT_FALSE(consumed(control.get(), Action::RIGHT));
}

TEST_F(WifiCardTest, ReplacedListForgetsTheChosenRow)
{
    QSignalSpy selected(control.get(), &CtxWifiReceiverCardCtrl::signal_wifiReceiverSelected);
    // Row 2 exists only in the old list; the new one ends at row 1. A remembered index or item
    // would point at something that is gone.
    clickRow(2);
    control->setReceivers({"Garage", "Sauna"});
    EXPECT_EQ(card()->chosenRow(), nullptr);
    EXPECT_FALSE(card()->okButton()->isVisible());
    // Both ways of confirming are tried, the button and the Enter key, since either could still
    // hold the old row.
    card()->okButton()->click();
    consumed(control.get(), Action::ENTER);
    EXPECT_EQ(selected.count(), 0);
    // The same row number now means the new list's entry, Sauna and not Kitchen.
    clickRow(1);
    consumed(control.get(), Action::ENTER);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), QStringLiteral("Sauna"));
}

TEST_F(WifiCardTest, BackClosesTheCardAndTheCardHasNoArrows)
{
    // The exact number of layout rows stands for the absence of arrow rows; a row added to the
    // grid changes it.
    EXPECT_EQ(card()->gridLayout()->rowCount(), 4);
    EXPECT_TRUE(consumed(control.get(), Action::BACK));
    EXPECT_FALSE(control->isShown());
}

// ---- Related-content card ----

namespace {

class RelatedCardTest : public ListCardTest
{
protected:
    void SetUp() override
    {
        ListCardTest::SetUp();
        // QSignalSpy can record a ClipObject pointer only if its type is registered, so this has
        // to run before a test creates its spy.
        qRegisterMetaType<ClipObject *>();
        control = std::make_unique<CtxRelatedContentCardCtrl>();
        control->init();
        // A graphics item can take keyboard focus only inside a scene, and several tests here
        // depend on focus in the search field.
        scene.addItem(control->contextCard());
        streaming = std::make_unique<orvane_test::FakeStreamingNtf>();
        control->setStreamingNtf(streaming.get());
        playlist = new orvane_test::TestPlaylist;
        for (const char *title : {"First clip", "Second clip", "Third clip"})
            playlist->insertObject(new orvane_test::TitledClip(QString::fromLatin1(title)));
        // The second playlist is empty and is there to show that the card lists the first one. The
        // fixture owns both and deletes them in TearDown.
        streaming->related = {playlist, new orvane_test::TestPlaylist};
    }
    void TearDown() override
    {
        // The control goes first, while the notifier and the playlists it may still refer to
        // exist. The playlists are then deleted through the notifier's list, so they must go
        // before the notifier does.
        control.reset();
        qDeleteAll(streaming->related);
        streaming.reset();
        ListCardTest::TearDown();
    }
    CtxRelatedContentCard *card() { return control->card(); }
    void showFilled()
    {
        control->showCard(-2);
        // Must follow showCard(), because the card drops updates that arrive while it is hidden.
        emit streaming->signal_relatedContentUpdated();
    }

    std::unique_ptr<CtxRelatedContentCardCtrl> control;
    std::unique_ptr<orvane_test::FakeStreamingNtf> streaming;
    orvane_test::TestPlaylist *playlist = nullptr;
};

// An object of a playlist that is not a clip.
class PlainObject : public MediaObject
{
public:
    // It does have a title, so if the card leaves it out, the reason is its type and not a blank
    // text.
    QString getTitle() override { return QStringLiteral("not a clip"); }
};

QStringList rowTexts(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

TEST_F(RelatedCardTest, EnterInTheFieldSearchesRelatedAndEmptiesTheList)
{
    showFilled();
    ASSERT_EQ(card()->list()->count(), 3);
    card()->searchField()->setPlainText("text");
    // Enter searches only while the field has the focus; on a row it would report a clip. The
    // focus is therefore asserted before Enter is sent.
    Action up(nullptr, Action::UP);
    control->handleAction(&up);
    ASSERT_TRUE(card()->searchFieldHasFocus());
    EXPECT_TRUE(consumed(control.get(), Action::ENTER));
    ASSERT_EQ(streaming->searches.size(), 1);
    // The typed word becomes a list of one keyword, which the control also keeps after the field
    // has been emptied.
    EXPECT_EQ(streaming->searches.at(0).first, QStringList{"text"});
    EXPECT_EQ(streaming->searches.at(0).second, 2);
    EXPECT_EQ(card()->list()->count(), 0);
    EXPECT_EQ(card()->searchField()->toPlainText(), QString());
    EXPECT_EQ(control->keywords(), QStringList{"text"});
}

TEST_F(RelatedCardTest, UpdateWhileShownListsTheFirstRelatedPlaylist)
{
    emit streaming->signal_relatedContentUpdated();
    EXPECT_EQ(card()->list()->count(), 0) << "dropped while hidden";
    card()->searchField()->setPlainText("typed");
    // The playlist now holds five objects, four of them clips, so four rows are expected below.
    playlist->insertObject(new orvane_test::TitledClip("x"));
    playlist->insertObject(new PlainObject);
    showFilled();
    // value(0) gives 0 when no role was asked for, so the check fails cleanly instead of reading
    // past the end.
    EXPECT_EQ(streaming->roles.value(0), 2);
    EXPECT_EQ(rowTexts(card()->list()), (QStringList{"First clip", "Second clip", "Third clip", "x"}))
        << "clips only";
    EXPECT_EQ(card()->list()->currentRow(), 0);
    EXPECT_EQ(card()->searchField()->toPlainText(), QString());
    EXPECT_TRUE(card()->searchFieldHasFocus());
}

TEST_F(RelatedCardTest, AShownCardListsTheLastRelatedSearchAtOnce)
{
    // No update signal is sent here: showing the card is enough to list what the notifier already
    // holds.
    control->showCard(-1);
    EXPECT_EQ(rowTexts(card()->list()), (QStringList{"First clip", "Second clip", "Third clip"}));
    EXPECT_TRUE(card()->searchFieldHasFocus());
}

TEST_F(RelatedCardTest, EnterOnARowReportsThatClipAndClears)
{
    showFilled();
    QSignalSpy clips(control.get(), &CtxRelatedContentCardCtrl::signal_clipClicked);
    // The card opens with the focus in the field and the cursor on row 0. One Down does both
    // things, leaving the field and moving to row 1.
    EXPECT_TRUE(consumed(control.get(), Action::DOWN)) << "leaves the field and steps down";
    EXPECT_FALSE(card()->searchFieldHasFocus());
    EXPECT_EQ(card()->list()->currentRow(), 1);
    EXPECT_TRUE(consumed(control.get(), Action::ENTER));
    ASSERT_EQ(clips.count(), 1);
    // Compares pointers, so the signal must carry the playlist's own object, here the second clip,
    // and not another one with the same title.
    EXPECT_EQ(clips.at(0).at(0).value<ClipObject *>(), playlist->getObject(1));
    // The choice also empties the card and closes it, and Enter on a row does not start a search.
    EXPECT_EQ(card()->list()->count(), 0);
    EXPECT_EQ(card()->playlist(), nullptr);
    EXPECT_FALSE(control->isShown());
    EXPECT_TRUE(streaming->searches.isEmpty());
}

TEST_F(RelatedCardTest, OkWithThePlaylistGoneReportsNothing)
{
    showFilled();
    QSignalSpy clips(control.get(), &CtxRelatedContentCardCtrl::signal_clipClicked);
    consumed(control.get(), Action::DOWN);
    // Taken out of the notifier's list before it is deleted, or TearDown would delete it a second
    // time.
    streaming->related.removeOne(playlist);
    delete playlist;
    // The card must notice by itself that the playlist is gone. Its rows are still there, so the
    // button has a row to act on but no clip to report.
    EXPECT_EQ(card()->playlist(), nullptr);
    card()->okButton()->click();
    EXPECT_EQ(clips.count(), 0);
    EXPECT_TRUE(streaming->searches.isEmpty()) << "rows are still listed, so no search either";
}

TEST_F(RelatedCardTest, KeysAreSwallowedExceptClosingAndBackInTheField)
{
    showFilled();
    ASSERT_TRUE(card()->searchFieldHasFocus());
    // Back depends on the focus: in the field it is left unconsumed, and once Down has moved to
    // the rows it closes the card. Left and digits are consumed here, although the language card
    // lets them pass.
    EXPECT_FALSE(consumed(control.get(), Action::BACK)) << "back while typing";
    EXPECT_FALSE(consumed(control.get(), Action::CLOSE_ORVANE));
    EXPECT_TRUE(consumed(control.get(), Action::LEFT));
    EXPECT_TRUE(consumed(control.get(), Action::NUMERIC_INPUT));
    consumed(control.get(), Action::DOWN);
    // Created only now, so it counts just the changes caused by Back. At least one is required,
    // because the control may report more than one.
    QSignalSpy visibility(control.get(), &CtxBaseCardControl::signal_visibilityChanged);
    EXPECT_TRUE(consumed(control.get(), Action::BACK));
    EXPECT_GE(visibility.count(), 1);
    EXPECT_FALSE(control->isShown());
    EXPECT_EQ(card()->list()->count(), 0);
}

TEST_F(RelatedCardTest, MainCardControlHandsOverTheStreamingNotifier)
{
    // A separate main control with its own notifier, unrelated to the pair built by the fixture.
    CtxMainCardControl main;
    main.init(false);
    ConfigSet set;
    auto *own = new orvane_test::FakeStreamingNtf;
    set.add(2, {own});
    main.configurationUpdated(set.configs);
    // The search arrives at this notifier only if the main control has passed it on to the
    // related-content control.
    main.relatedContentControl()->slot_newSearch("news");
    ASSERT_EQ(own->searches.size(), 1);
    EXPECT_EQ(own->searches.at(0).first, QStringList{"news"});
    // Raising puts the related-content card one above the highest other card: with the info card
    // at 5 it gets 6.
    main.cardView(CtxMainCardControl::MENU_INFO_CARD)->setZValue(5);
    main.raiseCards();
    EXPECT_EQ(main.cardView(CtxMainCardControl::RELATED_CONTENT_CARD)->zValue(), 6);
}

// The arrow rows show the whole arrow, not a corner of a larger picture.
TEST_F(RelatedCardTest, ArrowRowsShowTheWholeArrow)
{
    for (QGraphicsGridLayout *row : {card()->upArrows(), card()->downArrows()}) {
        // The arrow sits in column 1 of its row. itemAt() returns a layout item, which is not a
        // QObject, so this takes a dynamic_cast; the widget inside can use qobject_cast.
        auto *proxy = dynamic_cast<QGraphicsProxyWidget *>(row->itemAt(0, 1));
        ASSERT_NE(proxy, nullptr);
        auto *label = qobject_cast<QLabel *>(proxy->widget());
        ASSERT_NE(label, nullptr);
        const QImage arrow = label->pixmap(Qt::ReturnByValue).toImage();
        ASSERT_EQ(arrow.size(), QSize(17, 17));
        // A chevron reaches both sides of its middle column.
        int left = 0, right = 0;
        // Only pixels with an alpha above 64 count as drawn, which leaves out faint edges. In a
        // picture 17 wide the middle column is 8, with 0 to 7 on the left and 9 to 16 on the
        // right.
        for (int y = 0; y < arrow.height(); ++y)
            for (int x = 0; x < arrow.width(); ++x)
                if (qAlpha(arrow.pixel(x, y)) > 64) {
                    if (x < 8)
                        ++left;
                    else if (x > 8)
                        ++right;
                }
        // A picture cut off at one side would leave one of the two counts at or near zero.
        EXPECT_GT(left, 2);
        EXPECT_GT(right, 2);
    }
}

TEST_F(RelatedCardTest, SearchFieldTextStandsOutFromItsBase)
{
    showFilled();
    const QPalette palette = card()->searchField()->palette();
    // Lightness runs from 0 to 255. The base must be in the darker half and the text more than 120
    // away from it, so a base of 40 needs text above 160.
    const auto lightness = [](const QColor &c) { return c.toHsl().lightness(); };
    EXPECT_LT(lightness(palette.color(QPalette::Base)), 128) << "a dark field under the light header colour";
    EXPECT_GT(std::abs(lightness(palette.color(QPalette::Text)) - lightness(palette.color(QPalette::Base))), 120)
        << palette.color(QPalette::Text).name().toStdString() << " on "
        << palette.color(QPalette::Base).name().toStdString();
}
