// The settings screen's receiver page around the shared receiver body.
#include "orvanetv/receiver_widget.h"

#include "orvanetv/action.h"
#include "orvanetv/receiver_setup_view.h"
#include "orvanetv/screen_geometry_utils.h"

#include "maintenance_fakes.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include "qt_waits.h"

using namespace orvane_test;

namespace {

// Tests drive the page from both ends: they emit the notifier's signals or call the page's slots,
// then read the widgets and what the fake recorded (requests, selections, addresses). The notifier
// is a fixture member, so it outlives the pages that tests build on their stack.
class ReceiverPageTest : public IntroTest
{
protected:
    // The shared body's texts are looked up under the name of the page around it, here
    // "ReceiverWidget"; the wizard test below uses "ReceiverSetupView". A key without a
    // translation comes back unchanged.
    QString text(const char *key) { return QCoreApplication::translate("ReceiverWidget", key); }
    FakeReceiver notifier;
};

} // namespace

TEST_F(ReceiverPageTest, OnlyTheUpperCaseWifiNameShowsTheAddressRow)
{
    ReceiverWidget page(&notifier);
    EXPECT_EQ(page.objectName(), "ReceiverWidget");
    // Building the page is enough to ask for the receivers, and it asks once.
    EXPECT_EQ(notifier.requests, 1);
    // The same entry in two spellings: the match on the name is case-sensitive, so this one must
    // leave the row hidden.
    emit notifier.signal_receiversFound({"zemtawifi 1, type = DVB-T, id = 4"});
    // isHidden() tells whether the row itself was hidden. isVisible() would be false in both
    // cases, as the page is not shown here.
    EXPECT_TRUE(page.body()->addressRow()->isHidden());
    emit notifier.signal_receiversFound({"ZEMTAWIFI 1, type = DVB-T, id = 4"});
    EXPECT_FALSE(page.body()->addressRow()->isHidden());
    EXPECT_EQ(page.body()->discoveryLabel()->text(), text("settings.receivers.discovered"));
}

TEST_F(ReceiverPageTest, SuccessfulSelectionShowsSuccessThenAsksForARestart)
{
    // Stick is the current receiver before the page exists, so choosing Box below is a real
    // change.
    notifier.selectedName = "Stick, type = DVB-T, id = 1";
    ReceiverWidget page(&notifier);
    emit notifier.signal_receiversFound({"Stick, type = DVB-T, id = 1", "Box, type = DVB-T, id = 2"});
    QListWidgetItem *box = page.body()->list()->item(1);
    page.body()->slot_receiverItemClicked(box);
    page.body()->slot_selectButtonClicked(false);
    EXPECT_EQ(notifier.selections, QStringList{"Box, type = DVB-T, id = 2"});
    EXPECT_EQ(page.body()->statusLabel()->text(), text("settings.receiver.selecting").arg("Box, type = DVB-T, id = 2"));

    QString statusAtRestart;
    // The handler runs during the emit and keeps the status text of that moment. Reading the label
    // afterwards would not prove that success was shown before the restart was asked for.
    QObject::connect(&page, &ReceiverWidget::signal_restart,
                     [&] { statusAtRestart = page.body()->statusLabel()->text(); });
    QSignalSpy restarts(&page, &ReceiverWidget::signal_restart);
    // Switched before the answer is emitted, so a name read back while the answer is handled is
    // already Box.
    notifier.selectedName = "Box, type = DVB-T, id = 2";
    emit notifier.signal_receiverSelected(true, true);
    EXPECT_EQ(restarts.count(), 1);
    EXPECT_EQ(statusAtRestart, text("settings.receiver.select.success"));
    EXPECT_EQ(page.body()->selectedNameLabel()->text(), "Box, type = DVB-T, id = 2");
    // Box is now the receiver in use, so Select goes off again until another choice is made.
    EXPECT_FALSE(page.body()->selectButton()->isEnabled());

    // A reset puts the idle text back, so the last outcome does not linger on the status line.
    page.resetValue();
    EXPECT_EQ(page.body()->statusLabel()->text(), text("settings.receivers"));
}

