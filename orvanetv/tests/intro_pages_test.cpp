// The wizard frame and the first-run pages: frame buttons and keys, the
// licence, instruction, about and Wi-Fi pages, the country grid and the
// receiver page.

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/intro_frame.h"
#include "orvanetv/intro_pages.h"
#include "orvanetv/location_view.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/receiver_setup_view.h"
#include "orvanetv/settings_about_page.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/separator.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"
#include "orvanetv/ui_option.h"

#include <vimbal/option.h>

#include "maintenance_fakes.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>

#include <memory>

using orvane_test::FakeReceiver;
using orvane_test::FakeScan;

namespace {

// A page with nothing on it but a title and button texts, which counts the presses the frame
// passes on. An empty left text stands for a page without a left button.
class TestPage : public ContentPage
{
public:
    TestPage(const QString &title, const QString &left, const QString &right)
    {
        setTitle(title);
        setLeftButtonText(left);
        setRightButtonText(right);
    }
    void leftButtonClicked() override { ++leftPresses; }
    void rightButtonClicked() override { ++rightPresses; }
    // Sets the inherited flag before the signal goes out, so a receiver that asks the page instead
    // of using the argument finds the same state.
    void setLeftEnabled(bool on)
    {
        m_leftButtonEnabled = on;
        emit signal_leftButtonState(on);
    }
    int leftPresses = 0;
    int rightPresses = 0;
};

// Gives back the type the action has after handling, which is how a handler answers: an unchanged
// type means passed on, NO_ACTION means consumed, and another type means translated for the next
// handler.
int sendAction(IntroFrame &frame, int type)
{
    Action action(nullptr, type);
    frame.handleAction(&action);
    return action.type();
}

// The same for a page on its own, past the frame, so the result is the page's answer alone.
int sendAction(ContentPage &page, int type)
{
    Action action(nullptr, type);
    page.handleAction(&action);
    return action.type();
}

// Seven locations besides "Full Scan" by default.
QMap<QString, QString> locations(int others)
{
    // The list holds eight names, so others must lie between 0 and 8; a larger number would read
    // past its end.
    static const char *names[] = {"Austria", "Belgium", "Denmark", "Finland", "France", "Germany", "Norway", "Sweden"};
    // A QMap is sorted by key, so "Full Scan" falls between "France" and "Germany" here. A view
    // that puts it first has to do so itself.
    QMap<QString, QString> map{{QStringLiteral("Full Scan"), QStringLiteral("fullscan")}};
    for (int i = 0; i < others; ++i)
        map.insert(QString::fromLatin1(names[i]), QString::fromLatin1(names[i]).left(2).toLower());
    return map;
}

QString nameAt(LocationView &view, int row, int column)
{
    QTableWidgetItem *item = view.table()->item(row, column);
    return item ? item->data(LocationItemDelegate::NameRole).toString() : QStringLiteral("<none>");
}

// The point holds the row as x and the column as y, so QPoint(1, 0) is the first cell of the
// second row.
QPoint current(LocationView &view) { return {view.table()->currentRow(), view.table()->currentColumn()}; }

} // namespace

class IntroFrameTest : public orvane_test::IntroTest
{
};

// Three pages give two navigation entries, since two of them share a title. Either of those two
// must highlight the shared entry, and going back to the first page must take the highlight off
// again.
TEST_F(IntroFrameTest, NavigationListsSharedTitlesOnceAndHighlightsTheCurrentPage)
{
    IntroFrame frame;
    TestPage about("About", "Back", "Continue");
    TestPage first("Instructions", "Back", "Continue");
    TestPage second("Instructions", "Back", "Continue");
    for (ContentPage *page : {static_cast<ContentPage *>(&about), static_cast<ContentPage *>(&first),
                              static_cast<ContentPage *>(&second)})
        frame.addPage(page);
    frame.addPage(&about); // twice: one place
    EXPECT_EQ(frame.pages().size(), 3);

    frame.showPage(&first);
    ASSERT_EQ(frame.navigationEntries().size(), 2);
    EXPECT_EQ(frame.navigationEntries().at(1)->text(), "Instructions");
    EXPECT_EQ(frame.titleWidget()->text(), "Instructions");
    frame.showPage(&second);
    EXPECT_EQ(frame.navigationEntries().at(1)->textItem()->defaultTextColor(), frame.highlightColor());
    EXPECT_EQ(frame.navigationEntries().at(0)->textItem()->defaultTextColor(), frame.navigationColor());
    frame.showPage(&about);
    EXPECT_EQ(frame.navigationEntries().at(0)->textItem()->defaultTextColor(), frame.highlightColor());
    EXPECT_EQ(frame.navigationEntries().at(1)->textItem()->defaultTextColor(), frame.navigationColor());
    // The pages are locals declared after the frame, so they are destroyed before it. Taking them
    // out first leaves the frame no pointer to a dead page.
    frame.clearPages();
}

