/*
 * Builds a programme guide grid with one column per service and its rows grouped into three-hour
 * blocks of local time. build() creates the blocks when there are none or the day has changed,
 * placePrograms() sorts the programmes into one table per block, and those tables are joined in
 * processTable and then copied to esgTable, which the row and cell queries read. Services must be
 * set before processNow(), or nothing is built. Cells hold a programme's index and id, not a
 * pointer, and programOfCell() resolves them later.
 */
#include "orvanetv/esg_grid_builder.h"

#include "orvanetv/model_clock.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"

#include <algorithm>

namespace {

// Block starts are counted from midnight each day, so a value that does not divide 24 would make
// the day's last block shorter.
const int kBlockHours = 3;

// The wall-clock time on that day, or the first minute after it that
// exists (a spring-forward gap skips an hour of local time).
QDateTime firstExisting(const QDate &date, int hour)
{
    const QTime wanted(hour, 0);
    // If clocks jump from 00:00 to 01:00, hour 0 fails for minutes 0 to 59 and minute 60 gives
    // 01:00. Both validity and the resulting time are tested, as Qt may shift a time inside the
    // gap instead of rejecting it.
    for (int minutes = 0; minutes <= 3 * 60; ++minutes) {
        const QTime time = wanted.addSecs(minutes * 60);
        QDateTime candidate(date, time, Qt::LocalTime);
        if (candidate.isValid() && candidate.time() == time && candidate.date() == date)
            return candidate;
    }
    return QDateTime(date, wanted, Qt::LocalTime);
}

QString blockName(const QDateTime &start, const QDateTime &end)
{
    const QString format = QStringLiteral("dd.MM hh:mm:ss");
    return start.toString(format) + QStringLiteral(" - ") + end.toString(format);
}

} // namespace

// end is the block's last whole second, so one second is added for an exclusive limit:
// 02:59:59.500 still belongs to the block that ends at 02:59:59.
bool TimeBlock::contains(const QDateTime &at) const
{
    return !isNull() && at.isValid() && start <= at && at < end.addSecs(1);
}

ESGGridBuilder::ESGGridBuilder(QObject *parent)
    : QObject(parent)
    , esgTable(new ESGTable(QStringLiteral("_esgTable")))
    , processTable(new ESGTable(QStringLiteral("_processTable")))
{
}

// Tables are owned here; the service list is only borrowed.
ESGGridBuilder::~ESGGridBuilder()
{
    qDeleteAll(blockTables);
    delete processTable;
    delete esgTable;
}

void ESGGridBuilder::setServices(OvServices *list) { services = list; }

// Clears an earlier stop() first, and emits finished() even when build() was stopped or had
// nothing to do.
void ESGGridBuilder::processNow()
{
    stopRequested = false;
    build();
    emit finished();
}

// Takes effect at the next check in build(). placePrograms() has no such check and runs to its
// end.
void ESGGridBuilder::stop() { stopRequested = true; }

// The blocks stay, so the next build() on the same day reuses them.
void ESGGridBuilder::clearTables()
{
    processTable->reset();
    esgTable->reset();
    blockRows.clear();
}

int ESGGridBuilder::rowCount() const { return esgTable->rowCount(); }
int ESGGridBuilder::columnCount() const { return esgTable->columnCount(); }
int16_t ESGGridBuilder::programIndex(int row, int column) const { return esgTable->programIndex(row, column); }
ESGCell ESGGridBuilder::cell(int row, int column) const { return esgTable->cell(row, column); }

// Starts at today's midnight, not at the current time. At 14:30 with dayCount 2, the last block
// starts at 12:00 two days later: 8 + 8 + 5 = 21 blocks.
void ESGGridBuilder::buildBlocks()
{
    const QDateTime now = ModelClock::now().toLocalTime();
    qDeleteAll(blockTables);
    blockTables.clear();
    blocks.clear();
    blockRows.clear();
    const QDateTime limit = now.addDays(dayCount);
    QList<QDateTime> starts;
    // Through the day after the limit: the last block ends where the next would start.
    for (QDate day = now.date(); day <= limit.date().addDays(1); day = day.addDays(1))
        for (int hour = 0; hour < 24; hour += kBlockHours)
            starts << firstExisting(day, hour);
    for (int i = 0; i + 1 < starts.size() && starts.at(i) < limit; ++i) {
        // Ends one second before the next start, so neighbouring blocks never share a second.
        const TimeBlock block{starts.at(i), starts.at(i + 1).addSecs(-1)};
        blocks << block;
        blockTables << new ESGTable(blockName(block.start, block.end));
    }
}

