/*
 * Loads a Qt translator for each interface language, installs the one asked for, and turns
 * language codes into other codes or English names. loadTranslations() fills a map from locale to
 * translator that setLanguage() chooses from, so it has to run first for a language to take
 * effect. The handler owns its translators and keeps at most one of them installed, remembered in
 * m_installed. The code conversions do not depend on the translators; they read a table built on
 * first use.
 */
#include "orvanetv/dictionary_handler.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSet>
#include <QTranslator>

namespace {

// Locales are spelled as QLocale::name() spells them, because defaultLocale() looks the system's
// name up among them. The files carry no suffix; QTranslator tries ".qm" itself.
const struct { const char *locale; const char *file; } kLanguages[] = {
    {"en_US", "orvane_en"},
    {"fi_FI", "orvane_fi"},
    {"es_ES", "orvane_es"},
    {"pt_BR", "orvane_pt_br"},
    {"de_DE", "orvane_de"},
    {"fr_FR", "orvane_fr"},
    {"ja_JP", "orvane_jp"},
    {"it_IT", "orvane_it"},
};

// ISO 639-1 and ISO 639-2 (terminology) pairs.
const char kCodePairs[] =
    "aa aar ab abk ae ave af afr am amh ar ara as asm ay aym az aze ba bak be bel bg bul bh bih bi bis "
    "bn ben bo bod br bre bs bos ca cat ce che ch cha co cos cs ces cu chu cv chv cy cym da dan de deu "
    "dz dzo el ell en eng eo epo es spa et est eu eus fa fas fi fin fj fij fo fao fr fra fy fry ga gle "
    "gd gla gl glg gn grn gu guj gv glv ha hau he heb hi hin ho hmo hr hrv hu hun hy hye hz her ia ina "
    "id ind ie ile ik ipk io ido is isl it ita iu iku ja jpn jv jav ka kat ki kik kj kua kk kaz kl kal "
    "km khm kn kan ko kor ks kas ku kur kv kom kw cor ky kir la lat lb ltz li lim ln lin lo lao lt lit "
    "lv lav mg mlg mh mah mi mri mk mkd ml mal mn mon mo mol mr mar ms msa mt mlt my mya na nau nb nob "
    "nd nde ne nep ng ndo nl nld nn nno no nor nr nbl nv nav ny nya oc oci om orm or ori os oss pa pan "
    "pi pli pl pol ps pus pt por qu que rm roh rn run ro ron ru rus rw kin sa san sc srd sd snd se sme "
    "sg sag si sin sk slk sl slv sm smo sn sna so som sq sqi sr srp ss ssw st sot su sun sv swe sw swa "
    "ta tam te tel tg tgk th tha ti tir tk tuk tl tgl tn tsn to ton tr tur ts tso tt tat tw twi ty tah "
    "ug uig uk ukr ur urd uz uzb vi vie vo vol wa wln wo wol xh xho yi yid yo yor za zha zh zho zu zul";

struct CodeTables {
    QHash<QString, QString> twoToThree;
    QHash<QString, QString> threeToTwo;
};

const CodeTables &codeTables()
{
    // A static local is built once, on the first call, even when threads race for it.
    static const CodeTables tables = [] {
        CodeTables t;
        const QStringList words = QString::fromLatin1(kCodePairs).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Words are taken in twos: i = 0 links "aa" with "aar", i = 2 links "ab" with "abk". The i
        // + 1 bound leaves out a last word without a partner.
        for (int i = 0; i + 1 < words.size(); i += 2) {
            t.twoToThree.insert(words.at(i), words.at(i + 1));
            t.threeToTwo.insert(words.at(i + 1), words.at(i));
        }
        // The bibliographic code of German converts one way only.
        t.threeToTwo.insert(QStringLiteral("ger"), QStringLiteral("de"));
        return t;
    }();
    return tables;
}

} // namespace

// Needs the application object, from which Qt derives the path.
QString DictionaryHandler::defaultFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
}

DictionaryHandler::DictionaryHandler(const QString &folder)
    : m_folder(folder)
{
}

DictionaryHandler::~DictionaryHandler()
{
    // A translator removes itself from the application when deleted.
    qDeleteAll(m_translators);
}

// A file that fails to load is skipped, and setLanguage() then treats its locale as unknown.
void DictionaryHandler::loadTranslations()
{
    for (const auto &language : kLanguages)
        addTranslation(m_folder + QLatin1Char('/') + QLatin1String(language.file), QLatin1String(language.locale));
}

// Loads before changing anything, so a failure leaves the locale's earlier translator in place.
bool DictionaryHandler::addTranslation(const QString &file, const QString &locale)
{
    auto *translator = new QTranslator();
    if (!translator->load(file)) {
        delete translator;
        return false;
    }
    m_locales.append(locale);
    // Fetched before insert() overwrites the entry; null for a new locale.
    QTranslator *previous = m_translators.value(locale);
    m_translators.insert(locale, translator);
    if (previous) {
        // An installed translator is taken out and forgotten before deletion, so setLanguage()
        // does not later hand Qt a dead pointer.
        if (previous == m_installed) {
            QCoreApplication::removeTranslator(previous);
            m_installed = nullptr;
        }
        delete previous;
    }
    return true;
}

// Asks the system anew on each call. With "sv_SE" and no Swedish translator the answer is "en_US",
// whether or not that one was loaded.
QString DictionaryHandler::defaultLocale()
{
    m_defaultLocale = QLocale::system().name();
    if (!m_translators.contains(m_defaultLocale))
        m_defaultLocale = QStringLiteral("en_US");
    return m_defaultLocale;
}

// Tries the requested locale, then the system's, then en_US: "nl_NL" on a "fi_FI" system gives
// Finnish. If none is loaded, no translator is installed and tr() returns the bare keys.
void DictionaryHandler::setLanguage(const QString &locale)
{
    if (m_installed)
        QCoreApplication::removeTranslator(m_installed);
    QTranslator *chosen = m_translators.value(defaultLocale());
    if (m_translators.contains(locale))
        chosen = m_translators.value(locale);
    m_installed = chosen;
    if (chosen)
        QCoreApplication::installTranslator(chosen);
}

// "FIN" gives "fi" and "ger" gives "de"; a code not in the table comes back in lower case.
QString DictionaryHandler::toTwoLetterLanguageCode(const QString &code)
{
    const QString lower = code.toLower();
    return codeTables().threeToTwo.value(lower, lower);
}

// "de" gives "deu", not "ger". Unknown codes are only put in lower case.
QString DictionaryHandler::toThreeLetterLanguageCode(const QString &code)
{
    const QString lower = code.toLower();
    return codeTables().twoToThree.value(lower, lower);
}

QString DictionaryHandler::languageName(const QString &code)
{
    QString language = code;
    if (language.size() == 3)
        language = toTwoLetterLanguageCode(language);
    QString result = language;
    const QLocale locale(language);
    // QLocale falls back to C for a name it does not know; the code itself is then the result.
    if (locale.language() != QLocale::C) {
        result = QLocale::languageToString(locale.language());
        QSet<int> countries;
        // A set, because one country can appear several times with different scripts. The country
        // is named only if the language has more than one: "de" gives "German (Germany)", "ja"
        // just "Japanese".
        for (const QLocale &match : QLocale::matchingLocales(locale.language(), QLocale::AnyScript, QLocale::AnyCountry))
            countries.insert(match.country());
        if (countries.size() > 1)
            result += QStringLiteral(" (") + QLocale::countryToString(locale.country()) + QLatin1Char(')');
    }
    return result;
}
