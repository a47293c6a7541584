#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

// The program's named system variables, public and private, and the
// case-insensitive pass over the display options of the command line.
class VariableHandler : public QObject
{
    Q_OBJECT

public:
    // The process-wide registry, built from QCoreApplication::arguments().
    static VariableHandler *instance();

    // A registry of its own over the given argument list (argument 0 is the
    // program); the process-wide one is made the same way.
    explicit VariableHandler(const QStringList &arguments, QObject *parent = nullptr);

    QVariant getVariable(const QString &name, bool isPublic) const;
    // Emits setValue only for a new variable or a changed value.
    void setVariable(const QString &name, const QVariant &value, bool isPublic);
    void initPublicVariable(const QString &name, const QVariant &value);
    void initPrivateVariable(const QString &name, const QVariant &value);

    // Every stored key, with its "PUB_" or "PRI_" prefix.
    QStringList keys() const;

    // "./x" and ".\x" become the application directory + "/x"; others stay.
    static QString absolutePath(const QString &path);
    // A directory that file names are appended to: ends in "/", except an
    // empty one, which stays empty (names then resolve in the working directory).
    static QString directoryWithSeparator(const QString &path);

signals:
    void setValue(QString name, QVariant value);

private:
    void createDefaults();
    void readDisplayOptions(const QStringList &arguments);

    QHash<QString, QVariant> m_variables;
};