int ESGGridBuilder::blockIndexOf(qint64 start) const
{
    // The last block whose start is not after the programme's start; the
    // final entry is the end of the last block, not a start.
    if (blockStarts.size() < 2)
        return -1;
    // With starts 0 h and 3 h and a final end of 6 h, a programme at 4 h gets index 1, while one
    // at exactly 6 h fails the last test and gets -1.
    auto after = std::upper_bound(blockStarts.begin(), blockStarts.end() - 1, start);
    if (after == blockStarts.begin())
        return -1;
    const int index = static_cast<int>(after - blockStarts.begin()) - 1;
    return start < blockStarts.at(index + 1) ? index : -1;
}

// Milliseconds on a calendar without time zones. Values compare only with each other, not with
// epoch milliseconds.
qint64 ESGGridBuilder::wallClockMSecs(const QDateTime &at)
{
    return at.date().toJulianDay() * qint64(86400000) + at.time().msecsSinceStartOfDay();
}

// Needs at least one block. Both start lists get one entry more than there are blocks, the end of
// the last, so that i + 1 is valid for every block.
void ESGGridBuilder::noteBlockSpans()
{
    // Epoch milliseconds: comparing local date-times converts them every
    // time, and every conversion may read the zone file again.
    blockStarts.clear();
    blockWallStarts.clear();
    steadySpans.clear();
    for (const TimeBlock &block : blocks) {
        blockStarts.append(block.start.toMSecsSinceEpoch());
        blockWallStarts.append(wallClockMSecs(block.start));
    }
    const QDateTime end = blocks.last().end.addSecs(1);
    blockStarts.append(end.toMSecsSinceEpoch());
    blockWallStarts.append(wallClockMSecs(end));
    // A span whose wall-clock length is its real length, as are its
    // neighbours', holds no daylight-saving change nor a repeated hour.
    QVector<bool> even;
    // In a spring change a block of three wall-clock hours lasts two real ones, 10800000 against
    // 7200000 ms. It and its neighbours are then not steady and are looked up by epoch time.
    for (int i = 0; i < blocks.size(); ++i)
        even.append(blockStarts.at(i + 1) - blockStarts.at(i) == blockWallStarts.at(i + 1) - blockWallStarts.at(i));
    for (int i = 0; i < blocks.size(); ++i)
        steadySpans.append(even.at(i) && (i == 0 || even.at(i - 1)) && (i + 1 == blocks.size() || even.at(i + 1)));
}

// Relies on noteBlockSpans() having run for the present blocks. The shortcut reads the date and
// time as they stand, so start has to be in local time, as the blocks are.
int ESGGridBuilder::blockIndexOf(const QDateTime &start) const
{
    // Most programmes: found by wall-clock time, without a conversion.
    const qint64 wall = wallClockMSecs(start);
    auto after = std::upper_bound(blockWallStarts.begin(), blockWallStarts.end() - 1, wall);
    if (after != blockWallStarts.begin()) {
        const int index = static_cast<int>(after - blockWallStarts.begin()) - 1;
        if (steadySpans.at(index) && wall < blockWallStarts.at(index + 1))
            return index;
    }
    return blockIndexOf(start.toMSecsSinceEpoch());
}

void ESGGridBuilder::placePrograms()
{
    const int serviceCount = services->size();
    for (ESGTable *table : blockTables) {
        table->reset();
        table->setColumnCount(serviceCount);
    }
    if (blocks.isEmpty())
        return;
    noteBlockSpans();
    QVector<ESGCell> blockCells;
    blockCells.reserve(blocks.size());
    // One prepared cell per block, copied for each programme, so the block's date-time is not set
    // up again every time.
    for (const TimeBlock &block : blocks)
        blockCells.append(ESGCell(-1, block.start));
    const qint64 firstStart = blockStarts.first();
    for (int s = 0; s < serviceCount; ++s) {
        OvService *service = services->getServiceAt(s);
        if (!service || service->size() == 0)
            continue;
        const int programs = service->size();
        for (int p = 0; p < programs; ++p) {
            OvProgram *program = service->getProgramAt(p);
            if (!program)
                continue;
            const QDateTime start = program->getStartDateTime();
            if (!start.isValid())
                continue;
            int index = blockIndexOf(start);
            const QDateTime end = program->getEndDateTime();
            // With no valid end the value is 0, below every block start, so the programme appears
            // only in the block it starts in.
            const qint64 endMSecs = end.isValid() ? end.toMSecsSinceEpoch() : 0;
            bool continued = false;
            // On air at today's midnight: first in the first block.
            if (index < 0 && start.toMSecsSinceEpoch() < firstStart && endMSecs > firstStart) {
                // A programme from 23:00 yesterday to 01:00 today lands here and is marked as
                // continued even in its first cell.
                index = 0;
                continued = true;
            }
            if (index < 0)
                continue;
            // Also first in every later block it runs into.
            for (int b = index; b < blocks.size() && (b == index || blockStarts.at(b) < endMSecs); ++b) {
                // A film from 20:30 to 00:30 gets cells in the 18:00, 21:00 and 00:00 blocks, the
                // last two marked as continued. One that ends at exactly 21:00 stays out of the
                // 21:00 block.
                ESGCell cell = blockCells.at(b);
                cell.programIndex = static_cast<int16_t>(p);
                cell.programId = program->getId();
                cell.continued = continued || b != index;
                blockTables[b]->appendCell(s, cell);
            }
        }
    }
    for (int i = 0; i < blocks.size(); ++i) {
        // Padding goes first, because markBlockEdges() addresses the last row in every column,
        // also those with fewer programmes.
        blockTables[i]->padColumns(blocks.at(i).start);
        markBlockEdges(blockTables[i], i);
    }
}

