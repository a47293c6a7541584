/*
 * Checks the option wrappers at two levels: on catalogue options built by hand, and on the groups
 * a real UIControl makes. The first tests load hand-made options into a UIOptionGroup and look at
 * the wrappers that come out, their signals and how a handler files them by category. The later
 * ones point QSettings and the theme path at test folders, start a controller on a stub catalogue,
 * and read the effect of its options from the theme properties and the installed translators.
 * Those paths are process-wide, so they have to be in place before the controller is built.
 */
#include "orvanetv/dictionary_handler.h"
#include "orvanetv/properties.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/ui_control.h"
#include "orvanetv/ce_handler.h"
#include "orvanetv/ui_option.h"
#include "orvanetv/variable_handler.h"

#include "gui_test_support.h"

#include <vimbal/option.h>
#include <vimbal/option_group.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>

#include <memory>

using namespace orvane_test;

namespace {

// Catalogue options owned by the test.
struct OwnedOptions
{
    ~OwnedOptions()
    {
        // Groups and their members are deleted one by one through Option pointers, so each may be
        // kept only once and Option needs a virtual destructor. Tests declare their OwnedOptions
        // before the wrappers loaded from it, so those wrappers are destroyed while the options
        // still exist.
        for (Option *option : options)
            delete option;
    }
    template <typename T>
    T *keep(T *option)
    {
        // The pointer is returned with its own type, so a kept OptionGroup can still be
        // initialised as a group.
        options.push_back(option);
        return option;
    }
    Option *plain(OptionType type, OptionCategory category, const std::string &id)
    {
        auto *option = keep(new Option);
        option->init(type, category, "owner", id, "description", false);
        return option;
    }
    OptionGroup *group(const std::string &id)
    {
        auto *made = keep(new OptionGroup);
        made->init("owner", id, "group");
        return made;
    }
    std::vector<Option *> options;
};

} // namespace

// Types 9 and 10 come out as 0 while 11 is kept, and categories 4 and -1 come out as 0. The row
// {3, 4, 3, 0} shows that a category outside the range leaves the type alone.
TEST(UIOptionTest, CreateOptionMapsUnknownTypesAndCategories)
{
    struct Case {
        int type, category, wantType, wantCategory;
    } cases[] = {{9, 1, 0, 1}, {10, 2, 0, 2}, {11, 3, 11, 3}, {3, 4, 3, 0}, {8, -1, 8, 0}, {0, 0, 0, 0}};
    for (const Case &c : cases) {
        std::unique_ptr<UIOption> option(UIOption::createOption(c.type, c.category, "id", "text", false));
        EXPECT_EQ(static_cast<int>(option->getOption()->getType()), c.wantType) << c.type;
        EXPECT_EQ(option->getCategory(), c.wantCategory) << c.category;
        EXPECT_EQ(option->getOption()->getOwnerId(), "UI_OPTION");
    }
}

// A wrapper from createOption emits when its value really changes. One made by loadOptions stays
// silent although its value is set in the same way.
TEST(UIOptionTest, OnlyCreatedWrappersSignalChanges)
{
    std::unique_ptr<UIOption> created(UIOption::createOption(BOOLEAN, 1, "flag", "", false));
    QSignalSpy spy(created.get(), &UIOption::signal_optionChanged);
    created->setBoolValue(true);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<UIOption *>(), created.get());
    created->setBoolValue(true); // unchanged
    EXPECT_EQ(spy.count(), 1);

    OwnedOptions owned;
    OptionGroup *group = owned.group("g");
    group->addOption(owned.plain(BOOLEAN, OPTION_CATEGORY_GENERAL, "loaded"));
    UIOptionGroup wrapper;
    wrapper.loadOptions(group);
    ASSERT_EQ(wrapper.children().size(), 1);
    QSignalSpy quiet(wrapper.children().first(), &UIOption::signal_optionChanged);
    wrapper.children().first()->setBoolValue(true);
    EXPECT_EQ(quiet.count(), 0);
}