// With one button the focus list has one element and Enter goes to it. The press reaches the page
// and is also signalled by the frame, once each.
TEST_F(IntroFrameTest, PageWithoutLeftTextHasOnlyTheRightButtonAndEnterClicksIt)
{
    IntroFrame frame;
    TestPage page("Title", QString(), "Continue");
    frame.addPage(&page);
    QSignalSpy right(&frame, &IntroFrame::signal_rightButtonClicked);
    frame.showPage(&page);
    EXPECT_FALSE(frame.leftButton()->isVisible());
    EXPECT_EQ(frame.focusList(), QList<TextIconButton *>{frame.rightButton()});
    EXPECT_EQ(sendAction(frame, Action::ENTER), int(Action::ENTER)); // clicked, not consumed
    EXPECT_EQ(page.rightPresses, 1);
    EXPECT_EQ(right.count(), 1);
    frame.clearPages();
}

// Goes through what the frame does with keys while a page is shown: let through, turned into a
// button press, or used to move the focus. The steps build on each other, as the spies and the
// page keep counting.
TEST_F(IntroFrameTest, KeysOfTheFrame)
{
    IntroFrame frame;
    TestPage page("Title", "Back", "Continue");
    frame.addPage(&page);
    frame.showPage(&page);
    QSignalSpy left(&frame, &IntroFrame::signal_leftButtonClicked);
    QSignalSpy right(&frame, &IntroFrame::signal_rightButtonClicked);

    // Program-wide actions pass; the rest is the frame's.
    for (int type : {int(Action::CLOSE_ORVANE), int(Action::DISCOVER), int(Action::RESTART_ORVANE)})
        EXPECT_EQ(sendAction(frame, type), type);
    // Consumed although the frame has no use for it, so that nothing behind the wizard reacts. The
    // last check of the test sends the same action again with no page left.
    EXPECT_EQ(sendAction(frame, Action::SHOW_ESG), int(Action::NO_ACTION));

    // The next-channel action is the right button, and both Back and previous-channel are the left
    // one. That makes two left presses in all.
    EXPECT_EQ(sendAction(frame, Action::NEXT_CHANNEL), int(Action::NO_ACTION));
    EXPECT_EQ(right.count(), 1);
    EXPECT_EQ(sendAction(frame, Action::BACK), int(Action::NO_ACTION));
    EXPECT_EQ(sendAction(frame, Action::PREV_CHANNEL), int(Action::NO_ACTION));
    EXPECT_EQ(left.count(), 2);
    EXPECT_EQ(page.leftPresses, 2);

    // The right button has the focus; LEFT wraps to the left one.
    EXPECT_EQ(frame.focusedIndex(), 1);
    // From index 1 the first LEFT goes to 0, and the second wraps round to 1.
    sendAction(frame, Action::LEFT);
    EXPECT_EQ(frame.focusedIndex(), 0);
    sendAction(frame, Action::LEFT);
    EXPECT_EQ(frame.focusedIndex(), 1);

    // A disabled left button: BACK is consumed and does nothing; the focus
    // walks among the buttons left.
    page.setLeftEnabled(false);
    EXPECT_EQ(sendAction(frame, Action::BACK), int(Action::NO_ACTION));
    EXPECT_EQ(left.count(), 2);
    EXPECT_EQ(frame.focusList(), QList<TextIconButton *>{frame.rightButton()});

    frame.clearPages();
    // Without pages the frame no longer holds keys back: the action it swallowed above now passes
    // unchanged.
    EXPECT_EQ(sendAction(frame, Action::SHOW_ESG), int(Action::SHOW_ESG));
}

