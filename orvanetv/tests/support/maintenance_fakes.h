/*
 * Stands in for the notifiers the screens talk to: calls are noted in public fields, and answers
 * come from fields the test fills in beforehand. None of the doubles emits a signal by itself, so
 * a test that needs one has to emit it. The fixture changes state shared by the whole process
 * (theme path, screen geometry, settings location, translator), which is why its setup runs in a
 * fixed order and its teardown empties the caches.
 */
#pragma once
// Notifier doubles for the maintenance screen and the first-run pages, and a
// fixture with the built default theme on a 1280 x 720 screen.

#include "orvanetv/notifiers.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include "gui_test_support.h"

#include <QCoreApplication>
#include <QMap>
#include <QSettings>
#include <QStringList>
#include <QTranslator>

namespace orvane_test {

class FakeScan : public NtfScan
{
    Q_OBJECT

public:
    QMap<QString, QString> countriesAndFlags() override { return locations; }
    void setSelectedCountry(std::string country) override { selected.append(QString::fromStdString(country)); }
    QMap<QString, QString> locations;
    QStringList selected;
};

class FakeStatistics : public NtfBroadcastStatistics
{
    Q_OBJECT

public:
    int pluginStatus() override { return status; }
    int status = 0;
};

class FakeReceiver : public NtfReceiver
{
    Q_OBJECT

public:
    // Another type id lets the same double stand for a different kind of receiver.
    explicit FakeReceiver(int typeId = RECEIVER_TYPE_ID) : NtfReceiver(typeId) {}
    QString selectedReceiverName() override { return selectedName; }
    // Reports success but leaves selectedName alone; a test that expects the new name to be read
    // back sets it itself.
    bool selectReceiver(QString name) override
    {
        selections.append(name);
        return true;
    }
    void requestReceivers() override { ++requests; }
    // Kept as one text, so "host" and 80 are compared as "host:80".
    void setAddress(QString address, int port) override { addresses.append(address + ':' + QString::number(port)); }
    bool resetReceiversToDefaults() override
    {
        ++resets;
        return true;
    }
    QString selectedName;
    QStringList selections;
    QStringList addresses;
    int requests = 0;
    int resets = 0;
};

class FakeSettingsNtf : public NtfSettings
{
    Q_OBJECT

public:
    // Only the pointer is kept: the caller goes on owning the handler, and the getter returns null
    // until one is set.
    void setOptionGroupHandler(UIOptionGroupHandler *holder) override { groups = holder; }
    UIOptionGroupHandler *optionGroupHandler() override { return groups; }
    void requestSaveSettings() override {}
    UIOptionGroupHandler *groups = nullptr;
};

// The built default theme (pictures, flags, pages) on a 1280 x 720 screen,
// and a private settings folder.
class IntroTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here skips the test body, but GoogleTest still runs TearDown, which
        // therefore has to cope with a half-finished setup.
        ASSERT_TRUE(folder.isValid());
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", themeDir(), true);
        ScreenGeometryUtils::resetToDefaults();
        ScreenGeometryUtils::setScreenSize(QSize(1280, 720));
        ScreenGeometryUtils::setConfiguredScreenSize(1280, 720);
        ScreenGeometryUtils::calculateDefaultUnitWidth(20, 240, 4);
        QCoreApplication::setOrganizationName(QStringLiteral("OrvaneTest"));
        QCoreApplication::setApplicationName(QStringLiteral("IntroTest"));
        // QSettings settles its file when it is constructed, from the two names and this path. All
        // three have to be set before the clear() below, or that call would empty settings outside
        // the scratch folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings().clear();
        ASSERT_TRUE(translator.load(QStringLiteral(ORVANE_TEST_TRANSLATIONS_DIR "/orvane_en.qm")));
        QCoreApplication::installTranslator(&translator);
    }
    void TearDown() override
    {
        // The translator is a member of the fixture, so the application lets go of it before it is
        // destroyed.
        QCoreApplication::removeTranslator(&translator);
        ThemeHandler::destroyAll();
        SvgTool::instance()->clearCaches();
        ScreenGeometryUtils::resetToDefaults();
    }
    ScratchFolder folder;
    QTranslator translator;
};

} // namespace orvane_test