// A remote has no pointer: OK on the current entry makes Select usable and
// Select then asks for that entry.
TEST_F(ReceiverPageTest, OkOnAnEntryChoosesItWithoutAPointer)
{
    notifier.selectedName = "Stick, type = DVB-T, id = 1";
    ReceiverWidget page(&notifier);
    emit notifier.signal_receiversFound({"Stick, type = DVB-T, id = 1", "Box, type = DVB-T, id = 2"});
    page.show();
    // Qt gives keyboard focus only inside the active window; without this the focus check below
    // would stop the test.
    QApplication::setActiveWindow(&page);
    QListWidget *list = page.body()->list();
    list->setFocus();
    ASSERT_TRUE(list->hasFocus());
    // The list already stands on row 0, yet Select is still off: being current is not the same as
    // being chosen.
    ASSERT_EQ(list->currentRow(), 0);
    EXPECT_FALSE(page.body()->selectButton()->isEnabled());
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(page.body()->selectButton()->isEnabled());
    page.body()->selectButton()->click();
    EXPECT_EQ(notifier.selections, QStringList{"Stick, type = DVB-T, id = 1"});
}

TEST_F(ReceiverPageTest, BadAddressOrPortIsRefusedAndNothingStoredOrSent)
{
    ReceiverWidget page(&notifier);
    emit notifier.signal_receiversFound({"ZEMTAWIFI 1, type = DVB-T, id = 4"});
    // Each pair has one bad half. Ports fail at 0, at 65536 and with letters in them; addresses
    // fail with three number parts, with hyphens at the ends, when empty and with a semicolon.
    const struct
    {
        const char *address;
        const char *port;
    } bad[] = {{"192.168.1.20", "0"}, {"192.168.1.20", "65536"}, {"192.168.1.20", "12ab"}, {"192.168.1", "1234"},
               {"-box-", "1234"}, {"", "1234"}, {"box;rm", "1234"}};
    for (const auto &c : bad) {
        page.body()->addressEdit()->setText(c.address);
        page.body()->portEdit()->setText(c.port);
        page.body()->slot_setIpClicked();
        EXPECT_EQ(page.body()->statusLabel()->text(), text("settings.receiver.select.failure")) << c.address;
    }
    // Checked after the loop, so it covers all the pairs: a refused one must not reach the
    // notifier.
    EXPECT_TRUE(notifier.addresses.isEmpty());
    QSettings settings;
    EXPECT_FALSE(settings.contains("ZEMTAWIFI_IP"));
    EXPECT_FALSE(settings.contains("ZEMTAWIFI_PORT"));

    // The broadcast receiver notifier never answers: the line says what went.
    page.body()->addressEdit()->setText("receiver.local");
    // 65535 is the highest port taken, one below the refused 65536, and the address may be a host
    // name.
    page.body()->portEdit()->setText("65535");
    page.body()->slot_setIpClicked();
    // Address and port go out as one string, joined by a colon.
    EXPECT_EQ(notifier.addresses, QStringList{"receiver.local:65535"});
    EXPECT_EQ(page.body()->statusLabel()->text(), text("settings.receiver.selecting").arg("receiver.local:65535"));
    EXPECT_EQ(QSettings().value("ZEMTAWIFI_PORT").toString(), "65535");
}

TEST_F(ReceiverPageTest, EditedFieldIsInputFocusAndKeepsItsKeys)
{
    ReceiverWidget page(&notifier);
    emit notifier.signal_receiversFound({"ZEMTAWIFI 1, type = DVB-T, id = 4"});
    page.show();
    QApplication::setActiveWindow(&page);
    EXPECT_FALSE(page.hasInputFocus());
    // The action lives on the stack and is read again after the call: a page marks a key as used
    // by turning its type into NO_ACTION. With no field in use, BACK must stay BACK.
    Action back(nullptr, Action::BACK);
    page.handleAction(&back);
    EXPECT_EQ(back.type(), Action::BACK);

    page.body()->portEdit()->setFocus();
    ASSERT_TRUE(page.body()->portEdit()->hasFocus());
    EXPECT_TRUE(page.hasInputFocus());
    // While a port is typed these keys belong to the field, so none of them may travel on to the
    // screen around the page.
    for (int type : {Action::BACK, Action::LEFT, Action::RIGHT}) {
        Action action(nullptr, type);
        page.handleAction(&action);
        EXPECT_EQ(action.type(), Action::NO_ACTION) << type;
    }
}

