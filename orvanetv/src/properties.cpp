#include "orvanetv/properties.h"

#include "orvanetv/log.h"

#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

namespace {

bool isSeparator(char c)
{
    return c == '\n' || c == '{' || c == ';' || c == '}';
}

bool isTrimmed(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\v' || c == '\r';
}

std::string trimmed(const std::string &text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::vector<std::string> nonEmptyFields(const std::string &statement)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= statement.size()) {
        size_t colon = statement.find(':', start);
        if (colon == std::string::npos)
            colon = statement.size();
        if (colon > start)
            fields.push_back(statement.substr(start, colon - start));
        start = colon + 1;
    }
    return fields;
}

// Decimal prefix as strtol reads it, saturated to the int range.
int leadingInt(const std::string &text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

template <typename T>
const T *firstEntry(const std::multimap<std::string, T> &entries, const std::string &name)
{
    // Equal keys keep their insertion order, so lower_bound is the first in the file.
    auto it = entries.lower_bound(name);
    if (it == entries.end() || it->first != name)
        return nullptr;
    return &it->second;
}

} // namespace

Properties::Properties(const QString &path)
{
    if (path.isEmpty())
        return;
    QFileInfo info(path);
    if (info.isDir())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    if (file.size() > MAX_FILE_BYTES) {
        ORVANE_ERROR("Properties file too large, ignored: %s", qUtf8Printable(path));
        return;
    }
    parse(file.read(MAX_FILE_BYTES + 1));
}

Properties *Properties::fromData(const QByteArray &bytes)
{
    auto *properties = new Properties();
    properties->parse(bytes);
    return properties;
}

void Properties::parse(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    size_t length = strnlen(data, static_cast<size_t>(bytes.size()));
    size_t start = 0;
    while (start < length) {
        size_t end = start;
        while (end < length && !isSeparator(data[end]))
            ++end;
        if (end > start)
            addStatement(std::string(data + start, end - start));
        start = end + 1;
    }
}

void Properties::addStatement(const std::string &raw)
{
    std::string statement = trimmed(raw);
    if (statement.empty() || statement[0] == '#')
        return;
    if (statement.find(':') == std::string::npos)
        return;
    std::vector<std::string> fields = nonEmptyFields(statement);
    if (fields.size() < 3)
        return;

    const std::string &type = fields[0];
    const std::string &name = fields[1];
    std::string value = fields[2];
    for (size_t i = 3; i < fields.size(); ++i)
        value += ":" + fields[i];
    value.erase(0, value.find_first_not_of(" \r\t"));

    if (type == "int")
        intEntries.emplace(name, leadingInt(value));
    else if (type == "string")
        stringEntries.emplace(name, value);
    else if (type == "boolean")
        boolEntries.emplace(name, value == "true");
}

std::string Properties::getString(const std::string &name, const std::string &defaultValue) const
{
    const std::string *value = firstEntry(stringEntries, name);
    return value ? *value : defaultValue;
}

QStringList Properties::getStringList(const std::string &name, const std::string &defaultValue) const
{
    QStringList list;
    if (stringEntries.empty()) {
        list << QString::fromLatin1(defaultValue.data(), static_cast<int>(defaultValue.size()));
        return list;
    }
    auto range = stringEntries.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        list << QString::fromLatin1(it->second.data(), static_cast<int>(it->second.size()));
    return list;
}

int Properties::getInt(const std::string &name, int defaultValue) const
{
    const int *value = firstEntry(intEntries, name);
    return value ? *value : defaultValue;
}

bool Properties::getBool(const std::string &name, bool defaultValue) const
{
    const bool *value = firstEntry(boolEntries, name);
    return value ? *value : defaultValue;
}

void Properties::setInt(const std::string &name, int value)
{
    if (intEntries.empty())
        return;
    intEntries.erase(name);
    intEntries.emplace(name, value);
}
