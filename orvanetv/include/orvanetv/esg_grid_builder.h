#pragma once

#include "orvanetv/esg_table.h"

#include <QDateTime>
#include <QList>
#include <QObject>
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

// Builds the programme-guide grid from the services list, on the calling
// thread; each build ends with finished().
class ESGGridBuilder : public QObject
{
    Q_OBJECT

public:
    explicit ESGGridBuilder(QObject *parent = nullptr);
    ~ESGGridBuilder() override;

    void setServices(OvServices *services);
    void processNow();
    // Makes a build under way (a nested call) give up.
    void stop();
    bool isBuilding() const { return busy; }
    void clearTables();
    bool isTableReady() const { return tableReady; }

    int rowCount() const;
    int columnCount() const;
    int16_t programIndex(int row, int column) const;
    ESGCell cell(int row, int column) const;
    TimeBlock blockAt(const QDateTime &at) const;
    // The block's first row, -1 for a block without rows.
    int rowOfBlock(const TimeBlock &block) const;
    // The first row of the next block with rows, else the row count.
    int rowAfterBlock(const TimeBlock &block) const;

    const QList<TimeBlock> &timeBlocks() const { return blocks; }
    int days() const { return dayCount; }

    // The programme a cell was built from: the one at its index while the
    // ids still match, else the one with its id, else none.
    static OvProgram *programOfCell(OvService *service, const ESGCell &cell);

signals:
    void finished();
    void signal_primeTimeDateChanged();

private:
    void build();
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
