// The update rows of the settings screen: texts and steps by notifier state.
#include "orvanetv/update_page_widget.h"

#include "maintenance_fakes.h"
#include "settings_page_fakes.h"

#include "orvanetv/action.h"
#include "orvanetv/catalogue_update_notifiers.h"

#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>

#include <functional>
#include <memory>
#include <thread>

using namespace orvane_test;

namespace {

// Adds nothing to its base, whose scratch folder holds the settings file and the package. Two
// kinds of notifier stand behind the page: the real one over ScriptedUpdater for whole runs from
// check to install, and FakeUpdateNtf where a test sets the state itself and reads the steps a
// click asked for.
class UpdatePageTest : public IntroTest
{
};

// What the page must show in one notifier state, and what a click must then ask for.
struct StateCase
{
    int state;
    const char *button;
    const char *label;
    bool enabled;
    // Empty when a click must ask for nothing. It is compared with all recorded steps joined by
    // commas, so a step asked for twice fails as well.
    const char *step;
};

// Keys of the page's texts; state 10 is none of the notifier's.
const StateCase kCases[] = {
    {0, "update.action.check", "update.info.title", true, "check"},
    {1, "update.action.check", "update.info.checking", false, ""},
    {2, "update.action.download", "update.info.available", true, "download"},
    {3, "update.action.check", "update.info.notavailable", true, "check"},
    {4, "update.action.check", "update.info.failure", true, "check"},
    {5, "update.action.download", "update.info.downloadcancelled", true, "download"},
    {6, "update.action.cancel", "update.info.downloading", true, "cancel"},
    {7, "update.info.cancelling", "update.info.cancelling", false, ""},
    {8, "update.action.check", "update.info.downloadfailure", true, "check"},
    {9, "update.action.install", "update.info.updateok", true, "install"},
};

QString pageText(const char *key) { return QCoreApplication::translate("UpdatePageWidget", key); }

// Words only the logo page's title.
class LogoWords : public QTranslator
{
public:
    // A null string sends Qt on to the next installed translator, so other texts keep their usual
    // wording.
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        // Both context and key are compared, because the application's page uses the same key
        // under its own context.
        if (QLatin1String(context) == QLatin1String("UpdateLogosPageWidget") &&
            QLatin1String(source) == QLatin1String("update.info.title"))
            return QStringLiteral("Channel logos");
        return QString();
    }
    // A translator without a loaded file counts as empty in the base class, and
    // installTranslator() reports failure for an empty one.
    bool isEmpty() const override { return false; }
};

// The catalogue's updater behind the real notifier; its answers come from
// another thread, as the real one's do.
class ScriptedUpdater : public UpdateService
{
public:
    // Keeps the pointer without owning it; answer() needs it, so a notifier must have registered
    // first.
    void registerUpdateListener(UpdateListener *l) override { listener = l; }
    void checkUpdate(const std::string &) override { ++checks; }
    void downloadUpdate() override { ++downloads; }
    void cancelDownload() override { ++cancels; }
    // The tests offer version 200, which is newer than this.
    int getCurrentVersion() override { return 100; }
    // Runs the call on a worker thread and waits for it to end. The listener has then been called,
    // but the state may change only when the main thread handles its events, so tests wait for the
    // state afterwards.
    void answer(const std::function<void(UpdateListener *)> &call)
    {
        std::thread worker([this, call] { call(listener); });
        worker.join();
    }
    UpdateListener *listener = nullptr;
    int checks = 0;
    int downloads = 0;
    int cancels = 0;
};

} // namespace