class IntroPagesTest : public orvane_test::IntroTest
{
};

// The left button answers false and the right one true, through the same signal. Both are pressed
// on one page, so the page itself does not stop after its first answer.
TEST_F(IntroPagesTest, LicenceShowsTheThemeFileAndAnswersWithItsButtons)
{
    IntroEula eula(QStringLiteral("eula.html"));
    EXPECT_EQ(eula.pageType(), 2);
    EXPECT_TRUE(eula.browser()->toPlainText().contains("Licence agreement"));
    EXPECT_FALSE(eula.browser()->isEnabled());
    QSignalSpy answer(&eula, &IntroEula::signal_eula_accepted);
    eula.leftButtonClicked();
    eula.rightButtonClicked();
    ASSERT_EQ(answer.count(), 2);
    EXPECT_FALSE(answer.at(0).at(0).toBool());
    EXPECT_TRUE(answer.at(1).at(0).toBool());

    // A file that cannot be opened leaves a message in the browser instead of an empty licence.
    IntroEula missing(QStringLiteral("no-such.html"));
    EXPECT_TRUE(missing.browser()->toPlainText().startsWith("Couldn't open"));
}

// The picture's room is added to the height of the text, so without one the minimum height is
// exactly the text's.
TEST_F(IntroPagesTest, InstructionPictureComesFromTheThemeOrIsLeftOut)
{
    InstructionView with(QStringLiteral("Heading"), QStringLiteral("Text"), QStringLiteral("instruction1.png"));
    EXPECT_TRUE(with.hasPicture());
    EXPECT_GT(with.browser()->minimumHeight(), with.textHeight());
    // The document must know the image under the bare file name, since that is the address by
    // which it is looked up.
    EXPECT_TRUE(with.browser()->document()->resource(QTextDocument::ImageResource, QUrl("instruction1.png")).isValid());

    InstructionView without(QStringLiteral("Heading"), QStringLiteral("Text"), QString());
    EXPECT_FALSE(without.hasPicture());
    EXPECT_EQ(without.browser()->minimumHeight(), without.textHeight());
}

TEST_F(IntroPagesTest, PictureFolderHasOneSeparator)
{
    // The theme path is tried with its closing slash and with it chopped off. Both must give the
    // same folder, with the slash neither doubled nor lost.
    for (const QString &theme : {orvane_test::themeDir(), orvane_test::themeDir().chopped(1)}) {
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", theme, true);
        EXPECT_EQ(introPictureDirectory(), orvane_test::themeDir() + "intro/images/");
    }
    IntroReceiver receiver;
    EXPECT_EQ(receiver.pageType(), 8);
    EXPECT_EQ(receiver.findChildren<QLabel *>("IntroReceiver-text-widget").size(), 3);
}

// The version carries markup on purpose. It must arrive in the label escaped, so that the tags are
// shown as characters and do not turn the text bold.
TEST_F(IntroPagesTest, AboutShowsTheVersionAsTextAndTheThemePages)
{
    SettingsAboutPage about(QStringLiteral("1.2 <b>beta</b>"));
    EXPECT_EQ(about.pageType(), 6);
    EXPECT_TRUE(about.versionLabel()->text().endsWith("1.2 &lt;b&gt;beta&lt;/b&gt;"));
    const QString text = about.aboutBox()->toPlainText();
    EXPECT_TRUE(text.contains("About"));
    EXPECT_TRUE(text.contains("Legal notice"));
}

