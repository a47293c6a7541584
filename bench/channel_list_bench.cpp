// The channel list model: 2 000 services (with a "channels.ini" naming all)
// filled and sorted by OvServices in one update pass, against a plain
// QStandardItemModel of the same rows (name, number) filled and sorted.
// Second case: an update pass over 100 services of 1 000 programmes each
// with nothing new, against building a QStandardItemModel of those 100 000
// rows once. Logos are looked up after the fill, in the event loop; their
// batch is timed on its own.
#include "ratio_reporter.h"

#include "fake_catalogue.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

using orvane_test::FakeBroadcastPlugin;
using orvane_test::FakeService;

namespace {

// Feeds the same generated rows to OvServices and to a standard item model and times each. Two
// fixtures, one of many services and one of services with many programmes, are built on first use
// and then shared by the cases, so an iteration must leave them as it found them. The cases call
// the slots of OvServices directly with its update task disabled, so the work happens inside the
// timed stretch. Teardown of each model is kept out of the time by pausing the clock. The fixtures
// and models need the application object and theme path that main sets up first.
struct ServiceRows {
    ServiceRows()
    {
        const int count = zemta_bench::full_or_smoke(2000, 100);
        // A fixed seed gives each run the same numbers. 2000 draws from 1000 values must repeat
        // some, so the sort also meets equal numbers.
        std::mt19937 random(34);
        std::uniform_int_distribution<int> number(0, 999);
        QSettings settings(folder.filePath("channels.ini"), QSettings::IniFormat);
        for (int i = 0; i < count; ++i) {
            const std::string name = "Channel " + std::to_string(i);
            const int channel = number(random);
            plugin.addService(name, static_cast<unsigned int>(channel), i % 5 == 0);
            names << QString::fromStdString(name);
            numbers << channel;
            // The key is built from the name just appended, for example "channelorder/Channel 7".
            settings.setValue(QStringLiteral("channelorder/%1").arg(names.last()), channel);
            settings.setValue(QStringLiteral("active/%1").arg(names.last()), 1);
        }
        // Writes the file out before fillOurs opens settings of its own on the same path.
        settings.sync();
    }
    QTemporaryDir folder;
    FakeBroadcastPlugin plugin;
    QStringList names;
    QList<int> numbers;
};

// Called ahead of the timing loops, so building the rows is not measured.
ServiceRows &serviceRows()
{
    static ServiceRows rows;
    return rows;
}

void fillOurs(benchmark::State &state)
{
    ServiceRows &rows = serviceRows();
    QSettings channels(rows.folder.filePath("channels.ini"), QSettings::IniFormat);
    channels.allKeys(); // parsed once, as the bridge's copy is
    for (auto _ : state) {
        auto group = std::make_unique<OvServices>();
        group->setUpdateTaskEnabled(false);
        group->setChannelSettings(&channels);
        group->setServices(rows.plugin.getServices(), 0, 0);
        // A fill that lost rows would look fast, so it ends the run instead.
        if (group->count() != rows.names.size())
            std::abort();
        state.PauseTiming();
        // Done while the clock is stopped, since logosAfterFill measures this part.
        group->slot_loadPendingLogos();
        // Destroyed here and not at the end of the scope, where the clock would be running again.
        group.reset();
        state.ResumeTiming();
    }
}

// The logo lookups that follow a fill, run on their own (no anchor).
void logosAfterFill(benchmark::State &state)
{
    ServiceRows &rows = serviceRows();
    for (auto _ : state) {
        // The clock is stopped for the fill and runs only for the lookups.
        state.PauseTiming();
        auto group = std::make_unique<OvServices>();
        group->setUpdateTaskEnabled(false);
        group->setServices(rows.plugin.getServices(), 0, 0);
        state.ResumeTiming();
        group->slot_loadPendingLogos();
        state.PauseTiming();
        group.reset();
        state.ResumeTiming();
    }
}

void fillStandardModel(benchmark::State &state)
{
    ServiceRows &rows = serviceRows();
    for (auto _ : state) {
        auto model = std::make_unique<QStandardItemModel>(0, 2);
        for (int i = 0; i < rows.names.size(); ++i) {
            auto *number = new QStandardItem;
            // Stored as an int, not as text, so the sort compares values: as text, 10 would come
            // before 9.
            number->setData(rows.numbers.at(i), Qt::DisplayRole);
            // The model takes ownership of the items, so resetting it frees them.
            model->appendRow({new QStandardItem(rows.names.at(i)), number});
        }
        model->sort(1);
        benchmark::DoNotOptimize(model->rowCount());
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
}

struct Guide {
    Guide()
    {
        const int services = zemta_bench::full_or_smoke(100, 10);
        const int programmes = zemta_bench::full_or_smoke(1000, 50);
        // A fixed date in UTC keeps the guide the same on each run. Programmes follow one another
        // without gaps: number 2 runs from 00:20 to 00:30, and 1000 of them cover almost seven
        // days.
        const QDateTime start(QDate(2026, 3, 10), QTime(0, 0), Qt::UTC);
        for (int s = 0; s < services; ++s) {
            FakeService *service = plugin.addService("Guide " + std::to_string(s), static_cast<unsigned int>(s + 1));
            for (int p = 0; p < programmes; ++p)
                service->addProgram(start.addSecs(p * 600), start.addSecs((p + 1) * 600));
        }
        group.setUpdateTaskEnabled(false);
        // Filled once here, so the passes timed later find nothing new.
        group.setServices(plugin.getServices(), 0, 0);
        rows = services * programmes;
    }
    // Declared before group, so it is destroyed after it and the services outlive the list that
    // was given them.
    FakeBroadcastPlugin plugin;
    OvServices group;
    int rows = 0;
};

Guide &guide()
{
    static Guide built;
    return built;
}

void idlePassOurs(benchmark::State &state)
{
    Guide &g = guide();
    for (auto _ : state) {
        // Marking is part of the measured pass. It reports each service as updated although its
        // programmes are unchanged.
        for (Service *service : g.plugin.getServices())
            g.group.setContentUpdated(service);
        g.group.slot_updateTask();
    }
    // Checked after the loop, outside the time: the services together must still hold all rows,
    // 100 * 1000 = 100000 in a full run.
    int held = 0;
    for (int i = 0; i < g.group.count(); ++i)
        held += g.group.getServiceAt(i)->count();
    if (held != g.rows)
        std::abort();
}

void guideStandardModel(benchmark::State &state)
{
    Guide &g = guide();
    for (auto _ : state) {
        // Three columns: title, start and end, all as text.
        auto model = std::make_unique<QStandardItemModel>(0, 3);
        for (Service *service : g.plugin.getServices()) {
            for (Program *program : service->getPrograms(false)) {
                model->appendRow({new QStandardItem(QString::fromStdString(program->getTitle())),
                                  new QStandardItem(QString::fromStdString(program->getStartTime())),
                                  new QStandardItem(QString::fromStdString(program->getEndTime()))});
            }
        }
        benchmark::DoNotOptimize(model->rowCount());
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
}

} // namespace

// The part of a name before the slash is the workload, the part after it the implementation; the
// logo case has no counterpart and so no slash.
BENCHMARK(fillOurs)->Name("fill/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(logosAfterFill)->Name("logos_after_fill")->Unit(benchmark::kMillisecond);
BENCHMARK(fillStandardModel)->Name("fill/qstandarditemmodel")->Unit(benchmark::kMillisecond);
BENCHMARK(idlePassOurs)->Name("idle_pass/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(guideStandardModel)->Name("idle_pass/qstandarditemmodel")->Unit(benchmark::kMillisecond);

// Under the sanitizers, the leaks of Qt's offscreen plug-in are known and
// not ours; matching them needs full stacks.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    // The sanitizer runtime looks this function up by name and nothing here calls it, hence the
    // attributes that keep it in the binary and visible.
    return "fast_unwind_on_malloc=0";
}

extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_options()
{
    // The path is joined to the text at compile time, so the macro must expand to a string
    // literal.
    return "suppressions=" ORVANE_TEST_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

int main(int argc, char **argv)
{
    // Set before the application object, which picks its platform plug-in while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    VariableHandler::instance()->setVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"),
                                             QStringLiteral(ORVANE_THEME), true);
    const int result = zemta_bench::run_with_ratios(argc, argv);
    // Runs while the application object still exists, as app is destroyed only when main returns.
    ThemeHandler::destroyAll();
    return result;
}