// Three members go in and the untyped one is dropped, which leaves two. Loading the same group a
// second time must still give two, not four.
TEST(UIOptionTest, LoadOptionsSkipsUntypedAndReplacesChildren)
{
    OwnedOptions owned;
    OptionGroup *group = owned.group("top");
    OptionGroup *nested = owned.group("nested");
    nested->addOption(owned.plain(INTEGER, OPTION_CATEGORY_TELEVISION, "inner"));
    group->addOption(owned.plain(NOTYPE, OPTION_CATEGORY_GENERAL, "untyped"));
    group->addOption(owned.plain(STRING, OPTION_CATEGORY_LANGUAGE, "text"));
    group->addOption(nested);

    UIOptionGroup wrapper;
    wrapper.loadOptions(group);
    wrapper.loadOptions(group);
    const QList<UIOption *> children = wrapper.children();
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children.at(0)->getId(), QString("text"));
    auto *inner = qobject_cast<UIOptionGroup *>(children.at(1));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->children().size(), 1);
    EXPECT_EQ(inner->parentGroup(), &wrapper);
    // Counts the direct QObject children as well, which would reveal wrappers of the first load
    // that had left the list but were still parented here.
    EXPECT_EQ(wrapper.findChildren<UIOption *>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
}

TEST(UIOptionTest, MissingOptionAndPlainOptionForAGroup)
{
    MessageCapture capture;
    UIOption empty;
    // Starts as true so that a getter writing false for a missing option would be noticed.
    bool flag = true;
    empty.getBoolValue(&flag);
    EXPECT_TRUE(flag);
    EXPECT_TRUE(empty.getId().isEmpty());
    EXPECT_EQ(empty.getCategory(), 0);
    EXPECT_TRUE(empty.getPossibleStringValues().isEmpty());
    EXPECT_TRUE(capture.errors.join('\n').contains("No option set!"));

    OwnedOptions owned;
    UIOptionGroup group;
    // The plain option is refused with an error, and the group is left with no option at all.
    group.setOption(owned.plain(BOOLEAN, OPTION_CATEGORY_GENERAL, "plain"));
    EXPECT_EQ(group.getOption(), nullptr);
    EXPECT_TRUE(capture.errors.join('\n').contains("Trying to intialize UIOptionGroup with option!"));
}

TEST(UIOptionTest, PossibleValuesRoundTrip)
{
    std::unique_ptr<UIOption> option(UIOption::createOption(LANGUAGE, 2, "language", "", false));
    option->setPossibleStringValues({"fi_FI", "en_US", QString::fromUtf8("sv_ÅX")});
    EXPECT_EQ(option->getPossibleStringValues(), QStringList({"fi_FI", "en_US", QString::fromUtf8("sv_ÅX")}));
    // The order 3, 1, 2 is deliberately unsorted: the values must come back as they were given.
    option->setPossibleIntValues({3, 1, 2});
    EXPECT_EQ(option->getPossibleIntValues(), QList<int>({3, 1, 2}));
    option->setStringValue(QString::fromUtf8("fi_FI"));
    EXPECT_EQ(option->getStringValue(), QString("fi_FI"));
}

// The refused group adds nothing, so the general list holds a and c from first and again from
// child, 2 + 2 = 4, and the language list holds b twice.
TEST(UIOptionTest, HandlerFilesByCategoryAndRefusesDuplicates)
{
    OwnedOptions owned;
    OptionGroup *group = owned.group("same");
    group->addOption(owned.plain(BOOLEAN, OPTION_CATEGORY_GENERAL, "a"));
    group->addOption(owned.plain(STRING, OPTION_CATEGORY_LANGUAGE, "b"));
    group->addOption(owned.plain(INTEGER, OPTION_CATEGORY_GENERAL, "c"));
    UIOptionGroup first, second, parent, child;
    first.loadOptions(group);
    second.loadOptions(group);
    child.loadOptions(group);
    // The parent is all that sets child apart from second. With it, a group whose id is already
    // taken is accepted.
    child.setParentGroup(&parent);

    UIOptionGroupHandler handler;
    EXPECT_FALSE(handler.contains(&first));
    EXPECT_TRUE(handler.addGroup(&first));
    EXPECT_FALSE(handler.addGroup(&second));
    EXPECT_TRUE(handler.addGroup(&child));
    ASSERT_NE(handler.getList(OPTION_CATEGORY_GENERAL), nullptr);
    EXPECT_EQ(handler.getList(OPTION_CATEGORY_GENERAL)->getOptions().size(), 4);
    EXPECT_EQ(handler.getList(OPTION_CATEGORY_LANGUAGE)->getOptions().size(), 2);
    EXPECT_EQ(handler.getList(OPTION_CATEGORY_LANGUAGE)->category, 2);
}