class LocationViewTest : public orvane_test::IntroTest
{
protected:
    // A screen four location columns wide.
    void SetUp() override
    {
        IntroTest::SetUp();
        // These follow the base set-up so that they are the values in force, and the unit width
        // comes last because it is worked out for the screen set before it.
        ScreenGeometryUtils::setScreenSize(QSize(1024, 576));
        ScreenGeometryUtils::setConfiguredScreenSize(1024, 576);
        ScreenGeometryUtils::calculateDefaultUnitWidth(20, 240, 4);
    }
    // Fills the fake scan before the view is built, as the view takes its cells from it. The
    // column count is checked here since the tests name cells by row and column. The scan is a
    // member of the fixture and so outlives the views made in the test bodies.
    std::unique_ptr<LocationView> make(int others, bool ready = true, UIOption *option = nullptr)
    {
        scan.locations = locations(others);
        auto view = std::make_unique<LocationView>(&scan, ready, option);
        EXPECT_EQ(view->table()->columnCount(), 4) << "the fixture's screen gives four columns";
        return view;
    }
    FakeScan scan;
};

// Seven names and "Full Scan" make eight cells, two full rows of four with Norway last. With six
// names the seventh cell is the last real one and a single filler closes the second row.
TEST_F(LocationViewTest, GridPlacesFullScanFirstAndTheRestByName)
{
    struct Case
    {
        int others;
        int rows;
        int fillers;
        QString at13;
    } cases[] = {{7, 2, 0, "Norway"}, {6, 2, 1, "<none>"}};
    for (const Case &c : cases) {
        auto view = make(c.others);
        EXPECT_EQ(view->table()->rowCount(), c.rows);
        EXPECT_EQ(view->fillerCount(), c.fillers);
        EXPECT_EQ(nameAt(*view, 0, 0), "Full Scan");
        EXPECT_EQ(nameAt(*view, 0, 1), "Austria");
        EXPECT_EQ(nameAt(*view, 0, 3), "Denmark");
        EXPECT_EQ(nameAt(*view, 1, 0), "Finland");
        // A filler has no flags at all, so it can be neither selected nor focused. The expected
        // name is compared only where the row is full.
        if (c.fillers)
            EXPECT_EQ(view->table()->item(1, 3)->flags(), Qt::NoItemFlags);
        else
            EXPECT_EQ(nameAt(*view, 1, 3), c.at13);
        EXPECT_EQ(current(*view), QPoint(0, 0)); // "Full Scan" preselected
        EXPECT_FALSE(view->table()->item(0, 0)->data(LocationItemDelegate::FlagRole).value<QPixmap>().isNull());
    }
}

TEST_F(LocationViewTest, CellsTakeTheThemeSizeScaledUnderEitherSpelling)
{
    // Without entries the cell is 165 by 84, doubled at factor 2. The odd spelling is read too,
    // but the regular one wins when both are given: 250 and not 200, times 2, gives 500, and the
    // height 70 gives 140.
    const struct {
        const char *lines;
        qreal factor;
        QSize cell;
    } cases[] = {
        {"", 1.0, {165, 84}},
        {"", 2.0, {330, 168}},
        {"int:coutry-width:200\nint:coutry-height:60\n", 1.0, {200, 60}},
        {"int:country-width:250\nint:coutry-width:200\nint:country-height:70\n", 2.0, {500, 140}},
    };
    for (const auto &c : cases) {
        QTemporaryDir theme;
        QFile intro(theme.filePath("intro.properties"));
        ASSERT_TRUE(intro.open(QIODevice::WriteOnly));
        intro.write(c.lines);
        // Closing writes the buffered lines to disk before the view reads the file.
        intro.close();
        // Theme handlers kept from an earlier pass would answer with the old folder's values, so
        // they go before the path is changed.
        ThemeHandler::destroyAll();
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", theme.path() + "/", true);
        ScreenGeometryUtils::setScaleFactor(c.factor);
        scan.locations = locations(7);
        LocationView view(&scan, true, nullptr);
        EXPECT_EQ(QSize(view.cellWidth(), view.cellHeight()), c.cell) << c.lines << c.factor;
        const int columns = view.table()->columnCount();
        // The columns must fit the 1024 wide screen: cells 330 wide leave room for three at most
        // (990), cells 500 wide for two (1000).
        EXPECT_LE(columns * c.cell.width(), 1024) << c.lines << c.factor;
        EXPECT_EQ(view.table()->rowHeight(0), c.cell.height()) << c.lines << c.factor;
        EXPECT_EQ(view.table()->height(), view.table()->rowCount() * c.cell.height()) << "rows do not overlap";
    }
    // Scale, handlers and theme path belong to the whole program and outlast this test, and the
    // temporary folders are already gone, so the usual values are put back.
    ScreenGeometryUtils::setScaleFactor(1.0);
    ThemeHandler::destroyAll();
    VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", orvane_test::themeDir(), true);
}

