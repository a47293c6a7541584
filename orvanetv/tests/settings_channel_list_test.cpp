// The channel-list editor: filling, moves, selection by kind, apply, reset.
#include "orvanetv/settings_channel_list_widget.h"

#include "orvanetv/action.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/ui_option.h"

#include "fake_catalogue.h"
#include "maintenance_fakes.h"

#include <vimbal/tag.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

using namespace orvane_test;

namespace {

// Tests an editor with two tables, one of shown and one of hidden channels, against a fake plugin
// and two service lists. publish() puts the plugin's services into both lists, and makeWidget()
// then gives the editor the full list through the notifier and the active list directly. Edits are
// made by selecting rows and calling the editor's slots. They stay in the tables until
// applyValue() carries them over to the tags and the active list, or resetValue() drops them. The
// tests compare tables, tags and active list before and after these steps.
class ProtectedService : public FakeService
{
public:
    using FakeService::FakeService;
    // The one thing that sets this service apart from a FakeService built with the same arguments,
    // so what the protected box selects in KindBoxesSelectInBothTables rests on it.
    bool isProtected() override { return true; }
};

class Plugin3 : public FakeBroadcastPlugin
{
public:
    // The id comes from nextServiceId, which moves on with each call, so two protected services
    // get different ids. The pointer is returned so that a caller can still change the tags before
    // publish(), as standardServices() does with hide().
    FakeService *addProtected(const std::string &name, unsigned int number)
    {
        auto *service = new ProtectedService(nextServiceId++, this, name, number, false);
        services.push_back(service);
        return service;
    }
};

// The editor gets its full service list from this notifier. Since the class carries Q_OBJECT
// inside a .cpp file, the .moc include at the end of the file must stay, or its meta-object code
// is not compiled in.
class FakeListEdit : public NtfBcastChannelListEdit
{
    Q_OBJECT

public:
    void submit(const QString &) override {}
    OvServices *allServices() override { return all; }
    // Null until makeWidget() points it at the fixture's list; the notifier does not own that
    // list.
    OvServices *all = nullptr;
};

Tag *tagOf(const char *id) { return TagFactory::getInstance()->getTag(id, id, ""); }

class ChannelListTest : public IntroTest
{
protected:
    void SetUp() override
    {
        IntroTest::SetUp();
        // Qt can pass OvService * through a queued connection only once the pointer type is
        // registered.
        qRegisterMetaType<OvService *>();
        // With the update tasks off in both lists, no task of theirs runs beside the steps of a
        // test.
        all.setUpdateTaskEnabled(false);
        active.setUpdateTaskEnabled(false);
        // The full list must also hold services without the "Active" tag, or the hidden table
        // would have nothing to show. The other list is left at its default and gives only the
        // tagged ones.
        all.setActiveOnly(false);
        // The factory test expects a channel-list editor for this option, and the first apply test
        // reads its bool before and after OK.
        option.reset(UIOption::createOption(11, 3, "settings.option.id.channellist", "channels", false));
    }
    // Shown: TV 1..3; hidden: Radio 5, TV 7, Adult 8 (protected).
    void standardServices()
    {
        // Only the first entry names the pair type. The list's type is deduced from it and the
        // plain braces after it convert, so without it the loop would not compile.
        for (auto [name, number] : {std::pair<const char *, int>{"TV 1", 1}, {"TV 2", 2}, {"TV 3", 3}})
            plugin.addService(name, number);
        // The tags come off before publish() below, so the active list shows three of the six
        // services while the full list has them all.
        hide(plugin.addService("Radio 5", 5, true));
        hide(plugin.addService("TV 7", 7));
        hide(plugin.addProtected("Adult 8", 8));
        publish();
    }
    // Services are shown (tagged "Active") from their start.
    static void hide(Service *service) { service->removeTag(tagOf("Active")); }
    // Both lists get the same services and differ only in what they let through. A test that adds
    // services after standardServices() has to call this again before it builds the editor.
    void publish()
    {
        all.setServices(plugin.getServices(), 0, 0);
        active.setServices(plugin.getServices(), 0, 0);
    }
    // The notifier's list is set before the editor gets the notifier, so allServices() does not
    // answer null to it. The editor works on pointers to fixture members; as a local of the test
    // body it is destroyed before them.
    std::unique_ptr<SettingsChannelListWidget> makeWidget()
    {
        notifier.all = &all;
        auto widget = std::make_unique<SettingsChannelListWidget>();
        widget->setOption(option.get());
        widget->setChannelListEditNotifier(&notifier);
        widget->setServices(&active);
        return widget;
    }
    static QStringList column(QTableWidget *table, int column)
    {
        QStringList out;
        for (int row = 0; row < table->rowCount(); ++row)
            out << (table->item(row, column) ? table->item(row, column)->text() : QStringLiteral("<none>"));
        return out;
    }
    // Column 1 holds the titles, column 0 the numbers. The whole title must match, the first match
    // counts, and -1 means that no row has it.
    static int rowOf(QTableWidget *table, const QString &title) { return column(table, 1).indexOf(title); }
    static void select(QTableWidget *table, std::initializer_list<int> rows)
    {
        // The old selection goes first, so the given rows are the whole selection afterwards.
        table->clearSelection();
        // Select without Clear adds each row to the ones before, which lets {0, 2} become two
        // separate blocks. Rows widens the single cell of column 0 to the full row.
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The titles keep the order of the snapshot, so a comparison checks the positions as well as
    // who is in the list.
    QStringList activeTitles()
    {
        QStringList out;
        for (MediaObject *object : active.snapshot())
            out << object->getTitle();
        return out;
    }
    // Asks the plugin's services and not the table rows, so it tells what is stored while the
    // editor may show something else. A title that no service has gives false too.
    bool hasTag(const QString &title, const char *id)
    {
        for (Service *service : plugin.getServices())
            if (QString::fromStdString(service->getName()) == title)
                return service->hasTag(std::string(id));
        return false;
    }

    // Declared before the two lists, so it is destroyed after them: members go in reverse order,
    // and the lists were filled with its services.
    Plugin3 plugin;
    OvServices all;
    OvServices active;
    FakeListEdit notifier;
    std::unique_ptr<UIOption> option;
};

} // namespace

// The tag alone decides the table: the three services that kept "Active" fill one, the three that
// lost it the other, and no channel stands in both.
TEST_F(ChannelListTest, FillsVisibleByPositionAndHiddenByNumber)
{
    standardServices();
    auto widget = makeWidget();
    EXPECT_EQ(column(widget->visibleTable(), 1), (QStringList{"TV 1", "TV 2", "TV 3"}));
    EXPECT_EQ(column(widget->visibleTable(), 0), (QStringList{"1", "2", "3"}));
    // Hidden: sorted by number, whatever the kind.
    EXPECT_EQ(column(widget->hiddenTable(), 1), (QStringList{"Radio 5", "TV 7", "Adult 8"}));
    EXPECT_EQ(column(widget->hiddenTable(), 0), (QStringList{"5", "7", "8"}));
    EXPECT_FALSE(widget->errorLabel()->isVisible());
}

// Without moves every channel keeps the broadcaster's number.
TEST_F(ChannelListTest, AddedServiceTakesItsPlaceAndKeepsItsNumberOnApply)
{
    standardServices();
    auto widget = makeWidget();
    // Looked up by title because the hidden table is sorted by number: "TV 7" is in row 1 there,
    // between 5 and 8.
    select(widget->hiddenTable(), {rowOf(widget->hiddenTable(), "TV 7")});
    widget->slot_addButtonClicked();
    EXPECT_EQ(column(widget->visibleTable(), 1), (QStringList{"TV 1", "TV 2", "TV 3", "TV 7"}));
    // The number is the broadcaster's 7 and not the 4 that the fourth row would give.
    EXPECT_EQ(column(widget->visibleTable(), 0).last(), "7");
    EXPECT_EQ(rowOf(widget->hiddenTable(), "TV 7"), -1);
    EXPECT_FALSE(hasTag("TV 7", "Active")) << "nothing changes before OK";
    EXPECT_EQ(activeTitles(), (QStringList{"TV 1", "TV 2", "TV 3"}));

    // No fixed value is expected of the bool. The test keeps what it was before OK and at the end
    // asks only that it has changed.
    bool flag = false;
    option->getBoolValue(&flag);
    widget->applyValue();
    EXPECT_EQ(activeTitles(), (QStringList{"TV 1", "TV 2", "TV 3", "TV 7"}));
    // The last service is looked up again by its id, so this also checks that findById() knows a
    // service that applyValue() has just added.
    EXPECT_EQ(active.findById(active.snapshot().last()->getId())->getAvContent()->getChannelNumber(), 7u);
    // After OK the service carries "Active" for good, and no "Add" tag may be left on it.
    EXPECT_FALSE(hasTag("TV 7", "Add"));
    EXPECT_TRUE(hasTag("TV 7", "Active"));
    bool flipped = false;
    option->getBoolValue(&flipped);
    EXPECT_NE(flipped, flag);
}

TEST_F(ChannelListTest, RemovedServiceLeavesOnApplyAndCancelRestores)
{
    standardServices();
    auto widget = makeWidget();
    const QStringList hiddenBefore = column(widget->hiddenTable(), 1);
    select(widget->visibleTable(), {1});
    widget->slot_removeButtonClicked();
    EXPECT_EQ(column(widget->visibleTable(), 1), (QStringList{"TV 1", "TV 3"}));
    // The gap stays: taking out row 1 leaves 1 and 3, since a removal alone does not renumber the
    // rows.
    EXPECT_EQ(column(widget->visibleTable(), 0), (QStringList{"1", "3"}));
    EXPECT_TRUE(hasTag("TV 2", "Active")) << "nothing changes before OK";

    widget->resetValue();
    EXPECT_EQ(column(widget->visibleTable(), 1), (QStringList{"TV 1", "TV 2", "TV 3"}));
    EXPECT_EQ(column(widget->hiddenTable(), 1), hiddenBefore);
    EXPECT_FALSE(hasTag("TV 2", "Remove"));

    // The reset has put "TV 2" back into row 1, so the same index removes the same channel, this
    // time with OK.
    select(widget->visibleTable(), {1});
    widget->slot_removeButtonClicked();
    widget->applyValue();
    EXPECT_EQ(activeTitles(), (QStringList{"TV 1", "TV 3"}));
    EXPECT_FALSE(hasTag("TV 2", "Active"));
    EXPECT_FALSE(hasTag("TV 2", "Remove"));
    // "TV 3" goes from third to second place in the list and still has number 3.
    EXPECT_EQ(active.snapshot().last()->getAvContent()->getChannelNumber(), 3u);
}

// Adds, removes and moves stay in the editor: leaving without OK finds the
// catalogue as it was; OK frees the services it takes out of the list.
TEST_F(ChannelListTest, EditsLeaveTheCatalogueAloneUntilOk)
{
    standardServices();
    auto widget = makeWidget();
    // Gives a line for each service with its name, its number and those of the three tags it
    // carries, such as "TV 1 #1 Active". Comparing whole lists also catches a change to a service
    // that the test does not name.
    auto catalogue = [&] {
        QStringList out;
        for (Service *service : plugin.getServices()) {
            QStringList tags;
            for (const char *id : {"Active", "Add", "Remove"})
                if (service->hasTag(std::string(id)))
                    tags << id;
            out << QStringLiteral("%1 #%2 %3").arg(QString::fromStdString(service->getName()))
                       .arg(service->getChannelNumber()).arg(tags.join('+'));
        }
        return out;
    };
    const QStringList before = catalogue();
    // One edit of each sort follows, an add, a removal and a move, so that each of them could show
    // up in the catalogue.
    select(widget->hiddenTable(), {rowOf(widget->hiddenTable(), "TV 7")});
    widget->slot_addButtonClicked();
    select(widget->visibleTable(), {rowOf(widget->visibleTable(), "TV 2")});
    widget->slot_removeButtonClicked();
    // After the first two edits the rows are TV 1, TV 3, TV 7, so this moves "TV 3" from row 1 to
    // row 0.
    select(widget->visibleTable(), {rowOf(widget->visibleTable(), "TV 3")});
    widget->slot_upClicked();
    EXPECT_EQ(catalogue(), before);
    EXPECT_EQ(activeTitles(), (QStringList{"TV 1", "TV 2", "TV 3"}));

    widget->resetValue();
    EXPECT_EQ(catalogue(), before);
    EXPECT_EQ(column(widget->visibleTable(), 1), (QStringList{"TV 1", "TV 2", "TV 3"}));
    widget->applyValue();
    EXPECT_EQ(catalogue(), before) << "a reset leaves nothing for OK to apply";
    EXPECT_EQ(activeTitles(), (QStringList{"TV 1", "TV 2", "TV 3"}));

    // Removed and added back before OK: stays.
    select(widget->visibleTable(), {rowOf(widget->visibleTable(), "TV 1")});
    widget->slot_removeButtonClicked();
    select(widget->hiddenTable(), {rowOf(widget->hiddenTable(), "TV 1")});
    widget->slot_addButtonClicked();
    select(widget->visibleTable(), {rowOf(widget->visibleTable(), "TV 2")});
    widget->slot_removeButtonClicked();
    // A QPointer turns null when its object is destroyed, so it can be asked after OK without
    // touching freed memory. It has to be taken now, while the active list still holds "TV 2" at
    // index 1.
    QPointer<MediaObject> removed = active.snapshot().at(1);
    ASSERT_EQ(removed->getTitle(), "TV 2");
    widget->applyValue();
    EXPECT_EQ(activeTitles(), (QStringList{"TV 1", "TV 3"}));
    // The test runs no event loop after applyValue(), so the object has to be gone by the time
    // that call returns.
    EXPECT_TRUE(removed.isNull()) << "the removed service object is freed";
    EXPECT_FALSE(hasTag("TV 2", "Active"));
    EXPECT_TRUE(hasTag("TV 1", "Active"));
}

// The broadcaster's numbers show in the editor and survive OK; only a
// channel list the viewer reordered is numbered by its rows.
TEST_F(ChannelListTest, OkKeepsTheBroadcastersNumbersUntilTheViewerMovesChannels)
{
    // The numbers are far from the row positions, so one derived from a row would show at once:
    // row 0 would read 1 and not 11.
    for (auto [name, number] : {std::pair<const char *, int>{"Eleven", 11}, {"Twelve", 12}, {"Far", 801}})
        plugin.addService(name, number);
    publish();
    auto widget = makeWidget();
    EXPECT_EQ(column(widget->visibleTable(), 0), (QStringList{"11", "12", "801"}));
    // OK without any edit must not count as a reordering, so the numbers have to come through
    // unchanged.
    widget->applyValue();
    QStringList numbers;
    for (MediaObject *object : active.snapshot()) {
        numbers << QString::number(object->getAvContent()->getChannelNumber());
        EXPECT_FALSE(OvServices::isViewerNumbered(object->getAvContent())) << object->getTitle().toStdString();
    }
    EXPECT_EQ(numbers, (QStringList{"11", "12", "801"}));

    select(widget->visibleTable(), {2});
    widget->slot_upClicked();
    // One move renumbers all rows and not only the two that changed places: "Eleven" stays in row
    // 0 but goes from 11 to 1.
    EXPECT_EQ(column(widget->visibleTable(), 0), (QStringList{"1", "2", "3"}));
    widget->applyValue();
    EXPECT_EQ(activeTitles(), (QStringList{"Eleven", "Far", "Twelve"}));
    for (MediaObject *object : active.snapshot())
        EXPECT_TRUE(OvServices::isViewerNumbered(object->getAvContent())) << object->getTitle().toStdString();
}

TEST_F(ChannelListTest, UpAndDownMoveSelectedBlocksAndEdgeBlocksStay)
{
    for (int i = 1; i <= 5; ++i)
        plugin.addService("TV " + std::to_string(i), i);
    publish();
    auto widget = makeWidget();
    QTableWidget *table = widget->visibleTable();
    // The rows are selected, one step up or down is made, and the table must then show the given
    // order and selection. The initializer_list only refers to its numbers; they live as long as
    // the array below because its entries are written in place.
    struct Case
    {
        std::initializer_list<int> rows;
        bool up;
        QStringList order;
        QList<int> selected;
    };
    // In the first case rows 2 and 3 move as one block and "TV 2" drops from row 1 to row 3. The
    // third has two blocks: row 0 is at the top and stays, while row 2 moves up to row 1.
    const Case cases[] = {
        {{2, 3}, true, {"TV 1", "TV 3", "TV 4", "TV 2", "TV 5"}, {1, 2}},
        {{0, 1}, true, {"TV 1", "TV 2", "TV 3", "TV 4", "TV 5"}, {0, 1}},
        {{0, 2}, true, {"TV 1", "TV 3", "TV 2", "TV 4", "TV 5"}, {0, 1}},
        {{3, 4}, false, {"TV 1", "TV 2", "TV 3", "TV 4", "TV 5"}, {3, 4}},
        {{1, 2}, false, {"TV 1", "TV 4", "TV 2", "TV 3", "TV 5"}, {2, 3}},
    };
    for (const Case &c : cases) {
        // The moves of the case before were not applied, so a reset brings back TV 1 to TV 5 in
        // order.
        widget->resetValue();
        select(table, c.rows);
        c.up ? widget->slot_upClicked() : widget->slot_downClicked();
        EXPECT_EQ(column(table, 1), c.order) << c.order.join(",").toStdString();
        // The selection travels with the channels, so a second step would move the same ones on.
        EXPECT_EQ(SettingsChannelListWidget::selectedRows(table), c.selected);
        EXPECT_EQ(column(table, 0), (QStringList{"1", "2", "3", "4", "5"}));
    }
    // The loop ends on a move without OK. It is dropped here, and the first case is run again
    // through applyValue() to see its order in the active list.
    widget->resetValue();
    select(table, {2, 3});
    widget->slot_upClicked();
    widget->applyValue();
    EXPECT_EQ(activeTitles(), (QStringList{"TV 1", "TV 3", "TV 4", "TV 2", "TV 5"}));
}

// What a visible row shows before OK is the number OK stores for it.
TEST_F(ChannelListTest, ShownNumbersAreTheNumbersOkStores)
{
    standardServices();
    auto widget = makeWidget();
    select(widget->hiddenTable(), {rowOf(widget->hiddenTable(), "TV 7")});
    widget->slot_addButtonClicked();
    select(widget->visibleTable(), {0});
    widget->slot_removeButtonClicked();
    // The add and the removal leave TV 2, TV 3, TV 7. Moving row 2 up puts "TV 7" before "TV 3",
    // and from this move on the numbers follow the rows.
    select(widget->visibleTable(), {2});
    widget->slot_upClicked();
    // Both columns are copied before OK, so the stored values are compared with what the viewer
    // saw and not with the table as it is afterwards.
    const QStringList shownTitles = column(widget->visibleTable(), 1);
    const QStringList shownNumbers = column(widget->visibleTable(), 0);
    EXPECT_EQ(shownTitles, (QStringList{"TV 2", "TV 7", "TV 3"}));

    widget->applyValue();
    QStringList storedTitles, storedNumbers;
    for (MediaObject *object : active.snapshot()) {
        storedTitles << object->getTitle();
        storedNumbers << QString::number(object->getAvContent()->getChannelNumber());
    }
    EXPECT_EQ(storedTitles, shownTitles);
    EXPECT_EQ(storedNumbers, shownNumbers);
}

TEST_F(ChannelListTest, KindBoxesSelectInBothTables)
{
    standardServices();
    // Not hidden, so this protected service lands in the visible table. It came after the
    // publish() in standardServices(), hence the second call.
    plugin.addProtected("Adult 2", 9);
    publish();
    auto widget = makeWidget();
    widget->tvBox()->setChecked(true);
    auto titles = [&](QTableWidget *table) {
        QStringList out;
        for (int row : SettingsChannelListWidget::selectedRows(table))
            out << table->item(row, 1)->text();
        return out;
    };
    // The TV box passes over protected services: neither "Adult 2" here nor "Adult 8" in the
    // hidden table is selected by it.
    EXPECT_EQ(titles(widget->visibleTable()), (QStringList{"TV 1", "TV 2", "TV 3"}));
    EXPECT_EQ(titles(widget->hiddenTable()), QStringList{"TV 7"});
    widget->protectedBox()->setChecked(true);
    EXPECT_TRUE(titles(widget->hiddenTable()).contains("Adult 8"));
    EXPECT_TRUE(titles(widget->visibleTable()).contains("Adult 2"));
    // The boxes add up, and the protected box is still checked. Swapping TV for radio therefore
    // gives "Radio 5" together with "Adult 8".
    widget->tvBox()->setChecked(false);
    widget->radioBox()->setChecked(true);
    EXPECT_EQ(titles(widget->hiddenTable()), (QStringList{"Radio 5", "Adult 8"}));
}

TEST_F(ChannelListTest, RowOfAVanishedServiceStaysWithAnErrorLine)
{
    standardServices();
    auto widget = makeWidget();
    // The service leaves the catalogue while the editor is open.
    Service *gone = nullptr;
    // The service is only looked up here and removed after the loop, so nothing is taken out while
    // the loop is running.
    for (Service *service : plugin.getServices())
        if (service->getName() == "TV 7")
            gone = service;
    plugin.removeService(gone);
    // Only the full list learns of the change. The editor is not filled again, so its hidden table
    // still has the row.
    all.setServices(plugin.getServices(), 0, 0);
    const int row = rowOf(widget->hiddenTable(), "TV 7");
    ASSERT_GE(row, 0);
    select(widget->hiddenTable(), {row});
    widget->slot_addButtonClicked();
    EXPECT_GE(rowOf(widget->hiddenTable(), "TV 7"), 0);
    EXPECT_EQ(rowOf(widget->visibleTable(), "TV 7"), -1);
    // Asks isHidden() because the editor is not shown in this test: isVisible() is false for any
    // child of a window that is not on screen, whatever its own state.
    EXPECT_FALSE(widget->errorLabel()->isHidden());
    EXPECT_TRUE(widget->errorLabel()->text().contains("TV 7"));
}

TEST_F(ChannelListTest, ArrowKeysWalkTheFocusedTableWithoutSelecting)
{
    standardServices();
    auto widget = makeWidget();
    widget->show();
    // A widget has the keyboard focus only in the active window, so the editor is shown and
    // activated before setFocus().
    QApplication::setActiveWindow(widget.get());
    QTableWidget *table = widget->visibleTable();
    table->setFocus();
    ASSERT_TRUE(table->hasFocus());
    // NoUpdate sets the current cell and leaves the selection empty, which the check on
    // selectedRows() below depends on.
    table->setCurrentCell(0, 1, QItemSelectionModel::NoUpdate);
    // In row 0 there is no way up, yet the editor still uses up the key: the action becomes
    // NO_ACTION and the row stays.
    Action up(nullptr, Action::UP);
    widget->handleAction(&up);
    EXPECT_EQ(up.type(), Action::NO_ACTION);
    EXPECT_EQ(table->currentRow(), 0);
    Action down(nullptr, Action::DOWN);
    widget->handleAction(&down);
    EXPECT_EQ(table->currentRow(), 1);
    EXPECT_TRUE(SettingsChannelListWidget::selectedRows(table).isEmpty());

    // With the focus on a button the tables do not take the key, and the action keeps its type.
    widget->upButton()->setFocus();
    Action other(nullptr, Action::DOWN);
    widget->handleAction(&other);
    EXPECT_EQ(other.type(), Action::DOWN);
}

TEST_F(ChannelListTest, ClearedEditorStaysEmptyAndApplyDoesNothing)
{
    standardServices();
    auto widget = makeWidget();
    widget->clearLists();
    EXPECT_EQ(widget->visibleTable()->rowCount(), 0);
    EXPECT_EQ(widget->hiddenTable()->rowCount(), 0);
    // Empty tables must not be taken as a wish to remove every channel, so the three active
    // services stay.
    widget->applyValue();
    EXPECT_EQ(activeTitles(), (QStringList{"TV 1", "TV 2", "TV 3"}));
}

TEST_F(ChannelListTest, FactoryMakesTheEditorForItsOptionType)
{
    QWidget parent;
    SettingsWidget *made = SettingsWidget::createWidget(option.get(), &parent);
    // qobject_cast gives null for another class and for a null pointer, so the test stops here
    // before it uses the widget.
    ASSERT_NE(qobject_cast<SettingsChannelListWidget *>(made), nullptr);
    EXPECT_EQ(made->option(), option.get());
}

#include "settings_channel_list_test.moc"