// The first row carries the block's own start, the last row the start of the next block. The final
// block has no next one and gets no end mark; a block of one row gets both on that row.
void ESGGridBuilder::markBlockEdges(ESGTable *table, int index)
{
    const bool isLast = index == blocks.size() - 1;
    const int rows = table->rowCount();
    if (rows == 0)
        return;
    for (int c = 0; c < table->columnCount(); ++c) {
        table->setBlockStart(0, c, true, blocks.at(index).start);
        if (!isLast)
            table->setBlockEnd(rows - 1, c, true, blocks.at(index + 1).start);
    }
}

// Row counts of 4, 0 and 3 give 0, -1 and 4: an empty block has no row of its own and does not
// move the ones after it.
void ESGGridBuilder::noteBlockRows()
{
    blockRows.fill(-1, blockTables.size());
    int row = 0;
    for (int i = 0; i < blockTables.size(); ++i) {
        const int rows = blockTables.at(i)->rowCount();
        if (rows > 0)
            blockRows[i] = row;
        row += rows;
    }
}

void ESGGridBuilder::build()
{
    // The busy flag also keeps a slot on signal_primeTimeDateChanged from starting a second build
    // inside this one.
    if (stopRequested || busy)
        return;
    busy = true;
    if (services && services->size() > 0) {
        const QDate today = ModelClock::now().toLocalTime().date();
        if (blocks.isEmpty()) {
            buildBlocks();
        } else if (blocks.first().start.date() != today) {
            // The first block starts on the day the blocks were made for, so another date means
            // midnight has passed. The very first set of blocks sends no signal.
            buildBlocks();
            emit signal_primeTimeDateChanged();
        }
        if (!stopRequested) {
            placePrograms();
            processTable->reset();
            processTable->setColumnCount(services->size());
            if (!stopRequested) {
                for (ESGTable *table : blockTables)
                    if (table->rowCount() > 0)
                        processTable->appendRowsFrom(table);
                // Not ready while esgTable and blockRows change, since the row numbers are only
                // right for the grid they were counted from.
                tableReady = false;
                if (!stopRequested) {
                    esgTable->copyFrom(processTable);
                    noteBlockRows();
                    tableReady = true;
                }
            }
        }
    }
    busy = false;
}

// Gives a null block for a time outside all blocks, which rowOfBlock() answers with -1.
TimeBlock ESGGridBuilder::blockAt(const QDateTime &at) const
{
    for (const TimeBlock &block : blocks)
        if (block.contains(at))
            return block;
    return TimeBlock();
}

int ESGGridBuilder::rowOfBlock(const TimeBlock &block) const
{
    if (block.isNull() || esgTable->rowCount() == 0)
        return -1;
    // Bounded by both lists: blockRows is empty after clearTables() or new blocks until the next
    // grid is copied.
    for (int i = 0; i < blocks.size() && i < blockRows.size(); ++i) {
        if (blocks.at(i).start != block.start)
            continue;
        return blockRows.at(i);
    }
    return -1;
}

// Skips blocks without rows: with block rows 0, -1 and 4, the row after the first block is 4. The
// last block, or an unknown one, gives the row count.
int ESGGridBuilder::rowAfterBlock(const TimeBlock &block) const
{
    int i = 0;
    while (i < blocks.size() && blocks.at(i).start != block.start)
        ++i;
    for (++i; i < blockRows.size(); ++i)
        if (blockRows.at(i) >= 0)
            return blockRows.at(i);
    return esgTable->rowCount();
}

OvProgram *ESGGridBuilder::programOfCell(OvService *service, const ESGCell &cell)
{
    if (!service || cell.isEmpty())
        return nullptr;
    // The index is tried first and checked by id. If the list has shifted, so that id 42 moved
    // from index 5 to 6, the search by id still finds it. A cell with a negative id has only its
    // index to go by.
    OvProgram *program = service->getProgramAt(static_cast<uint16_t>(cell.programIndex));
    if (program && (cell.programId < 0 || program->getId() == cell.programId))
        return program;
    if (cell.programId < 0)
        return nullptr;
    return service->getProgramById(cell.programId);
}
