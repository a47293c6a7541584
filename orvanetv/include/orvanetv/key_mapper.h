#pragma once

#include "orvanetv/theme_handler.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <string>

class Action;
class Properties;

// Keyboard key to template action. The bindings come from the theme's
// "keymapper.properties" when it holds any string entry, else from the
// built-in rows; built once, never changed afterwards.
class KeyMapper : public QObject
{
    Q_OBJECT

public:
    explicit KeyMapper(QObject *parent = nullptr)
        : KeyMapper(ThemeHandler::instance()->getProperties(QStringLiteral("keymapper.properties")), parent)
    {
    }
    // The properties stay the caller's; a null object means "no file".
    KeyMapper(Properties *properties, QObject *parent);
    ~KeyMapper() override;

    // The template stays the mapper's; callers copy type and data.
    Action *actionForKey(int key) const;

    // Number of key names the mapper knows (for tests and tools).
    int keyNameCount() const { return m_keyNames.size(); }

private:
    void buildKeyNames();
    void buildDefaultBindings();
    void addBinding(const std::string &actionName, const std::string &keyName, int type,
                    const QVariant &data = QVariant());

    QMap<QString, int> m_keyNames;
    QMap<int, Action *> m_bindings;
    Properties *m_properties = nullptr;
};
