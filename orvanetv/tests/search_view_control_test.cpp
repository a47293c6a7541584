// The search screen offscreen: queries to a streaming double, the result
// row, keyboard routes between the field, the back button and the rows,
// and the play and close actions the controller gets.
#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/graphics_widget_bar.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/playlist_group.h"
#include "orvanetv/playlist_widget.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/scroll_area_widget.h"
#include "orvanetv/search_view.h"
#include "orvanetv/search_view_control.h"
#include "orvanetv/text_widgets.h"

#include "card_notifier_fakes.h"
#include "extras_fakes.h"
#include "toolkit_fixture.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLineEdit>
#include <QPointer>
#include <QListWidget>
#include <QSignalSpy>
#include <QWheelEvent>

#include <memory>

using namespace orvane_test;

namespace {

// Puts a SearchViewControl into an offscreen QGraphicsView and records the Actions it emits with a
// signal spy. The usual order in a test is configureStreaming(), start(), prepareResult(),
// search(). prepareResult() needs configureStreaming() first, because streaming is null until
// then.
class SearchViewControlTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // QSignalSpy can only record arguments whose meta type is known, so the pointer types are
        // registered before the spy is made. The spy is attached before init(), so it also sees
        // what the control emits while it is being set up.
        qRegisterMetaType<Action *>();
        qRegisterMetaType<MediaObject *>();
        control = std::make_unique<SearchViewControl>();
        actions = std::make_unique<QSignalSpy>(control.get(), &AbstractViewControl::signal_handleAction);
    }
    void TearDown() override
    {
        // Actions a test left in the spy are deleted here, as the spy holds bare pointers only.
        // The view lets go of the scene before the control goes, because the scene comes from the
        // control and graphics lives longer.
        takeActions();
        graphics.setScene(nullptr);
        control.reset();
        ToolkitTest::TearDown();
    }
    // The streaming plug-in's configuration with the double as notifier.
    void configureStreaming()
    {
        // The raw pointer is kept so that tests can queue results, read the searches made and emit
        // the double's signals. Until configurationUpdated() has run, the control has no plug-in
        // to pass a search to.
        streaming = new SearchingStreamingNtf;
        configs.add(2, {streaming});
        control->configurationUpdated(baseConfigs());
    }
    // A QList of derived pointers does not convert to a QList of base pointers, so the entries are
    // copied one by one into a list of the base type.
    QList<BasePluginCfgObject *> baseConfigs()
    {
        QList<BasePluginCfgObject *> list;
        for (AbstractPluginCfgObject *config : configs.configs)
            list << static_cast<BasePluginCfgObject *>(config);
        return list;
    }
    void start()
    {
        control->init();
        control->resize(1280, 720);
        graphics.resize(1280, 720);
        control->start(&graphics, false);
        // A QGraphicsScene counts as active only after a WindowActivate event, and its items
        // report focus only while it is active. No real window sends one offscreen, so it is sent
        // by hand before the field takes the focus.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(control->scene(), &activate);
        control->searchView()->focusTextInput();
    }
    SearchView *view() const { return control->searchView(); }
    QLineEdit *field() const { return view()->textInput()->lineEdit(); }
    // Hands the control an Action that lives on the stack for this call only and returns the type
    // left in it afterwards. A result of 0 means the control consumed the action; the type that
    // was passed in means it let the action through.
    int act(int type, QVariant data = QVariant(), QObject *origin = nullptr)
    {
        Action action(origin, type, data);
        control->handleAction(&action);
        return action.type();
    }
    // Types the text and presses Return on the field.
    void search(const QString &text)
    {
        // ENTER goes to whatever holds the focus. After an earlier search that is a result row,
        // where ENTER would play a clip, so the field is focused first.
        view()->focusTextInput();
        field()->setText(text);
        act(Action::ENTER);
    }
    // Queues one answer for a later search. The fixture owns the playlist through playlists, while
    // the double's results list gets a plain pointer. Two prepared playlists answer two searches
    // in turn, and a search after that finds nothing queued.
    ClipPlaylist *prepareResult(int clips, const QString &title = QStringLiteral("Results"))
    {
        playlists.push_back(std::make_unique<ClipPlaylist>(PlaylistObject::ROLE_SEARCH, title));
        ClipPlaylist *playlist = playlists.back().get();
        for (int i = 0; i < clips; ++i)
            playlist->addClip("Clip " + std::to_string(i + 1));
        streaming->results << playlist;
        return playlist;
    }
    // Moves the recorded Actions into owning pointers and empties the spy. Clearing matters twice:
    // a second call would otherwise wrap, and later delete, the same pointers again, and counts
    // would include actions from earlier steps.
    std::vector<std::unique_ptr<Action>> takeActions()
    {
        std::vector<std::unique_ptr<Action>> taken;
        if (!actions)
            return taken;
        for (const QList<QVariant> &args : *actions)
            taken.emplace_back(args.at(0).value<Action *>());
        actions->clear();
        return taken;
    }

    ConfigSet configs;
    SearchingStreamingNtf *streaming = nullptr;
    // Held through unique_ptr so that a playlist keeps its address when the vector grows; rows and
    // the double refer to it by pointer.
    std::vector<std::unique_ptr<ClipPlaylist>> playlists;
    QGraphicsView graphics;
    std::unique_ptr<SearchViewControl> control;
    std::unique_ptr<QSignalSpy> actions;
};

} // namespace

