/*
 * Checks how translations are loaded from a folder, how a language is chosen and swapped, how
 * language codes are converted, and whether the shipped English file covers the program's texts.
 * The handler tests load small fixture files and ask Qt for one known key, so the answer shows
 * which translator is installed at that moment. The system's locale is tested by starting this
 * same program again with another environment and reading what it prints. The last test lets
 * lupdate compare the sources with the English file and reads the result as XML.
 */
#include "orvanetv/dictionary_handler.h"

#include "orvanetv/ui_texts.h"
#include "vimbal/parental_control_option.h"

#include "gui_test_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

QString fixtureFolder()
{
    return QStringLiteral(ORVANE_TEST_FIXTURE_TRANSLATIONS_DIR);
}

QString greeting()
{
    return QCoreApplication::translate("Fixture", "fixture.greeting");
}

// Runs this test program again with a locale environment and returns the
// default locale it chose over the fixture translations.
QString defaultLocaleUnder(const QString &lang)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These variables would take precedence over LANG, so they are removed to let the given
    // language decide.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LANGUAGE"})
        env.remove(QLatin1String(name));
    env.insert("LANG", lang);
    env.insert("ORVANE_PRINT_DEFAULT_LOCALE", "1");
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=DictionaryChild.PrintDefaultLocale", "--gtest_also_run_disabled_tests"});
    // The markers in angle brackets match no locale name, so a child that hangs or prints nothing
    // fails the comparison in the caller.
    if (!child.waitForFinished(60000))
        return QStringLiteral("<timeout>");
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const int at = out.indexOf("default-locale=");
    // 15 is the length of the marker default-locale=. The rest is cut at the first line break,
    // because the test framework's own output follows: the line default-locale=fi_FI gives fi_FI.
    return at < 0 ? QStringLiteral("<none>") : out.mid(at + 15).section('\n', 0, 0).trimmed();
}

} // namespace

TEST(DictionaryChild, PrintDefaultLocale)
{
    if (!qEnvironmentVariableIsSet("ORVANE_PRINT_DEFAULT_LOCALE"))
        GTEST_SKIP() << "only run as a child of DictionaryHandler.DefaultLocaleFollowsTheSystem";
    DictionaryHandler handler(fixtureFolder());
    handler.loadTranslations();
    std::printf("default-locale=%s\n", qPrintable(handler.defaultLocale()));
}

TEST(DictionaryHandler, LoadsWhatExistsInOrder)
{
    DictionaryHandler handler(fixtureFolder());
    handler.loadTranslations();
    EXPECT_EQ(handler.availableLocales(), (QStringList{"en_US", "fi_FI"}));

    orvane_test::ScratchFolder empty;
    DictionaryHandler none(empty.path());
    none.loadTranslations();
    EXPECT_TRUE(none.availableLocales().isEmpty());
    none.setLanguage("en_US");
    EXPECT_EQ(none.installedTranslator(), nullptr);
    EXPECT_EQ(greeting(), "fixture.greeting");
}

TEST(DictionaryHandler, DefaultLocaleFollowsTheSystem)
{
    EXPECT_EQ(defaultLocaleUnder("fi_FI.UTF-8"), "fi_FI");
    EXPECT_EQ(defaultLocaleUnder("de_AT.UTF-8"), "en_US");
    EXPECT_EQ(defaultLocaleUnder("en_US.UTF-8"), "en_US");
}

TEST(DictionaryHandler, ExactlyOneTranslatorInstalled)
{
    DictionaryHandler handler(fixtureFolder());
    handler.loadTranslations();

    handler.setLanguage("fi_FI");
    EXPECT_EQ(greeting(), "Hei");
    handler.setLanguage("en_US");
    handler.setLanguage("en_US");
    EXPECT_EQ(greeting(), "Hello");

    // Taking the one installed translator out leaves none behind.
    QCoreApplication::removeTranslator(handler.installedTranslator());
    // Qt asks all installed translators, so a Finnish or second English one left underneath would
    // still answer here.
    EXPECT_EQ(greeting(), "fixture.greeting");
}

TEST(DictionaryHandler, ItalianFallsBackToTheDefaultLocale)
{
    DictionaryHandler handler(fixtureFolder());
    handler.loadTranslations();
    // The default follows the locale of the machine that runs the test, so the expected greeting
    // is worked out from it.
    const QString expected = handler.defaultLocale() == "fi_FI" ? "Hei" : "Hello";
    handler.setLanguage("it_IT");
    EXPECT_EQ(greeting(), expected);
}

TEST(DictionaryHandler, ReplacingAnInstalledLocaleLeavesNoDanglingTranslator)
{
    DictionaryHandler handler(fixtureFolder());
    ASSERT_TRUE(handler.addTranslation(fixtureFolder() + "/orvane_fi", "fi_FI"));
    handler.setLanguage("fi_FI");
    ASSERT_TRUE(handler.addTranslation(fixtureFolder() + "/orvane_en", "fi_FI"));
    // Replacing the file takes the installed translator out without installing the new one. The
    // key comes back until setLanguage() is called again, which then gives English under the
    // Finnish name.
    EXPECT_EQ(greeting(), "fixture.greeting");
    handler.setLanguage("fi_FI");
    EXPECT_EQ(greeting(), "Hello");
    EXPECT_FALSE(handler.addTranslation(fixtureFolder() + "/orvane_xx", "xx_XX"));
}

