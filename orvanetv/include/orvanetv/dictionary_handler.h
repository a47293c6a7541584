#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QTranslator;

// Loads the shipped translations once, picks the default language from the
// system locale and keeps exactly one translator installed at a time. Also
// converts between two- and three-letter language codes. GUI thread only.
class DictionaryHandler : public QObject
{
    Q_OBJECT

public:
    // The folder of the compiled translations; by default "translations"
    // beside the executable.
    static QString defaultFolder();
    explicit DictionaryHandler(const QString &folder = defaultFolder());
    ~DictionaryHandler() override;

    void loadTranslations();
    bool addTranslation(const QString &file, const QString &locale);
    QStringList availableLocales() const { return m_locales; }
    QString defaultLocale();
    void setLanguage(const QString &locale);
    QTranslator *installedTranslator() const { return m_installed; }

    static QString toTwoLetterLanguageCode(const QString &code);
    static QString toThreeLetterLanguageCode(const QString &code);
    static QString languageName(const QString &code);

private:
    QString m_folder;
    QHash<QString, QTranslator *> m_translators;
    QStringList m_locales;
    QTranslator *m_installed = nullptr;
    QString m_defaultLocale;
};