TEST_F(SearchViewControlTest, BuildsTheBarAndStartsInTheField)
{
    start();
    EXPECT_EQ(control->objectName(), QStringLiteral("orvane-search-view-control"));
    EXPECT_EQ(view()->objectName(), QStringLiteral("zemta-search-view"));
    EXPECT_EQ(view()->bar()->objectName(), QStringLiteral("zemta-search-graphics-widget-bar"));
    EXPECT_EQ(view()->backButton()->objectName(), QStringLiteral("zemta-search-back-button"));
    EXPECT_EQ(view()->backButton()->buttonId, 13);
    EXPECT_EQ(view()->resultArea()->objectName(), QStringLiteral("zemta-search-scroll-area-widget"));
    EXPECT_EQ(graphics.scene(), control->scene());
    EXPECT_TRUE(control->isActive());
    EXPECT_TRUE(view()->textInputHasFocus());
    // Title, field, spacer, separator, back button.
    ASSERT_EQ(view()->bar()->items().size(), 5);
    // Index 0 is the title, so the field is at 1 and the back button is last, at 4.
    EXPECT_EQ(view()->bar()->items().at(1), view()->textInput());
    EXPECT_EQ(view()->bar()->items().last(), view()->backButton());
    EXPECT_EQ(view()->size(), QSizeF(1280, 720));
}

TEST_F(SearchViewControlTest, AWholeTextIsOneKeywordOfTheSearchRole)
{
    configureStreaming();
    start();
    ClipPlaylist *result = prepareResult(3);
    search(QStringLiteral("evening news"));
    ASSERT_EQ(streaming->searches.size(), 1);
    // The space does not split the text: the list has one entry, "evening news", and not the two
    // words.
    EXPECT_EQ(streaming->searches.at(0).first, QStringList{QStringLiteral("evening news")});
    EXPECT_EQ(streaming->searches.at(0).second, 3);
    EXPECT_GE(result->fetches, 1) << "the result is asked for its clips";
    ASSERT_EQ(view()->resultWidgets().size(), 1);
    PlaylistWidget *row = view()->resultWidgets().first();
    EXPECT_EQ(row->playlist(), result);
    EXPECT_EQ(row->mode(), 2);
    EXPECT_EQ(row->itemHeight, 158);
    // Minimum and maximum are both the result width, which fixes the row's width whatever its
    // content would ask for.
    EXPECT_EQ(row->minimumWidth(), view()->resultWidth());
    EXPECT_EQ(row->maximumWidth(), view()->resultWidth());
    EXPECT_EQ(row->listWidget()->count(), 4) << "three clips and the closing row";
    EXPECT_FALSE(view()->textInputHasFocus());
    EXPECT_EQ(view()->resultArea()->focusWidget(), row) << "the first result takes the focus";
}