TEST_F(UpdatePageTest, CheckDownloadAndInstallThroughTheUpdater)
{
    // The updater and the settings are declared before the notifier that uses them, and the page
    // comes last, so destruction runs from the page back to the updater.
    ScriptedUpdater updater;
    QSettings settings(folder.file("update.ini"), QSettings::IniFormat);
    NtfUpdateImpl notifier(&updater, folder.path());
    notifier.loadSettings(&settings);
    UpdatePageWidget page(&notifier);
    // Keeps the event loop running while it waits, for up to 20 seconds, so that work passed over
    // from the worker thread gets done.
    auto reaches = [&](int state) { return QTest::qWaitFor([&] { return notifier.state() == state; }, 20000); };

    page.button()->click();
    EXPECT_EQ(updater.checks, 1);
    // The button goes off with the click itself, before any answer, so a second check cannot be
    // started.
    EXPECT_FALSE(page.button()->isEnabled());
    updater.answer([](UpdateListener *l) { l->updateCheckFinished(true, true, 200); });
    ASSERT_TRUE(reaches(NtfUpdate::AVAILABLE));
    EXPECT_EQ(page.label()->text(), pageText("update.info.available"));

    page.button()->click();
    EXPECT_EQ(updater.downloads, 1);
    ASSERT_TRUE(reaches(NtfUpdate::DOWNLOADING));
    EXPECT_EQ(page.button()->text(), pageText("update.action.cancel"));
    // 5242880 of 10485760 bytes is 50%, and 10485760 / 1048576 gives the 10.0 MB.
    updater.answer([](UpdateListener *l) { l->downloadProgress(5242880, 10485760); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.label()->text().endsWith("(50% / 10.0MB)"); }, 20000));

    // Written before the download is reported as finished, so the path handed over names a real
    // file.
    ASSERT_TRUE(folder.write("update-200.deb", "package"));
    const std::string path = folder.file("update-200.deb").toStdString();
    updater.answer([path](UpdateListener *l) { l->downloadFinished(true, path, 200); });
    ASSERT_TRUE(reaches(NtfUpdate::READY));
    EXPECT_EQ(page.button()->text(), pageText("update.action.install"));

    // The spy keeps signal arguments as QVariants, which needs the pointer type registered.
    qRegisterMetaType<Action *>();
    QSignalSpy actions(&notifier, &NtfUpdate::signal_handleAction);
    page.button()->click();
    ASSERT_EQ(actions.count(), 1);
    // Install arrives as a request to close the application, with the package's file URL as its
    // data.
    auto *close = actions.at(0).at(0).value<Action *>();
    EXPECT_EQ(close->type(), Action::CLOSE_ORVANE);
    EXPECT_EQ(close->data().toUrl(), QUrl::fromLocalFile(folder.file("update-200.deb")));
}

TEST_F(UpdatePageTest, FailedCheckAndFailedDownloadOfferANewCheck)
{
    ScriptedUpdater updater;
    QSettings settings(folder.file("update.ini"), QSettings::IniFormat);
    NtfUpdateImpl notifier(&updater, folder.path());
    notifier.loadSettings(&settings);
    UpdatePageWidget page(&notifier);
    auto reaches = [&](int state) { return QTest::qWaitFor([&] { return notifier.state() == state; }, 20000); };

    page.button()->click();
    // With the first flag false the check counts as failed, whatever the version says.
    updater.answer([](UpdateListener *l) { l->updateCheckFinished(false, false, 0); });
    ASSERT_TRUE(reaches(NtfUpdate::CHECK_FAILED));
    EXPECT_EQ(page.label()->text(), pageText("update.info.failure"));
    EXPECT_EQ(page.button()->text(), pageText("update.action.check"));

    page.button()->click();
    updater.answer([](UpdateListener *l) { l->updateCheckFinished(true, true, 200); });
    ASSERT_TRUE(reaches(NtfUpdate::AVAILABLE));
    page.button()->click();
    // A failed download carries no path, and it may come without any progress before it.
    updater.answer([](UpdateListener *l) { l->downloadFinished(false, "", 200); });
    ASSERT_TRUE(reaches(NtfUpdate::DOWNLOAD_FAILED));
    EXPECT_EQ(page.label()->text(), pageText("update.info.downloadfailure"));
    page.button()->click();
    // The first check, the one after the failed check, and this one: a failed download leads to a
    // new check, not straight to another download.
    EXPECT_EQ(updater.checks, 3);
}

