#pragma once

#include "orvanetv/esg_table.h"

#include <QDateTime>
#include <QList>
#include <QThread>
#include <QVector>

class OvProgram;
class OvService;
class OvServices;

// A three-hour block of the guide. Blocks start at the wall-clock hours 0,
// 3, ... 21 of their day and end one second before the next block starts,
// so a daylight-saving day keeps its marks and no programme falls between
// two blocks.
struct TimeBlock
{
    QDateTime start;
    QDateTime end;

    bool isNull() const { return start.isNull(); }
    // start <= at < the next block's start.
    bool contains(const QDateTime &at) const;
};

// Builds the programme-guide grid from the services list. A QThread that is
// never started: processNow runs run() on the calling thread and emits
// finished() itself.
class ESGTableProcessThread : public QThread
{
    Q_OBJECT

public:
    explicit ESGTableProcessThread(QObject *parent = nullptr);
    ~ESGTableProcessThread() override;

    void setServices(OvServices *services);
    void processNow();
    void stop();
    void clearTables();
    bool isTableReady() const { return tableReady; }

    int rowCount() const;
    int columnCount() const;
    int16_t programIndex(int row, int column) const;
    ESGCell cell(int row, int column) const;
    TimeBlock blockAt(const QDateTime &at) const;
    int rowOfBlock(const TimeBlock &block) const;

    const QList<TimeBlock> &timeBlocks() const { return blocks; }
    int days() const { return dayCount; }

    // The programme a cell was built from: the one at its index while the
    // ids still match, else the one with its id, else none.
    static OvProgram *programOfCell(OvService *service, const ESGCell &cell);

signals:
    void signal_primeTimeDateChanged();

protected:
    void run() override;

private:
    void buildBlocks();
    void placePrograms();
    int blockIndexOf(qint64 start) const;
    int blockIndexOf(const QDateTime &start) const;
    void noteBlockSpans();
    static qint64 wallClockMSecs(const QDateTime &at);
    void markBlockEdges(ESGTable *table, int index);
    void noteBlockRows();

    OvServices *services = nullptr;
    ESGTable *esgTable;
    ESGTable *processTable;
    QList<TimeBlock> blocks;
    QList<ESGTable *> blockTables;
    // Block starts in epoch and in wall-clock milliseconds, each followed by
    // the end of the last block; spans that a programme may be placed in by
    // its wall-clock time alone.
    QVector<qint64> blockStarts;
    QVector<qint64> blockWallStarts;
    QVector<bool> steadySpans;
    // First row of each block in the displayed grid; -1 for a block without rows.
    QVector<int> blockRows;
    int dayCount = 8;
    bool stopRequested = false;
    bool tableReady = false;
    bool busy = false;
};
