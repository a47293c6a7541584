/*
 * Checks how key codes and remote event codes turn into actions, with the built-in tables and with
 * a properties file in their place. Each test builds a mapper, asks it for a code and compares the
 * numeric action type, where -1 means that no action came back. Tests that need a theme folder use
 * the fixture and write their file before they build the mapper. The key table test parses its
 * entries from strings instead and needs no folder.
 */
#include "orvanetv/action.h"
#include "orvanetv/action_mapper.h"
#include "orvanetv/key_mapper.h"
#include "orvanetv/properties.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include "gui_test_support.h"

#include <memory>

namespace {

std::unique_ptr<Properties> file(const char *text)
{
    return std::unique_ptr<Properties>(Properties::fromData(text));
}

// Folds a null action into -1, so one table column can describe bound and unbound keys alike.
int typeOf(const KeyMapper &mapper, int key)
{
    const Action *a = mapper.actionForKey(key);
    return a ? a->type() : -1;
}

int typeOf(const ActionMapper &mapper, int code)
{
    const Action *a = mapper.actionForCode(code);
    return a ? a->type() : -1;
}

// Points the theme directory at a scratch folder for one test.
class KeyMappingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The mappers are given at most a bare file name, so this variable is what leads them to
        // the scratch folder. It has to be set before a test builds one.
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", folder.path() + "/", true);
    }
    // The theme handlers are dropped through a static call, so what one test loaded does not reach
    // the next, which has a different folder.
    void TearDown() override { ThemeHandler::destroyAll(); }

    orvane_test::ScratchFolder folder;
};

// Two separate bytes give two distinct non-null addresses to pass as plugins. No Plugin lives
// there, so these pointers may be compared but never dereferenced.
char pluginA, pluginB;
Plugin *const kPluginA = reinterpret_cast<Plugin *>(&pluginA);
Plugin *const kPluginB = reinterpret_cast<Plugin *>(&pluginB);

} // namespace

TEST(KeyMapper, KnowsEveryKeyName)
{
    KeyMapper mapper(nullptr, nullptr);
    // An exact count, so adding or removing a key name means changing this number too.
    EXPECT_EQ(mapper.keyNameCount(), 151);
}