TEST_F(SearchViewControlTest, ASecondSearchReplacesTheResultRow)
{
    configureStreaming();
    start();
    prepareResult(2, QStringLiteral("First"));
    ClipPlaylist *second = prepareResult(1, QStringLiteral("Second"));
    search(QStringLiteral("one"));
    // value(0) gives null on an empty list where first() would assert, so a missing row shows up
    // as a test failure. The QPointer turns null by itself when the row is destroyed.
    QPointer<PlaylistWidget> first = view()->resultWidgets().value(0);
    ASSERT_TRUE(first);
    search(QStringLiteral("two"));
    // The test runs no event loop between the search and this check, so a row merely left to
    // deleteLater() would still be alive here.
    EXPECT_FALSE(first) << "the old row is deleted";
    ASSERT_EQ(view()->resultWidgets().size(), 1);
    EXPECT_EQ(view()->resultWidgets().first()->playlist(), second);
    EXPECT_EQ(view()->resultArea()->widgets().size(), 1);

    // A search without answer keeps what is shown.
    search(QStringLiteral("three"));
    // The count of 3 shows that the double was asked. Both prepared playlists are used up by then,
    // so the row of "two" has to stay.
    EXPECT_EQ(streaming->searches.size(), 3);
    ASSERT_EQ(view()->resultWidgets().size(), 1);
    EXPECT_EQ(view()->resultWidgets().first()->playlist(), second);
}

TEST_F(SearchViewControlTest, EnterInAnEmptyFieldOrWithoutStreamingDoesNothing)
{
    start();
    {
        // The capture covers this block only: a search with no plug-in behind it has to pass
        // without any warning or error.
        MessageCapture capture;
        QSignalSpy searches(view(), &SearchView::signal_newSearch);
        search(QString());
        EXPECT_EQ(searches.count(), 0);
        search(QStringLiteral("news"));
        EXPECT_EQ(searches.count(), 1) << "the view asks; without a plug-in the control ignores it";
        EXPECT_TRUE(view()->resultWidgets().isEmpty());
        EXPECT_TRUE(capture.errors.isEmpty() && capture.warnings.isEmpty())
            << qPrintable(capture.errors.join('\n') + capture.warnings.join('\n'));
    }
    // With the plug-in in place, an empty searches list shows that the empty text was held back,
    // and not merely that nobody was there to answer.
    configureStreaming();
    search(QString());
    EXPECT_TRUE(streaming->searches.isEmpty());
    EXPECT_TRUE(takeActions().empty());
}

TEST_F(SearchViewControlTest, BackLeavesOnlyFromAnEmptyFieldOrOutsideIt)
{
    configureStreaming();
    start();
    // One BACK press: the field's text, whether the field has the focus, the action's payload, and
    // whether CLOSE_VIEW must follow. In the field, BACK closes only if the text is empty and the
    // payload is not true; a missing payload counts like false. On the back button it closes even
    // with "news" in the field and a true payload.
    struct Case
    {
        const char *text;
        bool inField;
        QVariant payload;
        bool leaves;
    };
    const Case cases[] = {
        {"news", true, QVariant(), false},
        {"news", true, QVariant(false), false},
        {"", true, QVariant(false), true},
        {"", true, QVariant(), true},
        {"", true, QVariant(true), false},
        {"news", false, QVariant(true), true},
    };
    for (const Case &c : cases) {
        field()->setText(QString::fromLatin1(c.text));
        if (c.inField) {
            view()->focusTextInput();
        } else {
            view()->bar()->setFocusedWidget(view()->backButton());
            ASSERT_FALSE(view()->textInputHasFocus());
        }
        // BACK is consumed in every case, also when the view stays open.
        EXPECT_EQ(act(Action::BACK, c.payload), 0);
        // Taking the actions also empties the spy, so the sizes 1 and 0 below belong to this case
        // alone.
        const auto sent = takeActions();
        ASSERT_EQ(sent.size(), c.leaves ? 1u : 0u) << c.text << " " << c.inField;
        if (c.leaves) {
            EXPECT_EQ(sent.front()->type(), Action::CLOSE_VIEW);
            EXPECT_EQ(sent.front()->origin(), control.get());
        }
    }
}