// In a 640x480 window the description is wider than its column: it wraps
// and shows whole instead of running under the panel beside it.
TEST_F(LocationViewTest, DescriptionShowsWholeInANarrowWindow)
{
    ScreenGeometryUtils::setScreenSize(QSize(640, 480));
    // 480 lines against a base of 720 give a scale of two thirds. The unit width is worked out
    // after this, so that it fits the new screen and scale.
    ScreenGeometryUtils::setScaleFactor(480 / 720.0);
    ScreenGeometryUtils::calculateDefaultUnitWidth(20, 240, 4);
    scan.locations = locations(7);
    LocationView view(&scan, true, nullptr);
    // The label has its real width only once the view is sized and shown, and all the measurements
    // below depend on that width.
    view.resize(view.sizeHint());
    view.show();
    QLabel *label = view.textLabel();
    ASSERT_LE(label->width(), view.contentTotalWidth());
    // The text as the label lays it out.
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRect text = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000), flags, label->text());
    EXPECT_LE(text.width(), label->width()) << qPrintable(label->text());
    EXPECT_GE(label->height(), text.height() - 1) << "every line shown (a pixel of leading aside)";
    // Guards the test itself: a text that fitted on a line or two would pass the checks above
    // without showing that wrapping works.
    EXPECT_GT(text.height(), 2 * label->fontMetrics().height()) << "the fixture's text needs more than two lines";
}

// A country cell: the flag and the name under it never cover each other,
// from a 640x480 window (cells of 110x56) to 4K, where the flag grows.
TEST(LocationCell, FlagAndNameKeepApartAtEveryScale)
{
    // The cells are the default 165 by 84 times the scale: 110 by 56 at two thirds and 495 by 252
    // at 3.
    const struct {
        qreal scale;
        QSize cell;
        int fontPixels;
    } cases[] = {{2.0 / 3, {110, 56}, 13}, {1.0, {165, 84}, 15}, {3.0, {495, 252}, 45}};
    for (const auto &c : cases) {
        ScreenGeometryUtils::setScaleFactor(c.scale);
        QStandardItemModel model(1, 1);
        QFont font;
        font.setPixelSize(c.fontPixels);
        QPixmap flag(48, 48);
        flag.fill(Qt::red);
        QPixmap clear(48, 48);
        clear.fill(Qt::transparent);
        // Paints the same cell with one of its two parts made invisible, either by a transparent
        // flag or by a transparent text colour. What remains on the image then belongs to the
        // other part alone.
        const auto paintCell = [&](const QPixmap &shown, QColor textColour) {
            model.setData(model.index(0, 0), QStringLiteral("Denmark"), LocationItemDelegate::NameRole);
            model.setData(model.index(0, 0), shown, LocationItemDelegate::FlagRole);
            model.setData(model.index(0, 0), font, Qt::FontRole);
            model.setData(model.index(0, 0), QBrush(textColour), Qt::ForegroundRole);
            model.setData(model.index(0, 0), true, LocationItemDelegate::FirstRowRole);
            model.setData(model.index(0, 0), true, LocationItemDelegate::LastColumnRole);
            // A line width of 0 keeps the cell's border from adding rows to those counted below.
            model.setData(model.index(0, 0), 0, LocationItemDelegate::LineWidthRole);
            QImage image(c.cell, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            QStyleOptionViewItem option;
            option.rect = QRect(QPoint(0, 0), c.cell);
            LocationItemDelegate().paint(&painter, option, model.index(0, 0));
            return image;
        };
        // Finds the first and last row holding a pixel that is not fully transparent, which works
        // because the image starts out transparent. If nothing was drawn the pair is (height, -1),
        // for example (84, -1), and the order checks below catch it.
        const auto rowsDrawn = [](const QImage &image) {
            int top = image.height(), bottom = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > 0) {
                        top = qMin(top, y);
                        bottom = qMax(bottom, y);
                    }
            return std::make_pair(top, bottom);
        };
        const auto flagRows = rowsDrawn(paintCell(flag, Qt::transparent));
        const auto nameRows = rowsDrawn(paintCell(clear, Qt::white));
        ASSERT_LE(flagRows.first, flagRows.second) << c.scale;
        ASSERT_LE(nameRows.first, nameRows.second) << c.scale;
        EXPECT_LT(flagRows.second, nameRows.first) << c.scale;
        // The flag must reach its scaled 48 pixels or half the cell, whichever is less. Half the
        // cell decides in all three cases: 28 against 32, 42 against 48 and 126 against 144.
        EXPECT_GE(flagRows.second - flagRows.first + 1, qMin(qRound(48 * c.scale), c.cell.height() / 2)) << c.scale;
    }
    // This test has no fixture to tidy up after it, so it resets the global scale itself.
    ScreenGeometryUtils::resetToDefaults();
}

