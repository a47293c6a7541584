// The Wi-Fi receiver page: networks, joining, removing, clearing.
#include "orvanetv/wifi_receiver_widget.h"

#include "maintenance_fakes.h"
#include "settings_page_fakes.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>

using namespace orvane_test;

namespace {

// Each test builds its page as a local and hands it the notifier member, so the page is gone
// before the notifier it points to.
class WifiPageTest : public IntroTest
{
protected:
    QStringList texts(QListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    // The lookup uses the page's class name as translation context, so an expected text follows
    // whatever translation is loaded. With none loaded, translate() returns the key itself, and
    // different keys still give different texts.
    QString wifiText(const char *key) { return QCoreApplication::translate("WifiReceiverWidget", key); }
    FakeWifiNtf notifier;
};

} // namespace

TEST_F(WifiPageTest, ShowingAsksForBothListsAndCurrentNameIsLeftOut)
{
    notifier.receiverName = "ZEMTAWIFI-1";
    WifiReceiverWidget page(&notifier);
    EXPECT_FALSE(page.clearButton()->isEnabled());
    page.show();
    EXPECT_EQ(notifier.networkRequests, 1);
    EXPECT_EQ(notifier.configurationRequests, 1);
    EXPECT_EQ(page.receiverNameLabel()->text(), "ZEMTAWIFI-1");
    EXPECT_TRUE(page.clearButton()->isEnabled());

    emit notifier.signal_configuredNetworksFound("home", {"office", "home", "cabin"}, {1, 2, 3});
    EXPECT_EQ(texts(page.configuredList()), (QStringList{"office", "cabin"}));
    // Leaving out "home" must not shift the numbers: "cabin" moves up from position 2 to row 1 but
    // keeps its own 3, not the 2 that arrived with "home".
    EXPECT_EQ(page.configuredList()->item(1)->data(WifiReceiverWidget::EncryptionRole).toInt(), 3);

    emit notifier.signal_networksFound(true, {"home", "guest"}, {4, 0});
    EXPECT_EQ(texts(page.networkList()), (QStringList{"home", "guest"}));
    // A failed listing keeps what is shown.
    emit notifier.signal_networksFound(false, {}, {});
    EXPECT_EQ(texts(page.networkList()), (QStringList{"home", "guest"}));
}

TEST_F(WifiPageTest, JoinSendsNumberAndPasswordAndTellsSuccessFromFailure)
{
    WifiReceiverWidget page(&notifier);
    emit notifier.signal_networksFound(true, {"home", "guest"}, {4, 0});
    EXPECT_FALSE(page.submitButton()->isEnabled());
    // Nothing chosen: nothing sent.
    page.slot_submitButtonClicked(false);
    EXPECT_TRUE(notifier.joins.isEmpty());

    page.slot_networkItemClicked(page.networkList()->item(0));
    EXPECT_TRUE(page.submitButton()->isEnabled());
    EXPECT_TRUE(page.passwordEdit()->isEnabled());
    EXPECT_EQ(page.statusLabel()->text(), wifiText("settings.receiver.password").arg("home"));
    page.passwordEdit()->setText("secret");
    page.slot_passwdReturnPressed();
    // The 4 is the number that arrived at the same position as "home" in the list of networks, so
    // the page has to keep it with the row until the join is sent.
    EXPECT_EQ(notifier.joins, QStringList{"home|4|secret"});
    // The field is emptied as soon as the password is sent, before any answer arrives. The second
    // submit below therefore has nothing to send as a key unless the user types again.
    EXPECT_TRUE(page.passwordEdit()->text().isEmpty());
    EXPECT_EQ(page.statusLabel()->text(), wifiText("settings.receiver.connecting").arg("home"));

    // A refused join says so and lets the user try again.
    emit notifier.signal_accessPointAdded(false);
    EXPECT_EQ(page.statusLabel()->text(), wifiText("settings.receiver.connect.failure").arg("home"));
    EXPECT_NE(page.statusLabel()->text(), wifiText("settings.receiver.please.connect").arg("home"));
    EXPECT_EQ(page.networkList()->count(), 2);
    // The choice of "home" outlives the refusal, which is why the next submit works without
    // another click on the list.
    EXPECT_TRUE(page.submitButton()->isEnabled());

    // An empty password is sent as an empty key.
    page.slot_submitButtonClicked(false);
    EXPECT_EQ(notifier.joins.last(), "home|4|");
    emit notifier.signal_accessPointAdded(true);
    EXPECT_EQ(page.statusLabel()->text(), wifiText("settings.receiver.please.connect").arg("home"));
    // Success empties the list of networks, so no choice is left and both the button and the
    // password field go back to disabled.
    EXPECT_EQ(page.networkList()->count(), 0);
    EXPECT_FALSE(page.submitButton()->isEnabled());
    EXPECT_FALSE(page.passwordEdit()->isEnabled());
}

TEST_F(WifiPageTest, RemoveDropsTheEntryOnlyWhenTheReceiverConfirms)
{
    WifiReceiverWidget page(&notifier);
    emit notifier.signal_configuredNetworksFound("", {"office", "cabin"}, {1, 3});
    page.slot_confRemoveButtonClicked(false);
    EXPECT_TRUE(notifier.deletions.isEmpty());

    page.slot_confNetworkItemClicked(page.configuredList()->item(1));
    page.slot_confRemoveButtonClicked(false);
    EXPECT_EQ(notifier.deletions, QStringList{"cabin"});
    // The request alone leaves the row in place. It may go only after the answer, since the
    // receiver can still refuse.
    EXPECT_EQ(texts(page.configuredList()), (QStringList{"office", "cabin"}));
    emit notifier.signal_accessPointDeleted(false);
    EXPECT_EQ(texts(page.configuredList()), (QStringList{"office", "cabin"}));
    EXPECT_EQ(page.statusLabel()->text(), wifiText("settings.receiver.remove.failure").arg("cabin"));

    // "cabin" is still chosen after the refusal, so a second request needs no new click.
    page.slot_confRemoveButtonClicked(false);
    emit notifier.signal_accessPointDeleted(true);
    EXPECT_EQ(texts(page.configuredList()), QStringList{"office"});
    // An answer nobody asked for changes nothing.
    emit notifier.signal_accessPointDeleted(true);
    // The first confirmation used up the pending removal. If the page kept it, this second one
    // could take "office" away as well.
    EXPECT_EQ(texts(page.configuredList()), QStringList{"office"});
}

TEST_F(WifiPageTest, ClearEmptiesTheStoredReceiverAndSendsEmptyValues)
{
    QSettings settings;
    settings.setValue("receiver/name", "ZEMTAWIFI-1");
    settings.setValue("receiver/address", "192.168.1.20");
    settings.setValue("receiver/port", 1234);
    settings.sync();
    notifier.receiverName = "ZEMTAWIFI-1";
    WifiReceiverWidget page(&notifier);
    page.slot_clearButtonClicked(false);
    QSettings after;
    // A missing key and a stored empty value both read back as an empty string, so either way of
    // clearing passes. A port left behind would read "1234".
    for (const char *key : {"receiver/name", "receiver/address", "receiver/port"})
        EXPECT_EQ(after.value(key).toString(), QString()) << key;
    EXPECT_EQ(page.receiverNameLabel()->text(), " ");
    // The entry is an empty address and port 0 joined by a colon.
    EXPECT_EQ(notifier.addresses, QStringList{":0"});

    emit notifier.signal_addressSet(false);
    EXPECT_EQ(page.statusLabel()->text(), wifiText("settings.receiver.infra.failure"));
    emit notifier.signal_addressSet(true);
    EXPECT_EQ(page.statusLabel()->text(), wifiText("settings.receiver.infra.success"));
}

TEST_F(WifiPageTest, PasswordFocusIsInputFocus)
{
    WifiReceiverWidget page(&notifier);
    page.show();
    // Qt reports hasFocus() only for a widget in the active window, so without this the setFocus()
    // below would not count.
    QApplication::setActiveWindow(&page);
    EXPECT_FALSE(page.hasInputFocus());
    emit notifier.signal_networksFound(true, {"home"}, {2});
    page.slot_networkItemClicked(page.networkList()->item(0));
    page.passwordEdit()->setFocus();
    ASSERT_TRUE(page.passwordEdit()->hasFocus());
    EXPECT_TRUE(page.hasInputFocus());
    page.submitButton()->setFocus();
    EXPECT_FALSE(page.hasInputFocus());
}

TEST_F(WifiPageTest, WithoutNotifierAsksNothing)
{
    // With a null notifier the slots must return without using it, and the name label still shows
    // its single-space placeholder.
    WifiReceiverWidget page(nullptr);
    page.show();
    EXPECT_FALSE(page.clearButton()->isEnabled());
    page.slot_confRemoveButtonClicked(false);
    page.slot_clearButtonClicked(false);
    EXPECT_EQ(page.receiverNameLabel()->text(), " ");
}
