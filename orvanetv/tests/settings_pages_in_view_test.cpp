// The settings view with the receiver, Wi-Fi and update pages in it.
#include "orvanetv/settings_view.h"

#include "orvanetv/action.h"
#include "orvanetv/receiver_setup_view.h"
#include "orvanetv/receiver_widget.h"
#include "orvanetv/settings_page.h"
#include "orvanetv/update_page_widget.h"
#include "orvanetv/wifi_receiver_widget.h"

#include "maintenance_fakes.h"
#include "settings_page_fakes.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QSignalSpy>

using namespace orvane_test;

namespace {

// Drives a whole settings view and its pages with a fake receiver and fake notifiers. One test
// checks which update rows are built from a list of notifiers and in what order. The other follows
// a signal from the receiver up to the view, then sends keys down through the view, where the
// outcome depends on whether a text field has the focus.
class PagesInViewTest : public IntroTest
{
};

} // namespace

TEST_F(PagesInViewTest, UpdateRowsStandInTheOrderOfTheirNotifiersOnce)
{
    FakeUpdateNtf application;
    FakeUpdateNtf logos(21);
    FakeUpdateNtf other(22);
    SettingsView view;
    // Four entries give two rows: logos is listed twice but gets one row, other gets none, and
    // logos comes first because it stands before application.
    view.setUpdateNotifiers({&logos, &other, &application, &logos});
    ASSERT_TRUE(view.hasUpdateTab());
    const QList<UpdatePageWidget *> rows = view.pages().last()->findChildren<UpdatePageWidget *>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0)->objectName(), "UpdateLogosPageWidget");
    EXPECT_EQ(rows.at(1)->objectName(), "UpdatePageWidget");
    // Only one notifier changes its state, so the two button texts must differ if each row follows
    // its own notifier.
    logos.setState(NtfUpdate::READY);
    EXPECT_NE(rows.at(0)->button()->text(), rows.at(1)->button()->text());

    // Only the application's notifier: no logo row.
    SettingsView single;
    single.setUpdateNotifiers({&application});
    EXPECT_EQ(single.pages().last()->findChildren<UpdatePageWidget *>().size(), 1);
    EXPECT_TRUE(single.pages().last()->findChildren<UpdateLogosPageWidget *>().isEmpty());
}

TEST_F(PagesInViewTest, ReceiverPageRestartsAndKeepsKeysWhileAFieldIsEdited)
{
    FakeReceiver receiver;
    FakeWifiNtf wifi;
    SettingsView view;
    view.addReceiverPage(&receiver);
    view.addWifiReceiverPage(&wifi);
    auto *page = qobject_cast<ReceiverWidget *>(view.receiverWidget());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(qobject_cast<WifiReceiverWidget *>(view.wifiReceiverWidget()), nullptr);
    view.addReceiverPage(&receiver);
    EXPECT_EQ(view.receiverWidget(), page) << "built once";

    QSignalSpy restarts(&view, &SettingsView::signal_restart);
    emit receiver.signal_receiverSelected(true, true);
    EXPECT_EQ(restarts.count(), 1);

    // Shown, with its address row, and the port field being edited.
    QWidget host;
    // The page is only lent to host, so its real parent is kept to give it back at the end.
    QWidget *owner = page->parentWidget();
    page->setParent(&host);
    host.show();
    QApplication::setActiveWindow(&host);
    emit receiver.signal_receiversFound({"ZEMTAWIFI 1, type = DVB-T, id = 4"});
    page->body()->portEdit()->setFocus();
    ASSERT_TRUE(page->body()->portEdit()->hasFocus());
    Action back(nullptr, Action::BACK);
    view.handleAction(&back);
    EXPECT_EQ(back.type(), Action::NO_ACTION) << "BACK stays with the edited field";
    Action right(nullptr, Action::RIGHT);
    view.handleAction(&right);
    EXPECT_EQ(right.type(), Action::NO_ACTION);

    page->body()->refreshButton()->setFocus();
    Action leave(nullptr, Action::BACK);
    view.handleAction(&leave);
    EXPECT_EQ(leave.type(), Action::BACK) << "no field edited: BACK passes";
    // host is destroyed before view and would delete the page as its child, so the page has to
    // leave it first.
    page->setParent(owner);
}
