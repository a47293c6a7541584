/*
 * Checks how Properties reads statements of the form type:name:value and when a lookup falls back
 * to the caller's default. Most tests parse text in memory, the last one reads files. Where an
 * entry should be found, the default passed differs from its value, so a fallback cannot pass for
 * a hit.
 */
#include "orvanetv/properties.h"

#include "gui_test_support.h"

#include <memory>

namespace {

std::unique_ptr<Properties> parse(const QByteArray &text)
{
    // The caller owns the object fromData() returns.
    return std::unique_ptr<Properties>(Properties::fromData(text));
}

} // namespace

TEST(Properties, StatementSyntax)
{
    // One file per case; each expects the int "x" or the string "s".
    const struct {
        const char *name;
        // A QByteArray carries its own length, which lets the NUL case hold a statement behind the
        // terminator.
        QByteArray text;
        // The same -1 is the default given to getInt(), so no case can use it as a real value.
        int expectedInt;       // -1: not defined
        const char *expectedString; // nullptr: not defined
    } cases[] = {
        {"repeats give the first", "int:x:5\nint:x:9\nstring:s:a\nstring:s:b", 5, "a"},
        {"semicolon ends a comment", "# note;int:x:5", 5, nullptr},
        {"comment line", "#int:x:5", -1, nullptr},
        {"double colon acts as one", "string:s:a::b", -1, "a:b"},
        {"a URL keeps its colons", "string:s:http://host.example:8080/p", -1, "http://host.example:8080/p"},
        {"type with a space is another type", "int : x : 5", -1, nullptr},
        {"upper-case type is unknown", "INT:x:5", -1, nullptr},
        {"no value after the second colon", "string:s:", -1, nullptr},
        {"value is trimmed in front", "string:s: \t value", -1, "value"},
        {"digits then text", "int:x:12px", 12, nullptr},
        {"no digits", "int:x:px", 0, nullptr},
        {"signed", "int:x:-42", -42, nullptr},
        {"out of range saturates", "int:x:99999999999999", 2147483647, nullptr},
        {"braces separate statements", "view {int:x:3} string:s:q", 3, "q"},
        {"CRLF reads as LF", "int:x:7\r\nstring:s:v\r\n", 7, "v"},
        {"text ends at NUL", QByteArray("int:x:1\n", 8) + QByteArray(1, '\0') + "string:s:after", 1, nullptr},
        {"statement without colon", "just words\nint:x:4", 4, nullptr},
    };
    for (const auto &c : cases) {
        auto p = parse(c.text);
        // An entry without digits still exists and reads as 0, while a missing one gives -1.
        EXPECT_EQ(p->getInt("x", -1), c.expectedInt) << c.name;
        EXPECT_EQ(p->getString("s", "<none>"), c.expectedString ? c.expectedString : "<none>") << c.name;
    }
}

TEST(Properties, BooleansAreTrueOnlyForLowerCaseTrue)
{
    // "a" stands twice and the first one counts. "b" and "c" are asked with default true, so false
    // proves that they were found and read as false.
    auto p = parse("boolean:a:true\nboolean:b:True\nboolean:c:1\nboolean:a:false");
    EXPECT_TRUE(p->getBool("a", false));
    EXPECT_FALSE(p->getBool("b", true));
    EXPECT_FALSE(p->getBool("c", true));
    EXPECT_TRUE(p->getBool("missing", true));
    // Types do not mix: a boolean name is no int.
    EXPECT_EQ(p->getInt("a", 3), 3);
}

TEST(Properties, StringListDefaultOnlyWithoutAnyStringEntry)
{
    auto noStrings = parse("int:x:1");
    EXPECT_EQ(noStrings->getStringList("next_channel", "pageup"), QStringList{"pageup"});

    auto someStrings = parse("string:next_channel:pageup\nstring:back:escape\nstring:next_channel:up");
    EXPECT_EQ(someStrings->getStringList("next_channel", "x"), (QStringList{"pageup", "up"}));
    // "mute" has no entry, but the file has other strings, so the list is empty and the default
    // "m" is not used.
    EXPECT_TRUE(someStrings->getStringList("mute", "m").isEmpty());
}

TEST(Properties, SetIntOnlyWhenTheFileHasIntEntries)
{
    auto withoutInts = parse("string:s:a");
    // Dropped silently: without an int entry in the file there is no later value to read, and the
    // default 5 comes back.
    withoutInts->setInt("composite_rendering", 1);
    EXPECT_EQ(withoutInts->getInt("composite_rendering", 5), 5);

    auto withInts = parse("int:composite_rendering:0\nint:composite_rendering:3\nint:other:2");
    // The name stands twice, with 0 and 3; after the call the lookup gives 1 and neither old value
    // shows through.
    withInts->setInt("composite_rendering", 1);
    EXPECT_EQ(withInts->getInt("composite_rendering", 5), 1);
    EXPECT_EQ(withInts->getInt("other", 5), 2);
    withInts->setInt("fresh", 8);
    EXPECT_EQ(withInts->getInt("fresh", 5), 8);
}

TEST(Properties, ReadsFilesByPath)
{
    orvane_test::ScratchFolder folder;
    ASSERT_TRUE(folder.isValid());
    // The moon sign lies outside Latin-1, so a path squeezed through an 8-bit Latin encoding would
    // not find the file.
    const QString utf8Folder = QStringLiteral("teemat/Hämärä ☾");
    ASSERT_TRUE(folder.write(utf8Folder + "/general.properties", "int:receiver_wait:1500\n"));

    Properties fromUtf8Folder(folder.file(utf8Folder + "/general.properties"));
    EXPECT_EQ(fromUtf8Folder.getInt("receiver_wait", 0), 1500);

    // A folder, a missing file and an empty path give empty objects.
    for (const QString &path : {folder.file(utf8Folder), folder.file("missing.properties"), QString()}) {
        Properties empty(path);
        EXPECT_EQ(empty.getInt("receiver_wait", -7), -7) << qPrintable(path);
        EXPECT_EQ(empty.getStringList("k", "d"), QStringList{"d"});
    }
}