TEST(UIOptionTest, CategoryNames)
{
    // Numbers on either side of the range get the fallback name, while 0 lies inside it and has an
    // empty name.
    EXPECT_EQ(UIOptionList::getCategoryName(4), QString("No category"));
    EXPECT_EQ(UIOptionList::getCategoryName(-1), QString("No category"));
    EXPECT_TRUE(UIOptionList::getCategoryName(0).isEmpty());
    EXPECT_EQ(UIOptionList::getCategoryName(1),
              QString::fromStdString(Option::getOptionCategoryString(OPTION_CATEGORY_GENERAL)));
}

namespace {

class UiOptionsOfTheControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // setPath affects only QSettings objects created afterwards, so both formats are
        // redirected before any controller opens its settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.file("config"));
        QCoreApplication::setOrganizationName("Org");
        QCoreApplication::setApplicationName("Options");
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", themeDir(), true);
    }
    // The theme handler is shared by the whole process, so it is torn down here rather than
    // carried into the next test.
    void TearDown() override { ThemeHandler::destroyAll(); }

    // The options alone: no catalogue engine stores or restores them.
    struct NoCatalogue : CeHandler {
        bool initialize(const QList<UIOptionGroup *> &) override { return true; }
        bool loadPlugins() override { return false; }
    };
    std::unique_ptr<UIControl> controller()
    {
        auto control = std::make_unique<UIControl>(QSettings::UserScope);
        // The controller gets the address of a fixture member and so must be gone before the
        // fixture is. This holds because the tests keep it in a local variable.
        control->setCeHandler(&catalogue);
        auto *dictionary = new DictionaryHandler(QStringLiteral(ORVANE_TEST_FIXTURE_TRANSLATIONS_DIR));
        dictionary->loadTranslations();
        // ASSERT_TRUE would not compile here, since it returns without a value. A failed init is
        // recorded and the test goes on.
        EXPECT_TRUE(control->init(dictionary));
        return control;
    }
    static bool compositing(UIOptionGroup *group)
    {
        // Stays false when no child has the wanted id, so a false result alone does not prove that
        // the option exists.
        bool value = false;
        for (UIOption *option : group->children())
            if (option->getId() == "settings.option.id.compositing.enabled")
                option->getBoolValue(&value);
        return value;
    }
    static int themeCompositing()
    {
        // The default of -1 keeps a missing key apart from a stored 0.
        return ThemeHandler::instance()->getProperties("general.properties")->getInt("composite_rendering", -1);
    }

    ScratchFolder folder;
    NoCatalogue catalogue;
};

} // namespace

TEST_F(UiOptionsOfTheControllerTest, TheThemeDefaultHoldsOnEveryRun)
{
    // The theme itself must ask for no compositing, or the checks below would prove nothing.
    ASSERT_EQ(themeCompositing(), 0);
    {
        // The inner scope ends the first run: this controller is destroyed before the second one
        // starts on the same settings, which by then hold the first-use flag.
        auto control = controller();
        // The first set is made by init, for the catalogue connection.
        const QList<UIOptionGroup *> groups = control->uiOptionGroups();
        ASSERT_EQ(groups.size(), 1);
        EXPECT_EQ(groups.first()->getId(), QString("UI_options"));
        EXPECT_EQ(groups.first()->children().size(), 2);
        EXPECT_FALSE(compositing(groups.first()));
        QSettings settings(QSettings::UserScope, "Org", "Options");
        EXPECT_TRUE(settings.value("firstuse/composite_rendering_checked").toBool());
        // A second set (catalogue restart) replaces the first.
        EXPECT_EQ(control->createUiOptionGroups().first()->children().size(), 2);
    }
    // A theme without compositing stays masked after the first run too.
    auto control = controller();
    UIOptionGroup *group = control->createUiOptionGroups().first();
    EXPECT_FALSE(compositing(group));
    EXPECT_EQ(themeCompositing(), 0);
}

TEST_F(UiOptionsOfTheControllerTest, ChoosingALanguageInstallsItsTranslator)
{
    auto control = controller();
    UIOptionGroup *group = control->createUiOptionGroups().first();
    UIOption *language = group->children().first();
    ASSERT_EQ(language->getId(), QString("settings.option.id.ui.language"));
    EXPECT_EQ(language->getPossibleStringValues(), QStringList({"en_US", "fi_FI"}));
    language->setStringValue("fi_FI");
    // translate gives back the key itself when no translator knows it, so "Hei" shows that the
    // Finnish one is installed. Going back to en_US must replace it, not merely remove it.
    EXPECT_EQ(QCoreApplication::translate("Fixture", "fixture.greeting"), QString("Hei"));
    language->setStringValue("en_US");
    EXPECT_EQ(QCoreApplication::translate("Fixture", "fixture.greeting"), QString("Hello"));
}