TEST(DictionaryHandler, LanguageCodes)
{
    // Capital letters are accepted, and unknown or empty codes come back as they are. Both
    // three-letter codes for German lead to de, but ger is kept as ger, while de expands to deu.
    const struct { const char *in; const char *two; const char *three; } cases[] = {
        {"FIN", "fi", "fin"}, {"ger", "de", "ger"}, {"deu", "de", "deu"}, {"xyz", "xyz", "xyz"},
        {"en", "en", "eng"},  {"SV", "sv", "swe"},  {"de", "de", "deu"},  {"ak", "ak", "ak"},
        {"kw", "kw", "cor"},  {"cor", "kw", "cor"}, {"", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DictionaryHandler::toTwoLetterLanguageCode(c.in), c.two) << c.in;
        EXPECT_EQ(DictionaryHandler::toThreeLetterLanguageCode(c.in), c.three) << c.in;
    }
    EXPECT_EQ(DictionaryHandler::languageName("fin"), DictionaryHandler::languageName("fi"));
    EXPECT_EQ(DictionaryHandler::languageName("fi"), "Finnish");
    EXPECT_EQ(DictionaryHandler::languageName("xyz"), "xyz");
    EXPECT_TRUE(DictionaryHandler::languageName("de").startsWith("German ("));
}

TEST(ShippedTranslations, EnglishFileTurnsKeysIntoEnglish)
{
    DictionaryHandler handler(QStringLiteral(ORVANE_TEST_TRANSLATIONS_DIR));
    EXPECT_EQ(DictionaryHandler::defaultFolder(), QCoreApplication::applicationDirPath() + "/translations");
    handler.loadTranslations();
    ASSERT_TRUE(handler.availableLocales().contains("en_US"));
    handler.setLanguage("en_US");
    EXPECT_EQ(QCoreApplication::translate(UiTexts::controllerContext, UiTexts::ongoingRecordingsQuestion),
              "Recordings in progress");
}

// The catalogue's parental-control group names its settings row by its ids.
TEST(ShippedTranslations, TheParentalControlAndChannelListRowsHaveEnglish)
{
    DictionaryHandler handler(QStringLiteral(ORVANE_TEST_TRANSLATIONS_DIR));
    handler.loadTranslations();
    handler.setLanguage("en_US");
    ParentalControlOption group;
    group.init("Vimbal");
    // The broadcast plug-in's channel-list option names its row with these.
    for (const std::string &key : {group.getId(), group.getDescription(), std::string("vimbal.option.channel_list.id"),
                                   std::string("vimbal.option.channel_list.description")}) {
        const QString text = QCoreApplication::translate("UIOption", key.c_str());
        EXPECT_NE(text.toStdString(), key) << "without English";
        EXPECT_FALSE(text.isEmpty()) << key;
    }
}

TEST(ShippedTranslations, EveryMessageOfTheCodeHasEnglish)
{
    // lupdate rewrites the file it is given, so it works on a copy and leaves the source tree
    // alone.
    orvane_test::ScratchFolder scratch;
    const QString ts = scratch.file("orvane_en.ts");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_TEST_SOURCE_DIR "/translations/orvane_en.ts"), ts));
    // The copy takes over the permissions of the original, which may be read-only.
    QFile::setPermissions(ts, QFile::ReadOwner | QFile::WriteOwner);

    QProcess lupdate;
    // Merges the texts found in the code into the copy: new ones are added as unfinished, and ones
    // no longer used are marked as vanished.
    lupdate.start(QStringLiteral(ORVANE_TEST_LUPDATE),
                  {"-silent", "-locations", "none", QStringLiteral(ORVANE_TEST_SOURCE_DIR "/src"),
                   QStringLiteral(ORVANE_TEST_SOURCE_DIR "/include"), QStringLiteral(ORVANE_TEST_SOURCE_DIR "/tools"),
                   "-ts", ts});
    ASSERT_TRUE(lupdate.waitForFinished(120000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();

    QFile file(ts);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    // Remembered across turns of the loop, since a translation element comes after the name and
    // source it belongs to.
    QString context, source;
    QStringList untranslated;
    int messages = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // The attribute is read first, because readElementText() moves the reader past the
            // element's start.
            const QString type = xml.attributes().value("type").toString();
            // Plural messages hold their forms in child elements.
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            if (type == "vanished" || type == "obsolete")
                continue;
            ++messages;
            if (type == "unfinished" || text.isEmpty())
                untranslated << context + "/" + source;
        }
    }
    // Broken XML also ends the loop, so an error has to be told apart from the real end.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Without this a file with no messages would pass.
    EXPECT_GT(messages, 0);
    EXPECT_TRUE(untranslated.isEmpty()) << "without English: " << untranslated.join(", ").toStdString();
}