TEST_F(ReceiverPageTest, WithoutNotifierThePageIsEmpty)
{
    // Without a notifier no body is built, so the calls below must cope with a null body.
    ReceiverWidget page(nullptr);
    EXPECT_EQ(page.body(), nullptr);
    EXPECT_FALSE(page.hasInputFocus());
    page.resetValue();
    Action back(nullptr, Action::BACK);
    page.handleAction(&back);
    EXPECT_EQ(back.type(), Action::BACK);
}

// The wizard's page sits in a scroll area that keeps the page's first size.
// When the receivers and the address row come in, the page grows: the list,
// the caption below it and the address row never lie over each other.
TEST_F(ReceiverPageTest, TheWizardPageGrowsForTheRowsThatComeIn)
{
    QScrollArea area;
    // The area will not resize its page, so the page has to grow by itself.
    area.setWidgetResizable(false);
    area.resize(1000, 700);
    // setWidget() hands the page to the scroll area, which deletes it.
    auto *page = new ReceiverSetupView(&notifier);
    area.setWidget(page);
    area.show();
    // Lets the first layout happen, so the rows arrive in a page that already has its first size.
    QCoreApplication::processEvents();
    emit notifier.signal_receiversFound({"Living room, type = DVB-T, id = 1", "ZEMTAWIFI, type = DVB-T, id = 2"});
    ReceiverSetupBody *body = page->body();
    ASSERT_FALSE(body->addressRow()->isHidden());
    QWidget *caption = nullptr;
    // The caption is found by its translated text, in the wizard page's context.
    for (QLabel *label : body->findChildren<QLabel *>())
        if (label->text() == QCoreApplication::translate("ReceiverSetupView", "settings.receiver.selected"))
            caption = label;
    ASSERT_NE(caption, nullptr);
    ASSERT_SOON(body->addressRow()->isVisible(), 10000);
    // Lets pending layout work finish before the geometries are compared.
    QCoreApplication::processEvents();
    const QRect list = body->list()->geometry();
    EXPECT_LE(list.bottom(), caption->geometry().top()) << "the caption lies inside the list";
    EXPECT_LE(list.bottom(), body->addressRow()->geometry().top()) << "the address row lies over the list";
    EXPECT_LE(caption->geometry().bottom(), body->addressRow()->geometry().top());
    EXPECT_LE(body->geometry().bottom(), page->height());
}

// The receiver list takes the same share of the screen's height from a
// 640x480 window to 4K: not capped at its 720-line height on larger screens.
TEST_F(ReceiverPageTest, TheListKeepsItsShareOfTheScreenAtEverySize)
{
    const int heights[] = {480, 600, 720, 1080, 2160};
    for (const int lines : heights) {
        // Integer division gives widths of 853, 1066, 1280, 1920 and 3840.
        const QSize screen(lines * 16 / 9, lines);
        // The screen size and theme scale are set through static calls, so they must be in place
        // before the page is built and measured.
        ScreenGeometryUtils::setScreenSize(screen);
        ScreenGeometryUtils::setConfiguredScreenSize(screen.width(), screen.height());
        ScreenGeometryUtils::setScaleFromTheme(QString(), QStringLiteral("1.5"));
        ReceiverSetupView page(&notifier);
        // 176 of 720 lines is about 0.244, so 1080 lines should give about 264 px and 2160 about
        // 528. The tolerance is 2.4 px at 480 lines.
        EXPECT_NEAR(double(page.body()->list()->minimumHeight()) / lines, 176.0 / 720, 0.005) << lines << " lines";
    }
}