TEST_F(UpdatePageTest, EveryStateShowsItsTextsAndAsksForItsStep)
{
    for (const StateCase &c : kCases) {
        SCOPED_TRACE(c.state);
        // A new notifier and page for each row, so the recorded steps belong to this state alone.
        FakeUpdateNtf notifier;
        notifier.current = c.state;
        // Built while the notifier is already in that state: shown at once.
        UpdatePageWidget page(&notifier);
        EXPECT_EQ(page.objectName(), "UpdatePageWidget");
        EXPECT_EQ(page.button()->isEnabled(), c.enabled);
        EXPECT_EQ(page.button()->text(), pageText(c.button));
        EXPECT_EQ(page.label()->text(), pageText(c.label));
        // A key without a translation comes back as the key itself, so a difference proves that
        // there is a text.
        EXPECT_NE(pageText(c.label), QString(c.label)) << "no English for " << c.label;
        // The slot is called directly because click() does nothing on a disabled button; states 1
        // and 7 must ask for nothing even so.
        page.slot_updateButtonClicked(false);
        EXPECT_EQ(notifier.steps.join(","), QString(c.step));
    }
}

TEST_F(UpdatePageTest, UnknownStateShowsPlaceholdersAndClickDoesNothing)
{
    FakeUpdateNtf notifier;
    notifier.current = 10;
    UpdatePageWidget page(&notifier);
    EXPECT_TRUE(page.button()->isEnabled());
    EXPECT_EQ(page.button()->text(), "...");
    EXPECT_EQ(page.label()->text(), "Unknown state...");
    // The button stays enabled in an unknown state, so it is the slot that has to ignore the
    // click.
    page.slot_updateButtonClicked(false);
    EXPECT_TRUE(notifier.steps.isEmpty());
}

TEST_F(UpdatePageTest, FollowsStateChangesAndShowsDownloadProgress)
{
    FakeUpdateNtf notifier;
    UpdatePageWidget page(&notifier);
    notifier.setState(NtfUpdate::CHECKING);
    EXPECT_FALSE(page.button()->isEnabled());
    notifier.setState(NtfUpdate::DOWNLOADING);
    EXPECT_TRUE(page.button()->isEnabled());
    const QString downloading = QCoreApplication::translate("UpdatePageWidget", "update.info.downloading");

    emit notifier.signal_downloadProgress(5242880, 10485760);
    EXPECT_EQ(page.label()->text(), downloading + " (50% / 10.0MB)");
    // 3250586 bytes are 3.1 MB to one decimal, and a single byte of them rounds to 0%.
    emit notifier.signal_downloadProgress(1, 3 * 1048576 + 104858);
    EXPECT_EQ(page.label()->text(), downloading + " (0% / 3.1MB)");
    // Without a total only the word.
    emit notifier.signal_downloadProgress(1000, 0);
    EXPECT_EQ(page.label()->text(), downloading);
}

TEST_F(UpdatePageTest, LogoPageHasItsOwnNameContextAndNotifier)
{
    LogoWords logoWords;
    // Installed before the pages are built, as their labels are read right after construction.
    QCoreApplication::installTranslator(&logoWords);
    FakeUpdateNtf application;
    // Each page has its own notifier, so a step that went to the wrong one shows up in the other's
    // list.
    FakeUpdateNtf logos(21);
    UpdatePageWidget applicationPage(&application);
    UpdateLogosPageWidget logoPage(&logos);
    EXPECT_EQ(logoPage.objectName(), "UpdateLogosPageWidget");
    EXPECT_EQ(logoPage.label()->text(), "Channel logos");
    EXPECT_NE(applicationPage.label()->text(), "Channel logos");

    logos.setState(NtfUpdate::READY);
    // The application's page must not follow a state change in the logos' notifier.
    EXPECT_EQ(applicationPage.button()->text(), QCoreApplication::translate("UpdatePageWidget", "update.action.check"));
    logoPage.slot_updateButtonClicked(false);
    EXPECT_EQ(logos.steps, QStringList{"install"});
    EXPECT_TRUE(application.steps.isEmpty());
    // Taken out again so that later tests see the usual words.
    QCoreApplication::removeTranslator(&logoWords);
}

TEST_F(UpdatePageTest, WithoutNotifierShowsIdleAndDoesNothing)
{
    UpdatePageWidget page(nullptr);
    EXPECT_TRUE(page.button()->isEnabled());
    // The same look as state 0 in the table above.
    EXPECT_EQ(page.label()->text(), QCoreApplication::translate("UpdatePageWidget", "update.info.title"));
    page.slot_updateButtonClicked(false);
}
