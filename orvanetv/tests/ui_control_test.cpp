#include "orvanetv/action.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/orvane_main_window.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/ui_control.h"
#include "orvanetv/variable_handler.h"

#include "gui_test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include <memory>

namespace {

class UIControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        qputenv("XDG_CONFIG_HOME", folder.file("config").toUtf8());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.file("config"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file("config"));
        QCoreApplication::setOrganizationName("Org");
        QCoreApplication::setApplicationName("App");
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", folder.path() + "/", true);
    }
    void TearDown() override { ThemeHandler::destroyAll(); }
    orvane_test::ScratchFolder folder;
};

} // namespace

TEST_F(UIControlTest, InstallationIdIsKept)
{
    QString first;
    {
        UIControl control(QSettings::UserScope);
        ASSERT_TRUE(control.init(nullptr));
        control.loadSettings();
        first = control.installationId();
    }
    EXPECT_TRUE(first.startsWith('{') && first.endsWith('}')) << first.toStdString();
    UIControl again(QSettings::UserScope);
    ASSERT_TRUE(again.init(nullptr));
    again.loadSettings();
    EXPECT_EQ(again.installationId(), first);
    EXPECT_TRUE(QFile::exists(folder.file("config/Org/App.conf")));
}

TEST_F(UIControlTest, CloseSequenceDisconnectsTheViewFirst)
{
    auto control = std::make_unique<UIControl>(QSettings::UserScope);
    ASSERT_TRUE(control->init(nullptr));
    FullScreenView *view = control->view();
    control->slot_actionReceived(new Action(nullptr, Action::CLOSE_ORVANE));
    // Closing and destroying the view send close actions to nobody: the
    // connection is already gone.
    EXPECT_FALSE(QObject::disconnect(view, &FullScreenView::signal_keyAction, control.get(),
                                     &UIControl::slot_actionReceived));
    control.reset();
}