TEST_F(SearchViewControlTest, BackReachesAHiddenViewAndOwnActionsPass)
{
    start();
    view()->hide();
    // With no focused widget and no text, the rule that keeps BACK inside a filled field cannot
    // apply, so only the hidden state is tested.
    view()->bar()->clearFocusedWidget();
    field()->clear();
    EXPECT_EQ(act(Action::BACK), 0);
    EXPECT_EQ(takeActions().size(), 1u);
    EXPECT_EQ(act(Action::RIGHT), Action::RIGHT) << "only BACK reaches a hidden view";

    view()->show();
    view()->bar()->setFocusedWidget(view()->backButton());
    // An action that originates from the control or its view passes unchanged. The same BACK
    // without an origin would be consumed here and would send CLOSE_VIEW, as the focus is on the
    // back button.
    EXPECT_EQ(act(Action::BACK, QVariant(), control.get()), Action::BACK);
    EXPECT_EQ(act(Action::ENTER, QVariant(), view()), Action::ENTER);
    EXPECT_TRUE(takeActions().empty());
}

TEST_F(SearchViewControlTest, EverythingButCloseIsConsumedWhileShown)
{
    start();
    // None of these types has a use on this screen, yet they come back as 0, so a volume or
    // channel key does not act on anything behind the search. No action may be sent on in their
    // place.
    for (int type : {Action::SET_VOLUME, Action::INCREASE_VOLUME, Action::DECREASE_VOLUME, Action::NEXT_CHANNEL,
                     Action::PREV_CHANNEL, Action::MUTE, Action::SHOW_ESG, Action::PLAY, Action::MODE})
        EXPECT_EQ(act(type), 0) << type;
    EXPECT_EQ(act(Action::CLOSE_ORVANE), Action::CLOSE_ORVANE);
    EXPECT_TRUE(takeActions().empty());
}

TEST_F(SearchViewControlTest, UpAndDownMoveBetweenFieldAndRows)
{
    configureStreaming();
    start();
    prepareResult(4);
    search(QStringLiteral("news"));
    PlaylistWidget *row = view()->resultWidgets().first();
    EXPECT_EQ(row->currentRow(), 0);
    EXPECT_FALSE(view()->textInputHasFocus()) << "the search leaves the field for the first row";
    EXPECT_EQ(view()->resultArea()->focusWidget(), row);

    // The current row goes 0, 1, 2 with DOWN and then 1, 0 with UP. Only the next UP, pressed on
    // row 0, leaves the list for the field.
    act(Action::DOWN);
    EXPECT_EQ(row->currentRow(), 1);
    act(Action::DOWN);
    EXPECT_EQ(row->currentRow(), 2);
    act(Action::UP);
    EXPECT_EQ(row->currentRow(), 1) << "UP off the first row moves one row up";
    EXPECT_FALSE(view()->textInputHasFocus());
    act(Action::UP);
    EXPECT_EQ(row->currentRow(), 0);
    act(Action::UP);
    EXPECT_TRUE(view()->textInputHasFocus()) << "UP on the first row returns to the field";
    // Field and rows do not hold the focus together: once the field has it, the result area
    // reports no focused widget.
    EXPECT_EQ(view()->resultArea()->focusWidget(), nullptr);

    act(Action::DOWN);
    EXPECT_FALSE(view()->textInputHasFocus());
    EXPECT_EQ(view()->resultArea()->focusWidget(), row) << "DOWN from the field focuses the first result";

    // From the back button DOWN gives the rows the focus.
    view()->bar()->setFocusedWidget(view()->backButton());
    act(Action::DOWN);
    EXPECT_EQ(view()->bar()->focusedWidget(), nullptr);
    EXPECT_EQ(view()->resultArea()->focusWidget(), row);
}