TEST_F(KeyMappingTest, KeyMapperWithoutFileUsesEveryDefaultRow)
{
    KeyMapper mapper; // no keymapper.properties in the folder
    // Several keys may share a type, as M and VolumeMute both give 19. Return is bound but the
    // keypad's Enter is not, which is why it has a row with -1.
    const struct { int key; int type; } cases[] = {
        {Qt::Key_PageUp, 15}, {Qt::Key_PageDown, 16}, {Qt::Key_Escape, 29}, {Qt::Key_M, 19},
        {Qt::Key_VolumeMute, 19}, {Qt::Key_Plus, 13}, {Qt::Key_VolumeUp, 13}, {Qt::Key_Minus, 14},
        {Qt::Key_VolumeDown, 14}, {Qt::Key_F, 44}, {Qt::Key_Return, 32}, {Qt::Key_Enter, -1},
        {Qt::Key_Backspace, 5}, {Qt::Key_Up, 6}, {Qt::Key_Down, 7}, {Qt::Key_Left, 8},
        {Qt::Key_Right, 9}, {Qt::Key_Space, 36}, {Qt::Key_E, 20}, {Qt::Key_S, 22}, {Qt::Key_X, 33},
        {Qt::Key_T, 55}, {Qt::Key_P, 53}, {Qt::Key_O, 54}, {Qt::Key_C, 1}, {Qt::Key_V, 2},
        {Qt::Key_B, 3}, {Qt::Key_N, 4}, {Qt::Key_Tab, 49}, {Qt::Key_Backtab, 50},
        {Qt::Key_End, 17}, {Qt::Key_Home, 18}, {Qt::Key_F1, -1}, {Qt::Key_Shift, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(typeOf(mapper, c.key), c.type) << "key 0x" << std::hex << c.key;
    // All ten digits share type 34 and differ only in their data: Key_0 + 7 is Key_7 and carries
    // 7.
    for (int digit = 0; digit < 10; ++digit) {
        const Action *a = mapper.actionForKey(Qt::Key_0 + digit);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->type(), 34);
        EXPECT_EQ(a->data(), QVariant(digit));
    }
    EXPECT_EQ(mapper.actionForKey(Qt::Key_7)->origin(), &mapper);
}

TEST_F(KeyMappingTest, KeyMapperReadsTheThemeFile)
{
    folder.write("keymapper.properties", "# comment\nstring:mute:q\n");
    KeyMapper mapper;
    EXPECT_EQ(typeOf(mapper, Qt::Key_Q), 19);
    // M gives 19 by default, so -1 here shows that the file replaces the table instead of adding
    // to it.
    EXPECT_EQ(typeOf(mapper, Qt::Key_M), -1);
}

TEST(KeyMapper, FileModeDecidesAlone)
{
    // A single string entry switches off the whole default table, even when its action is unknown,
    // as with play. An int entry does not count, so PageUp keeps 15 there. Where two actions claim
    // p, info (53) wins over toggle_pip (55).
    const struct {
        const char *name;
        const char *text;
        int key;
        int type; // -1: unbound
    } cases[] = {
        {"one entry binds its key", "string:mute:q", Qt::Key_Q, 19},
        {"one entry leaves defaults unbound", "string:mute:q", Qt::Key_PageUp, -1},
        {"one entry: no esc", "string:mute:q", Qt::Key_Escape, -1},
        {"one entry: no digits", "string:mute:q", Qt::Key_7, -1},
        {"capital F function key", "string:next_channel:F5", Qt::Key_F5, 15},
        {"moved key leaves its default", "string:next_channel:F5", Qt::Key_PageUp, -1},
        {"later row wins a shared key", "string:toggle_pip:p\nstring:info:p", Qt::Key_P, 53},
        {"names are case-sensitive", "string:next_channel:Pageup", Qt::Key_PageUp, -1},
        {"small f1 is no key", "string:next_channel:f1", Qt::Key_F1, -1},
        {"unknown action entry is never read", "string:play:q", Qt::Key_Q, -1},
        {"unknown action: defaults gone too", "string:play:q", Qt::Key_Escape, -1},
        {"two entries bind both (first)", "string:next_channel:pageup\nstring:next_channel:key_forward",
         Qt::Key_PageUp, 15},
        {"two entries bind both (second)", "string:next_channel:pageup\nstring:next_channel:key_forward",
         Qt::Key_Forward, 15},
        {"modifier key binds itself", "string:back:shift", Qt::Key_Shift, 5},
        {"int entries alone keep the defaults", "int:mute:3", Qt::Key_PageUp, 15},
        {"keypad enter is its own key", "string:enter:enter", Qt::Key_Enter, 32},
        {"digit entries carry their digit", "string:numeric_input_3:x", Qt::Key_X, 34},
    };
    for (const auto &c : cases) {
        // Declared before the mapper, so the properties outlive it.
        auto properties = file(c.text);
        KeyMapper mapper(properties.get(), nullptr);
        EXPECT_EQ(typeOf(mapper, c.key), c.type) << c.name;
    }
    auto digits = file("string:numeric_input_3:x");
    KeyMapper mapper(digits.get(), nullptr);
    // Type 34 is the same for every digit, so only the data proves that x stands for 3.
    EXPECT_EQ(mapper.actionForKey(Qt::Key_X)->data(), QVariant(3));
}

TEST_F(KeyMappingTest, ActionMapperWithoutEventsFileUsesEveryDefaultRow)
{
    ActionMapper mapper(QStringLiteral("remote_events.properties"), kPluginA, nullptr);
    EXPECT_EQ(mapper.getPlugin(), kPluginA);
    // Codes 31 to 40 are the digits, checked below; 0, 41 and -1 lie just outside the range. Type
    // 0 for 26 to 28 still means that an action object exists, unlike -1.
    const struct { int code; int type; } cases[] = {
        {1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, 1}, {8, 4}, {9, 13}, {10, 14}, {11, 19}, {12, 15},
        {13, 16}, {14, 32}, {15, 5}, {16, 29}, {17, 33}, {18, 20}, {19, 22}, {20, 22}, {21, 10},
        {22, 11}, {23, 36}, {24, 39}, {25, 38}, {26, 0}, {27, 0}, {28, 0}, {29, 18}, {30, 17},
        {0, -1}, {41, -1}, {-1, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(typeOf(mapper, c.code), c.type) << "code " << c.code;
    for (int digit = 0; digit < 10; ++digit) {
        // Code 31 is digit 0 and code 40 is digit 9.
        const Action *a = mapper.actionForCode(31 + digit);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->type(), 34);
        EXPECT_EQ(a->data(), QVariant(digit));
    }
    EXPECT_EQ(mapper.eventName(30), QStringLiteral("input_right_to_left"));
    EXPECT_EQ(mapper.eventName(40), QStringLiteral("input_numeric_9"));
}

TEST_F(KeyMappingTest, ActionMapperEventsFileReplacesTheDefaults)
{
    // The action comes first and the event second. Code 14 changes from its default 32 to 10, and
    // the entry with the unknown event binds nothing.
    folder.write("remote_events.properties", "string:play:input_enter\nstring:stop:no_such_event\n");
    ActionMapper mapper(QStringLiteral("remote_events.properties"), kPluginA, nullptr);
    EXPECT_EQ(typeOf(mapper, 14), 10);
    for (int code = 0; code <= 41; ++code) {
        if (code != 14) {
            EXPECT_EQ(mapper.actionForCode(code), nullptr) << "code " << code;
        }
    }
}

TEST_F(KeyMappingTest, ActionMapperWithEmptyFileNameMapsNothing)
{
    folder.write(".properties", "");
    // A null file name leaves every code unbound, whereas a named file that is absent brings in
    // the default table. The plugin is kept either way.
    ActionMapper mapper(QString(), kPluginB, nullptr);
    for (int code = 0; code <= 41; ++code)
        EXPECT_EQ(mapper.actionForCode(code), nullptr) << "code " << code;
    EXPECT_EQ(mapper.getPlugin(), kPluginB);
}
