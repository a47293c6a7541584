/*
 * Translates between receiver records and one-line texts that can be listed and chosen from. Lists
 * arrive through the notify callbacks, become lines of name, type and id, and leave as Qt signals.
 * A chosen line is parsed back into those three parts by selectReceiver() and passed to the
 * control object. Requests answer false while no control object is set.
 */
#include "orvanetv/receiver_handler.h"

#include <vimbal/device.h>

namespace {

const char *const kTypeSeparator = ", type = ";
const char *const kIdSeparator = ", id = ";
// Position plus one is the type number, in typeText() and parseLine() alike, so the order has to
// follow the receiver types, and the loop bound of 5 the number of entries.
const char *const kTypeTexts[] = {"DVB-T", "DVB-C", "DVB-S", "ATSC", "ISDB-T/SBTVD"};

std::string latin1(const QString &text) { return text.toLatin1().toStdString(); }

} // namespace

ReceiverHandler::ReceiverHandler() = default;

QString ReceiverHandler::typeText(int type)
{
    if (type >= RECEIVER_TYPE_DVBT && type <= RECEIVER_TYPE_ISDBT)
        return QLatin1String(kTypeTexts[type - 1]);
    return QStringLiteral("Unknown");
}

QString ReceiverHandler::displayLine(const ReceiverInfo &receiver)
{
    return QString::fromLatin1(receiver.name.c_str()) + QLatin1String(kTypeSeparator) + typeText(receiver.type) +
           QLatin1String(kIdSeparator) + QString::fromLatin1(receiver.instanceId.c_str());
}

// The line of the first receiver marked as selected goes to the output pointer, which may be null;
// later marked ones are ignored, and with none marked the text is empty.
QStringList ReceiverHandler::displayLines(const std::vector<ReceiverInfo> &receivers, QString *selected)
{
    QStringList lines;
    QString first;
    for (const ReceiverInfo &receiver : receivers) {
        const QString line = displayLine(receiver);
        if (receiver.selected && first.isEmpty())
            first = line;
        lines << line;
    }
    if (selected)
        *selected = first;
    return lines;
}

// "Tuner A, type = DVB-C, id = 7" gives the name "Tuner A", type 2 and id "7". value() yields an
// empty text where a part is lacking, and a type text not in the table leaves selection.type at
// its initial value.
ReceiverHandler::Selection ReceiverHandler::parseLine(const QString &line)
{
    Selection selection;
    const QStringList nameAndRest = line.split(QLatin1String(kTypeSeparator), Qt::KeepEmptyParts);
    selection.name = latin1(nameAndRest.value(0));
    const QStringList typeAndId = nameAndRest.value(1).split(QLatin1String(kIdSeparator), Qt::KeepEmptyParts);
    const QString type = typeAndId.value(0);
    for (int i = 0; i < 5; ++i) {
        if (type == QLatin1String(kTypeTexts[i])) {
            selection.type = i + 1;
            break;
        }
    }
    selection.id = latin1(typeAndId.value(1));
    return selection;
}

bool ReceiverHandler::listSelectedReceivers() { return m_control && m_control->listSelectedReceivers(); }
bool ReceiverHandler::listReceivers() { return m_control && m_control->listReceivers(); }
bool ReceiverHandler::resetReceiversToDefaults() { return m_control && m_control->resetReceiversToDefaults(); }

void ReceiverHandler::setAddress(const QString &address, int port)
{
    if (m_control)
        m_control->setAddress(latin1(address), port);
}

bool ReceiverHandler::selectReceiver(const QString &line)
{
    if (!m_control)
        return false;
    const Selection selection = parseLine(line);
    return m_control->selectReceiver(static_cast<ReceiverType>(selection.type), selection.name, selection.id);
}

// The callbacks run on the catalogue's thread: they build Qt values only and
// hand them over by queued signals.
void ReceiverHandler::notifySelectedReceiversList(std::vector<ReceiverInfo> receivers)
{
    QString selected;
    const QStringList lines = displayLines(receivers, &selected);
    emit signal_notifySelectedReceiversList(lines, selected);
}

// Built like the list of selected receivers but sent by its own signal, so slots can tell the two
// answers apart.
void ReceiverHandler::notifyReceiversList(std::vector<ReceiverInfo> receivers)
{
    QString selected;
    const QStringList lines = displayLines(receivers, &selected);
    emit signal_notifyReceiversList(lines, selected);
}

void ReceiverHandler::notifyReceiverSelected(bool success, bool restart)
{
    emit signal_notifyReceiverSelected(success, restart);
}

void ReceiverHandler::notifyReceiverDefaultsSet(bool success) { emit signal_notifyReceiverDefaultsSet(success); }