TEST_F(LocationViewTest, LeftFromTheFirstColumnSkipsFillers)
{
    // 5 others: the second row holds Finland, France and two fillers.
    auto view = make(5, false);
    EXPECT_EQ(view->fillerCount(), 2);
    // The first pass runs before the receiver is ready, the second after. Both start from the same
    // cell, so the different outcome comes from that state alone.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            view->setReceiverReady(0);
        view->table()->setCurrentCell(1, 0);
        sendAction(*view, Action::LEFT);
        if (pass == 0) {
            EXPECT_EQ(current(*view), QPoint(1, 0)) << "no move before the receiver is ready";
            continue;
        }
        // LEFT from column 0 wraps to the end of the row. Columns 3 and 2 are fillers, so the
        // first cell that can be chosen is column 1.
        EXPECT_EQ(current(*view), QPoint(1, 1));
        EXPECT_EQ(nameAt(*view, 1, 1), "France");
    }
}

// Return on the table continues (the frame's Continue starts the scan);
// once the focus moved to the buttons it is theirs.
TEST_F(LocationViewTest, EnterBelongsToTheTableUntilTheFocusMoves)
{
    auto view = make(7);
    // The page turns Enter into the next-channel action, which the frame treats as a press of its
    // right button.
    EXPECT_EQ(sendAction(*view, Action::ENTER), int(Action::NEXT_CHANNEL));
    // The action is passed on unchanged, but the page notes that the focus has left the table.
    // That is why the next Enter comes through untouched, until RIGHT brings the focus back.
    EXPECT_EQ(sendAction(*view, Action::FOCUS_NEXT), int(Action::FOCUS_NEXT));
    EXPECT_EQ(sendAction(*view, Action::ENTER), int(Action::ENTER));
    EXPECT_EQ(sendAction(*view, Action::RIGHT), int(Action::NO_ACTION));
    EXPECT_EQ(sendAction(*view, Action::ENTER), int(Action::NEXT_CHANNEL));
}

TEST_F(LocationViewTest, ContinueStartsTheScanAndStoresTheChoice)
{
    // Owned here and declared before the view, so the option is still alive for as long as the
    // view can write to it.
    std::unique_ptr<UIOption> scanOption(UIOption::createOption(7, 3, "scan", "", false));
    UIOption &option = *scanOption;
    auto view = make(7, true, &option);
    // Building the view already stores the preselected entry. Moving to another cell and
    // continuing then replaces it.
    EXPECT_EQ(option.getStringValue(), "Full Scan");
    sendAction(*view, Action::RIGHT);
    QSignalSpy start(view.get(), &LocationView::signal_start_scan);
    view->rightButtonClicked();
    ASSERT_EQ(start.count(), 1);
    // Both the signal and the option carry the name shown in the cell, not the short code "au"
    // that the map holds beside it.
    EXPECT_EQ(start.at(0).at(0).toString(), "Austria");
    EXPECT_EQ(option.getStringValue(), "Austria");

    // Without a notifier: no cells, nothing to start.
    LocationView empty(nullptr, true, nullptr);
    QSignalSpy none(&empty, &LocationView::signal_start_scan);
    empty.rightButtonClicked();
    EXPECT_EQ(none.count(), 0);
}

