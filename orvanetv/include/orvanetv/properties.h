#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <string>

// One typed theme file, read whole at construction. Statements are
// "type:name:value" separated by newline, '{', ';' or '}'; every lookup takes
// the first entry of a name in file order, or the caller's default.
class Properties : public QObject
{
    Q_OBJECT

public:
    // Files larger than this are refused (read as empty) rather than loaded.
    static const qint64 MAX_FILE_BYTES = 16 * 1024 * 1024;

    explicit Properties(const QString &path);
    // Builds the object from file contents already in memory.
    static Properties *fromData(const QByteArray &bytes);

    std::string getString(const std::string &name, const std::string &defaultValue) const;
    QStringList getStringList(const std::string &name, const std::string &defaultValue) const;
    int getInt(const std::string &name, int defaultValue) const;
    bool getBool(const std::string &name, bool defaultValue) const;
    // Changes the in-memory value only, and only when the file had int entries.
    void setInt(const std::string &name, int value);

private:
    Properties() = default;
    void parse(const QByteArray &bytes);
    void addStatement(const std::string &statement);

    std::multimap<std::string, std::string> stringEntries;
    std::multimap<std::string, int> intEntries;
    std::multimap<std::string, bool> boolEntries;
};