TEST_F(SearchViewControlTest, RightFollowsTheCursorInTheField)
{
    configureStreaming();
    start();
    prepareResult(2, QStringLiteral("First"));
    search(QStringLiteral("news"));
    // A second result playlist beside the first.
    ClipPlaylist *more = prepareResult(2, QStringLiteral("Second"));
    // prepareResult() also queued this playlist as an answer. It is taken out again and given to
    // the view directly, because a search would replace the first row, whereas addPlaylist() puts
    // a second one beside it.
    streaming->results.clear();
    view()->addPlaylist(more);
    ASSERT_EQ(view()->resultWidgets().size(), 2);
    PlaylistWidget *second = view()->resultWidgets().at(1);

    view()->focusTextInput();
    field()->setText(QStringLiteral("evening news"));
    // Position 3 is after "eve" in a text of 12 characters, so the cursor is not at the end. RIGHT
    // then moves the results from the first playlist to the second, which is why this test needs
    // two.
    field()->setCursorPosition(3);
    EXPECT_EQ(act(Action::RIGHT), 0);
    EXPECT_EQ(view()->resultArea()->currentWidget(), second) << "mid-text RIGHT moves the results";

    view()->focusTextInput();
    // Position 12 is behind the last character, the one place from which RIGHT goes on to the back
    // button.
    field()->setCursorPosition(field()->text().size());
    EXPECT_EQ(act(Action::RIGHT), 0);
    EXPECT_EQ(view()->bar()->focusedWidget(), view()->backButton()) << "at the end RIGHT leaves the field";
    EXPECT_EQ(act(Action::LEFT), 0);
    EXPECT_TRUE(view()->textInputHasFocus());
}

TEST_F(SearchViewControlTest, EnterOnARowAndTapsPlay)
{
    configureStreaming();
    start();
    ClipPlaylist *result = prepareResult(3);
    search(QStringLiteral("news"));
    // The search leaves row 0 current, DOWN makes it row 1, and so ENTER has to play the clip at
    // index 1.
    act(Action::DOWN);
    EXPECT_EQ(act(Action::ENTER), 0);
    auto sent = takeActions();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front()->type(), Action::PLAY);
    // The control names itself as origin, which is what lets it pass such an action unhandled if
    // it comes back to handleAction().
    EXPECT_EQ(sent.front()->origin(), control.get());
    EXPECT_EQ(sent.front()->mediaObject(), result->getObjectAt(1));

    // A tap on the title plays the first clip, without list.
    emit view()->resultWidgets().first()->signal_tapGesture(result);
    sent = takeActions();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front()->mediaObject(), result->getObjectAt(0));
    EXPECT_EQ(sent.front()->mediaList(), nullptr);

    // An empty playlist and null objects play nothing.
    {
        ClipPlaylist empty(PlaylistObject::ROLE_SEARCH);
        MessageCapture capture;
        view()->slot_tapGesture(&empty);
        EXPECT_TRUE(capture.warnings.join('\n').contains("slot_play() - no clips"));
        // A bare nullptr would fit both overloads of slot_play(), so the cast selects the clip or
        // the playlist version. Null is logged as an error, an empty playlist only as a warning.
        control->slot_play(static_cast<ClipObject *>(nullptr));
        control->slot_play(static_cast<PlaylistObject *>(nullptr));
        EXPECT_TRUE(capture.errors.join('\n').contains("slot_play() - null clip"));
        EXPECT_TRUE(capture.errors.join('\n').contains("slot_play() - null playlist"));
    }
    EXPECT_TRUE(takeActions().empty());
}

TEST_F(SearchViewControlTest, StopEmptiesTheResultsForTheNextVisit)
{
    configureStreaming();
    start();
    prepareResult(2);
    search(QStringLiteral("news"));
    QPointer<PlaylistWidget> row = view()->resultWidgets().value(0);
    control->stop();
    EXPECT_FALSE(control->isActive());
    EXPECT_FALSE(row);
    // The fixture's start() is not used here, since it would run init() again and focus the field
    // itself. The focus check at the end has to show that the control does this on its own.
    control->start(&graphics, true);
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(control->scene(), &activate);
    EXPECT_TRUE(view()->resultWidgets().isEmpty());
    EXPECT_TRUE(view()->resultArea()->widgets().isEmpty());
    EXPECT_EQ(view()->resultArea()->currentWidget(), nullptr);
    EXPECT_TRUE(view()->textInputHasFocus());
}