class ReceiverPageTest : public orvane_test::IntroTest
{
};

// Goes through the page in the order of real use: the list is requested once on building, the
// entries arrive, the user picks one, and the notifier confirms. Continue opens only with the
// confirmation.
TEST_F(ReceiverPageTest, SelectionEnablesContinueAndAsksForARestart)
{
    FakeReceiver receiver;
    receiver.selectedName = "B, type = DVB-T, id = 2";
    ReceiverSetupView page(&receiver);
    EXPECT_EQ(receiver.requests, 1);
    EXPECT_FALSE(page.isRightButtonEnabled());
    emit receiver.signal_receiversFound({"A, type = DVB-T, id = 1", "B, type = DVB-T, id = 2"});
    // The receiver selected earlier becomes the current entry. That alone neither opens Continue
    // nor leaves anything for the select button to do.
    EXPECT_EQ(page.body()->list()->currentItem()->text(), "B, type = DVB-T, id = 2");
    EXPECT_TRUE(page.isSelected());
    EXPECT_FALSE(page.isRightButtonEnabled());
    EXPECT_FALSE(page.body()->selectButton()->isEnabled());

    // Calls the slot with the other entry instead of sending a mouse click. The choice now differs
    // from the selected receiver, so the select button works.
    page.body()->slot_receiverItemClicked(page.body()->list()->item(0));
    page.body()->selectButton()->click();
    EXPECT_EQ(receiver.selections, QStringList{"A, type = DVB-T, id = 1"});

    QSignalSpy state(&page, &ContentPage::signal_rigthButtonState);
    QSignalSpy restart(&page, &ReceiverSetupView::signal_restart);
    emit receiver.signal_receiverSelected(true, true);
    EXPECT_EQ(page.body()->statusLabel()->text(), "The receiver is selected.");
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(restart.count(), 1);
    EXPECT_TRUE(page.isRightButtonEnabled());
}

// The name is compared with its case: the same word in small letters does not bring up the address
// row.
TEST_F(ReceiverPageTest, AddressRowOnlyForTheWifiReceiver)
{
    struct Case
    {
        const char *entry;
        bool shown;
    } cases[] = {{"ZEMTAWIFI, type = DVB-T, id = 9", true}, {"zemtawifi, type = DVB-T, id = 9", false}};
    for (const Case &c : cases) {
        FakeReceiver receiver;
        ReceiverSetupView page(&receiver);
        emit receiver.signal_receiversFound({QString::fromLatin1(c.entry)});
        // The page is never shown, so isVisible() would be false in both cases. isHidden() tells
        // whether the row itself was hidden.
        EXPECT_EQ(!page.body()->addressRow()->isHidden(), c.shown) << c.entry;
    }
}

TEST_F(ReceiverPageTest, ApplyChecksAddressAndPortBeforeStoringOrSending)
{
    // Ports from 1 up are taken, while 0, 70000 (above 65535) and digits with a letter are
    // refused. A host name will do as well as four numbers, but not one with a space or a leading
    // hyphen, nor an address of three numbers.
    struct Case
    {
        const char *address;
        const char *port;
        bool sent;
    } cases[] = {
        {"10.0.0.5", "8080", true},       {"receiver.local", "1", true}, {"a b", "8080", false},
        {"10.0.0.5", "70000", false},     {"10.0.0.5", "12a", false},    {"10.0.0.5", "0", false},
        {"", "8080", false},              {"-bad.host", "8080", false},  {"10.0.0", "8080", false},
    };
    for (const Case &c : cases) {
        // Values stored by an earlier accepted case would make the check for a refused one fail,
        // so each pass starts with empty settings.
        QSettings().clear();
        FakeReceiver receiver;
        ReceiverSetupView page(&receiver);
        page.body()->addressEdit()->setText(QString::fromLatin1(c.address));
        page.body()->portEdit()->setText(QString::fromLatin1(c.port));
        page.body()->applyButton()->click();
        QSettings settings;
        if (c.sent) {
            EXPECT_EQ(receiver.addresses, QStringList{QStringLiteral("%1:%2").arg(c.address, c.port)}) << c.address;
            EXPECT_EQ(settings.value("ZEMTAWIFI_IP").toString(), c.address);
            EXPECT_EQ(settings.value("ZEMTAWIFI_PORT").toString(), c.port);
            // The broadcast receiver notifier never answers: say what went.
            EXPECT_EQ(page.body()->statusLabel()->text(), QStringLiteral("Selecting %1:%2...").arg(c.address, c.port));
        } else {
            // A refused entry must leave no trace: it is neither sent nor stored, and the user
            // gets the same text as for a failed selection.
            EXPECT_TRUE(receiver.addresses.isEmpty()) << c.address << " " << c.port;
            EXPECT_FALSE(settings.contains("ZEMTAWIFI_IP")) << c.address;
            EXPECT_EQ(page.body()->statusLabel()->text(), "The receiver could not be selected.");
        }
    }
}

// With nothing to select, Continue is open from the start so that the wizard cannot get stuck
// here, and pressing it reports false.
TEST_F(ReceiverPageTest, WithoutANotifierOnlyTheFrameTextsExist)
{
    ReceiverSetupView page(nullptr);
    EXPECT_EQ(page.body(), nullptr);
    EXPECT_TRUE(page.isRightButtonEnabled());
    QSignalSpy finished(&page, &ReceiverSetupView::signal_receiver_select_finished);
    page.rightButtonClicked();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
}

// From a 640x480 window to 4K the page keeps the same share of space below
// the title's rule, and the title below the top edge: the gaps follow the
// scale as the text does.
TEST_F(IntroFrameTest, TheGapsAroundTheTitleRuleFollowTheScale)
{
    struct Gaps
    {
        qreal aboveTitle, belowRule;
    };
    // Builds a new frame for each size, after the screen and the scale are set, and divides the
    // measured gaps by the scale. A gap of 12 pixels at scale 2 and one of 6 at scale 1 both count
    // as 6.
    const auto gapsAt = [](const QSize &size) {
        ScreenGeometryUtils::setScreenSize(size);
        ScreenGeometryUtils::setConfiguredScreenSize(size.width(), size.height());
        ScreenGeometryUtils::setScaleFromTheme(QString(), QStringLiteral("1.5"));
        IntroFrame frame;
        TestPage page("Location", "Cancel", "Continue");
        frame.addPage(&page);
        frame.showPage(&page);
        const qreal scale = ScreenGeometryUtils::scaleFactor();
        const Gaps gaps{frame.titleWidget()->geometry().top() / scale,
                        (frame.pageArea()->geometry().top() - frame.titleRule()->geometry().bottom()) / scale};
        frame.clearPages();
        return gaps;
    };
    const Gaps atFullHd = gapsAt(QSize(1920, 1080));
    // Gaps that had shrunk to nothing at all sizes would also be equal, so the reference itself
    // must be a real gap.
    EXPECT_GT(atFullHd.belowRule, 3);
    for (const QSize size : {QSize(640, 480), QSize(1280, 720), QSize(3840, 2160)}) {
        const Gaps gaps = gapsAt(size);
        // One screen pixel in unscaled units. At scale 0.5 it is 2, so the gaps may differ by 4,
        // which allows for two pixels of rounding at whatever size is measured.
        const qreal pixel = 1 / ScreenGeometryUtils::scaleFactor();
        EXPECT_NEAR(gaps.aboveTitle, atFullHd.aboveTitle, 2 * pixel) << size.width() << "x" << size.height();
        EXPECT_NEAR(gaps.belowRule, atFullHd.belowRule, 2 * pixel) << size.width() << "x" << size.height();
    }
}