TEST_F(SearchViewControlTest, ResultRowsFollowTheirPlaylistGroup)
{
    configureStreaming();
    PlaylistGroup group;
    QList<MediaListGroup *> groups{&group};
    control->setMediaListGroup(&groups);
    EXPECT_EQ(control->playlistGroup(), &group);
    start();
    ClipPlaylist *result = prepareResult(1);
    search(QStringLiteral("news"));
    PlaylistWidget *row = view()->resultWidgets().first();
    // One clip and the closing row make 2.
    ASSERT_EQ(row->listWidget()->count(), 2);

    // Adding a clip does not change the row by itself; the row reloads when the group signals the
    // playlist. The count therefore stays 2 after the signal for the related list and becomes 3
    // after the one for the result.
    result->addClip("Late arrival");
    ClipPlaylist related(PlaylistObject::ROLE_RELATED);
    related.addClip("Other");
    emit group.signal_containedListUpdated(&group, &related);
    EXPECT_EQ(row->listWidget()->count(), 2) << "other roles are not this screen's";
    emit group.signal_containedListUpdated(&group, result);
    EXPECT_EQ(row->listWidget()->count(), 3);

    // A reset drops the group until the next hand-over.
    control->reset(false);
    EXPECT_EQ(control->playlistGroup(), nullptr);
    // The playlist now has three clips, but the row stays at 3 entries because the control no
    // longer listens to the group. After the new hand-over the same signal brings it to 4: three
    // clips and the closing row.
    result->addClip("Unseen");
    emit group.signal_containedListUpdated(&group, result);
    EXPECT_EQ(row->listWidget()->count(), 3);
    control->setMediaListGroup(&groups);
    emit group.signal_containedListUpdated(&group, result);
    EXPECT_EQ(row->listWidget()->count(), 4);
}

TEST_F(SearchViewControlTest, PreviewPicturesOnlyForShownSearchResults)
{
    configureStreaming();
    start();
    ClipPlaylist *result = prepareResult(1);
    search(QStringLiteral("news"));
    // Capturing starts after the search, so only messages caused by the emitted signals are
    // checked.
    MessageCapture capture;
    ClipPlaylist related(PlaylistObject::ROLE_RELATED);
    ClipObject *other = related.addClip("Other");
    emit streaming->signal_previewImageLoaded(&related, other);
    EXPECT_TRUE(capture.warnings.isEmpty()) << "a related playlist is ignored silently";
    // This playlist has the search role but no row on the screen, as a picture arriving late for
    // an earlier result would. It is reported with its title, unlike the other role above.
    ClipPlaylist stale(PlaylistObject::ROLE_SEARCH, QStringLiteral("Stale"));
    emit streaming->signal_previewImageLoaded(&stale, stale.addClip("Gone"));
    EXPECT_TRUE(capture.warnings.join('\n').contains("previewImageLoaded() - unknown playlist: Stale"));
    emit streaming->signal_previewImageLoaded(result, qobject_cast<ClipObject *>(result->getObjectAt(0)));
    // Only errors are checked, because the warning about the stale playlist is still in the
    // capture.
    EXPECT_TRUE(capture.errors.isEmpty());
}

TEST_F(SearchViewControlTest, WheelStepsTheFocusedRows)
{
    configureStreaming();
    start();
    prepareResult(3);
    search(QStringLiteral("news"));
    PlaylistWidget *row = view()->resultWidgets().first();
    // An angle delta of 120 is one notch of a common mouse wheel. Minus 120 moves one row down,
    // from 0 to 1, and plus 120 moves back to 0. The search has already focused the row, and the
    // event goes straight to the view.
    QWheelEvent down(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view(), &down);
    EXPECT_EQ(row->currentRow(), 1);
    QWheelEvent up(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view(), &up);
    EXPECT_EQ(row->currentRow(), 0);
}
